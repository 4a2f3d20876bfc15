// The demo terminal started as `luqiao --demo` starts it (a new demo installation, the simulated
// market in-process, the market desk logging in by itself, the quote tables as the start screen),
// on the offscreen platform: the wall time from the start to the first row of the table whose last
// price is in, and the resident memory once every quote page has been shown and filled. No target
// yet: the figures are for watching.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "app/demo_market.h"
#include "app/formula_menu.h"
#include "app/main_window.h"
#include "app/market_desk.h"
#include "app/market_pages.h"
#include "app/qt_event_loop.h"
#include "setup/installation_setup.h"

namespace {

using namespace lq;

bool processUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done()) return true;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Resident and peak resident memory of this process, in MiB.
double statusMiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
    return 0;
}

int liveRows(QuoteTables& tables) {
    const auto& m = tables.page()->model();
    int n = 0;
    for (int r = m.paging().first; r < m.paging().end(); ++r) {
        const std::string last = m.cell(r, 2).text;
        if (!last.empty() && last != " －") ++n;
    }
    return n;
}

void BM_DemoStartToFirstLiveRow(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("bench_demo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("LUQIAO_KEY_FILE", (dir / "credentials.key").c_str(), 1);
    double firstRowMs = 0, rssStart = 0, rssPages = 0, peak = 0;
    int pagesShown = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SetupOptions setup;
        setup.user = "demo";
        if (createInstallation(dir / "home", setup, nullptr) == SetupResult::Failed) {
            state.SkipWithError("no demo installation");
            break;
        }
        QtEventLoop loop;
        RecordingMessageWindows windows;
        StderrPrompts prompts;
        MainWindow window(Installation(dir / "home"), loop, &prompts, &windows);
        auto formulas = installFormulaMenu(window, window.services());
        MarketDesk desk(window, true);
        std::string error;
        auto pages = desk.init(&error) ? MarketPages::install(window, desk, formulas, true, &error) : nullptr;
        auto server = pages ? startDemoMarket(Installation(dir / "home"), loop, desk.credentials(), &error,
                                              demoTimeShift(loop.wallSeconds()))
                            : nullptr;
        if (!server) {
            state.SkipWithError(("the demo does not start: " + error).c_str());
            break;
        }
        window.resize(1280, 800);
        window.show();
        window.start();
        QuoteTables& tables = pages->tables();
        if (!processUntil([&] { return liveRows(tables) > 0; }, 30000)) {
            state.SkipWithError("no live row within 30 s");
            break;
        }
        firstRowMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        rssStart = statusMiB("VmRSS");
        // Every quote page once, each until its first live row (or 10 s).
        for (std::size_t p = 0; p < tables.pages().size(); ++p) {
            tables.showPage(static_cast<int>(p));
            if (processUntil([&] { return liveRows(tables) > 0; }, 10000)) ++pagesShown;
        }
        processUntil([] { return false; }, 500);
        rssPages = statusMiB("VmRSS");
        peak = statusMiB("VmHWM");
        pages.reset();
        server->stop();
    }
    unsetenv("LUQIAO_KEY_FILE");
    std::filesystem::remove_all(dir);
    state.counters["ms_to_first_live_row"] = firstRowMs;
    state.counters["rss_mib_at_first_row"] = rssStart;
    state.counters["rss_mib_all_pages"] = rssPages;
    state.counters["peak_rss_mib"] = peak;
    state.counters["pages_live"] = pagesShown;
}
BENCHMARK(BM_DemoStartToFirstLiveRow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
