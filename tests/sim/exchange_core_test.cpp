// The exchange core driven by a fake clock (every request names its second) and scripted quotes.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/gbk.h"
#include "sim/broker_market.h"
#include "sim/exchange_core.h"

namespace lq::sim {
namespace {

// 2024-03-15 (a Friday) 10:00:00 China time: SHFE, DCE, CZCE and INE trade.
constexpr std::int64_t kT0 = 1710468000;
// Quote changes and order times are placed relative to kT0 with these constants.
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;

// Quotes held still unless a test sets them: last = the base price, bid and ask one tick apart.
class ScriptedQuotes : public QuoteSource {
public:
    // upper_bound finds the first change after t, and the one before it is the change in force.
    // For example, with changes at kT0 and kT0 + 10, t = kT0 + 9 gets the kT0 quote. Before the
    // first change, or with none set, the base quote applies, and trading always comes from the
    // market's session.
    SecondQuote quoteAt(const BrokerInstrument& inst, std::int64_t t) const override {
        SecondQuote q;
        const auto it = m_set.find(inst.id);
        if (it != m_set.end()) {
            auto at = it->second.upper_bound(t);
            if (at != it->second.begin()) q = std::prev(at)->second;
            else q = base(inst);
        } else {
            q = base(inst);
        }
        q.trading = m_market->inSession(inst, t);
        return q;
    }
    // Uses the price fixed with settleAt if there is one, otherwise the last price in force at t.
    std::int32_t settlementPrice(const BrokerInstrument& inst, std::int64_t t) const override {
        const auto it = m_settle.find(inst.id);
        return it != m_settle.end() ? it->second : quoteAt(inst, t).last;
    }
    // Integer division rounds the walk's base price down to a whole number of ticks. For example,
    // a base of 70123 with a tick of 10 gives 70120.
    static std::int32_t onTick(const BrokerInstrument& inst) { return inst.walk.basePrice / inst.tick * inst.tick; }
    // The base quote has the bid and ask one tick either side of last, with 100 lots trading each
    // second.
    static SecondQuote base(const BrokerInstrument& inst) {
        SecondQuote q;
        q.last = onTick(inst);
        q.bid = q.last - inst.tick;
        q.ask = q.last + inst.tick;
        q.lots = 100;
        return q;
    }
    // From second t on, the instrument quotes this (until the next change).
    void set(const std::string& id, std::int64_t t, SecondQuote q) { m_set[id][t] = q; }
    void settleAt(const std::string& id, std::int32_t price) { m_settle[id] = price; }

private:
    // Keyed by instrument id, then by the second from which each quote holds.
    std::map<std::string, std::map<std::int64_t, SecondQuote>> m_set;
    std::map<std::string, std::int32_t> m_settle;
};

// Each Fixture is a new core with accounts A1 and B2 holding 1000000 each, both added at the start
// time.
struct Fixture {
    std::unique_ptr<BrokerMarket> market = BrokerMarket::builtIn(1);
    ScriptedQuotes quotes;
    ExchangeCore core{*market, quotes};
    // The start parameter lets a test open its accounts on another day, such as the Thursday
    // before kT0.
    explicit Fixture(std::int64_t start = kT0) {
        quotes.setMarket(market.get());
        Request r;
        r.kind = RequestKind::AddAccount;
        r.time = start;
        r.account = "A1";
        r.amount = 1000000;
        EXPECT_TRUE(core.apply(r).ok);
        r.account = "B2";
        EXPECT_TRUE(core.apply(r).ok);
    }
    const BrokerInstrument& inst(const std::string& id) { return *market->find(id); }
    // Converts a tick offset from the base into a price. For example, 1 is the ask, -1 the bid and
    // 0 the last price of the base quote.
    double px(const std::string& id, int ticksFromBase) {
        const auto& i = inst(id);
        return i.price(ScriptedQuotes::onTick(i) + ticksFromBase * i.tick);
    }
    // Builds and applies one Insert request. The defaults are a limit order that is not at market,
    // for A1.
    Reply order(std::int64_t t, const std::string& id, Side side, Offset offset, double price, int lots,
                OrderType type = OrderType::Limit, bool atMarket = false, const std::string& account = "A1") {
        Request r;
        r.kind = RequestKind::Insert;
        r.time = t;
        r.account = account;
        r.order.instrument = id;
        r.order.side = side;
        r.order.offset = offset;
        r.order.price = price;
        r.order.volume = lots;
        r.order.type = type;
        r.order.market = atMarket;
        return core.apply(r);
    }
    Reply cancel(std::int64_t t, std::int64_t orderId, const std::string& account = "A1") {
        Request r;
        r.kind = RequestKind::Cancel;
        r.time = t;
        r.account = account;
        r.orderId = orderId;
        return core.apply(r);
    }
    // Applies a DayChange at t. The reply is ignored.
    void day(std::int64_t t) {
        Request r;
        r.kind = RequestKind::DayChange;
        r.time = t;
        core.apply(r);
    }
    // The returned pointer points into a static vector refreshed on each call, so it stays valid
    // only until the next call. It is nullptr when the account holds nothing in that instrument.
    const Position* position(const std::string& id, const std::string& account = "A1") {
        static std::vector<Position> held;
        held = core.positions(account);
        for (const auto& p : held)
            if (p.instrument == inst(id).index) return &p;
        return nullptr;
    }
};

TEST(ExchangeCore, NewOrdersMatchAgainstTheQuoteOfTheirSecond) {
    // Prices are in ticks from the base. lotsTraded sets the lots of the kT0 quote, which caps
    // what an order can fill in that second.
    struct Case {
        const char* what;
        Side side;
        OrderType type;
        bool market;
        int limitTicks;  // from the base price; the bid is one tick below it, the ask one above
        int lots;
        int lotsTraded;  // in this second
        char state;
        int traded;
        int fillTicks;
    };
    const Case cases[] = {
        {"limit buy at the ask fills at the ask", Side::Buy, OrderType::Limit, false, 1, 3, 10, 'c', 3, 1},
        {"limit buy above the ask fills at the ask", Side::Buy, OrderType::Limit, false, 5, 3, 10, 'c', 3, 1},
        {"limit buy below the ask waits", Side::Buy, OrderType::Limit, false, 0, 3, 10, 'a', 0, 0},
        {"limit sell at the bid fills at the bid", Side::Sell, OrderType::Limit, false, -1, 2, 10, 'c', 2, -1},
        {"more lots than traded: the rest stays queued", Side::Buy, OrderType::Limit, false, 1, 5, 2, 'p', 2, 1},
        {"market buy at the ask, the rest cancelled", Side::Buy, OrderType::Limit, true, 0, 5, 2, 'b', 2, 1},
        {"market sell at the bid", Side::Sell, OrderType::Limit, true, 0, 2, 10, 'c', 2, -1},
        {"FAK takes what it can", Side::Buy, OrderType::FAK, false, 1, 5, 2, 'b', 2, 1},
        {"FAK that does not cross is cancelled", Side::Buy, OrderType::FAK, false, 0, 5, 10, 'd', 0, 0},
        {"FOK fills whole", Side::Buy, OrderType::FOK, false, 1, 2, 2, 'c', 2, 1},
        {"FOK that cannot fill whole fills nothing", Side::Buy, OrderType::FOK, false, 1, 3, 2, 'd', 0, 0},
        {"nothing traded in the second: no fill", Side::Buy, OrderType::Limit, false, 1, 1, 0, 'a', 0, 0},
    };
    // Each case gets a fresh fixture whose kT0 quote is the base quote with only its lots changed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        SecondQuote q = ScriptedQuotes::base(f.inst("cu2405"));
        q.lots = c.lotsTraded;
        f.quotes.set("cu2405", kT0, q);
        // For example, "more lots than traded" buys 5 lots at +1 (the ask) against 2 lots traded.
        // It fills 2 at the ask, and the other 3 stay queued.
        const Reply r = f.order(kT0, "cu2405", c.side, Offset::Open, f.px("cu2405", c.limitTicks), c.lots, c.type, c.market);
        ASSERT_TRUE(r.ok) << r.error;
        const Order* o = f.core.order(r.orderId);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->state, c.state);
        EXPECT_EQ(o->traded, c.traded);
        if (c.traded > 0) {
            // fillTicks is +1 for fills at the ask and -1 for fills at the bid.
            EXPECT_DOUBLE_EQ(o->lastFillPrice, f.px("cu2405", c.fillTicks));
        }
        const auto* p = f.position("cu2405");
        // Every case opens, so today's lots on the order's side equal the lots traded, and stay 0
        // when nothing filled.
        EXPECT_EQ(p ? p->side(c.side).today : 0, c.traded);
    }
}

TEST(ExchangeCore, QueuedOrdersFillWhenTheWalkCrossesThemByTheLotsOfEachSecond) {
    Fixture f;
    const auto& cu = f.inst("cu2405");
    // A buy 3 ticks below the base, and so below both the bid and the ask, rests without filling.
    const Reply r = f.order(kT0, "cu2405", Side::Buy, Offset::Open, f.px("cu2405", -3), 5);
    ASSERT_TRUE(r.ok);
    // Ten seconds later the ask comes down to the limit, two lots a second trade there.
    SecondQuote q = ScriptedQuotes::base(cu);
    q.ask = ScriptedQuotes::onTick(cu) - 3 * cu.tick;
    q.bid = q.ask - cu.tick;
    q.lots = 2;
    f.quotes.set("cu2405", kT0 + 10, q);
    // At kT0 + 9 the base quote is still in force, so nothing fills.
    f.core.advance(kT0 + 9);
    EXPECT_EQ(f.core.order(r.orderId)->traded, 0);
    f.core.advance(kT0 + 10);
    EXPECT_EQ(f.core.order(r.orderId)->traded, 2);
    EXPECT_EQ(f.core.order(r.orderId)->state, 'p');
    // Advancing covers seconds 11 and 12. Second 11 fills 2 and second 12 fills the last 1, for 5
    // in all.
    f.core.advance(kT0 + 12);
    EXPECT_EQ(f.core.order(r.orderId)->traded, 5);
    EXPECT_EQ(f.core.order(r.orderId)->state, 'c');
    // Time priority: the lots of a second go to the older order first.
    const Reply first = f.order(kT0 + 20, "cu2405", Side::Buy, Offset::Open, f.px("cu2405", -4), 2);
    const Reply second = f.order(kT0 + 21, "cu2405", Side::Buy, Offset::Open, f.px("cu2405", -4), 2);
    q.ask = ScriptedQuotes::onTick(cu) - 4 * cu.tick;
    q.lots = 3;
    f.quotes.set("cu2405", kT0 + 30, q);
    f.core.advance(kT0 + 30);
    EXPECT_EQ(f.core.order(first.orderId)->traded, 2);
    EXPECT_EQ(f.core.order(second.orderId)->traded, 1);
    // Partial mode: one lot per order and second.
    Request partial;
    partial.kind = RequestKind::SetPartial;
    partial.time = kT0 + 40;
    partial.flag = true;
    f.core.apply(partial);
    // The kT0 + 30 quote is still in force with 3 lots, yet the partial flag lets only 1 lot fill
    // now and 1 more at the next second.
    const Reply third = f.order(kT0 + 40, "cu2405", Side::Buy, Offset::Open, f.px("cu2405", -4), 3);
    EXPECT_EQ(f.core.order(third.orderId)->traded, 1);
    f.core.advance(kT0 + 41);
    EXPECT_EQ(f.core.order(third.orderId)->traded, 2);
}

TEST(ExchangeCore, RefusesWhatAnExchangeRefuses) {
    struct Case {
        const char* what;
        std::string instrument;
        Offset offset;
        double price;  // NaN: use the limit-up plus a tick
        int lots;
        std::string account;
        const char* error;
    };
    Fixture f;
    const auto& cu = f.inst("cu2405");
    // The limits are in integer price units, which cu.price converts, so one tick past either
    // bound gives a price just outside the band.
    const auto limits = walkLimits(cu.walk);
    const Case cases[] = {
        {"unknown instrument", "xx9999", Offset::Open, 100, 1, "A1", "找不到合约"},
        {"zero lots", "cu2405", Offset::Open, f.px("cu2405", 0), 0, "A1", "报单手数不正确"},
        {"negative lots", "cu2405", Offset::Open, f.px("cu2405", 0), -2, "A1", "报单手数不正确"},
        {"above the limit-up", "cu2405", Offset::Open, cu.price(limits.upper + cu.tick), 1, "A1", "报单价格超出涨跌停板"},
        {"below the limit-down", "cu2405", Offset::Open, cu.price(limits.lower - cu.tick), 1, "A1", "报单价格超出涨跌停板"},
        {"off the tick", "cu2405", Offset::Open, f.px("cu2405", 0) + 1, 1, "A1", "报单价格不是最小变动价位的整数倍"},
        {"negative price", "cu2405", Offset::Open, -10, 1, "A1", "报单价格不正确"},
        {"close without a position (SHFE)", "cu2405", Offset::Close, f.px("cu2405", 0), 1, "A1", "平昨仓位不足"},
        {"close without a position (DCE)", "m2405", Offset::Close, f.px("m2405", 0), 1, "A1", "平仓量超过持仓量"},
        {"more than the funds carry", "cu2405", Offset::Open, f.px("cu2405", 0), 400, "A1", "资金不足"},
        {"unknown account", "cu2405", Offset::Open, f.px("cu2405", 0), 1, "ZZ", "资金帐号不存在"},
    };
    // All cases share one fixture. Since every case is refused, nothing builds up, and no order is
    // stored afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = f.order(kT0, c.instrument, Side::Buy, c.offset, c.price, c.lots, OrderType::Limit, false, c.account);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
    EXPECT_TRUE(f.core.orders("A1").empty());
    // Another account's order cannot be cancelled (nor seen).
    const Reply mine = f.order(kT0, "cu2405", Side::Buy, Offset::Open, f.px("cu2405", -5), 1);
    ASSERT_TRUE(mine.ok);
    // B2 gets the same not-found error as for an id that does not exist.
    const Reply theirs = f.cancel(kT0, mine.orderId, "B2");
    EXPECT_FALSE(theirs.ok);
    EXPECT_EQ(theirs.error, "撤单找不到相应报单");
    EXPECT_TRUE(f.core.orders("B2").empty());
    // None of A1's returns show up in B2's stream.
    EXPECT_TRUE(f.core.returnsSince("B2", 1).empty());
    EXPECT_TRUE(f.cancel(kT0, mine.orderId).ok);
    EXPECT_EQ(f.core.order(mine.orderId)->state, 'd');
    EXPECT_FALSE(f.cancel(kT0, mine.orderId).ok);  // already final
    // Market orders only in continuous trading.
    const Reply night = f.order(kT0 + 7 * kHour, "cu2405", Side::Buy, Offset::Open, 0, 1, OrderType::Limit, true);
    EXPECT_EQ(night.error, "当前状态禁止此项操作");
}

TEST(ExchangeCore, ExchangeStatesFollowTheSessionsAndOrdersBeforeTheOpenWait) {
    // Friday 2024-03-15, China time.
    const auto at = [](int hh, int mm, int ss = 0) { return kT0 - 10 * kHour + hh * kHour + mm * kMinute + ss; };
    struct Case {
        int hh, mm, ss;
        // The exchange index is the one exchangeState and exchangeName take.
        int exchange;
        std::uint8_t state;
    };
    const Case cases[] = {
        {8, 56, 0, 0, exstate::kBreak},         // SHFE between the night and the day session
        {8, 56, 0, 3, exstate::kBeforeOpen},    // CFFEX has no night session
        {9, 0, 30, 0, exstate::kContinuous},
        {9, 25, 0, 3, exstate::kAuction},       // the index futures' call auction
        {9, 29, 10, 3, exstate::kAuctionMatch},
        {10, 20, 0, 1, exstate::kBreak},        // the commodity morning break
        {13, 31, 0, 2, exstate::kContinuous},
        {15, 20, 0, 0, exstate::kClosed},
        {17, 0, 0, 0, exstate::kBeforeOpen},    // after the day change
        {20, 57, 0, 0, exstate::kAuction},      // the night session's auction
        {21, 5, 0, 0, exstate::kContinuous},
    };
    const auto market = BrokerMarket::builtIn(1);
    const BrokerMarket& m = *market;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hh) + ":" + std::to_string(c.mm) + " " + std::string(exchangeName(c.exchange)));
        EXPECT_EQ(m.exchangeState(c.exchange, at(c.hh, c.mm, c.ss)), c.state);
    }

    // An order placed while the exchange is closed waits and fills at the open.
    Fixture f;
    // 20:50 is after Friday's day change, which day() applies first, and before the night open.
    const std::int64_t evening = at(20, 50);
    f.day(evening);  // settle Friday first
    const Reply r = f.order(evening, "cu2405", Side::Buy, Offset::Open, f.px("cu2405", 1), 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(f.core.order(r.orderId)->state, 'j');
    // The order is at the ask and would cross, but nothing fills until the session opens at 21:00.
    f.core.advance(at(20, 59, 59));
    EXPECT_EQ(f.core.order(r.orderId)->traded, 0);
    f.core.advance(at(21, 0, 0));
    EXPECT_EQ(f.core.order(r.orderId)->state, 'c');
    EXPECT_EQ(f.core.exchangeState(0), exstate::kContinuous);
    bool sawAuction = false;
    // Status changes from sequence 1 must include the auction the exchange went through before
    // continuous trading.
    for (const auto& s : f.core.statusSince(1)) sawAuction |= s.exchange == 0 && s.state == exstate::kAuction;
    EXPECT_TRUE(sawAuction);
}

TEST(ExchangeCore, CloseTodayRulesDifferByExchange) {
    // Two lots bought yesterday, one today; then each case closes (selling) from there.
    struct Case {
        const char* what;
        std::string instrument;
        Offset offset;
        int lots;
        const char* error;  // nullptr: accepted and filled
        int todayLeft, yesterdayLeft;
    };
    const Case cases[] = {
        {"SHFE close takes yesterday's lots", "cu2405", Offset::Close, 2, nullptr, 1, 0},
        {"SHFE close cannot reach today's lots", "cu2405", Offset::Close, 3, "平昨仓位不足", 1, 2},
        {"SHFE close-today takes today's lots", "cu2405", Offset::CloseToday, 1, nullptr, 0, 2},
        {"SHFE close-today cannot reach yesterday's", "cu2405", Offset::CloseToday, 2, "平今仓位不足", 1, 2},
        {"INE keeps them apart too", "sc2405", Offset::CloseToday, 1, nullptr, 0, 2},
        {"DCE close takes yesterday's first, then today's", "m2405", Offset::Close, 3, nullptr, 0, 0},
        {"DCE close-today is a plain close", "m2405", Offset::CloseToday, 2, nullptr, 1, 0},
        {"CZCE close beyond the position", "SR405", Offset::Close, 4, "平仓量超过持仓量", 1, 2},
        {"CFFEX close-today is a plain close", "IF2404", Offset::CloseToday, 1, nullptr, 1, 1},
    };
    // Each case gets its own fixture that starts on Thursday, so the positions do not carry over
    // between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Thursday: open two lots, settle; Friday: open one more.
        const std::int64_t thursday = kT0 - 24 * kHour;
        Fixture h(thursday);
        // Thursday 10:05, buying at the ask, fills both lots.
        const Reply opened = h.order(thursday + 5 * kMinute, c.instrument, Side::Buy, Offset::Open, h.px(c.instrument, 1), 2);
        ASSERT_TRUE(opened.ok) << opened.error;
        // The day change in between turns Thursday's two lots into yesterday's, as the asserts
        // below check.
        h.core.advance(kT0 - 6 * kHour);  // Thursday 16:00: the day change
        ASSERT_TRUE(h.order(kT0, c.instrument, Side::Buy, Offset::Open, h.px(c.instrument, 1), 1).ok);
        const Position* p = h.position(c.instrument);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->longSide.yesterday, 2);
        ASSERT_EQ(p->longSide.today, 1);
        // Selling at the bid fills. For example, the DCE close of 3 takes the 2 lots of yesterday
        // first and then 1 of today, leaving 0 and 0.
        const Reply r = h.order(kT0 + 1, c.instrument, Side::Sell, c.offset, h.px(c.instrument, -1), c.lots);
        if (c.error) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, c.error);
        } else {
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(h.core.order(r.orderId)->state, 'c');
        }
        p = h.position(c.instrument);
        EXPECT_EQ(p ? p->longSide.today : 0, c.todayLeft);
        EXPECT_EQ(p ? p->longSide.yesterday : 0, c.yesterdayLeft);
    }
}

TEST(ExchangeCore, PendingClosesHoldTheirLotsUntilCancelled) {
    Fixture f;
    // Two lots are opened at the ask and held.
    ASSERT_TRUE(f.order(kT0, "m2405", Side::Buy, Offset::Open, f.px("m2405", 1), 2).ok);
    // A sell 20 ticks above the base does not reach the bid, so it rests and holds both lots.
    const Reply close = f.order(kT0 + 1, "m2405", Side::Sell, Offset::Close, f.px("m2405", 20), 2);
    ASSERT_TRUE(close.ok);
    EXPECT_EQ(f.core.order(close.orderId)->state, 'a');
    // With both lots held by the resting close, a close of even 1 more lot exceeds the position.
    EXPECT_EQ(f.order(kT0 + 2, "m2405", Side::Sell, Offset::Close, f.px("m2405", 20), 1).error, "平仓量超过持仓量");
    ASSERT_TRUE(f.cancel(kT0 + 3, close.orderId).ok);
    // The cancel released both lots, so they can be closed again.
    EXPECT_TRUE(f.order(kT0 + 4, "m2405", Side::Sell, Offset::Close, f.px("m2405", 20), 2).ok);
}

TEST(ExchangeCore, FundsFollowFillsAndTheDayChangeSettles) {
    Fixture f;
    const auto& cu = f.inst("cu2405");  // 5 t a lot, margin 10 %, commission 0.01 % of the turnover
    const double ask = f.px("cu2405", 1);
    ASSERT_TRUE(f.order(kT0, "cu2405", Side::Buy, Offset::Open, ask, 2).ok);
    Funds funds = *f.core.funds("A1");
    // The turnover is the price times the multiplier times the lots. Commission is rounded to
    // cents, and margin is 10 % of the turnover.
    const double turnover = ask * cu.multiplier * 2;
    EXPECT_NEAR(funds.commission, std::round(turnover * 0.0001 * 100) / 100, 1e-9);
    EXPECT_NEAR(funds.margin, turnover * 0.10, 1e-6);
    // Marked at the last price (the base, a tick below the fill).
    EXPECT_NEAR(funds.positionProfit, -cu.price(cu.tick) * cu.multiplier * 2, 1e-6);
    EXPECT_NEAR(funds.available(), 1000000 - funds.commission - funds.margin + funds.positionProfit, 1e-6);

    // Sell one back at the bid: close profit from the open price.
    const double bid = f.px("cu2405", -1);
    ASSERT_TRUE(f.order(kT0 + 1, "cu2405", Side::Sell, Offset::CloseToday, bid, 1).ok);
    funds = *f.core.funds("A1");
    // Close profit is bid minus ask, which is 2 ticks, times the multiplier for the one lot.
    EXPECT_NEAR(funds.closeProfit, (bid - ask) * cu.multiplier, 1e-6);

    // Deposits and withdrawals; a withdrawal beyond the available funds is refused.
    Request dep;
    dep.kind = RequestKind::Deposit;
    dep.time = kT0 + 2;
    dep.account = "A1";
    dep.amount = 5000;
    EXPECT_TRUE(f.core.apply(dep).ok);
    // Withdrawing 2e6 exceeds the available funds of about 1000000, so it is refused and changes
    // nothing.
    dep.amount = -2e6;
    EXPECT_EQ(f.core.apply(dep).error, "可取资金不足");
    dep.amount = -1000;
    EXPECT_TRUE(f.core.apply(dep).ok);

    // A resting order freezes margin; the day change cancels it and settles the rest at the
    // settlement price.
    const Reply resting = f.order(kT0 + 3, "cu2405", Side::Buy, Offset::Open, f.px("cu2405", -10), 1);
    EXPECT_GT(f.core.funds("A1")->frozenMargin, 0);
    // The settlement price is set 5 ticks above the base, away from the last price, so settling
    // visibly re-values the position.
    const std::int32_t settle = ScriptedQuotes::onTick(cu) + 5 * cu.tick;
    f.quotes.settleAt("cu2405", settle);
    const Funds before = *f.core.funds("A1");
    // Advancing to 16:00 runs the day change. The next trading day after Friday is Monday
    // 20240318.
    f.core.advance(kT0 + 6 * kHour);  // 16:00
    EXPECT_EQ(f.core.tradingDay(), 20240318);
    EXPECT_EQ(f.core.order(resting.orderId), nullptr);  // yesterday's orders are gone
    const Funds after = *f.core.funds("A1");
    // The remaining lot is marked from its open price (the ask) to the settlement price.
    const double mtm = (cu.price(settle) - ask) * cu.multiplier;
    // The new pre-balance is the starting funds, plus 5000 deposited, minus 1000 withdrawn, plus
    // close profit, minus commission, plus the mark to market, rounded to cents. The tolerance of
    // 0.011 allows one cent either way.
    EXPECT_NEAR(after.preBalance,
                std::round((1000000 + 5000 - 1000 + before.closeProfit - before.commission + mtm) * 100) / 100, 0.011);
    EXPECT_EQ(after.commission, 0);
    EXPECT_EQ(after.frozenMargin, 0);
    // The margin is recomputed at the settlement price for the one lot still held.
    EXPECT_NEAR(after.margin, cu.price(settle) * cu.multiplier * 0.10, 1e-6);
    const Position* p = f.position("cu2405");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->longSide.today, 0);
    EXPECT_EQ(p->longSide.yesterday, 1);
    // Yesterday's cost basis is reset to the settlement value.
    EXPECT_NEAR(p->longSide.yesterdayCost, cu.price(settle) * cu.multiplier, 1e-6);

    // The statement of Friday: GBK, with the account, the funds, the trades and the position.
    const auto text = f.core.statement("A1", 20240315);
    ASSERT_TRUE(text);
    const std::string utf8 = gbkToUtf8(*text);
    for (const char* part : {"交易结算单(盯市)", "客户号 Client ID：A1", "日期 Date：20240315", "上日结存", "出 入 金",
                             "平仓盈亏", "手 续 费", "成交记录", "持仓汇总", "cu2405"})
        EXPECT_NE(utf8.find(part), std::string::npos) << part;
    // The statement text uses CRLF line endings.
    EXPECT_NE(text->find("\r\n"), std::string::npos);
    // The current trading day has no statement yet.
    EXPECT_FALSE(f.core.statement("A1", 20240318));
}

TEST(ExchangeCore, ReturnsCarryPerAccountSequencesForReplays) {
    Fixture f;
    // A1's first order fills at once, giving three returns. B2's order does not count toward A1's
    // sequence, and A1's resting order adds one more, so A1 has 4 returns.
    ASSERT_TRUE(f.order(kT0, "cu2405", Side::Buy, Offset::Open, f.px("cu2405", 1), 1).ok);          // order, order, trade
    ASSERT_TRUE(f.order(kT0, "m2405", Side::Buy, Offset::Open, f.px("m2405", 1), 1, OrderType::Limit, false, "B2").ok);
    ASSERT_TRUE(f.order(kT0, "cu2405", Side::Buy, Offset::Open, f.px("cu2405", -5), 1).ok);         // order
    const auto all = f.core.returnsSince("A1", 1);
    ASSERT_EQ(all.size(), 4u);
    // Sequences are per account and start at 1 with no gaps.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].sequence, i + 1);
    EXPECT_EQ(all[2].kind, BrokerReturn::Kind::Trade);
    EXPECT_EQ(all[2].trade.volume, 1);
    // Asking from sequence 3 gives returns 3 and 4.
    const auto tail = f.core.returnsSince("A1", 3);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].sequence, 3u);
    // B2's order also fills at once, which gives its own three returns.
    EXPECT_EQ(f.core.returnsSince("B2", 1).size(), 3u);
    for (const auto& r : f.core.returnsSince("B2", 1)) EXPECT_EQ(r.order.account, "B2");
}

// The same seed, time and requests give the same book, from scratch or from a snapshot.
TEST(ExchangeCore, WalkFillsAreDeterministicAndSnapshotsRestoreExactly) {
    const auto market = BrokerMarket::builtIn(7);
    WalkQuoteSource walk(7);
    walk.setMarket(market.get());
    std::vector<Request> requests;
    Request add;
    add.kind = RequestKind::AddAccount;
    add.time = kT0;
    add.account = "A1";
    add.amount = 5e6;
    requests.push_back(add);
    const char* ids[] = {"cu2405", "m2405", "IF2404", "SR405", "sc2405"};
    // 200 inserts, one every 7 seconds. They cycle through the five instruments, every third one
    // sells, prices run from 1 tick below to 2 ticks above the walk at that second, and volumes
    // run from 1 to 4.
    for (int k = 0; k < 200; ++k) {
        Request r;
        r.kind = RequestKind::Insert;
        r.time = kT0 + k * 7;
        r.account = "A1";
        const auto& inst = *market->find(ids[k % 5]);
        r.order.instrument = inst.id;
        r.order.side = k % 3 == 0 ? Side::Sell : Side::Buy;
        r.order.offset = Offset::Open;
        r.order.price = inst.price(walkPrice(7, inst.walk, r.time) + ((k % 4) - 1) * inst.tick);
        r.order.volume = 1 + k % 4;
        requests.push_back(r);
    }
    // When the loop reaches snapshotAt, the core is serialized, replaced by a fresh core restored
    // from those bytes, and the run continues. SIZE_MAX is never reached, so it means no snapshot.
    const auto run = [&](std::size_t snapshotAt) {
        auto core = std::make_unique<ExchangeCore>(*market, walk);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (i == snapshotAt) {
                const std::string bytes = core->serialize();
                core = std::make_unique<ExchangeCore>(*market, walk);
                EXPECT_TRUE(core->restore(bytes));
            }
            core->apply(requests[i]);
        }
        // Advancing 3 hours past the start lets resting orders meet the walk before the dump.
        core->advance(kT0 + 3 * kHour);
        return core->dump();
    };
    // Two plain runs must match each other, which shows the runs are deterministic. A run restored
    // at request 77 must match too, which shows the restore is exact.
    const std::string first = run(SIZE_MAX);
    EXPECT_EQ(first, run(SIZE_MAX));
    EXPECT_EQ(first, run(77));
    EXPECT_NE(first.find("state c"), std::string::npos);  // some orders did fill
    // A snapshot cut short is refused, and the core keeps its state.
    ExchangeCore core(*market, walk);
    core.apply(requests[0]);
    const std::string bytes = core.serialize();
    std::string why;
    // The last 3 bytes are cut off. The restore must fail, give a reason, and leave the already
    // applied A1 account in place.
    EXPECT_FALSE(core.restore(std::string_view(bytes).substr(0, bytes.size() - 3), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_NE(core.account("A1"), nullptr);
}

}  // namespace
}  // namespace lq::sim
