// Building the futures tables of a 30,000-instrument market and looking instruments up by key
// and by exchange instrument ID, as the push handler and the trading side do all day.
#include <benchmark/benchmark.h>

#include <random>

#include "core/market_data.h"
#include "sim/market_fixture.h"

namespace {

using namespace lq;

// Function-local static, so the 30,000-instrument fixture is built once on first use and shared by
// every benchmark here.
const sim::FuturesFixture& fixture() {
    static const auto f = sim::buildFuturesFixture(sim::MarketDescription::synthetic(30000));
    return f;
}
// Encoded once, so no benchmark times the encoding.
const Bytes& message() {
    static const auto m = sim::encodeFuturesInitData(fixture());
    return m;
}

void BM_BuildFuturesTables(benchmark::State& state) {
    const auto& msg = message();
    for (auto _ : state) {
        // A fresh MarketData each iteration, so every parse builds the tables from empty.
        MarketData md;
        auto r = md.ProcQhInitData(msg);
        benchmark::DoNotOptimize(r);
    }
    state.counters["instruments"] = static_cast<double>(fixture().records.size());
}
BENCHMARK(BM_BuildFuturesTables)->Unit(benchmark::kMillisecond);

void BM_IdenticalResend(benchmark::State& state) {
    MarketData md;
    // The first load happens outside timing. Each timed call then sends the same bytes to tables
    // that already hold them.
    md.ProcQhInitData(message());
    for (auto _ : state) {
        auto r = md.ProcQhInitData(message());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_IdenticalResend)->Unit(benchmark::kMillisecond);

struct Loaded {
    MarketData md;
    std::vector<InstrumentKey> keys;
    std::vector<std::string> ids;
    Loaded() {
        md.ProcQhInitData(message());
        // The fixed seed gives the same 10,000 picks on every run. Picks may repeat.
        std::mt19937 rng(7);
        const auto& t = md.futures();
        for (int k = 0; k < 10000; ++k) {
            // This is an index into the loaded futures table, which must not be empty or the
            // modulo divides by zero.
            const auto i = static_cast<int>(rng() % static_cast<unsigned>(t.count()));
            keys.push_back(t.code(i)->key);
            ids.emplace_back(t.info(i)->idText());
        }
    }
};
Loaded& loaded() {
    static Loaded l;
    return l;
}

void BM_10000LookupsByKey(benchmark::State& state) {
    auto& l = loaded();
    for (auto _ : state) {
        int found = 0;
        // Counting the hits keeps the lookups from being optimised away.
        for (const auto& k : l.keys) found += l.md.futuresQuote(k) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_10000LookupsByKey)->Unit(benchmark::kMicrosecond);

void BM_10000LookupsByExchangeId(benchmark::State& state) {
    auto& l = loaded();
    for (auto _ : state) {
        int found = 0;
        for (const auto& id : l.ids) found += l.md.findByExchangeId(id).has_value();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_10000LookupsByExchangeId)->Unit(benchmark::kMicrosecond);

}  // namespace
