#pragma once
// The pictures of the drawing functions: DRAWTEXT, DRAWICON, STICKLINE and PARTLINE, one drawing
// record per bar.

#include "analysis/tech_analysis_obj.h"

namespace lq::analysis {

// The terminal's four built-in icons are this many pixels square; DRAWICON puts an icon's left
// edge 4 pixels left of its bar and its top at the price.
inline constexpr int kIconSize = 10;

// `ownColour` says whether the formula gave the line a colour (DRAWTEXT without one writes in the
// text entry of the scheme).
void drawFunctionLine(DrawContext& dc, const IndicatorLine& l, Color c, bool ownColour);

}  // namespace lq::analysis
