/*
 * Maps a UTC moment to a yyyymmdd trading day in China time (UTC+8), moving evenings from 18:00 on
 * and weekends forward.
 */
#include "trading/session_day.h"

#include <chrono>

namespace lq {

std::int32_t sessionTradingDay(std::int64_t utcSeconds) {
    using namespace std::chrono;
    constexpr std::int64_t kChinaOffset = 8 * 3600;
    constexpr std::int64_t kNightFrom = 18 * 3600;
    const std::int64_t local = utcSeconds + kChinaOffset;
    // Floor division keeps moments before 1970 on the right day.
    std::int64_t dayNumber = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    if (local - dayNumber * 86400 >= kNightFrom) ++dayNumber;
    sys_days day{days{dayNumber}};
    const weekday wd{day};
    // A Friday 21:00 became Saturday above and becomes Monday here.
    if (wd == Saturday) day += days{2};
    else if (wd == Sunday) day += days{1};
    const year_month_day ymd{day};
    return static_cast<std::int32_t>(int(ymd.year()) * 10000 + static_cast<int>(unsigned(ymd.month())) * 100 +
                                     static_cast<int>(unsigned(ymd.day())));
}

}  // namespace lq
