// The gateway's replies applied to the trade store: login, acknowledgements, status and trade
// pushes, list replies, positions in both layouts and funds.

#include <gtest/gtest.h>

#include "golden.h"
#include "trading/gateway_messages.h"
#include "trading/gateway_replies.h"
#include "trading/order_request.h"
#include "trading/session_day.h"
#include "trading/trade_codes.h"

namespace lq {
namespace {

constexpr std::int16_t kAccount = 1;

struct GatewayStore : ::testing::Test {
    TradeManager store;
    AccountIdentity identity;
    std::int64_t now = 1'710'000'000;
    std::vector<QueryKind> queries;
    std::vector<std::pair<bool, std::string>> logins;
    std::vector<std::pair<std::int32_t, std::string>> refused;
    std::vector<std::string> messages;
    int positionsChanged = 0, ordersEnded = 0;
    std::unique_ptr<GatewayReplyHandler> handler;

    void SetUp() override {
        identity.brokerKey = 0;
        identity.accountNumber = kAccount;
        setField(identity.accountId, "8800123");
        GatewayReplyHandler::Hooks h;
        h.query = [this](QueryKind k) { queries.push_back(k); };
        h.loginResult = [this](bool ok, std::string r) { logins.emplace_back(ok, r); };
        h.orderRefused = [this](std::int32_t i, std::string r) { refused.emplace_back(i, r); };
        h.message = [this](std::string t, int) { messages.push_back(t); };
        h.positionsChanged = [this] { ++positionsChanged; };
        h.ordersEnded = [this] { ++ordersEnded; };
        handler = std::make_unique<GatewayReplyHandler>(store, identity, h, [this] { return now; });
        handler->handle(encodeGatewayLoginOk(1, kAccount, "Zhang", 20240315));
    }

    std::int32_t addOrder(std::int32_t ref, std::int32_t volume = 2) {
        OrderRequest r;
        r.accountNumber = kAccount;
        r.market = '0';
        r.instrumentId = "cu2405";
        r.price = 70120;
        r.volume = volume;
        return store.addOrder(makeOrderFromRequest(r, ref, static_cast<std::int32_t>(now)), Transport::Gateway);
    }
    Bytes ack(std::uint16_t seq, std::int32_t number, std::uint8_t state = 'a') {
        GatewayReplyHeader h;
        h.type = gw::kOrderAck | 1;
        h.sequence = seq;
        h.account = kAccount;
        Bytes p;
        ByteWriter w(p);
        w.i32(number).u8(state).i32(static_cast<std::int32_t>(now));
        return encodeGatewayReply(h, p);
    }
    Bytes tradePush(std::int32_t orderNumber, std::int32_t tradeNumber, std::int32_t volume, std::int32_t remaining,
                    std::uint8_t stateAfter, std::uint16_t kind = gw::kTradePush) {
        TradeRecord t;
        t.id.market = '0';
        setField(t.id.instrumentId, "cu2405");
        t.price = 70130;
        t.volume = volume;
        t.tradeNumber = tradeNumber;
        t.orderNumber = orderNumber;
        t.remainingAfter = remaining;
        t.reserved79 = stateAfter;
        GatewayReplyHeader h;
        h.type = static_cast<std::uint16_t>(kind | 1);
        h.account = kAccount;
        return encodeGatewayReply(h, gatewayTradeRow(t));
    }
};

TEST_F(GatewayStore, LoginAddsTheAccountClampsAnOldTradingDayAndAsksForFundsOnce) {
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].first);
    ASSERT_GE(handler->accountIndex(), 0);
    const auto a = store.account(handler->accountIndex());
    EXPECT_EQ(std::string(fieldText(a->funds.customerName)), "Zhang");
    EXPECT_EQ(a->tradingDay, 20240315);
    EXPECT_EQ(queries, std::vector<QueryKind>{QueryKind::Funds});

    // A re-login within ten minutes does not ask again; one after that does. A day before the
    // earliest the gateway knows is taken as that day.
    now += 300;
    handler->handle(encodeGatewayLoginOk(2, kAccount, "Zhang", 20160101));
    EXPECT_EQ(queries.size(), 1u);
    EXPECT_EQ(store.tradingDay(), gw::kEarliestTradingDay);
    now += 700;
    handler->handle(encodeGatewayLoginOk(3, kAccount, "Zhang", 20240315));
    EXPECT_EQ(queries.size(), 2u);
}

TEST(SessionTradingDay, NightSessionsAndWeekendsBelongToTheNextTradingDay) {
    constexpr std::int64_t kFriday10 = 1710468000;  // 2024-03-15 10:00 China time
    const struct {
        std::int64_t at;
        std::int32_t day;
    } cases[] = {
        {kFriday10, 20240315},                      // day session
        {kFriday10 + 7 * 3600 + 59 * 60, 20240315},  // 17:59
        {kFriday10 + 8 * 3600, 20240318},           // 18:00 Friday: Monday's
        {kFriday10 + 15 * 3600, 20240318},          // 01:00 Saturday, after the night session
        {kFriday10 + 2 * 86400, 20240318},          // Sunday
        {kFriday10 - 2 * 3600 - 60, 20240315},      // 07:59 Friday
        {kFriday10 - 4 * 86400 + 9 * 3600, 20240312},  // Monday 19:00: Tuesday's
    };
    for (const auto& c : cases) EXPECT_EQ(sessionTradingDay(c.at), c.day) << c.at;
}

TEST_F(GatewayStore, LinkReadyInSessionOnANewTradingDayClearsTheListsFirst) {
    constexpr std::int64_t kFriday10 = 1710468000;
    addOrder(11);
    ASSERT_EQ(store.orders().size(), 1u);
    const auto linkReady = [](std::int64_t clock, std::uint8_t state) {
        GatewayLinkReady r;
        for (int i = 0; i < kExchangeCount; ++i) {
            r.states[i] = state;
            r.times[i] = static_cast<std::int32_t>(clock);
        }
        return encodeGatewayLinkReady(r);
    };
    // The same day in session, the next day's evening with every exchange closed, and a gateway
    // clock far ahead of ours: nothing is cleared.
    now = kFriday10 + 7 * 3600;  // 17:00, the gateway's clock at 19:00
    handler->handle(linkReady(now + 2 * 3600, 8));
    EXPECT_EQ(store.exchangeClockOffset(0), 0) << "a clock far ahead is not kept";
    now = kFriday10 + 11 * 3600;
    handler->handle(linkReady(kFriday10, 8));
    EXPECT_EQ(store.exchangeClockOffset(4), -11 * 3600) << "the exchanges' clock less ours";
    handler->handle(linkReady(now, 11));
    EXPECT_EQ(store.exchangeClockOffset(4), 0);
    EXPECT_EQ(store.orders().size(), 1u);
    EXPECT_EQ(store.tradingDay(), 20240315);
    // Friday 21:00, an exchange initialising for the night: Monday's lists start empty.
    handler->handle(linkReady(now, 1));
    EXPECT_EQ(store.tradingDay(), 20240318);
    EXPECT_TRUE(store.orders().empty());
    // The login reply of the same day clears nothing more; an earlier clock never moves back.
    addOrder(12);
    handler->handle(encodeGatewayLoginOk(4, kAccount, "Zhang", 20240318));
    handler->handle(linkReady(kFriday10, 8));
    EXPECT_EQ(store.orders().size(), 1u);
    EXPECT_EQ(store.tradingDay(), 20240318);
}

TEST_F(GatewayStore, RefusedLoginCarriesTheAccountAndTheGatewaysReason) {
    handler->handle(encodeGatewayError(gw::kLoginResult, 4, kAccount, "bad password"));
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_FALSE(logins[1].first);
    EXPECT_NE(logins[1].second.find("8800123"), std::string::npos);
    EXPECT_NE(logins[1].second.find("bad password"), std::string::npos);
}

TEST_F(GatewayStore, MessagesForAnotherAccountOrWithABadLengthAreDropped) {
    const std::int32_t o = addOrder(0x2001);
    Bytes other = ack(0x2001, 55);
    other[16] = 9;  // account 9
    handler->handle(other);
    Bytes longer = ack(0x2001, 55);
    longer[2] += 1;  // states a length beyond the message
    handler->handle(longer);
    handler->handle(ByteView(longer).first(5));
    EXPECT_EQ(store.order(o)->orderNumber, 0);
    EXPECT_EQ(handler->dropped(), 3u);
}

TEST_F(GatewayStore, AcknowledgementNumbersTheOrderOnceEvenWhenRepeated) {
    const std::int32_t first = addOrder(0x2001);
    handler->handle(ack(0x2001, 55));
    EXPECT_EQ(store.order(first)->orderNumber, 55);
    EXPECT_EQ(store.order(first)->state, 'a');

    // A second order whose reference has the same low 16 bits (the counter wrapped): the repeated
    // acknowledgement of order 55 must not number it.
    const std::int32_t second = addOrder(0x12001);
    handler->handle(ack(0x2001, 55));
    EXPECT_EQ(store.order(second)->orderNumber, 0);
    EXPECT_EQ(store.order(second)->state, 'g');
    handler->handle(ack(0x2001, 56));
    EXPECT_EQ(store.order(second)->orderNumber, 56);
}

TEST_F(GatewayStore, RefusedInsertTakesTheFailurePath) {
    const std::int32_t o = addOrder(0x2002);
    handler->handle(encodeGatewayError(gw::kOrderAck, 0x2002, kAccount, "funds"));
    EXPECT_EQ(store.order(o)->state, 'X');
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].first, o);
}

TEST_F(GatewayStore, TradePushesSetRemainingAndADuplicateAddsNoTrade) {
    const std::int32_t o = addOrder(0x2003, 3);
    handler->handle(ack(0x2003, 60));
    handler->handle(tradePush(60, 1, 1, 2, 'p'));
    EXPECT_EQ(store.order(o)->tradedVolume, 1);
    EXPECT_EQ(store.order(o)->remainingVolume, 2);
    EXPECT_EQ(store.order(o)->state, 'p');
    handler->handle(tradePush(60, 1, 1, 2, 'p'));  // the same trade again
    EXPECT_EQ(store.tradeCount(), 1u);
    // Without a remaining figure (negative): volume - this trade for an order with no fill price
    // yet, else remaining - this trade, never below 0.
    handler->handle(tradePush(60, 2, 2, -1, 'c'));
    EXPECT_EQ(store.order(o)->remainingVolume, 0);
    EXPECT_EQ(store.order(o)->tradedVolume, 3);
    EXPECT_EQ(store.order(o)->state, 'c');
    EXPECT_EQ(store.tradeCount(), 2u);
}

TEST_F(GatewayStore, OrdersReplyRowFindsAnOrderWhoseAcknowledgementWasLost) {
    const std::int32_t o = addOrder(0x2004);
    OrderRecord row = *store.order(o);
    row.orderNumber = 61;
    row.state = 'c';
    row.tradedVolume = 2;
    row.remainingVolume = 0;
    GatewayReplyHeader h;
    h.type = gw::kOrdersReply | 1;
    h.sequence = 0x2004;  // the order's own reference
    h.account = kAccount;
    handler->handle(encodeGatewayReply(h, gatewayOrderRow(row)));
    EXPECT_EQ(store.order(o)->orderNumber, 61);
    EXPECT_EQ(store.order(o)->state, 'c');
    // An order placed elsewhere (another terminal, an earlier installation) joins the list; a
    // live push of an unknown order does not.
    row.orderNumber = 70;
    h.sequence = 0x3000;
    handler->handle(encodeGatewayReply(h, gatewayOrderRow(row)));
    EXPECT_EQ(store.orderCount(), 2u);
    row.orderNumber = 71;
    h.type = gw::kOrderStatus | 1;
    handler->handle(encodeGatewayReply(h, gatewayOrderRow(row)));
    EXPECT_EQ(store.orderCount(), 2u);
    h.type = gw::kOrdersReply | 1;
    h.value = static_cast<std::uint16_t>(gw::kListEnd);
    h.rows = -1;
    handler->handle(encodeGatewayReply(h, {}));
    EXPECT_EQ(ordersEnded, 1);
}

TEST_F(GatewayStore, StatusPushOfAnotherInstrumentWithTheSameNumberChangesNothing) {
    const std::int32_t o = addOrder(0x2005);
    handler->handle(ack(0x2005, 62));
    OrderRecord row = *store.order(o);
    setField(row.id.instrumentId, "al2405");
    row.state = 'd';
    GatewayReplyHeader h;
    h.type = gw::kOrderStatus | 1;
    h.account = kAccount;
    handler->handle(encodeGatewayReply(h, gatewayOrderRow(row)));
    EXPECT_EQ(store.order(o)->state, 'a');
    // A fill state on a plain status push waits for the trade push.
    row = *store.order(o);
    row.state = 'c';
    handler->handle(encodeGatewayReply(h, gatewayOrderRow(row)));
    EXPECT_EQ(store.order(o)->state, 'a');
    row.state = 'd';
    handler->handle(encodeGatewayReply(h, gatewayOrderRow(row)));
    EXPECT_EQ(store.order(o)->state, 'd');
}

Bytes positionRowA(std::int16_t row, std::int16_t count, bool longSide, std::int32_t lots) {
    PositionRecord p;
    p.id.market = '0';
    setField(p.id.instrumentId, "cu2405");
    if (longSide) {
        p.longVolume = lots;
        p.longPositionAverage = 70000;
        p.longMarkToMarket = 500;
    } else {
        p.shortVolume = lots;
        p.shortPositionAverage = 71000;
        p.shortMarkToMarket = -200;
    }
    p.lastPrice = 70100;
    GatewayReplyHeader h;
    h.type = gw::kPositionsReply | 1;
    h.value = static_cast<std::uint16_t>(row);
    h.rows = count;
    h.account = kAccount;
    return encodeGatewayReply(h, count ? gatewayPositionRowA(p) : Bytes{});
}

TEST_F(GatewayStore, PositionsLayoutAReplacesTheAccountsRowsAndMergesSides) {
    handler->handle(positionRowA(0, 2, true, 2));
    handler->handle(positionRowA(1, 2, false, 1));
    auto list = store.positions();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].longVolume, 2);
    EXPECT_EQ(list[0].shortVolume, 1);
    EXPECT_EQ(list[0].totalProfit, 300);
    EXPECT_EQ(positionsChanged, 1);
    // A new reply starts over; an empty one (row count 0) leaves nothing.
    handler->handle(positionRowA(0, 1, false, 3));
    list = store.positions();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].longVolume, 0);
    EXPECT_EQ(list[0].shortVolume, 3);
    handler->handle(positionRowA(0, 0, true, 0));
    EXPECT_TRUE(store.positions().empty());
}

TEST_F(GatewayStore, PositionsLayoutBFillsTheNamedSideAndEndsOnMinusTwo) {
    handler->handle(positionRowA(0, 1, true, 2));
    GatewayPositionRowB b;
    b.market = '0';
    b.instrumentId = "cu2405";
    b.volume = 4;
    b.todayVolume = 1;
    b.closable = 3;
    b.markToMarket = -100;
    b.lastPrice = 70100;
    b.flags = 0x01;  // short
    GatewayReplyHeader h;
    h.type = gw::kPositionsReply | gw::kPositionsLayoutB | 1;
    h.account = kAccount;
    h.value = 0;
    handler->handle(encodeGatewayReply(h, b.encode()));  // row 0: the old rows go first
    h.value = static_cast<std::uint16_t>(-2);
    handler->handle(encodeGatewayReply(h, {}));
    const auto list = store.positions();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].longVolume, 0);
    EXPECT_EQ(list[0].shortVolume, 4);
    EXPECT_EQ(list[0].shortFrozen, 1);
    EXPECT_EQ(list[0].totalProfit, -100);
    EXPECT_EQ(positionsChanged, 2);
}

TEST_F(GatewayStore, FundsReplyCopiesTheBlockAndComputesTheRiskDegree) {
    AccountFunds f;
    f.preBalance = 1'000'000;
    f.available = 900'000;
    f.margin = 100'000;
    f.dynamicEquity = 1'000'000;
    GatewayReplyHeader h;
    h.type = gw::kFundsReply | 1;
    h.account = kAccount;
    handler->handle(encodeGatewayReply(h, gatewayFundsBlock(f)));
    const auto a = store.account(handler->accountIndex());
    EXPECT_EQ(a->funds.available, 900'000);
    EXPECT_NEAR(a->funds.riskDegree, 10.0, 0.01);  // margin / equity in per cent
    EXPECT_EQ(a->funds.fundsTime, now);
    // A short block is no funds reply.
    handler->handle(encodeGatewayReply(h, ByteView(gatewayFundsBlock(f)).first(100)));
    EXPECT_EQ(store.account(handler->accountIndex())->funds.available, 900'000);
}

// A maximum-volume answer written by hand: header (type 0x8D01, length 33, sequence 0, slot at 8,
// account at 16), then market code, instrument index, price (f64), volume (i32).
Bytes maxVolumeReply(std::uint8_t slot, std::uint8_t market, std::int16_t index, double price, std::int32_t volume) {
    return test::Golden(33)
        .le(0, 0x8D01, 2)
        .i32(2, 33)
        .u8(8, slot)
        .i16(16, kAccount)
        .u8(18, market)
        .i16(19, index)
        .f64(21, price)
        .i32(29, volume)
        .b;
}

TEST_F(GatewayStore, MaximumVolumeFillsTheSlotAndDerivesTheMarginRate) {
    // The bytes of one answer, spelled out: slot 1, DCE, index 9, 3000.0, 33 lots.
    EXPECT_EQ(maxVolumeReply(1, '1', 9, 3000.0, 33),
              (Bytes{0x01, 0x8D, 0x21, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,  //
                     0x31, 9, 0, 0, 0, 0, 0, 0, 0x70, 0xA7, 0x40, 33, 0, 0, 0}));

    // Index 9: m2405 (10 a lot); index 10: a contract whose multiplier is unknown (0 counts as 1).
    const InstrumentRef m2405{InstrumentKey::make('1', "m2405"), 9, 0};
    const InstrumentRef odd{InstrumentKey::make('1', "jd2405"), 10, 0};
    std::vector<std::tuple<int, std::int16_t, std::int32_t>> told;
    GatewayReplyHandler::Hooks h;
    h.maxVolume = [&](int slot, std::int16_t index, std::int32_t volume) { told.emplace_back(slot, index, volume); };
    GatewayReplyHandler withTable(store, identity, h, [this] { return now; }, {}, [&](std::int16_t index) -> std::optional<PositionInstrument> {
        if (index == 9) return PositionInstrument{m2405, '1', 10, 0};
        if (index == 10) return PositionInstrument{odd, '1', 0, 0};
        return std::nullopt;
    });
    const std::int32_t account = handler->accountIndex();
    const auto setAvailable = [&](double v) { store.updateAccount(account, [&](AccountRecord& a) { a.funds.available = v; }); };
    const auto rateOf = [&](const InstrumentRef& ref) -> std::optional<std::pair<double, double>> {
        const auto rec = store.account(account);
        for (const MarginRateEntry& e : rec->marginRates) {
            const InstrumentRef r = e.instrument;
            if (r == ref) return std::make_pair(double(e.rate), double(e.availableFunds));
        }
        return std::nullopt;
    };

    // First answer: a new entry, rate = available / price / multiplier / volume.
    setAvailable(100'000);
    withTable.handle(maxVolumeReply(1, '1', 9, 3000.0, 33));
    ASSERT_TRUE(rateOf(m2405));
    EXPECT_DOUBLE_EQ(rateOf(m2405)->first, 100'000.0 / 3000 / 10 / 33);
    EXPECT_EQ(rateOf(m2405)->second, 100'000);
    EXPECT_EQ(store.account(account)->maxVolumeIndex[1], 9);
    EXPECT_EQ(store.account(account)->maxVolume[1], 33);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_tuple(1, std::int16_t{9}, 33));

    // Less money now: the slot takes the answer, the rate stays; more money: the rate is replaced.
    setAvailable(50'000);
    withTable.handle(maxVolumeReply(0, '1', 9, 3000.0, 10));
    EXPECT_EQ(store.account(account)->maxVolume[0], 10);
    EXPECT_EQ(rateOf(m2405)->second, 100'000);
    setAvailable(200'000);
    withTable.handle(maxVolumeReply(0, '1', 9, 3000.0, 60));
    EXPECT_DOUBLE_EQ(rateOf(m2405)->first, 200'000.0 / 3000 / 10 / 60);

    // A multiplier of 0 counts as 1; a volume of 0 fills the slot but gives no rate.
    withTable.handle(maxVolumeReply(0, '1', 10, 4000.0, 0));
    EXPECT_EQ(store.account(account)->maxVolume[0], 0);
    EXPECT_FALSE(rateOf(odd));
    withTable.handle(maxVolumeReply(0, '1', 10, 4000.0, 5));
    EXPECT_DOUBLE_EQ(rateOf(odd)->first, 200'000.0 / 4000 / 1 / 5);

    // Dropped: a market code outside '0'..'?', an index outside the futures table, a third slot.
    const std::uint64_t dropped = withTable.dropped();
    const auto before = store.account(account)->marginRates.size();
    for (const Bytes& bad : {maxVolumeReply(0, 'A', 9, 3000.0, 7), maxVolumeReply(0, '1', 11, 3000.0, 7),
                             maxVolumeReply(2, '1', 9, 3000.0, 7)})
        withTable.handle(bad);
    EXPECT_EQ(withTable.dropped(), dropped + 3);
    EXPECT_EQ(store.account(account)->maxVolume[0], 5);
    EXPECT_EQ(store.account(account)->marginRates.size(), before);
    EXPECT_EQ(told.size(), 5u);
}

}  // namespace
}  // namespace lq
