// One frame of a full chart: 8 panes over 3,000 visible bars (candles, MA, VOL, MACD and five
// more indicators of the default set) laid out, scaled and drawn, on the recording canvas and
// into a QImage through the desktop's canvas.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>

#include "bench_bars.h"
#include "analysis/chart_painter.h"
#include "analysis/indicator_factory.h"
#include "app/qt_canvas.h"
#include "formula/default_formulas.h"
#include "formula/formula_store.h"
#include "platform/gbk.h"

namespace {

using namespace lq;
using namespace lq::analysis;

constexpr int kBars = 3000;
constexpr int kWidth = 1600, kHeight = 1000;

std::vector<KLineRec> walk(int n) { return lq::bench::walkBars(n, 42, 86400); }

FormerSetup setupWith(const ColourScheme* scheme) {
    FormerSetup s;
    s.scheme = scheme;
    return s;
}

// A formula store with the default set, the chart document and its frame.
struct Chart {
    std::filesystem::path dir;
    Installation home;
    formula::FormulaStore store;
    ColourScheme scheme = defaultColourScheme();
    IndicatorFactory factory;
    ChartModel model;
    ChartFrame frame;
    ChartPaint paint;

    Chart()
        : dir(std::filesystem::temp_directory_path() / ("bench_chart_" + std::to_string(::getpid()))),
          home((std::filesystem::create_directories(dir), dir)),
          store(home),
          factory(&store, setupWith(&scheme)),
          model(ChartKind::KLine, factory) {
        if (!formula::importDefaultFormulas(home).empty() || !store.load()) std::abort();
        model.buildDefault();
        model.setPaneCount(8);
        const char* more[] = {"KDJ", "RSI", "WR", "BOLL", "OBV"};
        for (int i = 3; i < 8; ++i) {
            model.setCurrentPane(i);
            if (!model.putIndicator(gbk(more[i - 3]))) std::abort();
        }
        model.setBars(walk(kBars + 200), 100);
        frame = layoutChart(model, {0, 0, kWidth, kHeight}, 150);
        model.setBarSpacing(static_cast<float>(frame.plot(0).width() - 2) / kBars);
        model.cursorEnd();
        paint.scheme = &scheme;
        paint.heading = "BENCH 日线";
        paint.priceDecimals = 2;
    }
    ~Chart() { std::filesystem::remove_all(dir); }
};

Chart& chart() {
    static Chart c;
    return c;
}

void BM_ChartFrameRecording(benchmark::State& state) {
    Chart& c = chart();
    RecordingCanvas canvas;
    for (auto _ : state) {
        canvas.clear();
        c.frame = layoutChart(c.model, {0, 0, kWidth, kHeight}, 150);
        paintChart(canvas, c.model, c.frame, c.paint);
        benchmark::DoNotOptimize(canvas.ops().data());
    }
    state.counters["visible_bars"] = c.model.endVisible() - c.model.firstVisible();
    state.counters["panes"] = c.model.paneCount();
    state.counters["primitives"] = static_cast<double>(canvas.ops().size());
}
BENCHMARK(BM_ChartFrameRecording)->Unit(benchmark::kMillisecond);

void BM_ChartFrameQImage(benchmark::State& state) {
    Chart& c = chart();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        QtCanvas canvas(painter);
        c.frame = layoutChart(c.model, {0, 0, kWidth, kHeight}, 150);
        paintChart(canvas, c.model, c.frame, c.paint);
    }
    state.counters["visible_bars"] = c.model.endVisible() - c.model.firstVisible();
}
BENCHMARK(BM_ChartFrameQImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts for the labels
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
