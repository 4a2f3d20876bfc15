// Chart layouts at their limits: reading full layout files (300 records, 100 spread set-ups),
// choosing a layout when none of the 300 records matches, and saving into a full file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "analysis/layout_store.h"

namespace lq::analysis {
namespace {

namespace fs = std::filesystem;

LayoutKey keyOf(int i) {
    LayoutKey k;
    k.instrument.key = InstrumentKey::make(1, std::to_string(100 + i));
    k.classByte = 0x02;
    k.period = 7;
    return k;
}

ChartLayout threePanes() {
    ChartLayout l;
    l.paneCount = 3;
    l.heights = {0.5f, 0.25f, 0.25f};
    const char* names[] = {"MA", "VOL", "MACD"};
    for (std::size_t i = 0; i < 3; ++i) {
        l.objects[i].setName(names[i]);
        l.objects[i].pane = static_cast<std::uint8_t>(i);
    }
    return l;
}

// A store with full files, written to a fresh installation directory.
struct FullFiles {
    FullFiles() : root(fs::temp_directory_path() / ("lq-bench-layouts-" + std::to_string(::getpid()))), home(root) {
        fs::create_directories(root);
        store = LayoutStore(home);
        for (int i = 0; i < 300; ++i) store.save(LayoutFile::KLine, keyOf(i), {LayoutSource::KindDefault, -1}, threePanes(), i);
        for (int i = 0; i < 100; ++i) {
            SpreadSetupRecord s;
            s.setup[0] = static_cast<std::uint8_t>(i);
            store.saveSpread(s, {LayoutSource::SpreadSetup, -1}, threePanes(), i);
        }
        store.writeChanged();
    }
    ~FullFiles() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    Installation home;
    LayoutStore store;
};

void BM_LoadFullFiles(benchmark::State& state) {
    FullFiles files;
    for (auto _ : state) benchmark::DoNotOptimize(LayoutStore::load(files.home));
}
BENCHMARK(BM_LoadFullFiles)->Unit(benchmark::kMicrosecond);

void BM_ChooseWithoutMatch(benchmark::State& state) {
    FullFiles files;
    LayoutKey other = keyOf(0);
    other.instrument.key.market = 2;  // no record of that market: every record is tried twice
    for (auto _ : state) benchmark::DoNotOptimize(files.store.chooseFor(LayoutFile::KLine, other));
}
BENCHMARK(BM_ChooseWithoutMatch)->Unit(benchmark::kMicrosecond);

void BM_SaveIntoFullFile(benchmark::State& state) {
    FullFiles files;
    std::int32_t now = 1000;
    ChartLayout l = threePanes();
    l.objects[1].setName("KDJ");
    for (auto _ : state) {
        const LayoutKey key = keyOf(300 + now % 500);
        const auto out = files.store.save(LayoutFile::KLine, key, {LayoutSource::KindDefault, -1}, l, now);
        ++now;
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SaveIntoFullFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lq::analysis
