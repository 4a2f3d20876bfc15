// The local estimate of a CTP account's positions and funds between queries: live order and trade
// returns applied to the store move the account's margin, frozen margin and available funds and
// the position's lots and averages; without a margin rate or a price the funds are asked for.
#include <gtest/gtest.h>

#include "fake_transport.h"
#include "platform/eventloop.h"
#include "store_fixture.h"
#include "trading/order_entry.h"

namespace lq {
namespace {

using test::FakeDialogs;
using test::FakeTransport;

constexpr std::int32_t kMultiplier = 10;
constexpr double kRate = 0.1;

struct Desk {
    TradeManager store;
    ManualEventLoop loop;
    TradeMessageLog log;
    FakeDialogs dialogs;
    OrderEntry entry{store, loop, log, dialogs};
    FakeTransport ctp{Transport::Ctp, 0};
    std::int32_t nextRef = 100;

    explicit Desk(bool withRate = true) {
        AccountRecord a = test::makeAccount(1, 2, "1200345", true);
        a.funds.tradingCodes = {'0', '1', '2', '5', '3'};
        a.funds.available = 1'000'000;
        for (const char* code : {"cu2405", "m2405"}) {
            MarginRateEntry e;
            e.instrument.key = InstrumentKey::make(code[0] == 'c' ? '0' : '1', code);
            e.rate = kRate;
            if (withRate) a.marginRates.push_back(e);
        }
        store.addAccount(a);
        entry.attach(0, &ctp);
        entry.setMultiplierLookup([](const TradeIdentity&) { return kMultiplier; });
    }

    // Places an order and gives it the CTP keys it would go out with; returns its index.
    std::int32_t place(std::uint8_t market, std::string_view code, bool sell, TicketOffset offset, std::int32_t lots,
                       double price) {
        OrderTicket t;
        t.instrument.key = InstrumentKey::make(market, code);
        t.market = market;
        t.instrumentId = std::string(code);
        t.price = price;
        t.sell = sell;
        t.offset = offset;
        const auto placed = entry.place(t, 0, lots);
        EXPECT_TRUE(placed.ok()) << placed.error;
        const std::int32_t i = placed.orders.at(0);
        EXPECT_TRUE(store.stampCtpOrder(i, ++nextRef, 1, 7));
        return i;
    }
    // A live order return: the order in `state` with `traded` lots done.
    void orderReturn(std::int32_t i, std::uint8_t state, std::int32_t traded) {
        OrderRecord r = *store.order(i);
        r.state = state;
        r.orderNumber = 5000 + i;
        r.tradedVolume = traded;
        r.remainingVolume = r.volume - traded;
        store.applyOrderReturn(r, Transport::Ctp, ReturnOrigin::Live);
    }
    void tradeReturn(std::int32_t i, std::int32_t lots, double price) {
        const OrderRecord o = *store.order(i);
        TradeRecord t;
        t.id = o.id;
        t.flags = o.flags;
        t.price = price;
        t.volume = lots;
        t.orderNumber = o.orderNumber;
        t.tradeNumber = 9000 + static_cast<std::int32_t>(store.tradeCount());
        t.sequenceNo = static_cast<std::int32_t>(store.tradeCount()) + 1;
        store.applyTradeReturn(t, Transport::Ctp, ReturnOrigin::Live, o.requestRef);
    }
    AccountFunds funds() const { return store.account(0)->funds; }
    std::optional<PositionRecord> position(std::string_view code) const {
        for (const auto& p : store.positions())
            if (p.id.idText() == code) return p;
        return std::nullopt;
    }
    void addPosition(std::uint8_t market, std::string_view code, std::int32_t today, double todayAverage,
                     std::int32_t yesterday, double yesterdayAverage) {
        store.updatePositions([&](std::vector<PositionRecord>& list) {
            PositionRecord p;
            p.id.accountNumber = 2;
            p.id.market = market;
            p.id.instrument.key = InstrumentKey::make(market, code);
            setField(p.id.instrumentId, code);
            p.longVolume = today + yesterday;
            p.longTodayVolume = today;
            p.longTodayAverage = todayAverage;
            p.longYesterdayAverage = yesterdayAverage;
            p.longPositionAverage = (today * todayAverage + yesterday * yesterdayAverage) / (today + yesterday);
            list.push_back(p);
        });
    }
};

struct EstimateFixture : Desk, ::testing::Test {};

TEST_F(EstimateFixture, AnOpeningOrderReservesMarginThatItsTradesTakeAndItsCancelGivesBack) {
    const auto i = place('0', "cu2405", false, TicketOffset::Open, 4, 70000);
    orderReturn(i, OrderState::kQueued, 0);
    const double reserved = kMultiplier * 4 * kRate * 70000;  // 280000
    EXPECT_DOUBLE_EQ(funds().available, 1'000'000 - reserved);
    EXPECT_DOUBLE_EQ(funds().frozenMargin, reserved);
    orderReturn(i, OrderState::kQueued, 0);  // the same state again reserves nothing more
    EXPECT_DOUBLE_EQ(funds().frozenMargin, reserved);

    // One lot at 69990, then two at 70010: a quarter of the reservation per lot becomes margin.
    tradeReturn(i, 1, 69990);
    orderReturn(i, OrderState::kPartTraded, 1);
    tradeReturn(i, 2, 70010);
    orderReturn(i, OrderState::kPartTraded, 3);
    EXPECT_DOUBLE_EQ(funds().margin, reserved * 3 / 4);
    EXPECT_DOUBLE_EQ(funds().frozenMargin, reserved / 4);
    auto p = position("cu2405");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->longVolume, 3);
    EXPECT_EQ(p->longTodayVolume, 3);
    EXPECT_NEAR(p->longPositionAverage, (69990 + 2 * 70010) / 3.0, 1e-9);
    EXPECT_NEAR(p->longTodayAverage, (69990 + 2 * 70010) / 3.0, 1e-9);

    // The last lot is cancelled: its share comes back once, however often the end is reported.
    orderReturn(i, OrderState::kPartCancelled, 3);
    orderReturn(i, OrderState::kPartCancelled, 3);
    EXPECT_DOUBLE_EQ(funds().frozenMargin, 0);
    EXPECT_DOUBLE_EQ(funds().available, 1'000'000 - reserved * 3 / 4);
    EXPECT_TRUE(ctp.queries.empty());
}

// Long 3 lots: 1 of today at 70000, 2 of yesterday at 69000. A sell close of 2 at 71000 takes the
// lots the exchange's rule names, freezes them while it works and books the profit.
TEST(LocalEstimateTest, ClosingTradesTakeTodaysOrYesterdaysLotsByTheExchangesRule) {
    struct Case {
        const char* what;
        std::uint8_t market;
        const char* code;
        TicketOffset offset;
        std::int32_t todayLeft;
        double profit;
        std::int32_t todayFrozen;  // while the order works
    };
    const Case cases[] = {
        // SHFE: a plain close takes yesterday's lots, close-today today's (only one there).
        {"shfe close", '0', "cu2405", TicketOffset::Close, 1, 2 * 2000.0 * kMultiplier, 0},
        {"shfe close today", '0', "cu2405", TicketOffset::CloseToday, 0, (1000.0 + 1000.0) * kMultiplier, 2},
        // DCE: today's lots first, the rest from yesterday.
        {"dce close", '1', "m2405", TicketOffset::Close, 0, (1000.0 + 2000.0) * kMultiplier, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desk f;
        f.addPosition(c.market, c.code, 1, 70000, 2, 69000);
        const double average = (70000 + 2 * 69000) / 3.0;
        const auto i = f.place(c.market, c.code, true, c.offset, 2, 71000);
        f.orderReturn(i, OrderState::kQueued, 0);
        EXPECT_EQ(f.position(c.code)->longFrozen, 2);
        EXPECT_EQ(f.position(c.code)->longTodayFrozen, c.todayFrozen);
        EXPECT_DOUBLE_EQ(f.funds().frozenMargin, 0);  // a close reserves no margin

        f.tradeReturn(i, 2, 71000);
        const auto p = f.position(c.code);
        EXPECT_EQ(p->longVolume, 1);
        EXPECT_EQ(p->longTodayVolume, c.todayLeft);
        EXPECT_EQ(p->longFrozen, 0);
        EXPECT_EQ(p->longTodayFrozen, 0);
        const double released = 2 * kMultiplier * average * kRate;
        EXPECT_NEAR(f.funds().closeProfit, c.profit, 1e-6);
        EXPECT_NEAR(f.funds().dynamicEquity, c.profit, 1e-6);
        EXPECT_NEAR(f.funds().available, 1'000'000 + c.profit + released, 1e-6);
        EXPECT_DOUBLE_EQ(f.funds().margin, 0);  // never below zero
    }
}

TEST_F(EstimateFixture, AClosingOrderCancelledGivesItsFrozenLotsBack) {
    addPosition('0', "cu2405", 2, 70000, 0, 0);
    const auto i = place('0', "cu2405", true, TicketOffset::CloseToday, 2, 71000);
    orderReturn(i, OrderState::kQueued, 0);
    EXPECT_EQ(position("cu2405")->longTodayFrozen, 2);
    orderReturn(i, OrderState::kCancelled, 0);
    EXPECT_EQ(position("cu2405")->longFrozen, 0);
    EXPECT_EQ(position("cu2405")->longTodayFrozen, 0);
}

struct NoRateFixture : Desk, ::testing::Test {
    NoRateFixture() : Desk(false) {}
};

TEST_F(NoRateFixture, WithoutAMarginRateOrAPriceTheFundsAreQueriedInstead) {
    const auto i = place('0', "cu2405", false, TicketOffset::Open, 1, 70000);
    orderReturn(i, OrderState::kQueued, 0);
    loop.runPending();
    EXPECT_DOUBLE_EQ(funds().frozenMargin, 0);
    EXPECT_DOUBLE_EQ(funds().available, 1'000'000);
    EXPECT_EQ(ctp.queries, (std::vector<QueryKind>{QueryKind::Funds}));
    // A trade it cannot estimate asks for the positions too (paced: the funds query just went).
    loop.advance(3'000);
    tradeReturn(i, 1, 70000);
    loop.runPending();
    EXPECT_EQ(ctp.queries, (std::vector<QueryKind>{QueryKind::Funds, QueryKind::Funds, QueryKind::Positions}));
    EXPECT_FALSE(position("cu2405"));
}

TEST_F(EstimateFixture, AMarketOrderIsNotEstimatedAndGatewayReturnsAreLeftAlone) {
    const auto i = place('0', "cu2405", false, TicketOffset::Open, 1, 0);
    orderReturn(i, OrderState::kQueued, 0);
    loop.runPending();
    EXPECT_DOUBLE_EQ(funds().frozenMargin, 0);
    EXPECT_EQ(ctp.queries, (std::vector<QueryKind>{QueryKind::Funds}));
}

}  // namespace
}  // namespace lq
