// Where the chart painter puts panes and bars, and that odd series (flat prices, no bars, one
// bar) paint without a division by zero reaching a coordinate.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "analysis/chart_painter.h"
#include "analysis/eval_fixture.h"
#include "formula/default_formulas.h"
#include "formula/formula_store.h"
#include "support/process.h"

namespace lq::analysis {
namespace {

using test::randomBars;

class PainterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(formula::importDefaultFormulas(home), "");
        ASSERT_TRUE(store.load());
        setup.scheme = &scheme;
    }
    lq::test::TempDir dir;
    Installation home{dir.path()};
    formula::FormulaStore store{home};
    ColourScheme scheme = defaultColourScheme();
    FormerSetup setup;
};

TEST_F(PainterFixture, PanesShareTheHeightAndCoordinatesInvert) {
    IndicatorFactory factory(&store, setup);
    ChartModel m(ChartKind::KLine, factory);
    m.buildDefault();
    m.setBars(randomBars(400, 3), test::kUnit);
    const ChartFrame f = layoutChart(m, {0, 0, 1000, 618}, 150);
    ASSERT_EQ(f.panes.size(), 3u);
    // The main pane counts twice: 600 px of panes give 300 / 150 / 150.
    EXPECT_EQ(f.panes[0], (Rect{0, 0, 850 - kAxisWidth, 300}));
    EXPECT_EQ(f.panes[1].height(), 150);
    EXPECT_EQ(f.panes[2].bottom, 618 - kDateHeight);
    EXPECT_EQ(f.panel, (Rect{850, 0, 1000, 618}));
    EXPECT_EQ(m.paneWidth(), f.panes[0].width() - 2);
    EXPECT_EQ(m.endVisible(), 400) << "a new chart shows the newest bars";

    RecordingCanvas cv;
    paintChart(cv, m, f, ChartPaint{&scheme, "X", 2, std::nullopt, {}, {}});
    // Every bar is where barAtX finds it again, and valueAtY inverts the main pane's scale.
    for (int bar = m.firstVisible(); bar < m.endVisible(); bar += 37) {
        const int x = f.chart.left + static_cast<int>((bar - m.firstVisible()) * m.barSpacing() + m.barSpacing() / 2);
        EXPECT_EQ(barAtX(m, f, x), bar);
    }
    EXPECT_EQ(barAtX(m, f, f.axis.left + 1), -1);
    const ScaleRange s = m.pane(0).scale;
    ASSERT_FALSE(s.empty());
    const Rect plot = f.plot(0);
    EXPECT_NEAR(*valueAtY(m, f, 0, plot.bottom - 1), s.min, (s.max - s.min) / plot.height() * 1.5);
    EXPECT_NEAR(*valueAtY(m, f, 0, plot.top), s.max, (s.max - s.min) / plot.height() * 1.5);
    EXPECT_EQ(paneAtY(f, f.panes[2].top), 2);
    EXPECT_EQ(paneAtY(f, f.dates.top + 1), -1);
    EXPECT_FALSE(valueAtY(m, f, 1, f.panes[1].top)) << "the title line has no value";
}

// Eight panes in a low window: the axis labels keep a line of text apart and inside their pane
// (they were drawn over one another); the grid lines stay.
TEST_F(PainterFixture, AxisLabelsNeverOverlapInSmallPanes) {
    IndicatorFactory factory(&store, setup);
    ChartModel m(ChartKind::KLine, factory);
    m.buildDefault();
    m.setPaneCount(8);
    m.setBars(randomBars(300, 6), test::kUnit);
    for (const int height : {300, 200, 618}) {
        const ChartFrame f = layoutChart(m, {0, 0, 900, height}, 150);
        RecordingCanvas cv;
        paintChart(cv, m, f, ChartPaint{&scheme, "X", 2, std::nullopt, {}, {}});
        const std::regex label("^text " + std::to_string(f.axis.left + 6) + ",(-?\\d+) left");
        std::vector<int> tops;
        for (const std::string& op : cv.ops()) {
            std::smatch mt;
            if (std::regex_search(op, mt, label)) tops.push_back(std::stoi(mt[1]));
        }
        ASSERT_FALSE(tops.empty()) << height;
        std::sort(tops.begin(), tops.end());
        for (std::size_t i = 1; i < tops.size(); ++i) EXPECT_GE(tops[i] - tops[i - 1], cv.textHeight()) << height;
        for (const int top : tops) {
            const int pane = paneAtY(f, top + cv.textHeight() / 2);
            ASSERT_GE(pane, 0) << height;
            EXPECT_GE(top, f.panes[static_cast<std::size_t>(pane)].top) << height;
            EXPECT_LE(top + cv.textHeight(), f.panes[static_cast<std::size_t>(pane)].bottom) << height;
        }
    }
}

TEST_F(PainterFixture, OddSeriesPaintInsideTheChart) {
    IndicatorFactory factory(&store, setup);
    std::vector<KLineRec> flat = randomBars(50, 9);
    for (auto& b : flat) b.open = b.high = b.low = b.close = 250000;
    const std::vector<std::vector<KLineRec>> cases = {{}, randomBars(1, 4), flat, randomBars(5000, 5)};
    for (const auto& bars : cases) {
        ChartModel m(ChartKind::KLine, factory);
        m.buildDefault();
        m.setPaneCount(8);
        m.setBars(bars, test::kUnit);
        m.setCursor(static_cast<int>(bars.size()) / 2);
        const ChartFrame f = layoutChart(m, {0, 0, 800, 600}, 120);
        RecordingCanvas cv;
        paintChart(cv, m, f, ChartPaint{&scheme, "X", 2, Point{100, 100}, {{"时　　间", "x", {}}}, {}});
        // Every coordinate the painter produced lies on or near the chart.
        const std::regex number("-?\\d+");
        const std::regex colour("#[0-9a-f]{6}");
        for (const std::string& raw : cv.ops()) {
            if (raw.rfind("text", 0) == 0) continue;
            const std::string op = std::regex_replace(raw, colour, "");
            for (std::sregex_iterator it(op.begin(), op.end(), number), end; it != end; ++it) {
                const long v = std::stol(it->str());
                EXPECT_TRUE(v > -100 && v < 1000) << bars.size() << " bars: " << op;
            }
        }
    }
}

// The title shows a formula's values with its own decimals ('3' here, 'P' the contract's); a
// formula without the setting keeps the automatic rule (two below 100). Before, the setting was
// never read and every title showed two.
TEST_F(PainterFixture, TitleUsesTheFormulasDecimals) {
    IndicatorFactory factory(&store, setup);
    struct Case { char decimals; const char* shown; } cases[] = {{'3', "A:1.235"}, {'P', "A:1.2346"}, {' ', "A:1.23"}};
    for (const auto& c : cases) {
        formula::FormulaRecord rec;
        ASSERT_TRUE(formula::compileFormula("A:C*0+1.23456;", rec, 1).ok());
        rec.display.decimals = c.decimals;
        formula::IndexEntry entry;
        entry.name = "T";
        auto former = std::make_unique<CTechObjFormer>();
        ASSERT_EQ(former->setUp(entry, rec, setup), "");
        ChartModel m(ChartKind::KLine, factory);
        m.buildDefault();
        m.pane(1).indicator = std::move(former);
        m.setBars(randomBars(30, 2), test::kUnit);
        const ChartFrame f = layoutChart(m, {0, 0, 800, 600}, 0);
        RecordingCanvas cv;
        paintChart(cv, m, f, ChartPaint{&scheme, "X", 4, std::nullopt, {}, {}});
        const std::string ops = cv.dump();
        EXPECT_NE(ops.find(std::string("\"") + c.shown + "\""), std::string::npos) << c.decimals << "\n" << ops;
    }
}

}  // namespace
}  // namespace lq::analysis
