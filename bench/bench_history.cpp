// Local history at its limits: load, merge and write back a day file of 50,000 records, and
// build week and month bars from 50,000 day bars.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "history/aggregation.h"
#include "history/long_history.h"
#include "history/period.h"
#include "platform/chinatime.h"
#include "platform/paths.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

std::vector<KLineRec> days(int n) {
    // One bar per calendar day from 1902, so that 50,000 of them fit the 32-bit time field.
    std::vector<KLineRec> out;
    // Reserving all n slots up front keeps the pushes below from reallocating while the 50,000
    // bars are built.
    out.reserve(static_cast<std::size_t>(n));
    const std::int64_t start = fromChinaTime(1902, 1, 1);
    for (int i = 0; i < n; ++i) {
        // Prices stay in 1000..1499 and are all fixed by i. For example, i = 1 gives 1000 + 7919 %
        // 500 = 1419.
        const std::int32_t p = 1000 + (i * 7919) % 500;
        // Bars are exactly one day (86,400 s) apart. The other values bracket p at p+20 and p-20,
        // and the last two rise with i.
        out.push_back(KLineRec{static_cast<std::int32_t>(start + 86400LL * i), p, p + 20, p - 20, p + 5, 100 + i % 50, 5000 + i});
    }
    return out;
}

void BM_LoadMergeWrite50k(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("lq-bench-history-" + std::to_string(::getpid()));
    fs::create_directories(root / "data/qhchn/day");
    const auto all = days(50000);
    Bytes original;
    ByteWriter w(original);
    // `i + 20 < size` leaves out the last twenty bars, so the file holds indices 0..49,979, which
    // is 49,980 records.
    for (std::size_t i = 0; i + 20 < all.size(); ++i) all[i].encode(w);
    const fs::path file = root / "data/qhchn/day/117012.day";
    const DataRoots roots(root, root);
    LongHisInstrument inst;
    inst.key = InstrumentKey::make('0', "117912");
    inst.classByte = 0x02;
    // These are indices 49,978..49,999. The first two are already in the file.
    const std::vector<KLineRec> received(all.end() - 22, all.end());  // two repeats, twenty new days
    // One day past the newest bar.
    const std::int64_t now = all.back().time + 86400;
    for (auto _ : state) {
        state.PauseTiming();
        // The untimed rewrite restores the 49,980-record file, because the previous iteration's
        // close wrote the merged history back.
        writeFileAtomic(file, asChars(original));
        state.ResumeTiming();
        LongHistory h;
        const auto r = h.load(roots, inst, now);
        // A load kind other than Request, a false merge or a non-empty close result each mark the
        // run as failed.
        if (r.kind != LongHistory::LoadKind::Request || !h.merge(received) || !h.close().empty())
            state.SkipWithError("local history failed");
    }
    // Items counted per iteration are the 49,980 records read from the file.
    state.SetItemsProcessed(state.iterations() * 49980);
    fs::remove_all(root);
}
BENCHMARK(BM_LoadMergeWrite50k)->Unit(benchmark::kMillisecond);

void BM_Aggregate50kDays(benchmark::State& state) {
    const auto all = days(50000);
    // The period kind comes from the Arg values (week or month).
    const int kind = static_cast<int>(state.range(0));
    const std::int64_t now = all.back().time + 86400;
    for (auto _ : state) {
        auto out = aggregateDays(all, kind, 0x02, now);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_Aggregate50kDays)->Arg(period::kWeek)->Arg(period::kMonth)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lq
