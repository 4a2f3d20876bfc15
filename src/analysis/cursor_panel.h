#pragma once
// The cursor data panel beside a chart's panes: the values of the bar under the cursor (or of the
// newest bar when the cursor is outside the panes), one labelled row each. Headless: the view
// lays the rows out and refills them on every cursor move.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/chart_data.h"
#include "analysis/no_value.h"

namespace lq::analysis {

enum class CursorChartKind { KLine, Intraday, Tick };

struct CursorPanelInput {
    CursorChartKind kind = CursorChartKind::KLine;
    std::uint8_t classByte = 0;  // 0x02: a futures contract, which adds the open-interest rows
    // The chart's series: bars for K-line and intraday charts, ticks for a tick chart. Prices are
    // stored integers; price / priceUnit is shown with `decimals` decimals.
    std::span<const KLineRec> bars{};
    std::span<const TickPoint> ticks{};
    double priceUnit = 1;
    int decimals = 2;
    // The bar under the cursor; outside the series the newest bar is shown.
    int bar = -1;
    // K-line: minute bars show month, day and time, day-based bars the full date.
    bool minuteBars = false;
    // Intraday: the reference price as a stored integer (0 unknown) and the average-price line
    // (prices, the no-value marker where it has none).
    std::int32_t referencePrice = 0;
    std::span<const float> averages{};
    // Stocks: circulating shares in the unit of the bar volume; 0 when unknown.
    double circulatingShares = 0;
};

struct CursorPanelRow {
    std::string label;  // UTF-8
    std::string value;  // UTF-8; empty for a cell that has nothing to show
    int trend = 0;      // 1 above, -1 below the previous close (or the reference price), 0 level
    friend bool operator==(const CursorPanelRow&, const CursorPanelRow&) = default;
};

// How a bar's time reads on the chart: "MM-DD hh:mm" for minute bars, "YYYY-MM-DD" otherwise.
std::string barTimeText(std::int32_t time, bool minuteBars);

// The bar the panel shows: `bar` when it lies in the series, else the newest; -1 for no series.
int cursorPanelBar(const CursorPanelInput& in);
// The panel's rows; an empty series gives the labels with empty values.
std::vector<CursorPanelRow> cursorPanelRows(const CursorPanelInput& in);

}  // namespace lq::analysis
