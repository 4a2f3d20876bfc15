#pragma once
// The pictures of indicator lines in a pane: every drawing style, the dots of SAR lines, the
// trade-signal arrows, price bars (candles and bar-chart bars) and the extra Y-axis separators.
// Prices of bars are raw integers divided by the price unit.

#include <algorithm>
#include <cmath>
#include <span>

#include "analysis/tech_analysis_obj.h"

namespace lq::analysis {

inline constexpr int kSchemeText = 21;
inline constexpr int kSchemeRising = 55;
inline constexpr int kSchemeFalling = 56;
inline constexpr int kSchemePositive = 57;
inline constexpr int kSchemeNegative = 64;
inline constexpr int kSchemeSeparator = 65;

// Whether the pane's scale has a span to draw against (a flat or empty scale draws nothing).
bool hasSpan(const DrawContext& dc);
// Y of a value, kept inside the pane by a one-pixel margin.
int paneY(const DrawContext& dc, double v);

// paneY of one context with what stays the same from value to value worked out once: a line of
// thousands of points maps every one of them. The same pixels as DrawContext::y and paneY.
class PaneY {
public:
    explicit PaneY(const DrawContext& dc)
        : m_min(dc.range.min),
          m_span(static_cast<double>(dc.range.max) - dc.range.min),
          m_height(dc.area.height()),
          m_top(dc.area.top),
          m_bottom(dc.area.bottom),
          m_upsideDown(dc.upsideDown),
          m_flat(!(m_span > 0) || !std::isfinite(m_span)),
          m_low(dc.area.bottom - dc.area.top < 3) {}

    int operator()(double v) const {
        if (m_low) return m_top;
        return std::clamp(unclamped(v), m_top + 1, m_bottom - 1);
    }

    // DrawContext::y: the pixel of v, outside the pane for a value outside the scale.
    int unclamped(double v) const {
        if (m_flat) return m_bottom;
        double offset = (v - m_min) / m_span * m_height;
        // A value far outside the scale still lands on a pixel far outside the pane, never
        // overflows; rounded half away from zero, as lround does, without the library call.
        if (!(offset == offset)) offset = 0;
        offset = std::clamp(offset, -1e6, 1e6);
        const int t = static_cast<int>(offset);
        const double fraction = offset - t;
        const int d = fraction >= 0.5 ? t + 1 : fraction <= -0.5 ? t - 1 : t;
        return m_upsideDown ? m_top + d : m_bottom - d;
    }

private:
    double m_min, m_span, m_height;
    int m_top, m_bottom;
    bool m_upsideDown, m_flat, m_low;
};
// A rectangle `width` pixels wide centred on x, between two Ys given in either order.
Rect centredRect(int x, int width, int y1, int y2);
// The colour of a line: its own colour word, else its palette slot's entry, else `fallback`.
Color lineColour(const DrawContext& dc, const IndicatorLine& l, Color fallback = {});
// The range an UNCARE_AXIS line is drawn against: its own over bars [from, to), the minimum
// lowered by a third of the span but not below 0 (unless it already was).
ScaleRange uncareRange(const IndicatorLine& l, int from, int to);

struct BarPrices {
    double open = 0, high = 0, low = 0, close = 0;
};
// The prices of bar `bar` of the pane's series (a tick is flat at its price); false past its end.
bool barPrices(const DrawContext& dc, int bar, BarPrices& out);

// One output line in its drawing style.
void drawStyledLine(DrawContext& dc, const IndicatorLine& l, Color c, double priceUnit = 1);
// A line containing SAR: dots (circles without style) or, with ARROW, a polyline; every point in
// entry 57 on rising bars and 64 on falling bars.
void drawSarLine(DrawContext& dc, const IndicatorLine& l, Color c);
// Dotted horizontal lines across the pane at the values inside its scale, in entry 65.
void drawSeparators(DrawContext& dc, std::span<const float> values);
// The arrow of a trade signal at bar x whose high and low sit at yHigh and yLow. In a pane drawn
// upside down the mark still sits beyond the high (or the low), pointing at the bar.
void drawSignalArrow(Canvas& canvas, int x, int yHigh, int yLow, float spacing, int code, Color rising, Color falling,
                     Color background, bool upsideDown = false);
// Candles of the visible bars, `bodyWidth` wide, in the rising and falling entries.
void drawCandles(DrawContext& dc, double priceUnit, int bodyWidth);
// One candle: wick from high to low, body between open and close.
void drawCandle(DrawContext& dc, int x, const BarPrices& p, Color outline, Color fill, int bodyWidth);
// One bar-chart bar: a line from high to low, the open ticked to the left, the close to the right.
void drawBarChartBar(DrawContext& dc, int x, const BarPrices& p, Color c, int bodyWidth);

}  // namespace lq::analysis
