/*
 * Draws the bars where a signal line holds. The line's signal code chooses between arrow marks
 * from drawSignalArrow and, for KSTAR, the whole price bar repainted with drawCandle or
 * drawBarChartBar. Prices come from barPrices and are mapped to pixels with paneY.
 */
#include "analysis/signal_marks.h"

#include <algorithm>

#include "analysis/chart_pane.h"
#include "analysis/line_drawing.h"

namespace lq::analysis {

namespace {

constexpr std::int32_t kReversalBase = 32;

}  // namespace

void drawSignalLine(DrawContext& dc, const IndicatorLine& l, Color c, bool ownColour, int barStyle) {
    if (l.isHidden() || !hasSpan(dc)) return;
    // Without the SIGNAL attribute the code is 0; with it, the code is stored in the line's
    // thickness.
    const std::int32_t code = (l.desc.attrFlags & kAttrSignal) ? l.desc.thickness : 0;
    const int end = std::min<int>(dc.endBar, static_cast<int>(l.signal.size()));
    // The fixed colours are used only when the scheme lacks these entries. A KSTAR bar without its
    // own colour takes the rising colour.
    const Color rising = dc.colour(kSchemeRising, Color{255, 0, 0});
    const Color falling = dc.colour(kSchemeFalling, Color{0, 255, 255});
    const Color background = dc.colour(kSchemeBackground);
    const Color barColour = ownColour ? c : rising;
    // A reversal pair (32 + first + 4 × second) shows the marks of both its signals: one of each
    // pair sits above the bar and the other below, so they never cover each other.
    std::int32_t marks[2] = {code, -1};
    // Example: 41 is 32 + 1 + 4 × 2, which gives marks 1 and 2. A code below 32 draws a single
    // mark, and the -1 in the second slot is skipped.
    if (!(code & kSignalKStar) && code >= kReversalBase) {
        marks[0] = (code - kReversalBase) & 3;
        marks[1] = ((code - kReversalBase) >> 2) & 3;
    }
    BarPrices p;
    for (int i = std::max(dc.firstBar, 0); i < end; ++i) {
        // Only a stored 1 marks a bar, and a bar past the end of the price series is skipped.
        if (l.signal[static_cast<std::size_t>(i)] != 1 || !barPrices(dc, i, p)) continue;
        const int x = dc.x(i);
        if (code & kSignalKStar) {
            if (barStyle == kBarsAmerican) drawBarChartBar(dc, x, p, barColour, dc.bodyWidth());
            else drawCandle(dc, x, p, barColour, p.close < p.open ? barColour : background, dc.bodyWidth());
            continue;
        }
        for (const std::int32_t m : marks)
            if (m >= 0)
                drawSignalArrow(dc.canvas, x, paneY(dc, p.high), paneY(dc, p.low), dc.barWidth, m, rising, falling,
                                background, dc.upsideDown);
    }
}

}  // namespace lq::analysis
