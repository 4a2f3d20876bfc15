#include "analysis/line_drawing.h"

#include <algorithm>
#include <array>

namespace lq::analysis {

namespace {

bool drawable(const DrawContext& dc) { return dc.range.max > dc.range.min && !dc.range.empty(); }

int clampY(const DrawContext& dc, int y) { return std::clamp(y, dc.area.top + 1, dc.area.bottom - 1); }

}  // namespace

void drawSignalArrow(Canvas& canvas, int x, int yHigh, int yLow, float spacing, int code, Color rising, Color falling,
                     Color background) {
    const int b = spacing > 8 ? static_cast<int>(spacing / 2) : 4;
    const bool above = code & 0x02;
    const int dir = above ? -1 : 1;  // away from the bar
    const int y = (above ? yHigh : yLow) + dir * 2;
    const Color c = above ? falling : rising;
    const bool hollow = code & 0x01;
    canvas.setPen(Pen{c, 1});
    canvas.setBrush(hollow ? background : c);
    const int yBase = y + dir * b;
    const int yTail = y + dir * 2 * b;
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

void drawStyledLine(DrawContext& dc, const IndicatorLine& l, Color c, double priceUnit) {
    if (!drawable(dc) || l.isHidden()) return;
    const int end = std::min<int>(dc.endBar, static_cast<int>(l.values.size()));
    const int begin = std::max(dc.firstBar, 0);
    const int t = std::max(1, l.desc.thickness);
    auto& cv = dc.canvas;
    const auto value = [&](int i) { return l.values[static_cast<std::size_t>(i)]; };
    const int y0 = clampY(dc, dc.y(0));
    switch (l.desc.style) {
        case kStyleStick:
        case kStyleColorStick:
            for (int i = begin; i < end; ++i) {
                const float v = value(i);
                if (v == 0 || v == kNoValue) continue;
                const Color pc = l.desc.style == kStyleStick ? c : dc.colour(v > 0 ? kSchemePositive : kSchemeNegative, c);
                cv.setPen(Pen{pc, t});
                cv.line({dc.x(i), y0}, {dc.x(i), clampY(dc, dc.y(v))});
            }
            return;
        case kStyleVolStick: {
            const int half = std::max(1, static_cast<int>(dc.barWidth * 0.8f) / 2);
            for (int i = begin; i < end; ++i) {
                const float v = value(i);
                if (v == kNoValue) continue;
                const bool falling = i < static_cast<int>(dc.bars.size()) &&
                                     dc.bars[static_cast<std::size_t>(i)].close < dc.bars[static_cast<std::size_t>(i)].open;
                const Color pc = dc.colour(falling ? kSchemeFalling : kSchemeRising, c);
                cv.setPen(Pen{pc, 1});
                cv.setBrush(falling ? pc : dc.colour(kSchemeBackground));
                const int yv = clampY(dc, dc.y(v));
                cv.rect({dc.x(i) - half, std::min(y0, yv), dc.x(i) + half + 1, std::max(y0, yv) + 1});
            }
            return;
        }
        case kStyleCrossDot:
        case kStyleCircleDot:
        case kStylePointDot:
            for (int i = begin; i < end; ++i) {
                const float v = value(i);
                if (v == kNoValue) continue;
                const int x = dc.x(i);
                const int y = clampY(dc, dc.y(v));
                const int h = std::max(1, static_cast<int>(dc.barWidth) / 2);
                if (l.desc.style == kStylePointDot) {
                    cv.pixel({x, y}, c);
                } else if (l.desc.style == kStyleCrossDot) {
                    cv.setPen(Pen{c, 1});
                    cv.line({x - h, y - h}, {x + h, y + h});
                    cv.line({x - h, y + h}, {x + h, y - h});
                } else {
                    cv.setPen(Pen{c, 1});
                    cv.setBrush(std::nullopt);
                    cv.ellipse({x - h, y - h, x + h, y + h});
                }
            }
            return;
        case kStyleLineStick: {
            float top = 0;
            for (int i = begin; i < end; ++i)
                if (value(i) != kNoValue) top = std::max(top, value(i));
            if (!(top > 0)) return;
            DrawContext own{dc.canvas, dc.area, dc.firstBar, dc.endBar, dc.barWidth, ScaleRange{0, top}, dc.scheme,
                            dc.bars, dc.ticks, dc.classByte};
            Color pc = c;
            for (int i = begin; i < end; ++i) {
                const float v = value(i);
                if (v == 0 || v == kNoValue) continue;
                if (i > 0 && i < static_cast<int>(dc.bars.size())) {
                    const auto& cur = dc.bars[static_cast<std::size_t>(i)];
                    const auto& prev = dc.bars[static_cast<std::size_t>(i - 1)];
                    if (cur.close > prev.close) pc = dc.colour(kSchemeRising, c);
                    else if (cur.close < prev.close) pc = dc.colour(kSchemeFalling, c);
                }
                cv.setPen(Pen{pc, t});
                cv.line({dc.x(i), dc.area.bottom - 1}, {dc.x(i), clampY(own, own.y(v))});
            }
            return;
        }
        default: break;
    }
    (void)priceUnit;
    cv.setPen(Pen{c, t});
    std::vector<Point> pts;
    for (int i = begin; i < end; ++i) {
        const float v = value(i);
        if (v == kNoValue) {
            if (pts.size() > 1) cv.polyline(pts);
            pts.clear();
            continue;
        }
        pts.push_back({dc.x(i), clampY(dc, dc.y(v))});
    }
    if (pts.size() > 1) cv.polyline(pts);
}

void drawCandles(DrawContext& dc, double priceUnit, int bodyWidth) {
    if (!drawable(dc) || !(priceUnit > 0)) return;
    const int end = std::min<int>(dc.endBar, static_cast<int>(dc.bars.size()));
    const int half = std::max(0, bodyWidth / 2);
    const Color rise = dc.colour(kSchemeRising, Color{255, 0, 0});
    const Color fall = dc.colour(kSchemeFalling, Color{0, 255, 255});
    const Color bg = dc.colour(kSchemeBackground);
    for (int i = std::max(dc.firstBar, 0); i < end; ++i) {
        const auto& b = dc.bars[static_cast<std::size_t>(i)];
        const bool falling = b.close < b.open;
        const Color c = falling ? fall : rise;
        const int x = dc.x(i);
        const int yo = clampY(dc, dc.y(b.open / priceUnit));
        const int yc = clampY(dc, dc.y(b.close / priceUnit));
        dc.canvas.setPen(Pen{c, 1});
        dc.canvas.line({x, clampY(dc, dc.y(b.high / priceUnit))}, {x, clampY(dc, dc.y(b.low / priceUnit))});
        dc.canvas.setBrush(falling ? c : bg);
        dc.canvas.rect({x - half, std::min(yo, yc), x + half + 1, std::max(yo, yc) + 1});
    }
}

}  // namespace lq::analysis
