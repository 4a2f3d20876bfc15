/*
 * Folds a run of day bars into week or month bars. Each bar opens with the first day of a period
 * and collects the high, low and volume of the following days. When a later period begins, the bar
 * is closed with the previous day's time, close and extra. The output size is then checked against
 * an estimate drawn from the span of the history.
 */
#include "history/aggregation.h"

#include <algorithm>

#include "history/period.h"
#include "history/same_period.h"
#include "platform/saturate.h"

namespace lq {

std::optional<std::vector<KLineRec>> aggregateDays(std::span<const KLineRec> days, int kind, std::uint8_t classByte,
                                                   std::int64_t now) {
    std::vector<KLineRec> out;
    if (days.empty()) return out;
    if (kind != period::kWeek && kind != period::kMonth) return std::nullopt;
    const bool week = kind == period::kWeek;
    const std::int64_t first = days.front().time;
    // Counts weeks, or 28-day months, from the first day to now, plus 8. A first day 70 days ago
    // on a week chart gives 70*86400/604800 = 10, so the estimate is 18. When the first day is not
    // in the past, the day count is used instead.
    const std::int64_t estimate =
        first < now ? (now - first) / (week ? 604800 : 2419200) + 8 : static_cast<std::int64_t>(days.size());
    // The reserve is clamped to 0..2^20 so that a far-past first time cannot ask for a huge
    // allocation.
    out.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(estimate, 0, 1 << 20)));

    const bool sum = extraRule(classByte) == ExtraRule::Sum;
    KLineRec acc = days.front();
    std::int64_t accStart = acc.time;
    // Takes time, close and (unless extras are summed) extra from the period's last day; open
    // comes from its first day.
    auto closeWith = [&](const KLineRec& last) {
        acc.time = last.time;
        acc.close = last.close;
        if (!sum) acc.extra = last.extra;
        out.push_back(acc);
    };
    for (std::size_t i = 1; i < days.size(); ++i) {
        const KLineRec& d = days[i];
        const int later = week ? compareWeek(d.time, accStart) : compareMonth(d.time, accStart);
        if (later > 0) {
            closeWith(days[i - 1]);
            acc = d;
            accStart = d.time;
        } else {
            acc.high = std::max(acc.high, d.high);
            acc.low = std::min(acc.low, d.low);
            // Sums of values from files and servers stop at the ends of the field's range.
            acc.volume = addCount32(acc.volume, d.volume);
            if (sum) acc.extra = addSat32(acc.extra, d.extra);
        }
    }
    closeWith(days.back());
    // With the estimate of 18 above, 15 bars pass and 16 fail. Too many bars means the day times
    // were not in order.
    if (static_cast<std::int64_t>(out.size()) >= estimate - 2) return std::nullopt;
    return out;
}

}  // namespace lq
