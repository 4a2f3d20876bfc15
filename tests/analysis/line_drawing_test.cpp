// Pictures of the drawing styles, signal arrows and candles, read back from the recording canvas.

#include <gtest/gtest.h>

#include "analysis/chart_pane.h"
#include "analysis/drawing_lines.h"
#include "analysis/eval/function_codes.h"
#include "analysis/line_drawing.h"
#include "analysis/signal_marks.h"
#include "eval_fixture.h"
#include "platform/gbk.h"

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
        {{-2}, kStyleColorStick, 1, "line 5,50 5,61", "#400000"},           // down from zero in 64 (0 rounds to 50)
        {{3}, kStyleColorStick, 1, "line", "#390000"},                       // up in 57
        {{1, 2, kNoValue, 4}, -1, 1, "polyline 5,45 15,40 ", "#000009"},     // the gap breaks the line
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

// A pane 100 pixels square over the scale [0, 100]: bar i at x = 10 i + 5, value v at y = 100 − v
// (kept within 1 … 99). Entry n of the scheme is "#nn0000" in hex; the line's own colour is #000009.
struct Pane {
    RecordingCanvas canvas;
    ColourScheme colours = scheme();
    std::vector<KLineRec> bars{{.time = 1, .open = 45, .high = 60, .low = 40, .close = 55},
                               {.time = 2, .open = 55, .high = 70, .low = 50, .close = 52}};
    DrawContext dc(int endBar, ScaleRange range = {0, 100}) {
        return DrawContext{canvas, Rect{0, 0, 100, 100}, 0, endBar, 10, range, &colours, bars, {}, 0};
    }
    std::string ops() const { return canvas.dump(); }
};

IndicatorLine valueLine(std::vector<float> v, int style = -1) {
    IndicatorLine l;
    l.values = std::move(v);
    l.desc.style = style;
    return l;
}

IndicatorLine signalLine(std::vector<std::uint8_t> s, int code) {
    IndicatorLine l;
    l.signal = std::move(s);
    l.desc.kindFlags = kLineSignal;
    l.desc.attrFlags = kAttrSignal;
    l.desc.thickness = code;
    return l;
}

IndicatorLine drawingLine(int function, std::vector<DrawRecord> draws) {
    IndicatorLine l;
    l.desc.kindFlags = kLineDrawing;
    l.drawFunction = static_cast<std::int16_t>(function);
    l.draws = std::move(draws);
    return l;
}

TEST(LineDrawing, PlainLinesUncareAxisAndDayBoundaries) {
    {
        // Drawn against its own range [10, 40] lowered by a third, not below 0: [0, 40].
        Pane p;
        auto dc = p.dc(2);
        drawStyledLine(dc, valueLine({10, 40}, kStyleUncareAxis), Color{0, 0, 9});
        EXPECT_EQ(p.ops(), "polyline 5,75 15,1 pen=#000009/1/solid\n");
    }
    {
        // Intraday main pane of two-minute days: no segment joins two days; a lone minute is a point.
        Pane p;
        auto dc = p.dc(5);
        dc.daySlots = 2;
        drawStyledLine(dc, valueLine({10, 20, 30, 40, 50}), Color{0, 0, 9});
        EXPECT_EQ(p.ops(),
                  "polyline 5,90 15,80 pen=#000009/1/solid\n"
                  "polyline 25,70 35,60 pen=#000009/1/solid\n"
                  "pixel 45,50 #000009\n");
    }
    {
        // Upside down: the value's offset counts from the top.
        Pane p;
        auto dc = p.dc(2);
        dc.upsideDown = true;
        drawStyledLine(dc, valueLine({10, 40}, kStyleArrow), Color{0, 0, 9});
        EXPECT_EQ(p.ops(), "polyline 5,10 15,40 pen=#000009/1/solid\n");
    }
}

TEST(LineDrawing, SarPointsTakeTheTrendColour) {
    struct Case {
        int style;
        const char* expect;
    } cases[] = {
        {-1,
         "ellipse 0,65 10,75 pen=#390000/1/solid brush=none\n"
         "ellipse 10,55 20,65 pen=#390000/1/solid brush=none\n"
         "ellipse 20,45 30,55 pen=#400000/1/solid brush=none\n"},
        {kStylePointDot, "pixel 5,70 #390000\npixel 15,60 #390000\npixel 25,50 #400000\n"},
        {kStyleArrow, "line 5,70 15,60 pen=#390000/1/solid\nline 15,60 25,50 pen=#400000/1/solid\n"},
    };
    for (const auto& c : cases) {
        Pane p;
        auto l = valueLine({30, 40, 50}, c.style);
        l.sarDirections = {1, 1, 0};
        auto dc = p.dc(3);
        drawSarLine(dc, l, Color{0, 0, 9});
        EXPECT_EQ(p.ops(), c.expect) << c.style;
    }
}

TEST(LineDrawing, SignalMarksTable) {
    // Bar 0 rises from 45 to 55 between 40 and 60; bar 1 falls from 55 to 52 between 50 and 70.
    // A spacing of 10 gives b = 5.
    struct Case {
        int code;
        std::vector<std::uint8_t> where;
        bool own;
        int barStyle;
        const char* expect;
    } cases[] = {
        {0, {1, 0}, false, 0, "polygon 5,62 10,67 7,67 7,72 3,72 3,67 0,67 pen=#370000/1/solid brush=#370000\n"},
        {1, {1, 0}, false, 0, "polygon 5,62 10,67 7,67 7,72 3,72 3,67 0,67 pen=#370000/1/solid brush=#010000\n"},
        {2, {1, 0}, false, 0, "polygon 5,38 10,33 7,33 7,28 3,28 3,33 0,33 pen=#380000/1/solid brush=#380000\n"},
        {3, {1, 0}, false, 0, "polygon 5,38 10,33 7,33 7,28 3,28 3,33 0,33 pen=#380000/1/solid brush=#010000\n"},
        {16, {1, 0}, false, 0,
         "polygon 5,62 0,67 10,67 pen=#370000/1/solid brush=none\nrect 3,67 7,72 pen=#370000/1/solid brush=#370000\n"},
        // A reversal pair shows both of its marks: SK above, then BK below.
        {34, {1, 0}, false, 0,
         "polygon 5,38 10,33 7,33 7,28 3,28 3,33 0,33 pen=#380000/1/solid brush=#380000\n"
         "polygon 5,62 10,67 7,67 7,72 3,72 3,67 0,67 pen=#370000/1/solid brush=#370000\n"},
        // KSTAR on the falling bar as a candle in entry 55 (no colour of its own), filled.
        {64, {0, 1}, false, kBarsCandles, "line 15,30 15,50 pen=#370000/1/solid\nrect 12,45 19,49 pen=#370000/1/solid brush=#370000\n"},
        // KSTAR on the rising bar in its own colour: hollow candle, or a bar-chart bar.
        {64, {1, 0}, true, kBarsCandles, "line 5,40 5,60 pen=#000009/1/solid\nrect 2,45 9,56 pen=#000009/1/solid brush=#010000\n"},
        {64, {1, 0}, true, kBarsAmerican,
         "line 5,40 5,60 pen=#000009/1/solid\nline 2,55 5,55 pen=#000009/1/solid\nline 5,45 8,45 pen=#000009/1/solid\n"},
    };
    for (const auto& c : cases) {
        Pane p;
        auto dc = p.dc(2);
        drawSignalLine(dc, signalLine(c.where, c.code), Color{0, 0, 9}, c.own, c.barStyle);
        EXPECT_EQ(p.ops(), c.expect) << c.code;
    }
}

TEST(LineDrawing, DrawingFunctionsTable) {
    const DrawRecord at50{1, 50, 0, 0};
    std::vector<DrawRecord> firstBar(10), lastBar(10);
    firstBar[0] = at50;
    lastBar[9] = at50;
    struct Case {
        const char* what;
        IndicatorLine line;
        bool own;
        const char* expect;
    } cases[] = {
        // Text 12 high, centred on the price: top 44; half a spacing right of the bar.
        {"text right", drawingLine(fn::DRAWTEXT, firstBar), false, "text 10,44 left #150000 \"UP\"\n"},
        {"text at the edge", drawingLine(fn::DRAWTEXT, lastBar), false, "text 90,44 right #150000 \"UP\"\n"},
        {"arrow right", drawingLine(fn::DRAWTEXT, firstBar), true, "text 10,44 left #000009 \"←UP\"\n"},
        {"arrow at the edge", drawingLine(fn::DRAWTEXT, lastBar), true, "text 90,44 right #000009 \"UP→\"\n"},
        // Left edge 4 left of x = 15, top at 50: a 10-pixel icon centred at (16, 55).
        {"icon", drawingLine(fn::DRAWICON, {{}, at50}), false, "icon 3 16,55\n"},
        // Width 1: W/2 raised to 1, two pixels wide.
        {"stick filled", drawingLine(fn::STICKLINE, {{0x11, 30, 70, 0}}), false,
         "rect 4,30 6,71 pen=#000009/1/solid brush=#000009\n"},
        {"stick outline", drawingLine(fn::STICKLINE, {{0x11, 30, 70, 0}}), false,
         "rect 2,30 8,71 pen=#000009/1/solid brush=none\n"},
        {"stick dotted", drawingLine(fn::STICKLINE, {{0x11, 30, 70, 0}}), false,
         "rect 2,30 8,71 pen=#000009/1/dot brush=none\n"},
        // Each bar in its pair's colour; no segment to a bar whose predecessor is not set.
        {"partline", drawingLine(fn::PARTLINE, {{1, 20, 0, 0x0000FF}, {2, 40, 0, 0x00FF00}, {}, {1, 60, 0, 0xFF0000}}),
         false,
         "pixel 5,80 #ff0000\nline 5,80 15,60 pen=#00ff00/1/solid\npixel 15,60 #00ff00\npixel 35,40 #0000ff\n"},
        {"partline thin", drawingLine(fn::PARTLINE, {{1, 20, 0, 0}, {1, 40, 0, 0}}), false,
         "pixel 5,80 #000000\nline 5,80 15,60 pen=#000000/1/dot\npixel 15,60 #000000\n"},
    };
    cases[0].line.drawText = cases[1].line.drawText = cases[2].line.drawText = cases[3].line.drawText = "UP";
    cases[2].line.desc.style = cases[3].line.desc.style = kStyleArrow;
    cases[4].line.icon = 3;
    cases[6].line.stickWidth = cases[7].line.stickWidth = 6;
    cases[6].line.stickEmpty = 1;
    cases[7].line.stickEmpty = -1;
    cases[9].line.desc.thickness = 0;
    for (auto& c : cases) {
        Pane p;
        auto dc = p.dc(static_cast<int>(c.line.draws.size()));
        drawFunctionLine(dc, c.line, Color{0, 0, 9}, c.own);
        EXPECT_EQ(p.ops(), c.expect) << c.what;
        // A pane without span draws none of them.
        Pane flat;
        auto fdc = flat.dc(static_cast<int>(c.line.draws.size()), {50, 50});
        drawFunctionLine(fdc, c.line, Color{0, 0, 9}, c.own);
        EXPECT_TRUE(flat.canvas.ops().empty()) << c.what;
    }
}

TEST(LineDrawing, SeparatorsInsideTheScale) {
    Pane p;
    auto dc = p.dc(1);
    const float values[] = {25, 150};
    drawSeparators(dc, values);
    EXPECT_EQ(p.ops(), "line 0,75 99,75 pen=#410000/1/dot\n");
}

// The formula indicator draws every kind of output line through the pictures above.
std::unique_ptr<CTechObjFormer> former(const std::string& source, formula::DisplaySettings display) {
    formula::FormulaRecord rec;
    if (!formula::compileFormula(source, rec, 1).ok()) return nullptr;
    rec.display = display;
    formula::IndexEntry entry;
    entry.name = "T";
    entry.type = 1;
    FormerSetup setup;
    setup.futures = true;
    auto f = std::make_unique<CTechObjFormer>();
    if (!f->setUp(entry, rec, setup).empty()) return nullptr;
    return f;
}

struct FormerPane {
    RecordingCanvas canvas;
    ColourScheme colours = scheme();
    std::vector<KLineRec> bars{{.time = 1, .open = 4500, .high = 6000, .low = 4000, .close = 5500},
                               {.time = 2, .open = 5500, .high = 7000, .low = 5000, .close = 5200}};
    DrawContext dc() {
        DrawContext d{canvas, Rect{0, 0, 100, 100}, 0, 2, 10, ScaleRange{0, 100}, &colours, bars, {}, 0};
        d.priceUnit = kUnit;
        return d;
    }
    std::vector<std::string> draw(CTechObjFormer& f, DrawContext d) {
        f.calculate(dataOf(bars), 0, 2);
        f.draw(d);
        return canvas.ops();
    }
};

int count(const std::vector<std::string>& ops, const std::string& kind) {
    int n = 0;
    for (const auto& o : ops) n += o.rfind(kind, 0) == 0 ? 1 : 0;
    return n;
}

TEST(FormerDrawing, LineLimitSeparatorsAndUpsideDown) {
    formula::DisplaySettings d;
    d.lineLimit = '2';
    d.separatorCount = 2;
    d.separators = {25, 150, 0, 0};
    auto f = former("A:C;B:C+10;D:C*100;", d);
    ASSERT_TRUE(f);
    FormerPane p;
    const auto ops = p.draw(*f, p.dc());
    ASSERT_EQ(ops.size(), 3u) << p.canvas.dump();
    EXPECT_EQ(ops[0], "line 0,75 99,75 pen=#410000/1/dot");
    EXPECT_EQ(ops[1].rfind("polyline 5,45 15,48 ", 0), 0u) << ops[1];
    EXPECT_EQ(ops[2].rfind("polyline 5,35 15,38 ", 0), 0u) << ops[2];
    // The undrawn line keeps its value in the title but stays out of the scale.
    EXPECT_NE(f->title(0, 0).find("D:5500"), std::string::npos) << f->title(0, 0);
    EXPECT_FLOAT_EQ(f->scaleRange(0, 2, {}).max, 65);

    d.lineLimit = ' ';
    d.separatorCount = 0;
    d.reverse = 1;
    auto upside = former("A:C;", d);
    ASSERT_TRUE(upside);
    FormerPane q;
    EXPECT_EQ(q.draw(*upside, q.dc())[0].rfind("polyline 5,55 15,52 ", 0), 0u) << q.canvas.dump();
}

TEST(FormerDrawing, KStarStyleSarAndDrawings) {
    // KSTAR bars follow the pane's bar-chart style, but the formula's own setting on a spread chart.
    formula::DisplaySettings d;
    auto f = former("C>0,KSTAR;", d);
    ASSERT_TRUE(f);
    FormerPane p;
    auto dc = p.dc();
    dc.priceBarStyle = kBarsAmerican;
    EXPECT_EQ(count(p.draw(*f, dc), "line"), 6);
    FormerPane s;
    auto sdc = s.dc();
    sdc.priceBarStyle = kBarsAmerican;
    sdc.spreadChart = true;
    const auto spread = s.draw(*f, sdc);
    EXPECT_EQ(count(spread, "line"), 2);
    EXPECT_EQ(count(spread, "rect"), 2);

    auto sar = former("S:SAR(0.02,1,0.2);", d);
    ASSERT_TRUE(sar);
    FormerPane q;
    const auto dots = q.draw(*sar, q.dc());
    ASSERT_EQ(count(dots, "ellipse"), static_cast<int>(dots.size())) << q.canvas.dump();
    for (const auto& o : dots) EXPECT_TRUE(o.find("#390000") != std::string::npos || o.find("#400000") != std::string::npos) << o;

    // A negative empty flag outlines the sticks dotted; DRAWTEXT's GBK text is shown as UTF-8.
    auto drawings = former("STICKLINE(C>0,C,O,4,-1);DRAWTEXT(C>0,L,'" + gbk("买") + "');", d);
    ASSERT_TRUE(drawings);
    FormerPane r;
    const auto pictures = r.draw(*drawings, r.dc());
    ASSERT_EQ(count(pictures, "rect"), 2) << r.canvas.dump();
    EXPECT_NE(pictures[0].find("/dot brush=none"), std::string::npos) << pictures[0];
    EXPECT_EQ(count(pictures, "text"), 2);
    EXPECT_NE(pictures.back().find("\"买\""), std::string::npos) << pictures.back();
}

}  // namespace
}  // namespace lq::analysis::test
