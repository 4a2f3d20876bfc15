// The simulated broker: orders matched per second in process, and journal throughput with
// batched fsync.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "sim/broker_journal.h"
#include "sim/broker_market.h"
#include "sim/broker_service.h"
#include "sim/exchange_core.h"

namespace lq::sim {
namespace {

constexpr std::int64_t kT0 = 1710468000;  // Friday 10:00 China time

// Marketable FAK orders (a tick through the opposite best) on five contracts, buying and selling
// in turn, the clock moving a second every 64 orders; each one is checked, frozen, matched against
// the walk's lots of its second and booked.
void BM_InsertMatched(benchmark::State& state) {
    const auto market = BrokerMarket::builtIn(1);
    WalkQuoteSource quotes(1);
    quotes.setMarket(market.get());
    const char* ids[] = {"cu2405", "m2405", "IF2404", "SR405", "au2406"};
    std::unique_ptr<ExchangeCore> core;
    std::int64_t t = kT0;
    std::int64_t n = 0, filled = 0;
    std::int32_t lasts[5] = {};
    const auto fresh = [&] {
        core = std::make_unique<ExchangeCore>(*market, quotes);
        Request add;
        add.kind = RequestKind::AddAccount;
        add.time = t;
        add.account = "A1";
        add.amount = 1e11;
        core->apply(add);
    };
    fresh();
    Request r;
    r.kind = RequestKind::Insert;
    r.account = "A1";
    r.order.type = OrderType::FAK;
    r.order.volume = 1;
    for (auto _ : state) {
        if (n % 200000 == 199999) {  // keep the day's order and return lists from growing without end
            state.PauseTiming();
            fresh();
            state.ResumeTiming();
        }
        if (n % 64 == 0) {
            ++t;
            for (int k = 0; k < 5; ++k) lasts[k] = walkPrice(1, market->find(ids[k])->walk, t);  // the client's view
        }
        const auto& inst = *market->find(ids[n % 5]);
        r.time = t;
        r.order.instrument = inst.id;
        r.order.side = (n / 5) % 2 ? Side::Sell : Side::Buy;
        const std::int32_t last = lasts[n % 5];
        r.order.price = inst.price(r.order.side == Side::Buy ? last + 2 * inst.tick : last - 2 * inst.tick);
        const Reply reply = core->apply(r);
        benchmark::DoNotOptimize(reply);
        if (reply.ok && core->order(reply.orderId)->traded > 0) ++filled;
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["filled"] = benchmark::Counter(static_cast<double>(filled), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InsertMatched);

// Order requests appended to the journal and synced (write + fdatasync) every `batch` records.
void BM_JournalBatchedSync(benchmark::State& state) {
    const auto batch = state.range(0);
    char tmpl[] = "/var/tmp/lq-bench-journal-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    BrokerJournal journal;
    BrokerJournal::Recovered rec;
    if (!journal.open(dir, rec).empty()) state.SkipWithError("cannot open the journal");
    Request r;
    r.kind = RequestKind::Insert;
    r.time = kT0;
    r.account = "A1";
    r.order.instrument = "cu2405";
    r.order.price = 70120;
    r.order.volume = 1;
    const std::string record = encodeRequest(r);
    std::int64_t n = 0;
    for (auto _ : state) {
        journal.append(record);
        if (++n % batch == 0) benchmark::DoNotOptimize(journal.sync());
    }
    (void)journal.sync();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.size() + 8));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_JournalBatchedSync)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

}  // namespace
}  // namespace lq::sim
