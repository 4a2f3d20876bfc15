/*
 * Prepares bars received from the server and joins them to the bars a chart holds. repairReceived
 * is meant to run first, in place. mergeReceived then picks one outcome: fill an empty series,
 * append, prepend, or splice the received run over the held bars it covers. Same-period tests use
 * samePeriodBar for the chart's period code.
 */
#include "history/bar_merge.h"

#include <algorithm>

#include "history/period.h"
#include "history/same_period.h"
#include "platform/saturate.h"

namespace lq {

void repairReceived(std::vector<KLineRec>& bars, bool futures, bool dayBased, std::int32_t dayShift,
                    std::uint8_t classByte) {
    for (std::size_t i = 0; i < bars.size(); ++i) {
        KLineRec& k = bars[i];
        if (futures && dayBased) k.time = addSat32(k.time, dayShift);
        if (!(classByte & kBarClassKeepZeroPrices)) {
            // The order matters: high falls back to the already repaired open, and low to high. A
            // bar of all zeros after a previous close of 500 becomes 500 throughout. The first bar
            // falls back to its own high.
            if (k.open < 1) k.open = i == 0 ? k.high : bars[i - 1].close;
            if (k.high < 1) k.high = k.open;
            if (k.low < 1) k.low = k.high;
            if (k.close < 1) k.close = k.open;
        }
        if (k.volume < 0) k.volume = 0;
        // Turnover is cleared only for class byte 0; futures classes keep their negative extras.
        if (classByte == 0 && k.extra < 0) k.extra = 0;
    }
}

MergeOutcome mergeReceived(std::vector<KLineRec>& series, std::span<const KLineRec> received, int periodCode,
                           bool minuteGrid) {
    if (received.empty()) return MergeOutcome::Unchanged;
    if (series.empty()) {
        series.assign(received.begin(), received.end());
        return MergeOutcome::Replaced;
    }
    auto same = [&](std::int64_t a, std::int64_t b) { return samePeriodBar(a, b, periodCode); };
    // The flat placeholders are dropped only when the received bars start at least a minute after
    // the held series: no volume, high equal to low equal to close.
    if (periodCode == period::kMin1 && minuteGrid && received.front().time >= series.front().time + 60) {
        std::erase_if(series, [](const KLineRec& k) { return k.volume == 0 && k.high == k.low && k.low == k.close; });
        if (series.empty()) {
            series.assign(received.begin(), received.end());
            return MergeOutcome::Replaced;
        }
    }
    // The received bars must start after the last held bar and in a different period, or they
    // would add a duplicate of that period.
    if (received.front().time > series.back().time && !same(received.front().time, series.back().time)) {
        series.insert(series.end(), received.begin(), received.end());
        return MergeOutcome::Appended;
    }
    if (received.back().time < series.front().time && !same(received.back().time, series.front().time)) {
        series.insert(series.begin(), received.begin(), received.end());
        return MergeOutcome::Prepended;
    }
    // Linear search; the first held bar in the same period as t wins.
    auto find = [&](std::int64_t t) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < series.size(); ++i)
            if (same(series[i].time, t)) return static_cast<std::ptrdiff_t>(i);
        return -1;
    };
    // Both ends found: the received bars replace the held ones between them. A reply that runs
    // past either end of the held bars (a refresh bringing the newest bars, say) replaces up to
    // that end instead of being dropped.
    std::ptrdiff_t first = find(received.front().time);
    // With held bars 10:00..10:30 and received bars 10:20..10:40, first is the 10:20 bar and last
    // becomes the final index. The held 10:20..10:30 bars are then replaced by the five received
    // ones.
    if (first < 0 && received.front().time < series.front().time) first = 0;
    std::ptrdiff_t last = find(received.back().time);
    if (last < 0 && received.back().time > series.back().time) last = static_cast<std::ptrdiff_t>(series.size()) - 1;
    if (first < 0 || last < 0) return MergeOutcome::Unchanged;
    // A received run whose ends map to an inverted range leaves the series as it was.
    if (last < first) return MergeOutcome::Unchanged;
    series.erase(series.begin() + first, series.begin() + last + 1);
    series.insert(series.begin() + first, received.begin(), received.end());
    return MergeOutcome::Spliced;
}

}  // namespace lq
