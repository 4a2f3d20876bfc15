// What the formulas read from the market besides bars: the current quote behind REAL_HQ and the
// capital figure behind FINANCE(7), CAPITAL, WINNER and COST, from the tables the terminal holds.

#include <gtest/gtest.h>

#include <cstring>

#include "analysis/chart_model.h"
#include "analysis/market_inputs.h"
#include "core/golden_bytes.h"
#include "core/market_data.h"
#include "eval_fixture.h"

namespace lq::analysis::test {
namespace {

// The golden stock initial data, with tradable shares of 25 000 × 10 000 in 600000's 33-byte
// finance record (the Shanghai extra records start at 348; the share count is the f64 at 8).
MarketData stocksWithCapital() {
    Bytes msg = golden::stockInitData();
    const double shares = 25000;
    std::memcpy(msg.data() + 348 + 8, &shares, sizeof shares);
    MarketData md;
    EXPECT_EQ(md.ProcZqInitData(msg).outcome, InitDataOutcome::Built);
    return md;
}

TEST(MarketInputs, QuoteFieldsAndCapitalFigure) {
    MarketData md = stocksWithCapital();
    const auto pf = InstrumentKey::make(0x11, "600000");
    EXPECT_EQ(capitalFigure(md, pf), 25000);
    EXPECT_EQ(capitalFigure(md, InstrumentKey::make(0x21, "000001")), 0) << "no extra record";
    EXPECT_EQ(capitalFigure(md, InstrumentKey::make(0x11, "999999")), 0) << "not in the tables";

    auto& q = md.quotes().stocks()[0].slot;
    q[slot::kOpen] = 1200;
    q[slot::kHigh] = 1250;
    q[slot::kLow] = 1190;
    q[slot::kLast] = 1234;
    q[slot::kVolume] = 5000;
    q[slot::kCurrentVolume] = 3;
    q[slot::kTurnover] = 62;
    q[slot::kBid] = 1233;
    q[slot::kBidVolume] = 7;
    q[slot::kAsk] = 1235;
    q[slot::kAskVolume] = 9;
    const MarketRealTime rt(md, pf);
    struct Case { int field; double value; } cases[] = {
        {3, 7.10}, {4, 12.00}, {5, 12.50}, {6, 11.90}, {7, 12.34}, {8, 5000}, {9, 3}, {10, 620000},
        {12, 12.33}, {13, 12.35}, {14, 7}, {15, 9}, {0, 0}, {11, 0}, {16, 0}, {29, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(rt.realHq(c.field), c.value) << c.field;
    EXPECT_EQ(MarketRealTime(md, InstrumentKey::make(0x11, "999999")).realHq(7), 0);
}

// The chart hands both to its formulas: before, the terminal fed neither, so these lines were 0.
TEST(MarketInputs, ChartFormulasReadThem) {
    MarketData md = stocksWithCapital();
    md.quotes().stocks()[0].slot[slot::kLast] = 1234;
    const MarketRealTime rt(md, InstrumentKey::make(0x11, "600000"));
    IndicatorFactory factory(nullptr, FormerSetup{});
    ChartModel m(ChartKind::KLine, factory);
    m.buildDefault();
    const auto bars = randomBars(40, 5);
    auto f = makeFormer("A:FINANCE(7); B:REAL_HQ(7); D:CAPITAL; W:WINNER(C); K:COST(50);");
    ASSERT_TRUE(f);
    m.pane(0).indicator = std::move(f);
    m.setBars(bars, kUnit);
    m.setMarketInputs(&rt, capitalFigure(md, InstrumentKey::make(0x11, "600000")));
    const auto& lines = m.pane(0).indicator->lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_FLOAT_EQ(lines[0].values.back(), 25000.0f * 10000);
    EXPECT_FLOAT_EQ(lines[1].values.back(), 12.34f);
    EXPECT_FLOAT_EQ(lines[2].values.back(), 25000.0f * 10000);
    EXPECT_NE(lines[3].values.back(), 0);
    EXPECT_GT(lines[4].values.back(), 0);

    // A push moves REAL_HQ on the next calculation.
    md.quotes().stocks()[0].slot[slot::kLast] = 1300;
    m.updateBars(bars, static_cast<int>(bars.size()) - 1);
    EXPECT_FLOAT_EQ(m.pane(0).indicator->lines()[1].values.front(), 13.0f) << "one value for every bar";
}

}  // namespace
}  // namespace lq::analysis::test
