// The quote table on a 10,000-row page: sorting it by a value column, and the refresh after a
// 3,000-record push (finding the shown rows whose serial changed).
#include <benchmark/benchmark.h>

#include <random>

#include "core/market_data.h"
#include "quotes/quote_table_model.h"
#include "sim/market_fixture.h"

namespace {

using namespace lq;

constexpr int kRows = 10'000;
constexpr int kPushed = 3'000;

struct Fixture {
    MarketData md;
    ColumnCatalogue catalogue;
    std::vector<ReportItem> rows;
    Fixture() {
        // The market gets 500 more instruments than rows, and the loop below stops at 10,000.
        md.ProcQhInitData(sim::encodeFuturesInitData(sim::buildFuturesFixture(sim::MarketDescription::synthetic(kRows + 500))));
        for (int i = 0; i < md.futures().count() && static_cast<int>(rows.size()) < kRows; ++i)
            rows.push_back(ReportItem{md.futures().code(i)->key, static_cast<std::int16_t>(i), 0});
        std::mt19937 rng(3);
        // Every futures quote gets random values: slot 8 in 0..99,999 and slot 26 in 1..100,000,
        // so slot 26 is never zero.
        for (auto& q : md.quotes().futures()) {
            q.slot[8] = static_cast<std::int32_t>(rng() % 100000);
            q.slot[26] = static_cast<std::int32_t>(rng() % 100000 + 1);
        }
        ColumnDef change;
        change.type = 253;
        change.format = 0x02;
        // There are 21 identical columns, so column index 20, the one sorted by below, exists.
        for (int i = 0; i < 21; ++i) catalogue.add(change);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SortTenThousandRowsByChangeRatio(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Copying inside the timed loop means every sort starts from the same unsorted order, and
        // the copy is timed too.
        auto rows = f.rows;
        // The direction flag flips with the parity of the iterations completed so far.
        sortRows(rows, f.md, f.catalogue, 20, (state.iterations() & 1) != 0);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(f.rows.size());
}
BENCHMARK(BM_SortTenThousandRowsByChangeRatio)->Unit(benchmark::kMillisecond);

void BM_RefreshAfterThreeThousandRecordPush(benchmark::State& state) {
    Fixture& f = fixture();
    HeaderStore headers("/nonexistent/wyClient.cfg");
    PageHeaders pages("/nonexistent/BlkAttr.cfg");
    QuoteTableModel model({f.md, f.catalogue, headers, pages});
    TablePage page;
    page.id = 1;
    page.rules = {{'J', "30"}};
    model.setPage(page);
    // The server list names every fixture row, in fixture order.
    model.applyServerList([&] {
        std::vector<ServerListItem> items;
        for (const auto& r : f.rows) items.push_back({true, {}, r.key.market, r.index});
        return items;
    }());
    model.setPageRows(40);
    // Marking the 40-row page as drawn gives refresh a baseline to compare serials against.
    model.markDrawn();
    std::uint16_t serial = 1;
    std::mt19937 rng(5);
    std::vector<int> touched(kPushed);
    for (auto _ : state) {
        state.PauseTiming();
        // The serial wraps from 0xFFFF to 1 and skips 0.
        serial = serial == 0xFFFF ? 1 : static_cast<std::uint16_t>(serial + 1);
        // While timing is paused, 3,000 random rows (possibly repeating) receive the new serial.
        // Only the refresh is measured.
        for (auto& t : touched) {
            t = static_cast<int>(rng() % f.rows.size());
            f.md.quotes().futuresQuote(f.rows[static_cast<std::size_t>(t)].index)->setSerial(serial);
        }
        state.ResumeTiming();
        auto changed = model.refresh();
        benchmark::DoNotOptimize(changed.data());
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_RefreshAfterThreeThousandRecordPush)->Unit(benchmark::kMillisecond);

}  // namespace
