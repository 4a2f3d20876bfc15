/*
 * Decides whether two Unix times fall in the same week, month or day of China time. Each test
 * first rejects pairs too far apart with plain arithmetic, then converts to calendar fields only
 * for close pairs. samePeriodBar picks between the day test and a minute test by period code.
 */
#include "history/same_period.h"

#include "history/period.h"
#include "platform/chinatime.h"

namespace lq {

int compareWeek(std::int64_t a, std::int64_t b) {
    // 604800 s is seven days; pairs further apart than that cannot share a week.
    if (a - b > 604800) return 1;
    if (b - a > 604800) return -1;
    const ChinaTime t = toChinaTime(a);
    // The seconds of a stay in the start, as the old week test had it.
    const std::int64_t start = a - (t.weekday * 24 + t.hour) * 3600LL - t.minute * 60LL;
    if (b < start) return 1;
    // 601200 s is 6 days 23 hours after start.
    if (b <= start + 601200) return 0;
    return -1;
}

int compareMonth(std::int64_t a, std::int64_t b) {
    const std::int64_t d = a - b;
    // 2678400 s is 31 days, so a pair that passes this test cannot hold the same month number in
    // two different years.
    if (d > 2678400) return 1;
    if (d < -2678400) return -1;
    const ChinaTime ta = toChinaTime(a), tb = toChinaTime(b);
    if (ta.month == tb.month) return 0;
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

bool sameDay(std::int64_t a, std::int64_t b) {
    if (a - b > 86400 || b - a > 86400) return false;
    return chinaYmd(a) == chinaYmd(b);
}

bool samePeriodBar(std::int64_t a, std::int64_t b, int periodCode) {
    if (isDayBasedPeriod(periodCode)) return sameDay(a, b);
    // Floor division: -1 gives -60/60 = -1, so second -1 falls in minute -1 and not in minute 0
    // together with second 0.
    auto minute = [](std::int64_t t) { return t >= 0 ? t / 60 : (t - 59) / 60; };
    return minute(a) == minute(b);
}

}  // namespace lq
