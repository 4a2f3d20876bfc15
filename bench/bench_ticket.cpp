// The order ticket on the paths a trader waits for: its refresh after a quote push (quote labels,
// linked price, linked stop-loss; target <= 20 us) and the split of a group order over 50 accounts
// by weight with the SHFE close split (<= 50 us).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "automation/order_ticket_model.h"
#include "trading/group_order.h"

namespace {

using namespace lq;

// Stub market: any contract text resolves to c, every quote is q, and care requests are ignored.
struct OneContract : TicketMarket {
    TicketContract c;
    TicketQuote q;
    std::optional<TicketContract> contract(std::string_view) const override { return c; }
    std::optional<TicketQuote> quote(const InstrumentRef&) const override { return q; }
    void care(const InstrumentRef&) override {}
};

// Stub accounts: the same list for any instrument, and margin-rate queries are dropped.
struct Accounts : TicketAccounts {
    std::vector<TicketAccount> list;
    std::vector<TicketAccount> accounts(const InstrumentRef&) const override { return list; }
    void queryMarginRate(std::int32_t, const MarginRateQuestion&) override {}
};

// The sink accepts any order and returns an empty string.
struct NoSink : TicketOrderSink {
    std::string place(const TicketState&, std::int32_t, std::int32_t, std::uint32_t) override { return {}; }
};

void BM_TicketQuoteRefresh(benchmark::State& state) {
    OneContract market;
    market.c.instrument.key = InstrumentKey::make('0', "cu2405");
    market.c.instrumentId = "cu2405";
    // The price tick is 10 and the default stop-loss is 30, which is three ticks.
    market.c.divisor = 1;
    market.c.variety.priceTick = 10;
    market.c.variety.multiplier = 5;
    market.c.variety.defaultStopLoss = 30;
    market.q = {.last = 68010, .high = 68200, .low = 67800, .bid = 68000, .bidVolume = 7, .ask = 68010,
                .askVolume = 3, .upperLimit = 71400, .lowerLimit = 64600};
    Accounts accounts;
    TicketAccount a;
    a.label = "8001-_@demo";
    a.storeIndex = 0;
    a.available = 1e6;
    a.marginRate = 0.1;
    accounts.list.push_back(a);
    NoSink sink;
    TicketMemory memory;
    memory.linkMode = 4;  // "对价超价": labels, linked price and the linked stop-loss all move
    TicketSettings settings;
    settings.priceMoreDots = 2;
    // Turning on the linked default stop makes the stop-loss field follow the price on each
    // refresh.
    settings.switches.bytes[TradeSwitches::LinkedDefaultStop] = 1;
    OrderTicketModel ticket(market, accounts, sink, settings, memory);
    TicketOpen open;
    open.contractText = "cu2405";
    // Opening with "cu2405" resolves through OneContract::contract to the contract set up above.
    ticket.open(open);
    std::int32_t step = 0;
    for (auto _ : state) {
        // step cycles through 0..63 and wraps at 64.
        step = (step + 1) & 63;
        // Every iteration moves the quote. For example, step 3 gives ask 68,040, bid 68,030 and
        // ask volume 3.
        market.q.ask = 68010 + step * 10;
        market.q.bid = market.q.ask - 10;
        market.q.askVolume = step;
        ticket.quoteUpdate();
        // Reading the price field's text keeps the refresh result in use.
        benchmark::DoNotOptimize(ticket.edit(TicketField::Price).text.data());
    }
}
BENCHMARK(BM_TicketQuoteRefresh);

void BM_GroupOrderSplit50(benchmark::State& state) {
    std::vector<GroupMember> base(50);
    for (std::size_t i = 0; i < base.size(); ++i) {
        base[i].storeIndex = static_cast<std::int32_t>(i);
        // Weights cycle 1,2,3,4,5, so the 50 members' weights sum to 150.
        base[i].weight = static_cast<float>(1 + i % 5);
        base[i].available = 1e6;
        // Each account holds 40 long lots, 30 of them opened today and 10 earlier.
        base[i].closable = {.longTotal = 40, .shortTotal = 0, .longToday = 30, .shortToday = 0};
    }
    const GroupTicket ticket{true, 1, '0'};  // a plain SHFE close: most accounts split in two
    std::size_t orders = 0;
    for (auto _ : state) {
        // A fresh copy each iteration, because sizeGroupOrder writes into the members.
        std::vector<GroupMember> members = base;
        sizeGroupOrder(GroupSizing::Weights, 1500, ticket, members);
        auto placements = fanOutGroupOrder(ticket, members);
        orders = placements.size();
        benchmark::DoNotOptimize(placements.data());
    }
    // This reports the number of placements from the last iteration.
    state.counters["orders"] = static_cast<double>(orders);
}
BENCHMARK(BM_GroupOrderSplit50);

}  // namespace
