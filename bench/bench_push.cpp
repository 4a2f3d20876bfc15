// Applying one 3,000-record push (stocks and futures, snapshots and increments) to the quote
// records, as the user-interface thread does several times a second. The push path must not
// allocate: every allocation made while pushes are applied is counted, and the run fails when
// there is one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <bit>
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

void applyPush(benchmark::State& state, PushHandler::Loop* loop) {
    Market m;
    PushHandler handler(m.md, [] { return std::int64_t{1'710'727'200}; });
    if (loop) {
        if (!PushHandler::loopRuns(*loop)) {
            state.SkipWithError("this CPU does not run the loop");
            return;
        }
        handler.useLoop(*loop);
    }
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
void BM_ApplyPush(benchmark::State& state) { applyPush(state, nullptr); }
BENCHMARK(BM_ApplyPush)->Unit(benchmark::kMicrosecond);

// Each record loop on its own (0 portable, 1 popcount, 2 wide stores), where this CPU runs it; the
// handler itself takes the fastest.
void BM_ApplyPushLoop(benchmark::State& state) {
    auto loop = static_cast<PushHandler::Loop>(state.range(0));
    applyPush(state, &loop);
}
BENCHMARK(BM_ApplyPushLoop)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The yardsticks: the same message read record by record, every value it carries written into the
// slot of a flat array of rows (one row of 32 slots per instrument of the family), and nothing
// else: no checks beyond the bounds, no derived values, nobody told. A push can come near this,
// not below it.
//
// With Clears, also what the message's layout says without carrying it, which every apply must
// write too: a snapshot's absent slots become 0, a futures increment without current volume or
// slot 31 clears them, and a futures record's bit 0 is the code record's reference price (0 in a
// snapshot without it). The push is measured against both.
template <bool Clears>
void plainSlotWrites(benchmark::State& state) {
    Market m;
    const std::size_t stockRows = static_cast<std::size_t>(m.md.stocks().total());
    const std::size_t futuresRows = static_cast<std::size_t>(m.md.futures().count());
    std::vector<std::int32_t> stocks(stockRows * 32), futures(futuresRows * 32), reference(futuresRows);
    const auto& stockMap = pushSlotMap(PushFamily::Stock, false);
    const auto& snapMap = pushSlotMap(PushFamily::Stock, true);
    const auto& futuresMap = pushSlotMap(PushFamily::Futures, false);
    const int shanghai = m.md.stocks().shanghaiCount();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::uint8_t* p = m.push.data();
        const std::uint8_t* end = p + m.push.size();
        const int stockCount = ByteReader::fromLittle<std::int16_t>(p + 2);
        const int futuresCount = ByteReader::fromLittle<std::int16_t>(p + 4);
        p += 6;
        for (int i = 0; i < stockCount + futuresCount && p + PushRecord::kHeadSize <= end; ++i) {
            const bool stock = i < stockCount;
            const std::uint8_t flags = p[0];
            const bool snapshot = (flags & kPushSnapshot) != 0;
            const auto family = stock ? PushFamily::Stock : PushFamily::Futures;
            const int index = ByteReader::fromLittle<std::int16_t>(p + 2);
            const std::uint32_t bits = ByteReader::fromLittle<std::uint32_t>(p + 4) & pushUsedBits(family, snapshot);
            p += PushRecord::kHeadSize;
            const std::size_t row = stock ? static_cast<std::size_t>(p[-7] >= 0x20 ? shanghai + index : index)
                                          : static_cast<std::size_t>(index);
            std::int32_t* out = (stock ? stocks.data() : futures.data()) + row * 32;
            if (Clears && snapshot) {
                std::fill(out + 1, out + 32, 0);
                if (!stock) reference[row] = 0;
            } else if (Clears && !stock) {
                if (!(bits & (1u << pushbit::kCurrentVolume))) out[slot::kCurrentVolume] = 0;
                if (!(bits & (1u << pushbit::kFuturesLast))) out[slot::kFuturesLast] = 0;
            }
            const auto& map = stock ? (snapshot ? snapMap : stockMap) : futuresMap;
            for (std::uint32_t b = bits; b; b &= b - 1, p += 4) {
                const int s = map[static_cast<std::size_t>(std::countr_zero(b))];
                if (s >= 0) out[s] = ByteReader::fromLittle<std::int32_t>(p);
                else if (Clears && s == kPushToReferencePrice) reference[row] = ByteReader::fromLittle<std::int32_t>(p);
            }
            if (stock && snapshot) p += ((flags & kPushBigSell) ? 10 : 0) + ((flags & kPushBigBuy) ? 10 : 0);
        }
        benchmark::DoNotOptimize(stocks.data());
        benchmark::DoNotOptimize(futures.data());
        benchmark::DoNotOptimize(reference.data());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.counters["ns_per_record"] =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
        static_cast<double>(state.iterations() * kRecords);
}
void BM_PlainSlotWrites(benchmark::State& state) { plainSlotWrites<false>(state); }
void BM_PlainSlotWritesWithClears(benchmark::State& state) { plainSlotWrites<true>(state); }
BENCHMARK(BM_PlainSlotWrites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSlotWritesWithClears)->Unit(benchmark::kMicrosecond);

}  // namespace
