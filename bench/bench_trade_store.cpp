// The trade store on the paths that run for every broker return and every push: applying order
// and trade returns (target <= 300 ns each), the trade window's snapshot of 10,000 orders
// (<= 1 ms) and the profit figures of 1,000 positions after a push (<= 50 us).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "trading/trade_manager.h"

namespace {

using namespace lq;

// One CTP account whose account number 2 is the number that each order built by order() carries.
AccountRecord ctpAccount() {
    AccountRecord a;
    a.identity.brokerKey = 1;
    a.identity.accountNumber = 2;
    setField(a.identity.accountId, "1200345");
    a.identity.transportFlags = kBrokerFlagCtp;
    return a;
}

// Builds the i-th order. The instrument code and index repeat every 600 orders, so i = 601 gives
// "c00001" with index 1. requestRef (i + 1) and orderNumber (100000 + i) stay distinct for every
// i.
OrderRecord order(int i) {
    OrderRecord o;
    const std::string code = fmt::format("c{:05d}", i % 600);
    o.id.instrument.key = InstrumentKey::make('0', code);
    o.id.instrument.index = static_cast<std::int16_t>(i % 600);
    o.id.accountNumber = 2;
    o.id.accountHint = 0;
    o.id.market = '0';
    setField(o.id.instrumentId, code);
    o.volume = 2;
    o.remainingVolume = 2;
    o.price = 3500;
    o.requestRef = i + 1;
    o.frontId = 1;
    o.sessionId = 77;
    o.orderNumber = 100000 + i;
    o.state = 'g';
    return o;
}

// Half order returns, half trade returns, on a store that already holds the orders (order entry
// put them there); items = returns applied.
void BM_ApplyReturns(benchmark::State& state) {
    // With the range of 100000, n is 50000 orders. Each order gets one order return and one trade
    // return, so an iteration applies 100000 returns.
    const int n = static_cast<int>(state.range(0)) / 2;
    std::vector<OrderRecord> orders, returns;
    std::vector<TradeRecord> trades;
    for (int i = 0; i < n; ++i) {
        orders.push_back(order(i));
        // The order return copies its order and marks it fully traded: state 'c' instead of 'g',
        // traded volume 2, remaining volume 0.
        OrderRecord r = orders.back();
        r.state = 'c';
        r.tradedVolume = 2;
        r.remainingVolume = 0;
        returns.push_back(r);
        // The trade shares the order's id and order number. tradeNumber (500000 + i) and
        // sequenceNo (i + 1) differ from trade to trade.
        TradeRecord t;
        t.id = r.id;
        t.price = 3501;
        t.volume = 2;
        t.tradeNumber = 500000 + i;
        t.orderNumber = r.orderNumber;
        t.sequenceNo = i + 1;
        trades.push_back(t);
    }
    for (auto _ : state) {
        // Building a fresh store and adding all orders is kept out of the timing, so every
        // iteration applies returns to orders that have had none yet. The notifier only counts
        // notices, so each notice reaches a live callback at almost no cost.
        state.PauseTiming();
        auto store = std::make_unique<TradeManager>();
        int notices = 0;
        store->setNotifier([&notices](const TradeNotice&) { ++notices; });
        store->setShownTab(ListKind::TwoLists);
        store->addAccount(ctpAccount());
        store->reserveForManyOrders();
        for (const auto& o : orders) store->addOrder(o, Transport::Ctp);
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(store->applyOrderReturn(returns[static_cast<std::size_t>(i)], Transport::Ctp,
                                                             ReturnOrigin::Live));
            // The last argument, i + 1, is the same value as the trade's sequenceNo.
            benchmark::DoNotOptimize(store->applyTradeReturn(trades[static_cast<std::size_t>(i)], Transport::Ctp,
                                                             ReturnOrigin::Live, i + 1));
        }
        // Destroying the store, with its orders and trades, is left out of the timing as well.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    // Two returns are counted per order, matching the range the benchmark was given.
    state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_ApplyReturns)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SnapshotOrders(benchmark::State& state) {
    TradeManager store;
    store.addAccount(ctpAccount());
    // The store is filled once, before the loop, so only the copy returned by orders() is timed.
    for (int i = 0; i < state.range(0); ++i) store.addOrder(order(i), Transport::Ctp);
    for (auto _ : state) {
        auto snapshot = store.orders();
        // Passing the snapshot's data pointer to DoNotOptimize keeps the copy from being optimised
        // away.
        benchmark::DoNotOptimize(snapshot.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SnapshotOrders)->Arg(10000)->Unit(benchmark::kMicrosecond);

// After a push: every position revalued at its instrument's new last price, found by the
// instrument index the position carries.
void BM_RefreshProfits(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TradeManager store;
    store.addAccount(ctpAccount());
    std::vector<CtpPositionRow> rows;
    // One row per instrument, "c00000" to "c00999". Even rows use direction '2' and odd rows '3',
    // with 3 lots all held today. Cost is 3 lots × multiplier 10 × price 3500 = 105000.
    for (int i = 0; i < n; ++i) {
        CtpPositionRow r;
        r.instrumentId = fmt::format("c{:05d}", i);
        r.posiDirection = i % 2 ? '3' : '2';
        r.position = 3;
        r.todayPosition = 3;
        r.positionCost = r.openCost = 3 * 10 * 3500.0;
        rows.push_back(r);
    }
    // The lookup parses the index from the text after the first character, so "c00042" gets index
    // 42. That index is the one the pricing lookup below reads. For n = 1000 it fits in int16.
    store.applyCtpPositionRound(0, rows, [](std::string_view id) -> std::optional<PositionInstrument> {
        PositionInstrument p;
        p.ref.key = InstrumentKey::make('0', id);
        p.ref.index = static_cast<std::int16_t>(std::stoi(std::string(id.substr(1))));
        p.market = '0';
        p.multiplier = 10;
        return p;
    });
    std::vector<PositionPricing> prices(static_cast<std::size_t>(n), PositionPricing{3500, 3000, 4000, 10});
    // A negative index, or one past the price vector, gives no pricing. Any other index reads its
    // own entry.
    const PositionPricingLookup pricing = [&prices](const InstrumentRef& ref) -> std::optional<PositionPricing> {
        if (ref.index < 0 || static_cast<std::size_t>(ref.index) >= prices.size()) return std::nullopt;
        return prices[static_cast<std::size_t>(ref.index)];
    };
    double last = 3500;
    for (auto _ : state) {
        // The price alternates 3500, 3501, 3500, …, so every refresh sees a changed last price.
        last = last == 3500 ? 3501 : 3500;  // every push moves every price
        for (auto& p : prices) p.last = last;
        benchmark::DoNotOptimize(store.refreshProfits(pricing));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RefreshProfits)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
