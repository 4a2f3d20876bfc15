// Applying one 3,000-record push (stocks and futures, snapshots and increments) to the quote
// records, as the user-interface thread does several times a second. The push path must not
// allocate: every allocation made while pushes are applied is counted, and the run fails when
// there is one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>

#include "core/market_data.h"
#include "quotelink/push_handler.h"
#include "sim/market_fixture.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The replacements below pair malloc with free; the compiler cannot see that they belong together
// once operator new is inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace lq;

constexpr int kRecords = 3000;

struct Market {
    MarketData md;
    Bytes push;
    Market() {
        md.ProcQhInitData(sim::encodeFuturesInitData(sim::buildFuturesFixture(sim::MarketDescription::synthetic(5000))));
        md.ProcZqInitData(sim::encodeStockInitData(sim::buildStockFixture(sim::MarketDescription::defaultMarket())));
        const int shanghai = md.stocks().shanghaiCount();
        const int stocks = md.stocks().total();
        const int futures = md.futures().count();

        std::mt19937 rng(7);
        std::vector<PushRecord> st, fu;
        for (int i = 0; i < kRecords; ++i) {
            PushRecord r;
            const bool stock = i % 3 == 0;
            r.flags = i % 4 == 0 ? kPushSnapshot : static_cast<std::uint8_t>(i % 2 ? kPushAtAsk : kPushAtBid);
            const auto family = stock ? PushFamily::Stock : PushFamily::Futures;
            if (stock) {
                const int at = i % stocks;
                r.market = at < shanghai ? 0x11 : 0x21;
                r.index = static_cast<std::int16_t>(at < shanghai ? at : at - shanghai);
            } else {
                const int at = i % futures;
                r.market = md.futures().code(at)->key.market;
                r.index = static_cast<std::int16_t>(at);
            }
            const std::int32_t price = 3000 + static_cast<std::int32_t>(rng() % 100);
            r.setSlot(family, slot::kTime, 1'710'727'200 + i);
            r.setSlot(family, slot::kLast, price);
            r.setSlot(family, slot::kVolume, 1000 + i * 150);
            r.setSlot(family, slot::kTurnover, 500 + i);
            r.setSlot(family, slot::kBid, price - 1);
            r.setSlot(family, slot::kAsk, price + 1);
            r.setSlot(family, slot::kBidVolume, 10);
            r.setSlot(family, slot::kAskVolume, 12);
            if (r.snapshot()) {
                r.setSlot(family, slot::kOpen, price);
                r.setSlot(family, slot::kHigh, price + 20);
                r.setSlot(family, slot::kLow, price - 20);
                if (!stock) r.setSlot(family, slot::kOpenInterest, 150000);
            }
            (stock ? st : fu).push_back(r);
        }
        push = encodePush(st, fu);
    }
};

void BM_ApplyPush(benchmark::State& state) {
    Market m;
    PushHandler handler(m.md, [] { return std::int64_t{1'710'727'200}; });
    handler.setTradeWindowOpen(true);
    handler.apply(m.push);
    const long before = g_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto r = handler.apply(m.push);
        benchmark::DoNotOptimize(r);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long allocations = g_allocations.load() - before;
    if (allocations != 0) state.SkipWithError("the push path allocated");
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["ns_per_record"] =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
        static_cast<double>(state.iterations() * kRecords);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["bytes"] = static_cast<double>(m.push.size());
}
BENCHMARK(BM_ApplyPush)->Unit(benchmark::kMicrosecond);

}  // namespace
