#pragma once
// The vertical scale of a pane over the visible bars: a formula's fixed axis, the union of the
// pane's objects (an object far out of proportion gets its own range), the intraday main pane
// centred on the reference price, and the main pane's 10 % margin.

#include "analysis/chart_pane.h"

namespace lq::analysis {

struct ScaleInput {
    int from = 0, to = 0;       // visible bars
    bool mainPane = false;      // pane 0
    bool intradayMain = false;  // the intraday chart's price pane
    double referencePrice = 0;  // intraday: the reference price, already divided by the price unit
    ScaleOptions options;       // bars, price unit, "K线坐标考虑均线"
};

// Recomputes pane.scale, pane.ownRanges and pane.divisions' use (fixed axis form).
void computePaneScale(ChartPane& pane, const ScaleInput& in);

// Whether an object of maximum `objMax` and minimum `objMin` is out of proportion with a union
// whose maximum is `unionMax`, and so drawn against its own range.
bool outOfProportion(float unionMax, float objMin, float objMax);

}  // namespace lq::analysis
