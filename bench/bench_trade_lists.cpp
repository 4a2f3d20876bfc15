// The trade window's lists on their busiest paths: rebuilding the orders list of 10,000 orders
// after a return (target <= 2 ms) and refreshing the positions list after a quote push
// (<= 0.5 ms). Each iteration also makes the texts of one screen of rows (40), as the grid asks
// for what it shows.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "trading/trade_lists.h"
#include "trading/trade_manager.h"

namespace {

using namespace lq;

constexpr std::size_t kScreenRows = 40;

// The single account uses number 1, which every order and position below refers to.
AccountRecord account() {
    AccountRecord a;
    a.identity.brokerKey = 0;
    a.identity.accountNumber = 1;
    setField(a.identity.accountId, "880001");
    return a;
}

OrderRecord order(int i) {
    OrderRecord o;
    // Codes cycle over 600 instruments. For example, i = 601 gives "c00001".
    const std::string code = fmt::format("c{:05d}", i % 600);
    o.id.instrument.key = InstrumentKey::make('0', code);
    o.id.instrument.index = static_cast<std::int16_t>(i % 600);
    o.id.accountNumber = 1;
    o.id.market = '0';
    setField(o.id.instrumentId, code);
    o.volume = 2;
    o.remainingVolume = 2;
    // Prices cycle through 3500..3549.
    o.price = 3500 + i % 50;
    // Order numbers 1..10,000 are unique, so order(n % 10000) in the loop names an order already
    // in the store.
    o.orderNumber = i + 1;
    // Every third order (i % 3 == 0) gets state 'c', and the rest get 'a'.
    o.state = i % 3 ? 'a' : 'c';
    o.orderTime = 1'710'000'000 + i;
    return o;
}

// Sums the text lengths of every cell in the first 40 rows, or in all rows when the list is
// shorter.
std::size_t screen(const TradeList& l) {
    std::size_t bytes = 0;
    for (std::size_t r = 0; r < std::min(kScreenRows, l.rowCount()); ++r)
        for (std::size_t c = 0; c < l.columns().size(); ++c) bytes += l.cell(r, c).size();
    return bytes;
}

void BM_OrdersListAfterReturn(benchmark::State& state) {
    TradeManager store;
    store.addAccount(account());
    for (int i = 0; i < 10000; ++i) store.addOrder(order(i), Transport::Gateway);
    TradeListEnv env;
    env.brokerNames = {"broker"};
    OrdersList list;
    // The filter comes from Arg 0 or 1.
    list.setFilter(static_cast<OrderFilter>(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        // The return repeats an existing order with state 'p' and one of its two lots traded.
        OrderRecord ret = order(n % 10000);
        ret.state = 'p';
        ret.tradedVolume = 1;
        ret.remainingVolume = 1;
        store.applyOrderReturn(ret, Transport::Gateway, ReturnOrigin::Query);
        // The whole list is rebuilt from the store after every return.
        list.fill(store, env);
        benchmark::DoNotOptimize(screen(list));
        ++n;
    }
}
BENCHMARK(BM_OrdersListAfterReturn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PositionsListAfterPush(benchmark::State& state) {
    // Each run holds either 100 or 1,000 positions.
    const int positions = static_cast<int>(state.range(0));
    TradeManager store;
    store.addAccount(account());
    Bytes bytes;
    for (int i = 0; i < positions; ++i) {
        PositionRecord p;
        const std::string code = fmt::format("c{:05d}", i);
        p.id.instrument.key = InstrumentKey::make('0', code);
        p.id.instrument.index = static_cast<std::int16_t>(i);
        p.id.accountNumber = 1;
        setField(p.id.instrumentId, code);
        p.longVolume = 3;
        p.longPositionAverage = 3500;
        p.longOpenAverage = 3500;
        // Odd-indexed positions also hold one short lot.
        p.shortVolume = i % 2;
        p.shortPositionAverage = 3510;
        // The encoded records are joined into one buffer and loaded as the positions day list.
        const Bytes b = encodeRecord(p);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    store.loadList(DayList::Positions, bytes);
    double last = 3500;
    // The same pricing applies to every instrument. last is captured by reference, so each
    // increment below reaches the next refresh.
    const PositionPricingLookup pricing = [&](const InstrumentRef&) {
        return std::optional<PositionPricing>(PositionPricing{last, 0, 0, 10});
    };
    TradeListEnv env;
    env.lastPrice = [&](const InstrumentRef&) { return std::optional<double>(last); };
    // Every instrument formats with zero decimals.
    env.decimals = [](const InstrumentRef&) { return std::optional<int>(0); };
    PositionsList list;
    for (auto _ : state) {
        // Moving the price by one each iteration changes every position's profit.
        last += 1;
        store.refreshProfits(pricing);
        list.fill(store, env);
        benchmark::DoNotOptimize(screen(list));
    }
}
BENCHMARK(BM_PositionsListAfterPush)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
