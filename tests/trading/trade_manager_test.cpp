// The trade store's keys, return ordering, duplicates, positions, funds and notifications.
#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "quotelink/trading_care_list.h"
#include "store_fixture.h"

namespace lq {
namespace {

using test::makeOrder;
using test::makeTrade;

// Mixes in test::StoreFixture, whose store, notices and count() the TEST_F bodies use; by the
// expectations below, that store starts with two accounts.
class TradeManagerTest : public ::testing::Test, public test::StoreFixture {};

// findAccountByRef takes its hint by reference and rewrites it to the index where the reference
// was found, even when the hint points past the account array; an unknown reference returns -1.
// findAccount matches the broker and the account ID together.
TEST_F(TradeManagerTest, AccountReferenceRepairsItsHint) {
    std::uint16_t hint = 0;
    // Reference 2 sits at index 1, so the stale hint 0 is corrected to 1.
    EXPECT_EQ(store.findAccountByRef(hint, 2), 1);
    EXPECT_EQ(hint, 1);
    hint = 77;  // beyond the array
    EXPECT_EQ(store.findAccountByRef(hint, 1), 0);
    EXPECT_EQ(hint, 0);
    // No account carries reference 9, so the lookup reports -1.
    EXPECT_EQ(store.findAccountByRef(hint, 9), -1);
    EXPECT_EQ(store.findAccount(1, "1200345"), 1);
    // The account ID matches, but under broker 0 the pair does not, so the lookup yields a false
    // value.
    EXPECT_FALSE(store.findAccount(0, "1200345"));  // same ID, other broker
}

TEST_F(TradeManagerTest, GatewayReturnForUnknownOrderChangesNothing) {
    OrderRecord ret = makeOrder(1, "cu2405", 11);
    ret.orderNumber = 5001;
    ret.state = 'a';
    // The store holds no order for this return to match, so it reports NotFound and adds nothing.
    const auto r = store.applyOrderReturn(ret, Transport::Gateway, ReturnOrigin::Live);
    EXPECT_EQ(r.status, OrderReturnResult::Status::NotFound);
    EXPECT_EQ(store.orderCount(), 0U);
    // Compares against the GBK-encoded bytes of the message, since gbk() converts the literal
    // before comparing.
    EXPECT_EQ(orderReturnNotFoundText(), gbk("Error:委托回报找不到原委托单!"));
}

TEST_F(TradeManagerTest, GatewayOrderFoundByRequestThenByNumber) {
    store.addOrder(makeOrder(1, "cu2405", 11), Transport::Gateway);
    OrderRecord ret = makeOrder(1, "cu2405", 11);
    ret.orderNumber = 5001;
    ret.state = 'a';
    // The pending order has no order number yet, so this return is matched some other way;
    // applying it stamps 5001 onto the stored order.
    auto r = store.applyOrderReturn(ret, Transport::Gateway, ReturnOrigin::Live);
    ASSERT_EQ(r.status, OrderReturnResult::Status::Applied);
    EXPECT_TRUE(r.changed());

    // Numbered now: found by number; the same number on another instrument is another order.
    ret.state = 'p';
    ret.tradedVolume = 2;
    ret.remainingVolume = 3;
    // Changing the request reference to 999 shows that this second return is found by its order
    // number alone.
    ret.requestRef = 999;
    r = store.applyOrderReturn(ret, Transport::Gateway, ReturnOrigin::Live);
    EXPECT_EQ(r.status, OrderReturnResult::Status::Applied);
    OrderRecord other = ret;
    // The number alone is not the key: with another instrument, the same 5001 matches nothing.
    setField(other.id.instrumentId, "al2405");
    EXPECT_EQ(store.applyOrderReturn(other, Transport::Gateway, ReturnOrigin::Live).status,
              OrderReturnResult::Status::NotFound);
    const auto o = store.order(0);
    EXPECT_EQ(o->state, 'p');
    EXPECT_EQ(o->tradedVolume, 2);
    EXPECT_EQ(o->orderNumber, 5001);
}

// For Live returns, orderStateRank orders the states. A return whose state ranks below the stored
// one is reported Stale and leaves the order as it was. A Query reply is applied regardless of
// rank.
TEST_F(TradeManagerTest, LateLiveReturnDoesNotMoveTheStateBack) {
    OrderRecord o = makeOrder(2, "cu2405", 7);
    o.frontId = 1;
    o.sessionId = 99;
    // Front and session IDs identify a CTP order together with its reference.
    store.addOrder(o, Transport::Ctp);
    OrderRecord ret = o;
    ret.state = 'c';
    ret.tradedVolume = 5;
    ret.remainingVolume = 0;
    ASSERT_EQ(store.applyOrderReturn(ret, Transport::Ctp, ReturnOrigin::Live).status, OrderReturnResult::Status::Applied);
    ret.state = 'a';  // the earlier return arrives late
    ret.tradedVolume = 0;
    // State 'c' already stands, so this 'a' return is refused and the traded volume of 5 is kept.
    EXPECT_EQ(store.applyOrderReturn(ret, Transport::Ctp, ReturnOrigin::Live).status, OrderReturnResult::Status::Stale);
    EXPECT_EQ(store.order(0)->state, 'c');
    EXPECT_EQ(store.order(0)->tradedVolume, 5);
    // A query reply states what the broker has, whatever its rank.
    EXPECT_EQ(store.applyOrderReturn(ret, Transport::Ctp, ReturnOrigin::Query).status, OrderReturnResult::Status::Applied);
    EXPECT_EQ(store.order(0)->state, 'a');
}

TEST_F(TradeManagerTest, TheBrokersInsertTimeReplacesTheSendStampOfACtpOrder) {
    // Each transport gets its own fresh TradeManager with one account, so the two runs cannot
    // affect each other.
    for (const Transport transport : {Transport::Ctp, Transport::Gateway}) {
        TradeManager s;
        // The last makeAccount argument is true only in the CTP pass.
        s.addAccount(test::makeAccount(0, 1, "880001", transport == Transport::Ctp));
        OrderRecord o = makeOrder(1, "cu2405", 7);
        o.frontId = 1;
        o.sessionId = 99;
        o.orderNumber = 5001;
        o.orderTime = 1710468000;  // our clock when it went out
        s.addOrder(o, transport);
        OrderRecord ret = o;
        ret.state = 'a';
        // The broker stamp is one day and three seconds after the send stamp, so the replacement
        // is easy to tell apart from the original.
        ret.orderTime = 1710468000 + 86400 + 3;  // the broker's clock
        ASSERT_EQ(s.applyOrderReturn(ret, transport, ReturnOrigin::Live).status, OrderReturnResult::Status::Applied);
        // The gateway's time comes with its acknowledgement; a later return keeps it.
        EXPECT_EQ(s.order(0)->orderTime, transport == Transport::Ctp ? ret.orderTime : o.orderTime);
    }
}

TEST_F(TradeManagerTest, CtpOrdersOfOtherSessionsJoinTheList) {
    OrderRecord ret = makeOrder(2, "cu2405", 7);
    ret.frontId = 3;
    ret.sessionId = 1234;
    ret.state = 'a';
    // No stored order matches this front/session pair, but because it is a CTP Query reply the
    // order is appended, not reported NotFound.
    const auto r = store.applyOrderReturn(ret, Transport::Ctp, ReturnOrigin::Query);
    EXPECT_EQ(r.status, OrderReturnResult::Status::Appended);
    // Account 2 sits at index 1 (see the first test), and the appended order's hint is set to that
    // index.
    EXPECT_EQ(store.order(0)->id.accountHint, 1);  // the hint was repaired on the way in
    // Same OrderRef on another session is another order.
    ret.sessionId = 1235;
    // Only the session ID differs, yet the return is appended as a second order, so the session is
    // part of the key.
    EXPECT_EQ(store.applyOrderReturn(ret, Transport::Ctp, ReturnOrigin::Query).status,
              OrderReturnResult::Status::Appended);
    EXPECT_EQ(store.orderCount(), 2U);
}

TEST_F(TradeManagerTest, OpenWaitMarkerClearedByAFinalState) {
    OrderRecord o = makeOrder(1, "cu2405", 11);
    o.openWaitMarker = 'h';
    store.addOrder(o, Transport::Gateway);
    OrderRecord ret = o;
    // 'd' counts as a final state, and applying it resets openWaitMarker to zero.
    ret.state = 'd';
    store.applyOrderReturn(ret, Transport::Gateway, ReturnOrigin::Live);
    EXPECT_EQ(store.order(0)->openWaitMarker, 0);
}

TEST_F(TradeManagerTest, DuplicateTradeReturnAddsOneTrade) {
    OrderRecord o = makeOrder(2, "cu2405", 7);
    o.frontId = 1;
    o.sessionId = 99;
    o.orderNumber = 301;
    store.addOrder(o, Transport::Ctp);
    OrderRecord ret = o;
    ret.state = 'p';
    ret.tradedVolume = 2;
    ret.remainingVolume = 3;
    // The partial fill leaves 3 lots remaining, which the trade below picks up.
    store.applyOrderReturn(ret, Transport::Ctp, ReturnOrigin::Live);

    // The 40 here is the sequence that newer.sequenceNo = 41 below outranks.
    const TradeRecord t = makeTrade(o, 9001, 2, 40);
    auto r = store.applyTradeReturn(t, Transport::Ctp, ReturnOrigin::Live, 7);
    EXPECT_EQ(r.status, TradeReturnResult::Status::Appended);
    EXPECT_EQ(r.orderIndex, 0);
    // The order's remaining volume at the time is copied into the result and into the stored
    // trade's remainingAfter.
    EXPECT_EQ(r.orderRemaining, 3);
    r = store.applyTradeReturn(t, Transport::Ctp, ReturnOrigin::Live, 7);
    // The same trade with the same sequence is reported Duplicate and not stored again.
    EXPECT_EQ(r.status, TradeReturnResult::Status::Duplicate);
    EXPECT_EQ(store.tradeCount(), 1U);
    EXPECT_EQ(store.trades()[0].remainingAfter, 3);
    // The matched order takes the trade's price.
    EXPECT_EQ(store.order(0)->tradePrice, t.price);

    // A newer sequence or a query reply overwrites in place.
    TradeRecord newer = t;
    newer.sequenceNo = 41;
    newer.price = 70010;
    // The higher sequence replaces the stored trade in place: the count stays 1 and the price
    // becomes 70010.
    EXPECT_EQ(store.applyTradeReturn(newer, Transport::Ctp, ReturnOrigin::Live, 7).status,
              TradeReturnResult::Status::Overwritten);
    EXPECT_EQ(store.tradeCount(), 1U);
    EXPECT_EQ(store.trades()[0].price, 70010);

    // Another OrderRef with the same number is not this order.
    const auto stranger = store.applyTradeReturn(makeTrade(o, 9002, 1, 50), Transport::Ctp, ReturnOrigin::Live, 8);
    // With no matching order, both the result's index and the stored remainingAfter are -1.
    EXPECT_EQ(stranger.orderIndex, -1);
    EXPECT_EQ(store.trades()[1].remainingAfter, -1);
}

// Notices are sent only for lists visible in the shown tab. Each notice carries a sequence number
// that rises with every notice, and lastSequence reports the latest one for a kind.
TEST_F(TradeManagerTest, ReturnsNotifyOrdersAndPositionsOnlyWhenShown) {
    OrderRecord o = makeOrder(1, "cu2405", 11);
    o.orderNumber = 5001;
    store.addOrder(o, Transport::Gateway);
    OrderRecord part = o;
    part.state = 'p';
    part.remainingVolume = 3;
    // On the Funds tab, neither the order return nor the trade below produces an Orders or
    // Positions notice.
    store.setShownTab(ListKind::Funds);
    notices.clear();
    store.applyOrderReturn(part, Transport::Gateway, ReturnOrigin::Live);
    store.applyTradeReturn(makeTrade(o, 1, 2, 0), Transport::Gateway, ReturnOrigin::Live);
    EXPECT_EQ(count(ListKind::Orders), 0);
    EXPECT_EQ(count(ListKind::Positions), 0);

    // TwoLists shows both orders and positions, so the next trade notifies each of them once.
    store.setShownTab(ListKind::TwoLists);
    store.applyTradeReturn(makeTrade(o, 2, 1, 0), Transport::Gateway, ReturnOrigin::Live);
    EXPECT_EQ(count(ListKind::Orders), 1);
    EXPECT_EQ(count(ListKind::Positions), 1);  // the order still has volume left
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(store.lastSequence(notices.back().kind), notices.back().sequence);
    for (std::size_t i = 1; i < notices.size(); ++i) EXPECT_GT(notices[i].sequence, notices[i - 1].sequence);

    // A complete order asks for fresh positions instead of notifying them.
    OrderRecord done = o;
    done.state = 'c';
    done.remainingVolume = 0;
    // This marks the stored order complete, with zero remaining, before the next trade arrives.
    store.applyOrderReturn(done, Transport::Gateway, ReturnOrigin::Live);
    notices.clear();
    const auto r = store.applyTradeReturn(makeTrade(o, 3, 2, 0), Transport::Gateway, ReturnOrigin::Live);
    EXPECT_TRUE(r.orderComplete());
    // Because the order is complete, no Positions notice is sent for this trade.
    EXPECT_EQ(count(ListKind::Positions), 0);
}

// A CTP position round rebuilds one account's positions. Same-instrument rows with the same hedge
// flag merge into one record; rows with a different hedge flag get their own record. Zero-volume
// rows, net-direction rows and rows whose instrument has no lookup or a zero multiplier produce
// nothing. Each new instrument is added to the care list, and averages and profits are worked from
// the costs, the volumes and the multiplier.
TEST_F(TradeManagerTest, PositionRoundReplacesTheAccountsPositions) {
    TradingCareList care;
    int resends = 0;
    care.setAddedHandler([&] { ++resends; });
    store.setCareList(&care);
    auto lookup = [](std::string_view id) -> std::optional<PositionInstrument> {
        if (id == "xx9999") return std::nullopt;  // no instrument reference
        PositionInstrument p;
        p.ref.key = InstrumentKey::make('0', id);
        p.ref.index = 1;
        p.market = '0';
        p.multiplier = id == "zz0000" ? 0 : 5;
        p.lastPrice = 70100;
        return p;
    };
    // Yesterday's 3 long lots: a position cost of 3*5*70000 over 3 lots times multiplier 5 gives a
    // yesterday average of 70000.
    CtpPositionRow yd{"cu2405", '2', '1', 3, 3, 0, 0, 1, 0, 0, 900, 3 * 5 * 70000.0, 3 * 5 * 69900.0, 30000};
    CtpPositionRow td{"cu2405", '2', '1', 2, 0, 2, 0, 0, 0, 0, 200, 2 * 5 * 70050.0, 2 * 5 * 70050.0, 20000};
    CtpPositionRow shortRow{"cu2405", '3', '1', 1, 0, 1, 0, 0, 0, 0, -50, 5 * 70150.0, 5 * 70150.0, 10000};
    CtpPositionRow zero{"al2405", '2', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CtpPositionRow net{"al2405", '1', '1', 4, 0, 4, 0, 0, 0, 0, 0, 1, 1, 0};
    CtpPositionRow noRef{"xx9999", '2', '1', 4, 0, 4, 0, 0, 0, 0, 0, 1, 1, 0};
    CtpPositionRow noMult{"zz0000", '2', '1', 4, 0, 4, 0, 0, 0, 0, 0, 1, 1, 0};
    CtpPositionRow hedge{"cu2405", '2', '3', 1, 0, 1, 0, 0, 0, 0, 0, 5 * 70000.0, 5 * 70000.0, 0};
    const std::vector<CtpPositionRow> rows = {yd, td, shortRow, zero, net, noRef, noMult, hedge};
    // Only the three cu2405 rows survive: long and short speculation merge into pos[0], and the
    // hedge-flag row becomes pos[1].
    EXPECT_EQ(store.applyCtpPositionRound(1, rows, lookup), 2U);  // speculation and hedge records
    auto pos = store.positions();
    ASSERT_EQ(pos.size(), 2U);
    const PositionRecord& p = pos[0];
    EXPECT_EQ(p.longVolume, 5);
    EXPECT_EQ(p.longTodayVolume, 2);
    EXPECT_EQ(p.longFrozen, 1);
    EXPECT_DOUBLE_EQ(p.longYesterdayAverage, 70000);
    EXPECT_DOUBLE_EQ(p.longTodayAverage, 70050);
    // Volume-weighted: (3*70000 + 2*70050)/5 = 70020. The open average works the same way:
    // (3*69900 + 2*70050)/5 = 69960.
    EXPECT_DOUBLE_EQ(p.longPositionAverage, (3 * 70000.0 + 2 * 70050.0) / 5);
    EXPECT_DOUBLE_EQ(p.longOpenAverage, (3 * 69900.0 + 2 * 70050.0) / 5);
    EXPECT_EQ(p.shortVolume, 1);
    EXPECT_DOUBLE_EQ(p.lastPrice, 70100);
    // Profit recomputed at the last price.
    EXPECT_DOUBLE_EQ(p.longMarkToMarket, (70100 - p.longPositionAverage) * 5 * 5);
    EXPECT_DOUBLE_EQ(p.longFloating, 5 * (70100 - p.longOpenAverage) * 5);
    EXPECT_DOUBLE_EQ(p.shortMarkToMarket, (70150 - 70100.0) * 5 * 1);
    EXPECT_DOUBLE_EQ(p.totalProfit, p.longMarkToMarket + p.shortMarkToMarket);
    EXPECT_EQ(pos[1].hedgeCode, HedgeCode::kHedge);
    EXPECT_TRUE(care.contains(InstrumentKey::make('0', "cu2405")));
    // The handler fires once per instrument newly added; the hedge record's cu2405 is already in
    // the list.
    EXPECT_EQ(resends, 1);  // the second record's instrument was already there

    // The next round without the position: it disappears; other accounts keep theirs.
    store.applyCtpPositionRound(0, std::vector<CtpPositionRow>{td}, lookup);
    store.applyCtpPositionRound(1, {}, lookup);
    pos = store.positions();
    ASSERT_EQ(pos.size(), 1U);
    EXPECT_EQ(pos[0].id.accountNumber, 1);
}

// refreshProfits recomputes each position from a pricing callback and returns how many positions
// changed. Only changes produce a Positions notice. A last price above the upper limit, or a last
// price of zero, is ignored.
TEST_F(TradeManagerTest, ProfitRefreshTakesOnlyPricesInsideTheLimits) {
    auto lookup = [](std::string_view id) -> std::optional<PositionInstrument> {
        PositionInstrument p;
        p.ref.key = InstrumentKey::make('0', id);
        p.market = '0';
        p.multiplier = 10;
        return p;
    };
    CtpPositionRow row{"rb2410", '2', '1', 2, 0, 2, 0, 0, 0, 0, 0, 2 * 10 * 3500.0, 2 * 10 * 3500.0, 0};
    store.applyCtpPositionRound(0, std::vector<CtpPositionRow>{row}, lookup);
    notices.clear();
    // The first field is the last price, and 3300 and 3700 are the limits that the 3800 below
    // falls outside.
    PositionPricing price{3600, 3300, 3700, 10};
    auto pricing = [&](const InstrumentRef&) -> std::optional<PositionPricing> { return price; };
    EXPECT_EQ(store.refreshProfits(pricing), 1U);
    // 2 lots * (3600 - 3500) * multiplier 10 = 2000.
    EXPECT_DOUBLE_EQ(store.positions()[0].longFloating, 2 * 100 * 10);
    EXPECT_EQ(count(ListKind::Positions), 1);
    // The same price again changes nothing, so the count stays at the one notice from before.
    EXPECT_EQ(store.refreshProfits(pricing), 0U);  // nothing changed, no notification
    EXPECT_EQ(count(ListKind::Positions), 1);
    price.last = 3800;  // above the limit: a bad tick
    EXPECT_EQ(store.refreshProfits(pricing), 0U);
    price.last = 0;
    EXPECT_EQ(store.refreshProfits(pricing), 0U);
}

// Funds rows: dynamic equity = preBalance + deposit - withdraw + positionProfit + closeProfit -
// commission + cashDifference = 104460 here. The risk degree divides current plus delivery margin
// (21000) by equity and times 100, about 20.1. A USD row fills only the usd block.
TEST_F(TradeManagerTest, FundsRowsAndRiskDegree) {
    CtpFundsRow row;
    row.preBalance = 100000;
    row.deposit = 5000;
    row.withdraw = 1000;
    row.positionProfit = 200;
    row.closeProfit = 300;
    row.commission = 50;
    row.cashDifference = 10;
    row.currMargin = 20000;
    row.deliveryMargin = 1000;
    ASSERT_TRUE(store.applyCtpFunds(1, "1200345", row));
    auto f = store.account(1)->funds;
    EXPECT_DOUBLE_EQ(f.dynamicEquity, 4000 + 200 + 100000 + 300 - 50 + 10);
    EXPECT_FLOAT_EQ(f.riskDegree, static_cast<float>(21000 / f.dynamicEquity * 100));

    CtpFundsRow usd;
    usd.currencyId = "USD";
    usd.available = 777;
    usd.preBalance = 1;
    ASSERT_TRUE(store.applyCtpFunds(1, "1200345", usd));
    const auto g = store.account(1)->funds;
    EXPECT_DOUBLE_EQ(g.usd.available, 777);
    EXPECT_DOUBLE_EQ(g.preBalance, 100000);  // RMB figures untouched
    EXPECT_DOUBLE_EQ(g.dynamicEquity, f.dynamicEquity);

    // With EquityOverMargin the ratio flips: 104460/21000, about 4.97, not scaled by 100.
    store.setRiskSetting(RiskSetting::EquityOverMargin);
    store.applyCtpFunds(1, "1200345", row);
    f = store.account(1)->funds;
    EXPECT_FLOAT_EQ(f.riskDegree, static_cast<float>(f.dynamicEquity / 21000));
    // Broker 0 does not own account 1200345, so the row is rejected.
    EXPECT_FALSE(store.applyCtpFunds(0, "1200345", row));  // wrong broker
}

// At zero equity, a margin of 1.5 yields 0 but a margin of 2 yields 999. EquityOverMargin with no
// margin yields 10. Otherwise the results are the plain ratios: 10000/50000*100 = 20 and
// 50000/10000 = 5.
TEST(RiskDegreeTest, EdgeCases) {
    struct Case {
        double equity, margin;
        RiskSetting setting;
        double expected;
    } cases[] = {
        {0, 1.5, RiskSetting::MarginOverEquity, 0},
        {0, 2, RiskSetting::MarginOverEquity, 999},
        {50000, 10000, RiskSetting::MarginOverEquity, 20},
        {50000, 0, RiskSetting::EquityOverMargin, 10},
        {50000, 10000, RiskSetting::EquityOverMargin, 5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(riskDegree(c.equity, c.margin, c.setting), c.expected) << c.equity << " " << c.margin;
}

TEST_F(TradeManagerTest, NewTradingDayClearsTheDayLists) {
    store.addOrder(makeOrder(1, "cu2405", 11), Transport::Gateway);
    store.addPreSetOrder(makeOrder(1, "cu2405", 12));
    // Setting the first day, or repeating it, reports false and clears nothing.
    EXPECT_FALSE(store.setTradingDay(20240315));
    EXPECT_FALSE(store.setTradingDay(20240315));
    EXPECT_EQ(store.orderCount(), 1U);
    store.setShownTab(ListKind::Orders);
    notices.clear();
    // A different day reports true, empties the orders and pre-set orders, and marks the order
    // list dirty. Only one Orders notice goes out, because that is the tab shown.
    EXPECT_TRUE(store.setTradingDay(20240318));
    EXPECT_EQ(store.orderCount(), 0U);
    EXPECT_TRUE(store.preSetOrders().empty());
    EXPECT_TRUE(store.dirty(DayList::Orders));
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0].kind, ListKind::Orders);
    EXPECT_EQ(store.accounts().size(), 2U);  // accounts stay
}

// Loaded raw lists feed the care list. A trigger record has its market byte and code at offset 0,
// and a 0x80 at byte 200 marks it completed and skips it. An arbitrage record has two legs, at
// offsets 4 and 84. Orders and pre-set orders add their instruments too. The return value counts
// only additions, so cu2405, rb2410, rb2501 and ag2406 give 4, and a second call gives 0.
TEST_F(TradeManagerTest, LoadedListsPutTheirLiveInstrumentsInTheCareList) {
    auto keyBytes = [](Bytes& b, std::size_t at, std::string_view code) {
        b[at] = '0';
        for (std::size_t i = 0; i < code.size(); ++i) b[at + 1 + i] = static_cast<std::uint8_t>(code[i]);
    };
    Bytes triggers(2 * kTriggerRecordSize, 0);
    keyBytes(triggers, 0, "cu2405");
    keyBytes(triggers, kTriggerRecordSize, "al2405");
    triggers[kTriggerRecordSize + 200] = 0x80;  // completed: no longer watched
    store.loadList(DayList::Triggers, triggers);
    Bytes arbitrage(kArbitrageRecordSize, 0);
    keyBytes(arbitrage, 4, "rb2410");
    keyBytes(arbitrage, 84, "rb2501");
    store.loadList(DayList::Arbitrage, arbitrage);
    store.addOrder(makeOrder(1, "cu2405", 11), Transport::Gateway);  // already there by its trigger
    store.addPreSetOrder(makeOrder(1, "ag2406", 12));
    TradingCareList care;
    store.setCareList(&care);
    EXPECT_EQ(store.putInstrumentsInCareList(), 4U);
    EXPECT_TRUE(care.contains(InstrumentKey::make('0', "rb2501")));
    EXPECT_FALSE(care.contains(InstrumentKey::make('0', "al2405")));
    EXPECT_EQ(store.putInstrumentsInCareList(), 0U);
}

TEST(TradeCodesTest, ExchangesStatesAndHedges) {
    // These calls pin fixed mapping values. Unknown exchange names, including "CX", yield a false
    // value.
    EXPECT_EQ(exchangeIndexOfMarket('5'), 3);
    EXPECT_EQ(exchangeIndexOfMarket('3'), 4);
    EXPECT_EQ(exchangeIndexOfMarket('4'), kNoExchange);
    EXPECT_EQ(marketOfCtpExchange("CZCE"), '2');
    EXPECT_EQ(marketOfCtpExchange("CFFEX"), '5');
    EXPECT_EQ(marketOfCtpExchange("INE"), '3');
    EXPECT_FALSE(marketOfCtpExchange("CX"));
    EXPECT_FALSE(marketOfCtpExchange("GFEX"));
    EXPECT_EQ(orderStateRank('f'), 35);
    EXPECT_EQ(orderStateRank('q'), 80);
    EXPECT_TRUE(isFinalOrderState('z'));
    EXPECT_FALSE(isFinalOrderState('f'));
    EXPECT_TRUE(isDoneForFilters('f'));
    EXPECT_EQ(orderStateText('z'), gbk("未知"));
    // The 'h' marker changes the text of the non-final state 'a' but not of the final state 'd'.
    EXPECT_EQ(orderStateText('a', 'h'), gbk("待开盘撤"));
    EXPECT_EQ(orderStateText('d', 'h'), gbk("已经撤消"));
    EXPECT_EQ(hedgeCodeOfCtpFlag('2'), 16);
    EXPECT_EQ(hedgeCodeOfCtpFlag('x'), 0);
    EXPECT_EQ(ctpHedgeText('9'), gbk("投机"));
    EXPECT_TRUE(exchangeStateHoldsOrders(5));
    // Under market '1' a close-today flag becomes a plain close. Markets '0', '3' and '5' keep the
    // flags as given.
    EXPECT_EQ(flagsForExchange(kFlagCloseToday | kFlagSell, '1'), kFlagClose | kFlagSell);
    EXPECT_EQ(flagsForExchange(kFlagCloseToday, '0'), kFlagCloseToday);
    EXPECT_EQ(flagsForExchange(kFlagCloseToday, '3'), kFlagCloseToday);
    EXPECT_EQ(flagsForExchange(kFlagClose, '5'), kFlagClose);
    EXPECT_FALSE(exchangeStateHoldsOrders(8));
}

}  // namespace
}  // namespace lq
