#include "analysis/drawing_lines.h"

#include <algorithm>
#include <cmath>

#include "analysis/eval/function_codes.h"
#include "analysis/line_drawing.h"
#include "platform/gbk.h"

namespace lq::analysis {

namespace {

bool isValue(float v) { return v != kNoValue && std::isfinite(v); }

// The text starts half a bar spacing right of its bar; when it would pass the pane's right edge it
// ends half a spacing left of the bar instead. With ARROW it points back at the bar.
void drawTexts(DrawContext& dc, const IndicatorLine& l, Color colour, int begin, int end) {
    auto& cv = dc.canvas;
    const std::string text = gbkToUtf8(l.drawText);
    const bool arrow = l.desc.style == kStyleArrow;
    const std::string rightSide = arrow ? "←" + text : text;
    const std::string leftSide = arrow ? text + "→" : text;
    const int half = static_cast<int>(dc.barWidth / 2);
    const int rightWidth = cv.textWidth(rightSide);
    cv.setTextColor(colour);
    for (int i = begin; i < end; ++i) {
        const auto& r = l.draws[static_cast<std::size_t>(i)];
        if (r.flags != 1 || !isValue(r.value1)) continue;
        const int x = dc.x(i);
        const int top = paneY(dc, r.value1) - cv.textHeight() / 2;
        if (x + half + rightWidth <= dc.area.right) cv.text({x + half, top}, rightSide, TextAlign::Left);
        else cv.text({x - half, top}, leftSide, TextAlign::Right);
    }
}

void drawIcons(DrawContext& dc, const IndicatorLine& l, int begin, int end) {
    const int id = std::clamp(l.icon, 1, 4);
    for (int i = begin; i < end; ++i) {
        const auto& r = l.draws[static_cast<std::size_t>(i)];
        if (r.flags != 1 || !isValue(r.value1)) continue;
        const int left = dc.x(i) - 4;
        const int top = paneY(dc, r.value1);
        dc.canvas.icon(id, {left + kIconSize / 2, top + kIconSize / 2});
    }
}

// A rectangle W wide (W/2 at least 1 either side) between the two prices: filled for an empty
// flag of 0, a solid outline for a positive flag, a dotted one for a negative flag.
void drawSticks(DrawContext& dc, const IndicatorLine& l, Color c, int begin, int end) {
    auto& cv = dc.canvas;
    const int half = std::max(1, l.stickWidth / 2);
    cv.setPen(Pen{c, 1, l.stickEmpty < 0 ? PenStyle::Dot : PenStyle::Solid});
    cv.setBrush(l.stickEmpty == 0 ? std::optional<Color>(c) : std::nullopt);
    for (int i = begin; i < end; ++i) {
        const auto& r = l.draws[static_cast<std::size_t>(i)];
        if (!r.flags || !isValue(r.value1) || !isValue(r.value2)) continue;
        const int x = dc.x(i);
        const int y1 = paneY(dc, r.value1);
        const int y2 = paneY(dc, r.value2);
        cv.rect({x - half, std::min(y1, y2), x + half, std::max(y1, y2) + 1});
    }
}

// Segments between consecutive set bars, each in the colour of the pair that holds on its later
// bar; a thickness below 1 asks for a 1-pixel dotted pen.
void drawPartLine(DrawContext& dc, const IndicatorLine& l, int begin, int end) {
    auto& cv = dc.canvas;
    const int t = l.desc.thickness;
    const auto set = [&](int i) {
        const auto& r = l.draws[static_cast<std::size_t>(i)];
        return r.flags != 0 && isValue(r.value1);
    };
    for (int i = begin; i < end; ++i) {
        if (!set(i)) continue;
        const auto& r = l.draws[static_cast<std::size_t>(i)];
        const Color col = Color::fromBgr(static_cast<std::uint32_t>(r.colour) & 0xFFFFFFu);
        const Point p{dc.x(i), paneY(dc, r.value1)};
        if (i > 0 && set(i - 1)) {
            cv.setPen(t < 1 ? Pen{col, 1, PenStyle::Dot} : Pen{col, t});
            cv.line({p.x - static_cast<int>(dc.barWidth), paneY(dc, l.draws[static_cast<std::size_t>(i - 1)].value1)}, p);
        }
        cv.pixel(p, col);
    }
}

}  // namespace

void drawFunctionLine(DrawContext& dc, const IndicatorLine& l, Color c, bool ownColour) {
    if (l.isHidden() || !hasSpan(dc)) return;
    const int begin = std::max(dc.firstBar, 0);
    const int end = std::min<int>(dc.endBar, static_cast<int>(l.draws.size()));
    if (begin >= end) return;
    switch (l.drawFunction) {
        case fn::DRAWTEXT: drawTexts(dc, l, ownColour ? c : dc.colour(kSchemeText, c), begin, end); return;
        case fn::DRAWICON: drawIcons(dc, l, begin, end); return;
        case fn::STICKLINE: drawSticks(dc, l, c, begin, end); return;
        case fn::PARTLINE: drawPartLine(dc, l, begin, end); return;
        default: return;
    }
}

}  // namespace lq::analysis
