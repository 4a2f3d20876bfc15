// Pictures of the drawing styles, signal arrows and candles, read back from the recording canvas.

#include <gtest/gtest.h>

#include "analysis/line_drawing.h"

namespace lq::analysis::test {
namespace {

// Entry n of the scheme is the colour with red = n, so "#400000" is entry 64.
ColourScheme scheme() {
    ColourScheme s(160);
    for (std::uint32_t i = 0; i < s.size(); ++i) s[i] = i;
    return s;
}

struct Drawn {
    RecordingCanvas canvas;
    ColourScheme colours = scheme();
    std::vector<KLineRec> bars;
    std::vector<std::string> draw(std::vector<float> values, int style, ScaleRange range = {-10, 10}) {
        IndicatorLine l;
        l.values = std::move(values);
        l.desc.style = style;
        DrawContext dc{canvas, Rect{0, 0, 100, 101}, 0, static_cast<int>(l.values.size()), 10, range, &colours, bars, {}, 0};
        drawStyledLine(dc, l, Color{0, 0, 9});
        return canvas.ops();
    }
};

bool has(const std::vector<std::string>& ops, const std::string& a, const std::string& b = "") {
    for (const auto& o : ops)
        if (o.find(a) != std::string::npos && o.find(b) != std::string::npos) return true;
    return false;
}

TEST(LineDrawing, StylesTable) {
    struct Case {
        std::vector<float> values;
        int style;
        std::size_t ops;
        const char* first;  // the first primitive's kind
        const char* colour;
    } cases[] = {
        {{0}, kStyleColorStick, 0, "", ""},                                   // zero draws nothing
        {{-2}, kStyleColorStick, 1, "line 5,51 5,61", "#400000"},           // down from zero in 64
        {{3}, kStyleColorStick, 1, "line", "#390000"},                       // up in 57
        {{1, 2, kNoValue, 4}, -1, 1, "polyline 5,46 15,41 ", "#000009"},     // the gap breaks the line
        {{0, 0, 0}, kStyleLineStick, 0, "", ""},
        {{1, 2}, kStyleCrossDot, 4, "line", "#000009"},
        {{1, 2}, kStyleCircleDot, 2, "ellipse", "#000009"},
        {{1, 2}, kStylePointDot, 2, "pixel", "#000009"},
        {{1, 2}, kStyleStick, 2, "line", "#000009"},
    };
    for (const auto& c : cases) {
        Drawn d;
        const auto ops = d.draw(c.values, c.style);
        ASSERT_EQ(ops.size(), c.ops) << c.style << ": " << d.canvas.dump();
        if (c.ops) {
            EXPECT_NE(ops[0].find(c.first), std::string::npos) << d.canvas.dump();
            EXPECT_NE(ops[0].find(c.colour), std::string::npos) << d.canvas.dump();
        }
    }
}

TEST(LineDrawing, VolStickHollowWhenCloseEqualsOpen) {
    Drawn d;
    d.bars = {{.time = 1, .open = 10, .high = 12, .low = 9, .close = 10}, {.time = 2, .open = 10, .high = 12, .low = 8, .close = 9}};
    const auto ops = d.draw({5, 6}, kStyleVolStick, {0, 10});
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_TRUE(has({ops[0]}, "#370000", "brush=#010000")) << ops[0];
    EXPECT_TRUE(has({ops[1]}, "#380000", "brush=#380000")) << ops[1];
}

TEST(LineDrawing, FlatPaneDrawsNothing) {
    Drawn d;
    EXPECT_TRUE(d.draw({1, 2, 3}, -1, {5, 5}).empty());
    d.bars = {{.time = 1, .open = 10, .high = 12, .low = 9, .close = 10}};
    DrawContext dc{d.canvas, Rect{0, 0, 100, 100}, 0, 1, 10, ScaleRange{5, 5}, &d.colours, d.bars, {}, 0};
    drawCandles(dc, 1, 6);
    EXPECT_TRUE(d.canvas.ops().empty());
}

TEST(LineDrawing, SignalArrowGeometry) {
    struct Case {
        float spacing;
        int code;
        const char* expect;
    } cases[] = {
        // Below the low (y 60), pointing up, b = 4 for a spacing of 6.
        {6, 0, "polygon 50,62 54,66 52,66 52,70 48,70 48,66 46,66 "},
        // Above the high (y 40) with a spacing of 12: b = 6.
        {12, 2, "polygon 50,38 56,32 53,32 53,26 47,26 47,32 44,32 "},
    };
    for (const auto& c : cases) {
        RecordingCanvas cv;
        drawSignalArrow(cv, 50, 40, 60, c.spacing, c.code, Color{55, 0, 0}, Color{56, 0, 0}, Color{1, 0, 0});
        ASSERT_EQ(cv.ops().size(), 1u);
        EXPECT_EQ(cv.ops()[0].rfind(c.expect, 0), 0u) << cv.ops()[0];
    }
    RecordingCanvas hollow;
    drawSignalArrow(hollow, 50, 40, 60, 6, 0x11, Color{55, 0, 0}, Color{56, 0, 0}, Color{1, 0, 0});
    ASSERT_EQ(hollow.ops().size(), 2u);  // outline head and a shaft filled with the background
    EXPECT_TRUE(has({hollow.ops()[0]}, "polygon", "brush=none"));
    EXPECT_TRUE(has({hollow.ops()[1]}, "rect", "brush=#010000"));
}

TEST(LineDrawing, CandlesRisingHollowFallingFilled) {
    RecordingCanvas cv;
    ColourScheme colours = scheme();
    std::vector<KLineRec> bars{{.time = 1, .open = 100, .high = 120, .low = 90, .close = 110},
                               {.time = 2, .open = 110, .high = 115, .low = 95, .close = 100}};
    DrawContext dc{cv, Rect{0, 0, 100, 100}, 0, 2, 10, ScaleRange{80, 130}, &colours, bars, {}, 0};
    drawCandles(dc, 1, 6);
    ASSERT_EQ(cv.ops().size(), 4u);
    EXPECT_TRUE(has({cv.ops()[1]}, "#370000", "brush=#010000"));
    EXPECT_TRUE(has({cv.ops()[3]}, "#380000", "brush=#380000"));
}

}  // namespace
}  // namespace lq::analysis::test
