/*
 * Maps the chart period codes from period.h to a display title, a fixed bar length in seconds and
 * a chart nibble, each by a switch or a scan of one table. The custom-minutes code takes its title
 * and length from the caller's customMinutes, so callers pass the current setting along with the
 * code. chartNibble and periodOfNibble scan the same kNibbles table in opposite directions, so one
 * pair added there serves both.
 */
#include "history/period.h"

namespace lq {

std::string periodTitle(int code, int customMinutes) {
    switch (code) {
        case period::kTick: return "Tick";
        // A custom length of 10 gives "10" plus the minutes suffix; nothing checks the range here,
        // so 0 or a negative count is printed as given.
        case period::kCustomMinutes: return std::to_string(customMinutes) + "分钟";
        case period::kMin1: return "1分钟";
        case period::kMin3: return "3分钟";
        case period::kMin5: return "5分钟";
        case period::kMin15: return "15分钟";
        case period::kMin30: return "30分钟";
        case period::kMin60: return "60分钟";
        case period::kMin120: return "120分钟";
        case period::kDay: return "日线";
        case period::kWeek: return "周线";
        case period::kMonth: return "月线";
        default: return {};
    }
}

int periodSeconds(int code, int customMinutes) {
    switch (code) {
        // A custom length of 10 minutes gives 600 s; zero or a negative count gives 0, the same
        // "no fixed length" answer as tick and day-based codes.
        case period::kCustomMinutes: return customMinutes > 0 ? customMinutes * 60 : 0;
        case period::kMin1: return 60;
        case period::kMin3: return 180;
        case period::kMin5: return 300;
        case period::kMin15: return 900;
        case period::kMin30: return 1800;
        case period::kMin60: return 3600;
        case period::kMin120: return 7200;
        default: return 0;
    }
}

namespace {
// Each code and each nibble appears only once, so both lookups are unambiguous; kTick has no
// entry, so it yields nullopt both ways.
constexpr std::pair<int, std::uint16_t> kNibbles[] = {
    {period::kMin1, 0x10},  {period::kMin3, 0x20},  {period::kCustomMinutes, 0x30}, {period::kMin5, 0x40},
    {period::kMin15, 0x50}, {period::kMin30, 0x60}, {period::kMin60, 0x70},         {period::kMin120, 0x80},
    {period::kDay, 0x90},   {period::kWeek, 0xA0},  {period::kMonth, 0xB0},
};
}  // namespace

std::optional<std::uint16_t> chartNibble(int code) {
    for (const auto& [c, n] : kNibbles)
        if (c == code) return n;
    return std::nullopt;
}

std::optional<int> periodOfNibble(std::uint16_t nibble) {
    for (const auto& [c, n] : kNibbles)
        if (n == nibble) return c;
    return std::nullopt;
}

}  // namespace lq
