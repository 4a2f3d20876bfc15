#pragma once
// The chart's colour scheme: the terminal's dark screen, with the entries the panes, lines and
// marks use. Entry numbers are the system's; entries not listed keep the text colour.

#include "analysis/tech_analysis_obj.h"

namespace lq::analysis {

inline constexpr int kSchemeFrame = 2;       // pane frames and the axis strip
inline constexpr int kSchemeGrid = 3;        // dotted grid lines of the scale
inline constexpr int kSchemeCursor = 4;      // the crosshair
inline constexpr int kSchemeCurrentPane = 5; // the current pane's frame
inline constexpr int kSchemeTitleText = 21;  // titles, labels and DRAWTEXT without own colour

// 200 entries: every block the panes read (lines from 49 and from 144 included).
ColourScheme defaultColourScheme();

// The colour a line is drawn in: its own, else its palette slot, else entry 49 + its position.
Color lineColour(const IndicatorLine& l, int position, const ColourScheme* scheme);

}  // namespace lq::analysis
