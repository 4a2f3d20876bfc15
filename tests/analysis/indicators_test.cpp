// The fixed indicators: volume averages, MIKE and the tower chart.

#include <gtest/gtest.h>

#include "analysis/mike_indicator.h"
#include "analysis/tower_indicator.h"
#include "analysis/volume_indicator.h"
#include "eval_fixture.h"

namespace lq::analysis::test {
namespace {

// Short name for the no-value marker in the expected vectors.
const float M = kNoValue;

// Random bars seeded with 8, one per listed volume, with the volumes written in order.
std::vector<KLineRec> volumes(std::initializer_list<int> vs) {
    std::vector<KLineRec> bars = randomBars(static_cast<int>(vs.size()), 8);
    std::size_t i = 0;
    for (const int v : vs) bars[i++].volume = v;
    return bars;
}

TEST(Volume, AveragesAndTheirLabels) {
    CTechAnalysisVolume vol;
    EXPECT_EQ(vol.name(), "VOL");
    ASSERT_EQ(vol.lineCount(), 2);
    EXPECT_EQ(vol.line(0).name, "5PMA");
    EXPECT_EQ(vol.line(1).name, "10PMA");
    // Replaces the periods with 2 and 3. The 2-bar average at bar 1 is (1 + 2) / 2 = 1.5, and the
    // 3-bar average at bar 4 is (3 + 4 + 10) / 3.
    vol.applyParamString("2 3");
    const auto bars = volumes({1, 2, 3, 4, 10});
    vol.calculate(dataOf(bars), 0, 5);
    EXPECT_EQ(vol.line(0).values, (std::vector<float>{M, 1.5f, 2.5f, 3.5f, 7}));
    EXPECT_EQ(vol.line(1).values, (std::vector<float>{M, M, 2, 3, 17.0f / 3}));
    EXPECT_EQ(vol.scaleRange(1, 4, {}), (ScaleRange{0, 4}));
    // Only the last bar changed: the averages resume from it.
    auto moved = bars;
    moved[4].volume = 20;
    // Recalculating from bar 4 only: the new volume of 20 gives (4 + 20) / 2 = 12 and (3 + 4 + 20)
    // / 3 = 9.
    vol.calculate(dataOf(moved), 4, 5);
    EXPECT_EQ(vol.line(0).values[4], 12);
    EXPECT_EQ(vol.line(1).values[4], 9);
}

TEST(Volume, AZeroEndsTheParameterList) {
    CTechAnalysisVolume vol;
    // A zero ends the list, so "5 0" keeps one line and "0" keeps none.
    vol.applyParamString("5 0");
    EXPECT_EQ(vol.lineCount(), 1);
    EXPECT_EQ(vol.line(0).name, "5PMA");
    vol.applyParamString("0");
    EXPECT_EQ(vol.lineCount(), 0);
    vol.applyParamString("3 6 9");
    EXPECT_EQ(vol.lineCount(), 3);
    EXPECT_EQ(vol.line(2).name, "9PMA");
    CTechAnalysisVolume tick(true);
    EXPECT_EQ(tick.name(), "VOLTICK");
    EXPECT_EQ(tick.lineCount(), 0);
}

TEST(Mike, LevelsFromThePreviousBars) {
    CTechAnalysisMIKE mike;
    mike.applyParamString("2");
    std::vector<KLineRec> bars = randomBars(3, 2);
    // Fields in order: time, open, high, low, close, then 1 and 0. Bar 0 has high 12, low 8 and
    // close 10.
    bars[0] = {0, 0, 12, 8, 10, 1, 0};
    bars[1] = {0, 0, 14, 10, 12, 1, 0};
    bars[2] = {0, 0, 13, 9, 11, 1, 0};
    mike.calculate(dataOf(bars), 0, 3);
    const auto zero = mike.levels(1);
    for (const float v : zero) EXPECT_EQ(v, 0);  // fewer than N bars before it
    const auto l = mike.levels(2);
    const float typ = 11;  // mean of 10 and 12
    // With N = 2, bars 0 and 1 give a highest high of 14, a lowest low of 8 and a spread of 6. The
    // six levels are 14, 17, 20, 8, 5 and 2.
    EXPECT_EQ(l, (std::array<float, 6>{2 * typ - 8, typ + 6, 2 * 14 - 8, 2 * typ - 14, typ - 6, 2 * 8 - 14}));
    EXPECT_EQ(mike.line(6).values[2], 11);
}

TEST(Tower, RisingClosesAndATurn) {
    std::vector<KLineRec> bars = randomBars(5, 3);
    const int closes[] = {10, 12, 13, 15, 11};
    for (int i = 0; i < 5; ++i) {
        // Each bar opens at the previous close, with the first opening at 9.
        bars[i].open = i == 0 ? 9 : closes[i - 1];
        bars[i].close = closes[i];
    }
    CTechAnalysisTow tow;
    tow.calculate(dataOf(bars), 0, 5);
    const auto& b = tow.blocks();
    EXPECT_EQ(b[0], (TowerBlock{10, 9, 0, 3}));
    EXPECT_EQ(b[1], (TowerBlock{12, 10, 1, 3}));
    EXPECT_EQ(b[2], (TowerBlock{13, 12, 2, 3}));
    EXPECT_EQ(b[3], (TowerBlock{15, 13, 3, 3}));
    // 11 is below the reference block (13..15): a turning block split at 13.
    EXPECT_EQ(b[4], (TowerBlock{15, 11, 13, 0x80}));
    EXPECT_EQ(tow.scaleRange(0, 5, {}), (ScaleRange{9, 15}));
    Bytes out;
    ByteWriter w(out);
    // An encoded block takes exactly kSize bytes.
    b[4].encode(w);
    EXPECT_EQ(out.size(), TowerBlock::kSize);
}

TEST(Tower, EmptyChart) {
    CTechAnalysisTow tow;
    // A tower that was never calculated has a default scale range and draws nothing.
    EXPECT_EQ(tow.scaleRange(0, 10, {}), ScaleRange{});
    RecordingCanvas canvas;
    DrawContext dc{canvas, Rect{0, 0, 100, 100}, 0, 10, 1, {}, nullptr, {}, {}, 0};
    tow.draw(dc);
    EXPECT_TRUE(canvas.ops().empty());
}

}  // namespace
}  // namespace lq::analysis::test
