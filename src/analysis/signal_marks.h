#pragma once
// Trade-signal lines in a pane: an arrow mark at every bar where the signal holds or, for KSTAR,
// the price bar itself drawn over the pane in the line's colour.

#include "analysis/tech_analysis_obj.h"

namespace lq::analysis {

// `ownColour` says whether the formula gave the line a colour; `barStyle` is the price-bar style
// in force (2 bar-chart bars, anything else candles) for KSTAR bars.
void drawSignalLine(DrawContext& dc, const IndicatorLine& l, Color c, bool ownColour, int barStyle);

}  // namespace lq::analysis
