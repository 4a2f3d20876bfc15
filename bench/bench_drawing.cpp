// Drawing one pane of a formula indicator over the visible bars: plain lines, dots, sticks, signal
// marks, KSTAR candles and the drawing functions, onto a canvas that only counts what it is given
// (the painting itself is the desktop's). A chart redraws every pane on each cursor move and each
// push, so a pane of 2,000 bars should take a small part of a 16 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_bars.h"
#include "analysis/tech_obj_former.h"
#include "formula/compiler.h"

namespace {

using lq::KLineRec;
using namespace lq::analysis;

class CountingCanvas : public lq::Canvas {
public:
    std::size_t calls = 0;
    void setPen(const lq::Pen&) override {}
    void setBrush(std::optional<lq::Color>) override {}
    void setFont(const lq::Font&) override {}
    void setTextColor(lq::Color) override {}
    void line(lq::Point, lq::Point) override { ++calls; }
    void polyline(std::span<const lq::Point> p) override { calls += p.size(); }
    void rect(const lq::Rect&) override { ++calls; }
    void fillRect(const lq::Rect&, lq::Color) override { ++calls; }
    void ellipse(const lq::Rect&) override { ++calls; }
    void polygon(std::span<const lq::Point>) override { ++calls; }
    void pixel(lq::Point, lq::Color) override { ++calls; }
    void text(lq::Point, std::string_view, lq::TextAlign) override { ++calls; }
    int textWidth(std::string_view s) override { return static_cast<int>(s.size()) * 6; }
    int textHeight() override { return 12; }
    void icon(int, lq::Point) override { ++calls; }
    void setClip(const lq::Rect&) override {}
    void clearClip() override {}
};

std::vector<KLineRec> walk(int n) { return lq::bench::walkBars(n, 7); }

void BM_DrawFormulaPane(benchmark::State& state) {
    const int visible = static_cast<int>(state.range(0));
    const auto bars = walk(visible);
    lq::formula::FormulaRecord rec;
    const auto compiled = lq::formula::compileFormula(
        "M5:MA(C,5);M10:MA(C,10),CIRCLEDOT;D:C-M10,COLORSTICK;S:SAR(0.02,4,0.2);"
        "CROSS(M5,M10),BK;CROSS(M10,M5),SP;C>O,KSTAR;STICKLINE(C>O,H,L,4,0);"
        "DRAWTEXT(CROSS(M5,M10),L,'X');PARTLINE(M5,C>O,255,C<=O,65280);",
        rec, 1);
    if (!compiled.ok()) {
        state.SkipWithError("formula did not compile");
        return;
    }
    lq::formula::IndexEntry entry;
    entry.name = "B";
    entry.type = 1;
    CTechObjFormer f;
    f.setUp(entry, rec, {});
    ChartData data;
    data.own.bars = bars;
    data.own.priceUnit = 100;
    f.calculate(data, 0, visible);
    const ColourScheme scheme(160, 0x00FFFFFF);
    CountingCanvas canvas;
    const ScaleRange range = f.scaleRange(0, visible, {});
    for (auto _ : state) {
        DrawContext dc{canvas, lq::Rect{0, 0, 1600, 600}, 0, visible, 1600.0f / visible, range, &scheme, bars, {}, 0};
        dc.priceUnit = 100;
        f.draw(dc);
    }
    benchmark::DoNotOptimize(canvas.calls);
    state.SetItemsProcessed(state.iterations() * visible);
}
BENCHMARK(BM_DrawFormulaPane)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
