#pragma once
// Bars received from the quote server joined to the bars a chart holds.

#include <cstdint>
#include <span>
#include <vector>

#include "history/kline_rec.h"

namespace lq {

// Received bars as the chart uses them: futures day-based times take the market's shift, and
// (unless the class byte has 0x08) missing prices are filled from their neighbours and negative
// volume or turnover become 0.
void repairReceived(std::vector<KLineRec>& bars, bool futures, bool dayBased, std::int32_t dayShift,
                    std::uint8_t classByte);

enum class MergeOutcome { Replaced, Appended, Prepended, Spliced, Unchanged };

// Joins received bars to a series without local history. `minuteGrid` is a one-minute chart on a
// whole-day grid, whose flat placeholder bars give way to the received ones.
MergeOutcome mergeReceived(std::vector<KLineRec>& series, std::span<const KLineRec> received, int periodCode,
                           bool minuteGrid);

}  // namespace lq
