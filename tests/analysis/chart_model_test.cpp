// The chart document: axis steps, zoom, scales and the pane commands over the default formulas.

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "analysis/axis_steps.h"
#include "analysis/chart_model.h"
#include "analysis/chart_scale.h"
#include "analysis/chart_zoom.h"
#include "eval_fixture.h"
#include "formula/default_formulas.h"
#include "formula/formula_import.h"
#include "formula/formula_store.h"
#include "support/process.h"

namespace lq::analysis::test {
namespace {

TEST(AxisSteps, RoundStepsAndFirstLine) {
    struct Case {
        double min, max;
        int divisions, decimals;
        double step;
        int decimalsOut;
        double first;
    } cases[] = {
        {10.0, 10.8, 5, 0, 0.1, 2, 10.1},   // R 0.8: s = 16, u = 1
        {0, 100, 5, 0, 50, 0, 0},           // s = 20, u = 2 with 5 divisions: 5 × 10
        {0, 100, 3, 0, 25, 0, 0},           // s = 33, u = 3 with 3 divisions: 2.5 × 10
        {0, 500, 5, 0, 100, 0, 0},          // s = 100, u = 1
        {-50, 50, 5, 0, 50, 0, -50},        // s = 20: 5 × 10 → 50; negative minimum starts on it
        {3000, 3900, 5, 0, 100, 0, 3100},   // s = 180, u = 1
        {0, 0.02, 5, 0, 0.01, 2, 0},     // s = 0 ≤ 1: one unit of the last decimal
    };
    for (const auto& c : cases) {
        const auto a = axisSteps(c.min, c.max, c.divisions, c.decimals, 400);
        EXPECT_NEAR(a.step, c.step, 1e-9) << c.min << ".." << c.max;
        EXPECT_EQ(a.decimals, c.decimalsOut) << c.min << ".." << c.max;
        ASSERT_FALSE(a.values.empty());
        EXPECT_NEAR(a.values.front(), c.first, 1e-9) << c.min << ".." << c.max;
        EXPECT_LE(a.values.back(), c.max + 1e-9);
    }
}

TEST(AxisSteps, ZeroOrBrokenRangeHasNoLines) {
    EXPECT_TRUE(axisSteps(5, 5, 5, 0, 300).values.empty());
    EXPECT_TRUE(axisSteps(6, 5, 5, 0, 300).values.empty());
    EXPECT_TRUE(axisSteps(0, std::numeric_limits<double>::infinity(), 5, 0, 300).values.empty());
}

TEST(AxisSteps, ExplicitValuesAndLabels) {
    EXPECT_EQ(explicitAxisValues({0, 20, 50, 80, 101}, 0, 100, false), (std::vector<double>{20, 50, 80}));
    EXPECT_EQ(explicitAxisValues({20, 50, 97}, 0, 100, true), (std::vector<double>{20, 50}));
    EXPECT_EQ(axisLabel(0.1, 2), "0.10");
    EXPECT_EQ(axisLabel(3, 1, true), "+3.0");
}

TEST(Zoom, StepsAndLimits) {
    EXPECT_EQ(zoomIn(8), 10);
    EXPECT_EQ(zoomIn(1), 2);  // 1.25 truncates to 1: raised by one more
    EXPECT_EQ(zoomIn(101), 101);
    EXPECT_EQ(zoomOut(10, 600), 8);
    EXPECT_FLOAT_EQ(zoomOut(1, 600), 0.8f);
    // Zooming out stops once the pane would show more than the cap of bars.
    float w = 8;
    for (int i = 0; i < 200; ++i) w = zoomOut(w, 1000);
    EXPECT_GT(w, 0);
    EXPECT_LE(barsPerScreen(1000, w), kMaxBarsPerScreen);
    EXPECT_GE(1000 / w, kMaxBarsPerScreen * 0.8 - 1);
    EXPECT_EQ(barsPerScreen(600, 0), 1);
}

class TwoRanges : public CTechAnalysisObj {
public:
    TwoRanges(float lo, float hi) : m_r{lo, hi} {}
    ScaleRange scaleRange(int, int, const ScaleOptions&) override { return m_r; }

private:
    ScaleRange m_r;
};

TEST(Scale, UnionOwnRangeMarginAndIntraday) {
    ChartPane p;
    p.indicator = std::make_unique<TwoRanges>(90, 110);
    p.overlays.push_back(std::make_unique<TwoRanges>(95, 120));  // joins the union
    p.overlays.push_back(std::make_unique<TwoRanges>(1, 10));    // 110/10 > 2: its own range
    ScaleInput in;
    in.to = 10;
    computePaneScale(p, in);
    EXPECT_EQ(p.scale, (ScaleRange{90, 120}));
    EXPECT_TRUE(p.ownRanges[1].empty());
    EXPECT_EQ(p.ownRanges[2], (ScaleRange{1, 10}));
    in.mainPane = true;
    computePaneScale(p, in);
    EXPECT_EQ(p.scale, (ScaleRange{87, 123}));
    EXPECT_FLOAT_EQ(p.ownRanges[2].min, 1 - 0.9f);

    ChartPane m;
    m.indicator = std::make_unique<TwoRanges>(99, 100.2f);
    in.intradayMain = true;
    in.referencePrice = 100;
    computePaneScale(m, in);
    EXPECT_FLOAT_EQ(m.scale.min, 99);
    EXPECT_FLOAT_EQ(m.scale.max, 101);
    m.indicator = std::make_unique<TwoRanges>(100, 100.1f);
    computePaneScale(m, in);  // raised to 0.5 % of the reference price
    EXPECT_FLOAT_EQ(m.scale.max, 100.5f);
    in.referencePrice = 0;
    m.indicator = std::make_unique<TwoRanges>(0, 0);
    computePaneScale(m, in);
    EXPECT_EQ(m.scale, (ScaleRange{-1, 1}));
}

TEST(Scale, ObjectWithZeroRangeStaysInTheUnion) {
    EXPECT_FALSE(outOfProportion(100, 0, 0));
    EXPECT_TRUE(outOfProportion(100, -10, 0));  // maximum 0: compared by its minimum
    EXPECT_TRUE(outOfProportion(0, 1, 5));
}

// A formula with the «#3 0 100» axis form fixes its pane's scale and divisions; the indicator that
// replaces it gets the default divisions back (they stayed at 2 before).
TEST(Scale, FixedAxisDivisionsGoWithTheirFormula) {
    formula::FormulaRecord rec;
    ASSERT_TRUE(formula::compileFormula("A:C;", rec, 1).ok());
    rec.display.axisForm = 3;
    rec.display.axis[0] = 0;
    rec.display.axis[1] = 100;
    auto fixed = std::make_unique<CTechObjFormer>();
    ASSERT_EQ(fixed->setUp({}, rec, FormerSetup{}), "");
    ChartPane p;
    p.indicator = std::move(fixed);
    ScaleInput in;
    in.to = 10;
    computePaneScale(p, in);
    EXPECT_TRUE(p.fixedScale);
    EXPECT_EQ(p.scale, (ScaleRange{0, 100}));
    EXPECT_EQ(p.divisions, 2);
    p.indicator = std::make_unique<TwoRanges>(90, 110);
    computePaneScale(p, in);
    EXPECT_FALSE(p.fixedScale);
    EXPECT_EQ(p.scale, (ScaleRange{90, 110}));
    EXPECT_EQ(p.divisions, kDefaultDivisions);
}

// A colour scheme without room for the line colours reaches the owner's fatal sink with the
// message, instead of leaving the pane silently empty.
TEST(Palette, FailureReachesTheFatalSink) {
    lq::test::TempDir dir;
    Installation home{dir.path()};
    ASSERT_EQ(formula::importDefaultFormulas(home), "");
    formula::FormulaStore store{home};
    ASSERT_TRUE(store.load());
    // A formula whose line takes its colour from the scheme (every shipped one names its colours).
    const auto imported = formula::importFormulas(store, "#Former{ PLAIN 1 plain 0\n#Sr{\nA:C;\n#Sr}\n#Former}\n");
    ASSERT_EQ(imported.imported, 1) << imported.detail;
    ColourScheme small(40);
    FormerSetup setup;
    setup.scheme = &small;
    std::vector<std::string> fatal;
    setup.fatal = [&fatal](const std::string& text) { fatal.push_back(text); };
    IndicatorFactory factory{&store, setup};
    EXPECT_TRUE(factory.byName("MA").object) << "lines with their own colours need no palette";
    EXPECT_TRUE(fatal.empty());
    EXPECT_FALSE(factory.byName("PLAIN").object);
    EXPECT_EQ(fatal, (std::vector<std::string>{kPaletteFailure}));
}

class ChartFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(formula::importDefaultFormulas(home), "");
        ASSERT_TRUE(store.load());
    }
    lq::test::TempDir dir;
    Installation home{dir.path()};
    formula::FormulaStore store{home};
    IndicatorFactory factory{&store, FormerSetup{}};
};

std::string nameOf(const ChartPane& p) { return p.indicator ? p.indicator->name() : std::string(); }

TEST_F(ChartFixture, DefaultPanesAndPaneCount) {
    ChartModel m(ChartKind::KLine, factory);
    m.buildDefault();
    m.setBars(randomBars(500, 7), 1);
    ASSERT_EQ(m.paneCount(), 3);
    EXPECT_EQ(nameOf(m.pane(0)), "MA");
    EXPECT_EQ(nameOf(m.pane(1)), "VOL");
    EXPECT_EQ(nameOf(m.pane(2)), "MACD");
    EXPECT_EQ(m.pane(0).priceBars, kBarsCandles);
    // Alt+8: the new panes get oscillators not yet on the chart, never an empty pane.
    m.setPaneCount(8);
    EXPECT_EQ(m.paneCount(), 8);
    std::set<std::string> names;
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(m.pane(i).indicator) << i;
        names.insert(nameOf(m.pane(i)));
    }
    EXPECT_EQ(names.size(), 8u) << "no indicator twice";
    EXPECT_EQ(m.pane(7).indicator->barCount(), 500);
    m.setPaneCount(1);
    EXPECT_EQ(m.paneCount(), 1);
    EXPECT_EQ(nameOf(m.pane(0)), "MA");
    m.setPaneCount(0);
    EXPECT_EQ(m.paneCount(), 1);
    // Back to three: the panes of the chart's layout come back.
    m.setPaneCount(3);
    EXPECT_EQ(nameOf(m.pane(1)), "VOL");
    EXPECT_EQ(nameOf(m.pane(2)), "MACD");

    ChartModel noVol(ChartKind::KLine, factory);
    noVol.setClassByte(kClassNoVolume);
    noVol.buildDefault();
    ASSERT_EQ(noVol.paneCount(), 2);
    EXPECT_EQ(nameOf(noVol.pane(1)), "MACD");
}

TEST_F(ChartFixture, CommandsOnPanes) {
    ChartModel m(ChartKind::KLine, factory);
    m.buildDefault();
    m.setBars(randomBars(300, 9), 1);
    m.setPriceBarStyle(kBarsTower);
    EXPECT_EQ(nameOf(m.pane(0)), "Tow");
    m.setPriceBarStyle(kBarsCandles);
    EXPECT_EQ(nameOf(m.pane(0)), "MA");
    EXPECT_EQ(m.attachFormula(1, true), kMsgNoSecondAxis);

    m.setCurrentPane(2);
    m.toggleOverlayMode();
    ASSERT_TRUE(m.putIndicator("KDJ"));
    EXPECT_EQ(nameOf(m.pane(2)), "MACD");
    ASSERT_EQ(m.pane(2).overlays.size(), 1u);
    EXPECT_EQ(m.pane(2).overlays[0]->name(), "KDJ");
    EXPECT_EQ(m.pane(2).overlays[0]->barCount(), 300);
    m.removeOverlays();
    EXPECT_TRUE(m.pane(2).overlays.empty());
    m.toggleOverlayMode();
    EXPECT_FALSE(m.putIndicator("NOSUCH"));
    EXPECT_EQ(nameOf(m.pane(2)), "MACD");
    EXPECT_TRUE(m.stepIndicator(true));
    EXPECT_NE(nameOf(m.pane(2)), "MACD");

    // Through the formula manager: an indicator of the default set replaces the pane's own, a
    // trade signal goes over the price bars and is refused where there are none.
    const auto entryOf = [&](const char* name) { return store.find(name) + 1; };
    EXPECT_EQ(m.attachFormula(entryOf("KDJ")), "");
    EXPECT_EQ(nameOf(m.pane(2)), "KDJ");
    EXPECT_TRUE(m.pane(2).overlays.empty());
    EXPECT_EQ(m.attachFormula(entryOf("MA_CROSS")), kMsgNoPriceBars);
    m.setCurrentPane(0);
    EXPECT_EQ(m.attachFormula(entryOf("MA_CROSS")), "");
    EXPECT_EQ(nameOf(m.pane(0)), "MA");
    ASSERT_EQ(m.pane(0).overlays.size(), 1u);
    m.removeExpertOverlays();
    EXPECT_TRUE(m.pane(0).overlays.empty());

    auto vt = factory.byName("VOLTICK");
    ASSERT_TRUE(vt.object);
    EXPECT_EQ(factory.byId(kIdMike).object->name(), "MIKE2");
    auto a = factory.byName("A.MA");
    ASSERT_TRUE(a.object);
    EXPECT_EQ(a.spreadSource, 0);
}

// PageUp/PageDown on the price pane step through the indicators drawn in prices only: the price
// axis keeps to the prices (an oscillator there stretched it to its own range and flattened the
// bars). A lower pane steps through every formula.
TEST_F(ChartFixture, SteppingThePricePaneKeepsThePriceAxis) {
    ChartModel m(ChartKind::KLine, factory);
    m.buildDefault();
    m.setPaneWidth(600);
    m.setBars(randomBars(400, 5), 1);
    double low = 1e18, high = 0;
    for (int i = m.firstVisible(); i < m.endVisible(); ++i) {
        low = std::min<double>(low, m.bars()[static_cast<std::size_t>(i)].low);
        high = std::max<double>(high, m.bars()[static_cast<std::size_t>(i)].high);
    }
    std::set<std::string> seen;
    for (const bool forward : {true, false}) {
        for (int k = 0; k < 25; ++k) {
            ASSERT_TRUE(m.stepIndicator(forward));
            const std::string name = nameOf(m.pane(0));
            seen.insert(name);
            m.computeScales();
            EXPECT_GT(m.pane(0).scale.min, low * 0.5) << name;
            EXPECT_LT(m.pane(0).scale.max, high * 1.5) << name;
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"MA", "EXPMA", "BOLL", "SAR"}));
    m.setCurrentPane(2);
    ASSERT_TRUE(m.stepIndicator(true));
    EXPECT_EQ(nameOf(m.pane(2)), "KDJ") << "below the prices every formula takes its turn";
}

// Zooming out stops once every bar is on show, with the bars filling the pane.
TEST_F(ChartFixture, ZoomingOutStopsWhenAllBarsFit) {
    for (const int count : {240, 1000}) {
        ChartModel m(ChartKind::KLine, factory);
        m.buildDefault();
        m.setPaneWidth(600);
        m.setBarSpacing(8);
        m.setBars(randomBars(count, 4), 1);
        for (int i = 0; i < 60; ++i) m.zoomOut();
        EXPECT_EQ(m.visibleCount(), std::min(count, 600 * 10)) << count;
        EXPECT_EQ(m.firstVisible(), 0) << count;
        EXPECT_GE(m.barSpacing() * static_cast<float>(count), 600 * 0.99f) << count << ": the bars fill the pane";
        const float spacing = m.barSpacing();
        m.zoomOut();
        EXPECT_EQ(m.barSpacing(), spacing) << count;
        m.zoomIn();
        EXPECT_LT(m.visibleCount(), count) << count;
    }
    // Fewer bars than the pane holds at the start: zooming out changes nothing.
    ChartModel few(ChartKind::KLine, factory);
    few.buildDefault();
    few.setPaneWidth(600);
    few.setBarSpacing(8);
    few.setBars(randomBars(37, 4), 1);
    few.zoomOut();
    EXPECT_EQ(few.barSpacing(), 8);
}

TEST_F(ChartFixture, CursorZoomAndLiveUpdate) {
    ChartModel m(ChartKind::KLine, factory);
    m.buildDefault();
    m.setPaneWidth(400);
    m.setBarSpacing(8);
    auto bars = randomBars(1000, 3);
    m.setBars(bars, 1);
    EXPECT_EQ(m.visibleCount(), 50);
    EXPECT_EQ(m.endVisible(), 1000);
    EXPECT_EQ(m.panelBar(), 999);
    m.moveCursor(-1);
    EXPECT_EQ(m.cursor(), 999);
    m.cursorHome();
    EXPECT_EQ(m.firstVisible(), 0);
    m.cursorEnd();
    EXPECT_EQ(m.endVisible(), 1000);
    m.zoomOut();
    EXPECT_EQ(m.barSpacing(), 6);
    EXPECT_EQ(m.endVisible(), 1000);
    for (int i = 0; i < 100; ++i) m.zoomOut();
    EXPECT_LE(m.visibleCount(), kMaxBarsPerScreen);
    EXPECT_EQ(m.visibleCount(), 1000) << "all bars and no more";
    for (int i = 0; i < 100; ++i) m.zoomIn();
    EXPECT_GE(m.visibleCount(), 1);
    EXPECT_GT(m.barsWanted(), m.visibleCount());

    m.hideCursor();
    bars.back().close += 50;
    bars.back().high = std::max(bars.back().high, bars.back().close);
    m.updateBars(bars, 999);
    auto fresh = factory.byName("MA");
    fresh.object->resize(1000);
    fresh.object->calculate(m.data(), 0, 1000);
    EXPECT_EQ(m.pane(0).indicator->line(0).values.back(), fresh.object->line(0).values.back());
    m.computeScales();
    EXPECT_FALSE(m.pane(0).scale.empty());
    EXPECT_EQ(nextPeriodCode(14), 5);
    EXPECT_EQ(nextPeriodCode(4), 5);
    EXPECT_EQ(nextPeriodCode(7), 8);
}

}  // namespace
}  // namespace lq::analysis::test
