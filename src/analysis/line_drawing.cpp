/*
 * Draws indicator lines and price bars on a pane's canvas. Values become pixel rows through PaneY,
 * built from the DrawContext's range and area. drawStyledLine dispatches on the line's DrawStyle
 * and falls back to polylineOf for plain lines. drawSarLine colours dots or segments by the
 * per-bar SAR trend, and separate helpers draw candles, bar-chart bars, separators and signal
 * arrows. The public entry points that take a DrawContext return without drawing when the range
 * has no span; the line and candle drawers keep to bars in [firstBar, endBar), further limited to
 * the line's length or the bars available.
 */
#include "analysis/line_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lq::analysis {

namespace {

// Missing values (kNoValue), NaN and infinities are never drawn.
bool isDrawnValue(float v) { return v != kNoValue && std::isfinite(v); }

// A dot of the dotted styles at (x, y); the square and the circle are one bar spacing across.
void dot(DrawContext& dc, int style, int x, int y, Color c) {
    auto& cv = dc.canvas;
    // Half the bar width, at least 1. A bar width of 7 gives h = 3, a cross or circle 6 pixels
    // across.
    const int h = std::max(1, static_cast<int>(dc.barWidth) / 2);
    if (style == kStylePointDot) {
        cv.pixel({x, y}, c);
    } else if (style == kStyleCrossDot) {
        cv.setPen(Pen{c, 1});
        cv.line({x - h, y - h}, {x + h, y + h});
        cv.line({x - h, y + h}, {x + h, y - h});
    } else {
        cv.setPen(Pen{c, 1});
        // Clearing the brush keeps the circle hollow; any style other than point and cross draws a
        // circle.
        cv.setBrush(std::nullopt);
        cv.ellipse({x - h, y - h, x + h, y + h});
    }
}

// The plain line: a polyline through the bars with values; a bar without value breaks it, and in
// the intraday main pane so does the first minute of a day, whose lone points are still set.
void polylineOf(DrawContext& dc, const IndicatorLine& l, Color c, int begin, int end) {
    auto& cv = dc.canvas;
    cv.setPen(Pen{c, std::max(1, l.desc.thickness)});
    const PaneY py(dc);
    // The points of the run being drawn are the first n of a buffer sized once for the line.
    std::vector<Point> buffer(static_cast<std::size_t>(end - begin));
    Point* const pts = buffer.data();
    std::size_t n = 0;
    const auto flush = [&](bool dayBreak) {
        if (n > 1) cv.polyline({pts, n});
        else if (n == 1 && dayBreak) cv.pixel(pts[0], c);
        n = 0;
    };
    for (int i = begin; i < end; ++i) {
        const float v = l.values[static_cast<std::size_t>(i)];
        if (!isDrawnValue(v)) {
            flush(false);
            continue;
        }
        // The run is flushed before the day's first point is added, so with daySlots 240 bar 240
        // starts a new run.
        if (dc.daySlots > 0 && i % dc.daySlots == 0) flush(true);
        pts[n++] = {dc.x(i), py(v)};
    }
    flush(dc.daySlots > 0);
}

}  // namespace

bool hasSpan(const DrawContext& dc) {
    // The difference test rejects spans that overflow to infinity.
    return !dc.range.empty() && dc.range.max > dc.range.min && std::isfinite(dc.range.max - dc.range.min);
}

int paneY(const DrawContext& dc, double v) { return PaneY(dc)(v); }

Rect centredRect(int x, int width, int y1, int y2) {
    width = std::max(1, width);
    const int left = x - width / 2;
    // Adding 1 to the bottom makes equal rows a 1-pixel rectangle. For example, x = 10 and width 5
    // give left 8 and right 13.
    return {left, std::min(y1, y2), left + width, std::max(y1, y2) + 1};
}

Color lineColour(const DrawContext& dc, const IndicatorLine& l, Color fallback) {
    // The line's own BGR colour wins; otherwise its palette slot is used, with fallback.
    if (l.desc.colour >= 0) return Color::fromBgr(static_cast<std::uint32_t>(l.desc.colour));
    return dc.colour(l.desc.paletteSlot, fallback);
}

ScaleRange uncareRange(const IndicatorLine& l, int from, int to) {
    ScaleRange r;
    const int end = std::min<int>(to, static_cast<int>(l.values.size()));
    for (int i = std::max(from, 0); i < end; ++i)
        if (isDrawnValue(l.values[static_cast<std::size_t>(i)])) r.include(l.values[static_cast<std::size_t>(i)]);
    if (r.empty()) return r;
    // The minimum drops by a third of the span, but stops at zero when no value was negative.
    // Values 30..60 give 20..60, 0..90 give 0..90, and −10..20 give −20..20.
    const float lowered = r.min - (r.max - r.min) / 3;
    r.min = r.min >= 0 && lowered < 0 ? 0 : lowered;
    return r;
}

bool barPrices(const DrawContext& dc, int bar, BarPrices& out) {
    if (bar < 0) return false;
    const double unit = dc.priceUnit > 0 ? dc.priceUnit : 1;
    const auto i = static_cast<std::size_t>(bar);
    // Tick data takes precedence: all four prices equal the tick price. A unit not above zero
    // counts as 1.
    if (!dc.ticks.empty()) {
        // Returning false past the data lets drawCandles stop its loop there.
        if (i >= dc.ticks.size()) return false;
        const double p = dc.ticks[i].price / unit;
        out = {p, p, p, p};
        return true;
    }
    if (i >= dc.bars.size()) return false;
    const auto& b = dc.bars[i];
    out = {b.open / unit, b.high / unit, b.low / unit, b.close / unit};
    return true;
}

void drawSignalArrow(Canvas& canvas, int x, int yHigh, int yLow, float spacing, int code, Color rising, Color falling,
                     Color background, bool upsideDown) {
    // For example, a spacing of 12 gives b = 6: the tip sits 2 pixels off the bar, the base 6
    // further and the tail 12 further, so the arrow points at the bar.
    const int b = spacing > 8 ? static_cast<int>(spacing / 2) : 4;
    // Bit 0x02 places the arrow above the bar in the falling colour; upsideDown flips only the
    // direction.
    const bool above = code & 0x02;
    int dir = above ? -1 : 1;  // away from the bar
    if (upsideDown) dir = -dir;
    const int y = (above ? yHigh : yLow) + dir * 2;
    const Color c = above ? falling : rising;
    const bool hollow = code & 0x01;
    canvas.setPen(Pen{c, 1});
    canvas.setBrush(hollow ? background : c);
    const int yBase = y + dir * b;
    const int yTail = y + dir * 2 * b;
    // Bit 0x10 draws an unfilled head with a filled stem; bit 0x01 fills with the background
    // instead of the colour.
    if (code & 0x10) {
        const std::array<Point, 3> head{{{x, y}, {x - b, yBase}, {x + b, yBase}}};
        canvas.setBrush(std::nullopt);
        canvas.polygon(head);
        canvas.setBrush(hollow ? background : c);
        canvas.rect({x - b / 2, std::min(yBase, yTail), x + b / 2, std::max(yBase, yTail)});
        return;
    }
    const std::array<Point, 7> shape{{{x, y},
                                      {x + b, yBase},
                                      {x + b / 2, yBase},
                                      {x + b / 2, yTail},
                                      {x - b / 2, yTail},
                                      {x - b / 2, yBase},
                                      {x - b, yBase}}};
    canvas.polygon(shape);
}

void drawStyledLine(DrawContext& dcIn, const IndicatorLine& l, Color c, double /*priceUnit*/) {
    if (l.isHidden()) return;
    const int end = std::min<int>(dcIn.endBar, static_cast<int>(l.values.size()));
    const int begin = std::max(dcIn.firstBar, 0);
    if (begin >= end) return;
    // The copy keeps an UNCARE_AXIS range from reaching the caller's context.
    DrawContext dc = dcIn;
    if (l.desc.style == kStyleUncareAxis) dc.range = uncareRange(l, begin, end);
    if (!hasSpan(dc)) return;
    const int t = std::max(1, l.desc.thickness);
    auto& cv = dc.canvas;
    const auto value = [&](int i) { return l.values[static_cast<std::size_t>(i)]; };
    const PaneY py(dc);
    // The row of value zero is the base of the stick styles.
    const int y0 = py(0);
    switch (l.desc.style) {
        case kStyleStick:
        case kStyleColorStick:
            for (int i = begin; i < end; ++i) {
                const float v = value(i);
                if (v == 0 || !isDrawnValue(v)) continue;
                const Color pc = l.desc.style == kStyleStick ? c : dc.colour(v > 0 ? kSchemePositive : kSchemeNegative, c);
                cv.setPen(Pen{pc, t});
                cv.line({dc.x(i), y0}, {dc.x(i), py(v)});
            }
            return;
        case kStyleVolStick: {
            const int width = dc.bodyWidth();
            for (int i = begin; i < end; ++i) {
                const float v = value(i);
                if (!isDrawnValue(v)) continue;
                // A bar counts as falling only when its close is below its open; bars beyond
                // dc.bars draw as rising, in the background fill.
                const bool falling = i < static_cast<int>(dc.bars.size()) &&
                                     dc.bars[static_cast<std::size_t>(i)].close < dc.bars[static_cast<std::size_t>(i)].open;
                const Color pc = dc.colour(falling ? kSchemeFalling : kSchemeRising, c);
                cv.setPen(Pen{pc, 1});
                cv.setBrush(falling ? pc : dc.colour(kSchemeBackground));
                cv.rect(centredRect(dc.x(i), width, y0, py(v)));
            }
            return;
        }
        case kStyleCrossDot:
        case kStyleCircleDot:
        case kStylePointDot:
            for (int i = begin; i < end; ++i)
                if (isDrawnValue(value(i))) dot(dc, l.desc.style, dc.x(i), py(value(i)), c);
            return;
        case kStyleLineStick: {
            // The sticks use their own scale from 0 to the largest value; with no positive value
            // nothing is drawn.
            float top = 0;
            for (int i = begin; i < end; ++i)
                if (isDrawnValue(value(i))) top = std::max(top, value(i));
            if (!(top > 0)) return;
            DrawContext own = dc;
            own.range = ScaleRange{0, top};
            const PaneY ownY(own);
            Color pc = c;
            for (int i = begin; i < end; ++i) {
                const float v = value(i);
                if (v == 0 || !isDrawnValue(v)) continue;
                // The colour follows the close compared with the previous bar. An unchanged close
                // keeps the last colour, and the first bar uses c.
                if (i > 0 && i < static_cast<int>(dc.bars.size())) {
                    const auto& cur = dc.bars[static_cast<std::size_t>(i)];
                    const auto& prev = dc.bars[static_cast<std::size_t>(i - 1)];
                    if (cur.close > prev.close) pc = dc.colour(kSchemeRising, c);
                    else if (cur.close < prev.close) pc = dc.colour(kSchemeFalling, c);
                }
                cv.setPen(Pen{pc, t});
                // Sticks rise from the pane's bottom edge, or from its top edge when the pane is
                // upside down.
                const int bottom = own.upsideDown ? dc.area.top + 1 : dc.area.bottom - 1;
                cv.line({dc.x(i), bottom}, {dc.x(i), ownY(v)});
            }
            return;
        }
        default: break;  // no style, ARROW and UNCARE_AXIS are plain lines
    }
    polylineOf(dc, l, c, begin, end);
}

void drawSarLine(DrawContext& dc, const IndicatorLine& l, Color c) {
    if (l.isHidden() || !hasSpan(dc)) return;
    const int end = std::min<int>(dc.endBar, static_cast<int>(l.values.size()));
    const int begin = std::max(dc.firstBar, 0);
    const auto colourAt = [&](int i) {
        // Bars beyond sarDirections count as 16 and take the line's own colour.
        const auto d = static_cast<std::size_t>(i) < l.sarDirections.size() ? l.sarDirections[static_cast<std::size_t>(i)] : 16;
        return d == 1 ? dc.colour(kSchemePositive, c) : d == 0 ? dc.colour(kSchemeNegative, c) : c;
    };
    if (l.desc.style == kStyleArrow) {
        // A polyline whose every segment takes the colour of the bar it leads to.
        bool havePrev = false;
        Point prev;
        for (int i = begin; i < end; ++i) {
            const float v = l.values[static_cast<std::size_t>(i)];
            if (!isDrawnValue(v)) {
                havePrev = false;
                continue;
            }
            const Point p{dc.x(i), paneY(dc, v)};
            if (havePrev) {
                dc.canvas.setPen(Pen{colourAt(i), std::max(1, l.desc.thickness)});
                dc.canvas.line(prev, p);
            }
            prev = p;
            havePrev = true;
        }
        return;
    }
    const bool dotted = l.desc.style == kStyleCrossDot || l.desc.style == kStyleCircleDot || l.desc.style == kStylePointDot;
    // No style (−1) falls through to circle dots; other styles go to drawStyledLine.
    if (!dotted && l.desc.style >= 0) {
        drawStyledLine(dc, l, c);  // other styles draw a SAR line like any other
        return;
    }
    const int style = dotted ? l.desc.style : kStyleCircleDot;
    for (int i = begin; i < end; ++i) {
        const float v = l.values[static_cast<std::size_t>(i)];
        if (isDrawnValue(v)) dot(dc, style, dc.x(i), paneY(dc, v), colourAt(i));
    }
}

void drawSeparators(DrawContext& dc, std::span<const float> values) {
    if (!hasSpan(dc)) return;
    dc.canvas.setPen(Pen{dc.colour(kSchemeSeparator), 1, PenStyle::Dot});
    for (const float v : values) {
        // A separator outside the scale would sit on the pane's border and read as one.
        if (!std::isfinite(v) || v < dc.range.min || v > dc.range.max) continue;
        const int y = paneY(dc, v);
        // The line spans the pane's full width, stopping one pixel short of the right edge.
        dc.canvas.line({dc.area.left, y}, {dc.area.right - 1, y});
    }
}

namespace {
void candle(Canvas& cv, const PaneY& py, int x, const BarPrices& p, Color outline, Color fill, int bodyWidth) {
    cv.setPen(Pen{outline, 1});
    // The wick is drawn first so that the body covers it.
    cv.line({x, py(p.high)}, {x, py(p.low)});
    cv.setBrush(fill);
    cv.rect(centredRect(x, bodyWidth, py(p.open), py(p.close)));
}
}  // namespace

void drawCandle(DrawContext& dc, int x, const BarPrices& p, Color outline, Color fill, int bodyWidth) {
    candle(dc.canvas, PaneY(dc), x, p, outline, fill, bodyWidth);
}

void drawBarChartBar(DrawContext& dc, int x, const BarPrices& p, Color c, int bodyWidth) {
    const int tick = std::max(1, bodyWidth / 2);
    dc.canvas.setPen(Pen{c, 1});
    dc.canvas.line({x, paneY(dc, p.high)}, {x, paneY(dc, p.low)});
    const int yo = paneY(dc, p.open);
    const int yc = paneY(dc, p.close);
    // The open tick points left and the close tick right, each half the body width, at least 1.
    dc.canvas.line({x - tick, yo}, {x, yo});
    dc.canvas.line({x, yc}, {x + tick, yc});
}

void drawCandles(DrawContext& dcIn, double priceUnit, int bodyWidth) {
    if (!hasSpan(dcIn) || !(priceUnit > 0)) return;
    DrawContext dc = dcIn;
    // Setting priceUnit on the copy makes barPrices divide by it.
    dc.priceUnit = priceUnit;
    const Color rise = dc.colour(kSchemeRising, Color{255, 0, 0});
    const Color fall = dc.colour(kSchemeFalling, Color{0, 255, 255});
    const Color bg = dc.colour(kSchemeBackground);
    const PaneY py(dc);
    BarPrices p;
    for (int i = std::max(dc.firstBar, 0); i < dc.endBar && barPrices(dc, i, p); ++i) {
        const bool falling = p.close < p.open;
        // Rising candles are hollow (background fill) with the rising outline; falling candles are
        // filled with the falling colour.
        candle(dc.canvas, py, dc.x(i), p, falling ? fall : rise, falling ? fall : bg, bodyWidth);
    }
}

}  // namespace lq::analysis
