#pragma once
// The pictures of indicator lines in a pane: every drawing style, the trade-signal arrows and the
// candles of the price bars. Prices of bars are raw integers divided by `priceUnit`.

#include "analysis/tech_analysis_obj.h"

namespace lq::analysis {

inline constexpr int kSchemeText = 21;
inline constexpr int kSchemeRising = 55;
inline constexpr int kSchemeFalling = 56;
inline constexpr int kSchemePositive = 57;
inline constexpr int kSchemeNegative = 64;

// One output line in its drawing style; a pane with no span draws nothing.
void drawStyledLine(DrawContext& dc, const IndicatorLine& l, Color c, double priceUnit = 1);
// The arrow of a trade signal at bar x whose high and low sit at yHigh and yLow.
void drawSignalArrow(Canvas& canvas, int x, int yHigh, int yLow, float spacing, int code, Color rising, Color falling,
                     Color background);
// Candles of the visible bars, `bodyWidth` wide.
void drawCandles(DrawContext& dc, double priceUnit, int bodyWidth);

}  // namespace lq::analysis
