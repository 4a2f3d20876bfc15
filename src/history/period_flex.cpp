/*
 * Keeps the user's custom minutes, days and seconds as three numbers in one profile string. load
 * parses the string and also keeps a copy of what it read; the setters change only the working
 * value; saveIfChanged writes back only when the two differ. load must therefore run before
 * saveIfChanged, or a default value would count as unchanged.
 */
#include "history/period_flex.h"

#include <cstdio>

#include "platform/profile.h"

namespace lq {
namespace {
bool within(int v, int lo, int hi) { return v >= lo && v <= hi; }
}  // namespace

void PeriodFlexSetting::load(const Profile& wyClient) {
    // Reset first, so a missing or short key leaves all three defaults instead of the values from
    // an earlier load.
    m_value = PeriodFlex{};
    const std::string text = wyClient.getString("Setup", "PeriodFlex");
    int m = 0, d = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d %d %d", &m, &d, &s) == 3) {
        if (within(m, kMinMinutes, kMaxMinutes)) m_value.minutes = m;
        if (within(d, kMinDays, kMaxDays)) m_value.days = d;
        if (within(s, kMinSeconds, kMaxSeconds)) m_value.seconds = s;
    }
    // The range-corrected value counts as what was read, so a stored number that was replaced by
    // its default alone does not make saveIfChanged rewrite the key.
    m_loaded = m_value;
}

bool PeriodFlexSetting::setMinutes(int minutes) {
    if (!within(minutes, kMinMinutes, kMaxMinutes)) return false;
    m_value.minutes = minutes;
    return true;
}

bool PeriodFlexSetting::setDays(int days) {
    if (!within(days, kMinDays, kMaxDays)) return false;
    m_value.days = days;
    return true;
}

bool PeriodFlexSetting::setSeconds(int seconds) {
    if (!within(seconds, kMinSeconds, kMaxSeconds)) return false;
    m_value.seconds = seconds;
    return true;
}

std::string PeriodFlexSetting::saveIfChanged(Profile& wyClient) {
    if (m_value == m_loaded) return {};
    char buf[48];
    // The longest accepted text, "1439 366 120", fits easily in 48 bytes.
    std::snprintf(buf, sizeof buf, "%d %d %d", m_value.minutes, m_value.days, m_value.seconds);
    std::string err = wyClient.setString("Setup", "PeriodFlex", buf);
    // On failure m_loaded stays behind, so a later call tries the write again.
    if (err.empty()) m_loaded = m_value;
    return err;
}

}  // namespace lq
