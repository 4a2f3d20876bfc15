// Order entry against a fake transport and a fake clock: placing, holding for the open, cancels,
// the unconfirmed rule, refresh pacing, insert failures and the housekeeping.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "fake_transport.h"
#include "platform/chinatime.h"
#include "platform/eventloop.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "store_fixture.h"
#include "trading/order_entry.h"

namespace lq {
namespace {

using test::FakeDialogs;
using test::FakeTransport;

// A fixture with two accounts, each on its own fake transport so that every test can tell which
// link got a send, cancel or query: index 0 is the gateway account with account number 1 (client
// "880001"), index 1 the CTP account with account number 2.
struct EntryFixture : ::testing::Test {
    TradeManager store;
    ManualEventLoop loop;
    TradeMessageLog log;
    FakeDialogs dialogs;
    OrderEntry entry{store, loop, log, dialogs};
    FakeTransport gateway{Transport::Gateway, 0};
    FakeTransport ctp{Transport::Ctp, 1};

    // Accounts take their indexes in the order they are added, and attach() pairs those same
    // indexes with a transport, so the loop order and the two attach calls must agree. Each
    // account gets a trading code for all five markets the tests use; the refusal test shows that
    // a zero code there makes the place call refuse.
    EntryFixture() {
        for (bool isCtp : {false, true}) {
            AccountRecord a = test::makeAccount(isCtp ? 1 : 0, isCtp ? 2 : 1, isCtp ? "1200345" : "880001", isCtp);
            a.funds.tradingCodes = {'0', '1', '2', '5', '3'};
            store.addAccount(a);
        }
        entry.attach(0, &gateway);
        entry.attach(1, &ctp);
    }

    // Builds a buy ticket with a fixed price of 3500 and table index 3. The price reappears in the
    // insert-failure log line checked further down.
    static OrderTicket ticket(std::uint8_t market, std::string_view code, TicketOffset offset = TicketOffset::Open) {
        OrderTicket t;
        t.instrument.key = InstrumentKey::make(market, code);
        t.instrument.index = 3;
        t.market = market;
        t.instrumentId = std::string(code);
        t.price = 3500;
        t.offset = offset;
        return t;
    }
    // Returns a copy of the stored record. A value taken before a later store update does not show
    // that update, so tests read it again after each step.
    OrderRecord order(std::int32_t i) const { return *store.order(i); }
    // The broker numbers the order and queues it.
    void confirm(std::int32_t i, std::int32_t number) {
        store.updateOrder(i, [&](OrderRecord& o) {
            o.orderNumber = number;
            o.state = OrderState::kQueued;
        });
    }
    // Counts error-level log entries whose text contains the message after gbk(). Tests use it to
    // prove that a failure is logged exactly once.
    int errorLines(std::string_view utf8) const {
        int n = 0;
        for (const auto& m : log.entries()) n += m.level == MessageLevel::kError && m.text.find(gbk(utf8)) != std::string::npos;
        return n;
    }
};

// A sell FAK hedge order of 3 lots on the gateway account goes out at once, sent on the transport
// attached at that account's index.
TEST_F(EntryFixture, PlacesOneOrderAndHandsItToTheAccountsTransport) {
    OrderTicket t = ticket('0', "cu2405");
    t.sell = true;
    t.speculation = false;
    t.orderType = TicketOrderType::Fak;
    const auto r = entry.place(t, 0, 3);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.orders.size(), 1u);
    const OrderRecord o = order(r.orders[0]);
    EXPECT_EQ(o.state, OrderState::kSent);
    EXPECT_EQ(o.volume, 3);
    // sell = true and speculation = false combine into these two flags. The FAK order type is
    // stored as 1.
    EXPECT_EQ(o.flags, kFlagSell | kFlagHedge);
    EXPECT_EQ(o.orderType, 1);
    EXPECT_EQ(o.id.accountNumber, 1);
    // Both times come from the loop's wall clock because the order is sent the moment it is
    // placed.
    EXPECT_EQ(o.orderTime, loop.wallSeconds());
    EXPECT_EQ(o.sendTime, loop.wallSeconds());
    EXPECT_EQ(gateway.sends, (std::vector<std::int32_t>{r.orders[0]}));
    EXPECT_TRUE(ctp.sends.empty());
    // Every order takes the next request reference.
    const auto r2 = entry.place(ticket('0', "cu2405"), 1, 1);
    // The reference counter is shared by all accounts and transports: the second order, on the CTP
    // account, still takes o.requestRef + 1.
    EXPECT_EQ(order(r2.orders[0]).requestRef, o.requestRef + 1);
    EXPECT_EQ(ctp.sends, (std::vector<std::int32_t>{r2.orders[0]}));
}

// A close-today ticket keeps kFlagCloseToday only for markets '0' and '3'. Markets '1', '2' and
// '5' fall back to a plain close.
TEST_F(EntryFixture, CloseTodayIsKeptOnlyAtShfeAndIne) {
    struct Case { std::uint8_t market; std::uint8_t flags; };
    for (const Case c : {Case{'0', kFlagCloseToday}, Case{'3', kFlagCloseToday}, Case{'1', kFlagClose},
                         Case{'2', kFlagClose}, Case{'5', kFlagClose}}) {
        const auto r = entry.place(ticket(c.market, "x2405", TicketOffset::CloseToday), 0, 1);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(order(r.orders[0]).flags, c.flags) << "market " << c.market;
    }
}

// Each refusal shows its message in a dialog, returns it as the error and creates no order
// (orderCount stays 0 at the end).
TEST_F(EntryFixture, RefusalsShowTheirMessageAndMakeNoOrder) {
    AccountRecord bare = test::makeAccount(0, 3, "990009", false);
    // Only the first market has a code, so the market '1' case below fails on the missing trading
    // code.
    bare.funds.tradingCodes = {'0', 0, 0, 0, 0};
    store.addAccount(bare);
    entry.attach(2, &gateway);
    struct Case { std::int32_t account; std::int32_t volume; std::uint8_t market; bool up; const char* message; };
    const Case cases[] = {
        {0, 0, '0', true, "委托手数应大于0!"},
        {0, -2, '0', true, "委托手数应大于0!"},
        {2, 1, '1', true, "该帐户无交易编码! 如帐户分组中某帐户新开通交易编码,需重新建立分组!"},
        {0, 1, '0', false, "断线, 不能委托!"},
    };
    for (const auto& c : cases) {
        dialogs.shown.clear();
        // The bare account shares the gateway transport, so gateway.up set here drives the
        // link-down case for both accounts.
        gateway.up = c.up;
        const auto r = entry.place(ticket(c.market, "cu2405"), c.account, c.volume);
        EXPECT_EQ(r.error, gbk(c.message));
        EXPECT_EQ(dialogs.shown, (std::vector<std::string>{gbk(c.message)}));
    }
    // An account index out of range does nothing at all.
    dialogs.shown.clear();
    EXPECT_FALSE(entry.place(ticket('0', "cu2405"), 9, 1).ok());
    EXPECT_FALSE(entry.place(ticket('0', "cu2405"), -1, 1).ok());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(store.orderCount(), 0u);
    EXPECT_TRUE(gateway.sends.empty());
}

// A reverse ticket places a closing order, and in some setups an opening copy as well.
TEST_F(EntryFixture, ReverseTicketsAndBatches) {
    OrderTicket t = ticket('0', "cu2405", TicketOffset::Close);
    t.reverse = true;
    // Off: one closing order, marked so that its opening half follows its fill.
    auto r = entry.place(t, 0, 2);
    ASSERT_EQ(r.orders.size(), 1u);
    // With reverseTogether off, only the closing order exists. pendingAction 128 marks it, so its
    // opening half follows once it fills.
    EXPECT_EQ(order(r.orders[0]).pendingAction, 128);
    // On: the closing order and right after it an opening copy, both sent.
    entry.setSettings({.reverseTogether = true});
    t.batch = true;
    entry.setBatchNumber(7);
    r = entry.place(t, 0, 2);
    ASSERT_EQ(r.orders.size(), 2u);
    EXPECT_EQ(order(r.orders[0]).flags, kFlagClose);
    EXPECT_EQ(order(r.orders[1]).flags, 0);
    EXPECT_EQ(order(r.orders[1]).pendingAction, 0);
    EXPECT_EQ(order(r.orders[0]).batchNumber, 7);
    EXPECT_EQ(order(r.orders[1]).batchNumber, 7);
    // Three sends in all: 1 from the first place and 2 from this one (closing order plus its
    // opening copy).
    EXPECT_EQ(gateway.sends.size(), 3u);
    // Extra flag 64: the first order closes today's lots with the batch number before.
    r = entry.place(t, 0, 2, kPlaceFirstCloseToday);
    EXPECT_EQ(order(r.orders[0]).flags, kFlagCloseToday);
    EXPECT_EQ(order(r.orders[0]).batchNumber, 6);
    // Mode 100 keeps the order in the pre-set list and sends nothing.
    OrderTicket preset = ticket('1', "m2409");
    preset.entryMode = kEntryPreSet;
    r = entry.place(preset, 0, 4);
    EXPECT_EQ(store.preSetOrders().size(), 1u);
    // Still 5 sends: the previous place added 2, and the pre-set order adds none.
    EXPECT_EQ(gateway.sends.size(), 5u);
}

// Default exit points are counts of ticks turned into price distances: stop 10 × 0.5 = 5, take
// profit 20 × 0.5 = 10, trailing 4 × 0.5 = 2. The sign depends on the side: a buy's stop is -5 and
// its target +10, and a sell's are mirrored.
TEST_F(EntryFixture, DefaultExitPointsBecomeSignedDistances) {
    entry.setVarietyLookup([](const InstrumentRef&) {
        VarietyTradeParams v;
        v.priceTick = 0.5;
        v.defaultStopLoss = 10;
        v.defaultTakeProfit = 20;
        v.defaultTrailingStop = 4;
        return std::optional(v);
    });
    OrderTicket t = ticket('1', "m2409");
    t.defaultStopLoss = t.defaultTakeProfit = t.defaultTrailing = true;
    OrderRecord buy = order(entry.place(t, 0, 1).orders[0]);
    t.sell = true;
    OrderRecord sell = order(entry.place(t, 0, 1).orders[0]);
    EXPECT_DOUBLE_EQ(buy.stopLossDistance, -5.0);
    EXPECT_DOUBLE_EQ(buy.takeProfitDistance, 10.0);
    EXPECT_DOUBLE_EQ(sell.stopLossDistance, 5.0);
    EXPECT_DOUBLE_EQ(sell.takeProfitDistance, -10.0);
    EXPECT_DOUBLE_EQ(buy.trailingDistance, 2.0);
}

// Here exchange index 1 holds market '1'. While it is closed, the order waits in kWaitOpen and
// nothing is sent.
TEST_F(EntryFixture, OrdersPlacedWhileTheExchangeIsClosedWaitForTheOpen) {
    store.setExchangeState(1, ExchangeState::kSessionClosed, 0);
    const auto r = entry.place(ticket('1', "m2409"), 0, 2);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(order(r.orders[0]).state, OrderState::kWaitOpen);
    EXPECT_EQ(orderStateText(order(r.orders[0]).state), gbk("等待开盘"));
    EXPECT_TRUE(gateway.sends.empty());
    // Another exchange opening sends nothing.
    entry.exchangeStateChanged(0, ExchangeState::kSessionOpen);
    loop.runPending();
    EXPECT_TRUE(gateway.sends.empty());
    // The release is queued on the loop, so runPending() must run before the send shows up.
    entry.exchangeStateChanged(1, ExchangeState::kSessionOpen);
    loop.runPending();
    EXPECT_EQ(order(r.orders[0]).state, OrderState::kSent);
    EXPECT_EQ(gateway.sends, (std::vector<std::int32_t>{r.orders[0]}));
    // The opening is in the log at level 1.
    EXPECT_EQ(log.latest().level, MessageLevel::kExchange);
    EXPECT_NE(log.latest().text.find(gbk("大商所 ")), std::string::npos);
    // A repeated state 8 changes nothing and sends nothing again.
    loop.advance(30'000);
    entry.exchangeStateChanged(1, ExchangeState::kSessionOpen);
    loop.runPending();
    EXPECT_EQ(gateway.sends.size(), 1u);
}

// A transport reports states through the store: order entry takes them, so the held order goes
// out at the report itself (no housekeeping pass), and the change is logged once, by order entry.
TEST_F(EntryFixture, AStateATransportReportsReleasesHeldOrdersAtOnce) {
    store.setExchangeState(1, ExchangeState::kSessionClosed, 0);
    const auto i = entry.place(ticket('1', "m2409"), 1, 1).orders.at(0);
    EXPECT_EQ(order(i).state, OrderState::kWaitOpen);
    loop.advance(30'000);
    // Baseline taken so the check below proves a single new log line.
    const std::size_t logged = log.entries().size();
    std::thread transportThread([&] { EXPECT_TRUE(store.reportExchangeState(1, ExchangeState::kSessionOpen, 0)); });
    transportThread.join();
    loop.runPending();
    EXPECT_EQ(ctp.sends, (std::vector<std::int32_t>{i}));
    EXPECT_EQ(order(i).state, OrderState::kSent);
    EXPECT_EQ(log.entries().size(), logged + 1);
}

// With no OrderEntry on the store, reportExchangeState returns false, but the state is still kept.
TEST(ExchangeStateReportTest, WithoutOrderEntryTheStoreKeepsTheStateAndTheTransportLogs) {
    TradeManager store;
    EXPECT_FALSE(store.reportExchangeState(2, ExchangeState::kSessionOpen, 100));
    EXPECT_EQ(store.exchangeState(2), ExchangeState::kSessionOpen);
}

// kAuctionOpen also releases held orders. After that, state changes are debounced, and the delay
// depends on the source.
TEST_F(EntryFixture, StateFourAlsoReleasesAndStatesAreDebounced) {
    store.setExchangeState(2, ExchangeState::kSessionClosed, 0);
    const auto r = entry.place(ticket('2', "SR409"), 0, 1);
    entry.exchangeStateChanged(2, ExchangeState::kAuctionOpen);
    loop.runPending();
    EXPECT_EQ(gateway.sends.size(), 1u);
    // While open, a change within 10 seconds is ignored; quotes-seen changes need 20 seconds.
    loop.advance(5'000);
    entry.exchangeStateChanged(2, ExchangeState::kAuctionClosed);
    EXPECT_EQ(store.exchangeState(2), ExchangeState::kAuctionOpen);
    loop.advance(6'000);
    entry.exchangeStateChanged(2, ExchangeState::kAuctionClosed);
    EXPECT_EQ(store.exchangeState(2), ExchangeState::kAuctionClosed);
    // A quotes-seen change 10 s after the last accepted change is still too soon under the 20 s
    // rule. At 21 s it sets kSessionOpen and logs the quote message.
    loop.advance(10'000);
    entry.exchangeState8FromQuotes(2);
    EXPECT_EQ(store.exchangeState(2), ExchangeState::kAuctionClosed);
    loop.advance(11'000);
    entry.exchangeState8FromQuotes(2);
    EXPECT_EQ(store.exchangeState(2), ExchangeState::kSessionOpen);
    EXPECT_NE(log.latest().text.find(gbk(" 行情已变化!")), std::string::npos);
    // At night only the opening states are taken: 23:00 China time.
    loop.setWallSeconds(fromChinaTime(2024, 3, 15, 23, 0, 0));
    entry.exchangeStateChanged(2, ExchangeState::kSessionClosed);
    EXPECT_EQ(store.exchangeState(2), ExchangeState::kSessionOpen);
    (void)r;
}

// A night session starting while the terminal runs: the state change before the open moves the
// store to the next trading day (by the exchange's clock) and clears the old day's lists once.
TEST_F(EntryFixture, StatesBeforeTheOpenMoveToTheNextTradingDayByTheExchangesClock) {
    // offset is in seconds. Worked cases: 17:58 plus 300 s is 18:03 on the exchange's clock, past
    // 18:00, so the day moves. 18:02 minus 300 s is 17:57, so it does not. From Friday 2024-03-15
    // the next trading day is Monday 20240318.
    struct Case {
        int hour, minute;
        std::int64_t offset;  // the exchange's clock less ours
        std::uint8_t state;
        bool moves;
        const char* what;
    };
    const Case cases[] = {
        {20, 55, 0, ExchangeState::kInitialising, true, "Friday 20:55: Monday's day"},
        {20, 59, 0, ExchangeState::kAuctionOpen, true, "the auction as well"},
        {17, 58, 300, ExchangeState::kAuctionClosed, true, "the exchange's clock is already past 18:00"},
        {18, 2, -300, ExchangeState::kInitialising, false, "the exchange's clock is still before 18:00"},
        {20, 55, 0, ExchangeState::kSessionOpen, false, "states from 8 on do not check"},
        {14, 0, 0, ExchangeState::kInitialising, false, "the same day"},
    };
    for (const Case& c : cases) {
        TradeManager s;
        ManualEventLoop clock(fromChinaTime(2024, 3, 15, c.hour, c.minute));
        TradeMessageLog messages;
        OrderEntry e{s, clock, messages, dialogs};
        s.addAccount(test::makeAccount(0, 1, "880001", false));
        ASSERT_FALSE(s.setTradingDay(20240315));
        // One order of the old day, so an empty list afterwards shows the lists were cleared along
        // with the move.
        s.addOrder(test::makeOrder(1, "cu2405", 7), Transport::Gateway);
        s.setExchangeClockOffset(0, c.offset);
        e.exchangeStateChanged(0, c.state);
        EXPECT_EQ(s.tradingDay(), c.moves ? 20240318 : 20240315) << c.what;
        EXPECT_EQ(s.orders().empty(), c.moves) << c.what;
    }

    // Once: the next exchange's change keeps the new day's orders; no day before a login stated
    // one; never back.
    store.setTradingDay(20240315);
    loop.setWallSeconds(fromChinaTime(2024, 3, 15, 20, 55));
    entry.exchangeStateChanged(0, ExchangeState::kInitialising);
    ASSERT_EQ(store.tradingDay(), 20240318);
    store.addOrder(test::makeOrder(1, "cu2405", 8), Transport::Gateway);
    entry.exchangeStateChanged(1, ExchangeState::kInitialising);
    EXPECT_EQ(store.orders().size(), 1u);
    // A clock earlier than the current day never moves it back.
    EXPECT_FALSE(entry.checkTradingDay(2, fromChinaTime(2024, 3, 14, 21, 0))) << "an earlier clock";
    EXPECT_EQ(store.tradingDay(), 20240318);
    // A fresh store still has trading day 0, so a check before any login leaves the day at 0.
    TradeManager fresh;
    TradeMessageLog messages;
    OrderEntry beforeLogin{fresh, loop, messages, dialogs};
    EXPECT_FALSE(beforeLogin.checkTradingDay(0, fromChinaTime(2024, 3, 15, 21, 0)));
    EXPECT_EQ(fresh.tradingDay(), 0);
}

// While exchange 0 is in the closed auction, a cancel is held and shown with its wait marker. At
// the open it is sent, the state becomes kCancelWaiting and the marker clears.
TEST_F(EntryFixture, CancelWhileTheAuctionIsClosedWaitsForTheOpen) {
    const auto i = entry.place(ticket('0', "cu2405"), 0, 2).orders[0];
    confirm(i, 501);
    store.setExchangeState(0, ExchangeState::kAuctionClosed, 0);
    EXPECT_EQ(entry.cancel(i, false), CancelOutcome::HeldForOpen);
    EXPECT_TRUE(gateway.cancels.empty());
    const OrderRecord held = order(i);
    EXPECT_EQ(orderStateText(held.state, held.openWaitMarker), gbk("待开盘撤"));
    entry.exchangeStateChanged(0, ExchangeState::kSessionOpen);
    loop.runPending();
    EXPECT_EQ(gateway.cancels, (std::vector<std::int32_t>{i}));
    EXPECT_EQ(order(i).state, OrderState::kCancelWaiting);
    EXPECT_EQ(order(i).openWaitMarker, 0);
}

// The cancel checks in order: order number, lots left, link state, and confirmation for orders
// that need it.
TEST_F(EntryFixture, CancelRules) {
    const auto i = entry.place(ticket('0', "cu2405"), 0, 2).orders[0];
    // Not numbered yet.
    EXPECT_EQ(entry.cancel(i, false), CancelOutcome::Refused);
    EXPECT_EQ(dialogs.shown.back(), gbk("委托号或系统号为零, 无法撤单!"));
    confirm(i, 77);
    // Nothing left to cancel.
    store.updateOrder(i, [](OrderRecord& o) { o.tradedVolume = 2; });
    EXPECT_EQ(entry.cancel(i, false), CancelOutcome::Refused);
    EXPECT_EQ(dialogs.shown.back(), gbk("未成交手数为零, 无法撤单!"));
    store.updateOrder(i, [](OrderRecord& o) { o.tradedVolume = 1; });
    // With "撤单需确认" the user is asked; a no sends nothing.
    entry.setSettings({.cancelConfirm = true});
    dialogs.answer = false;
    EXPECT_EQ(entry.cancel(i, false), CancelOutcome::Declined);
    // The question holds the client number and the order number, in fields split by '|'.
    EXPECT_EQ(dialogs.questions.back(), gbk("鹭桥撤单确认|客户号: 880001\r\n委托号: 77|撤单"));
    EXPECT_TRUE(gateway.cancels.empty());
    // A silent cancel never asks.
    const auto asked = dialogs.questions.size();
    EXPECT_EQ(entry.cancel(i, true), CancelOutcome::Sent);
    EXPECT_EQ(dialogs.questions.size(), asked);
    EXPECT_EQ(order(i).state, OrderState::kCancelWaiting);
    // A second cancel of an order already cancelling: silent stops, else the user decides.
    EXPECT_EQ(entry.cancel(i, true), CancelOutcome::Declined);
    dialogs.answer = true;
    EXPECT_EQ(entry.cancel(i, false), CancelOutcome::Sent);
    EXPECT_NE(dialogs.questions.back().find(gbk("该委托单已经撤销或等待撤消")), std::string::npos);
    EXPECT_EQ(gateway.cancels.size(), 2u);
    // Link down.
    gateway.up = false;
    EXPECT_EQ(entry.cancel(i, false), CancelOutcome::Refused);
    EXPECT_EQ(dialogs.shown.back(), gbk("交易通讯断开, 无法撤单!  请您在交易通讯正常后再撤单"));
}

// The order gets a session id and a queued state, as a CTP return would leave it. After the
// cancel, the state stays queued until returns change it.
TEST_F(EntryFixture, CtpCancelLeavesTheStateToTheReturns) {
    const auto i = entry.place(ticket('0', "cu2405"), 1, 1).orders[0];
    store.updateOrder(i, [](OrderRecord& o) {
        o.sessionId = 9;
        o.state = OrderState::kQueued;
    });
    EXPECT_EQ(entry.cancel(i, false), CancelOutcome::Sent);
    EXPECT_EQ(ctp.cancels, (std::vector<std::int32_t>{i}));
    EXPECT_EQ(order(i).state, OrderState::kQueued);
}

// cancelMany(group, batch) with 0 meaning any. The orders: a (batch 5, gateway), b (batch 5, CTP,
// group 3), c (batch 6), one held on closed exchange 4, and one already fully traded.
TEST_F(EntryFixture, CancelManyByBatchAndGroup) {
    store.updateAccount(1, [](AccountRecord& a) { a.groupNumber = 3; });
    store.setExchangeState(4, ExchangeState::kSessionClosed, 0);
    OrderTicket t = ticket('0', "cu2405");
    t.batch = true;
    entry.setBatchNumber(5);
    const auto a = entry.place(t, 0, 1).orders[0];  // batch 5, gateway
    const auto b = entry.place(t, 1, 1).orders[0];  // batch 5, CTP, group 3
    entry.setBatchNumber(6);
    const auto c = entry.place(t, 0, 1).orders[0];  // batch 6
    const auto held = entry.place(ticket('3', "sc2406"), 0, 1).orders[0];  // waits for INE
    const auto done = entry.place(ticket('0', "cu2405"), 0, 1).orders[0];
    for (auto [i, n] : {std::pair{a, 1}, {b, 2}, {c, 3}, {done, 4}}) confirm(i, n);
    store.updateOrder(b, [](OrderRecord& o) { o.sessionId = 4; });
    store.updateOrder(done, [](OrderRecord& o) { o.state = OrderState::kAllTraded; });

    // Batch 5 matches a and b on both transports: 2 cancels.
    EXPECT_EQ(entry.cancelMany(0, 5), 2);
    EXPECT_EQ(gateway.cancels, (std::vector<std::int32_t>{a}));
    EXPECT_EQ(ctp.cancels, (std::vector<std::int32_t>{b}));
    // b is sent again: its CTP state stayed queued, unlike a, which went to kCancelWaiting.
    EXPECT_EQ(entry.cancelMany(3, 0), 1);  // only the group-3 account's order, again
    EXPECT_EQ(ctp.cancels.size(), 2u);
    EXPECT_EQ(gateway.cancels.size(), 1u);
    // Everything: the held order is withdrawn without sending, finished ones are left alone.
    entry.cancelMany(0, 0);
    EXPECT_EQ(order(held).state, OrderState::kCancelledBeforeSubmit);
    EXPECT_EQ(gateway.cancels, (std::vector<std::int32_t>{a, c}));
    EXPECT_TRUE(dialogs.questions.empty());
    // The withdrawn order is not sent when INE opens.
    entry.exchangeStateChanged(4, ExchangeState::kSessionOpen);
    loop.runPending();
    EXPECT_EQ(gateway.sendsByIndex[held], 0);
}

// A sent order with no order number is marked kUnconfirmed once more than 10 s have passed. At
// exactly 10 s it is not yet marked.
TEST_F(EntryFixture, OrdersUnconfirmedAfterTenSecondsAreMarkedOnce) {
    const auto i = entry.place(ticket('0', "cu2405"), 0, 1).orders[0];
    // This order has a number, so it is exempt even though its state is kSent.
    const auto numbered = entry.place(ticket('0', "cu2405"), 0, 1).orders[0];
    confirm(numbered, 12);
    store.updateOrder(numbered, [](OrderRecord& o) { o.state = OrderState::kSent; });
    loop.advance(10'000);
    entry.housekeeping();
    EXPECT_EQ(order(i).state, OrderState::kSent);
    loop.advance(1'000);
    entry.housekeeping();
    EXPECT_EQ(order(i).state, OrderState::kUnconfirmed);
    EXPECT_EQ(orderStateText(order(i).state), gbk("未确认"));
    EXPECT_EQ(order(numbered).state, OrderState::kSent);
    // A further pass shows no second dialog and writes no second error line.
    loop.advance(1'000);
    entry.housekeeping();
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{gbk("委托超过10秒未确认")}));
    EXPECT_EQ(errorLines("委托超过10秒未确认"), 1);
}

// A rejected insert removes the order, writes one error log line and appends one line to the error
// file.
TEST_F(EntryFixture, ARejectedInsertLeavesTheListWithOneLogLine) {
    // A directory per process id, removed at the end.
    const auto dir = std::filesystem::temp_directory_path() / ("lq_entry_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    entry.setErrorLogPath(dir / "TradeErrlog.txt");
    const auto kept = entry.place(ticket('0', "cu2405"), 0, 1).orders[0];
    // The transport refuses the send: the new order is dropped and only the first one remains.
    gateway.acceptSends = false;
    OrderTicket t = ticket('1', "m2409");
    const auto r = entry.place(t, 0, 2);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(store.orderCount(), 1u);
    EXPECT_EQ(order(kept).id.idText(), "cu2405");
    EXPECT_EQ(errorLines("报单失败"), 1);
    // The first ten characters are skipped. The rest lists code, price, side, lots, offset and
    // speculation.
    EXPECT_EQ(log.latest().text.substr(10), gbk("报单失败: m2409 3500 买 2手  开仓 投机 "));
    // The broker refusing an order later takes the same path (the transport's event).
    gateway.acceptSends = true;
    const auto later = entry.place(t, 0, 1).orders[0];
    // A later broker refusal through insertFailed also removes the order and logs once.
    entry.insertFailed(later, gbk("资金不足"));
    EXPECT_EQ(store.orderCount(), 1u);
    EXPECT_EQ(errorLines("资金不足"), 1);
    const auto file = readFile(dir / "TradeErrlog.txt");
    ASSERT_TRUE(file);
    // Two lines, one per failure, each starting with the log stamp of the wall clock followed by
    // ", ".
    EXPECT_EQ(std::count(file->begin(), file->end(), '\n'), 2);
    EXPECT_NE(file->find(formatLogStamp(loop.wallSeconds()) + ", " + gbk("报单失败")), std::string::npos);
    std::filesystem::remove_all(dir);
}

// Refreshes are paced: the first one queries every transport. Another one 1 s later only sets a
// pending flag, and housekeeping sends it once 2 s have passed since the last query.
TEST_F(EntryFixture, TwoRefreshesWithinTwoSecondsSendOneQueryTheOtherGoesWithTheHousekeeping) {
    loop.advance(10'000);
    entry.refresh(QueryKind::Positions, false);
    EXPECT_EQ(gateway.queries.size(), 1u);
    EXPECT_EQ(ctp.queries.size(), 1u);
    loop.advance(1'000);
    entry.refresh(QueryKind::Positions, false);
    EXPECT_EQ(gateway.queries.size(), 1u);
    EXPECT_TRUE(entry.refreshPending(QueryKind::Positions));
    entry.housekeeping();  // only 1 s since the last: still waits
    EXPECT_EQ(gateway.queries.size(), 1u);
    loop.advance(2'000);
    entry.housekeeping();
    EXPECT_EQ(gateway.queries, (std::vector<QueryKind>{QueryKind::Positions, QueryKind::Positions}));
    EXPECT_FALSE(entry.refreshPending(QueryKind::Positions));
    // A forced refresh always goes; a link that is down is skipped.
    gateway.up = false;
    entry.refresh(QueryKind::Funds, true, -1);
    entry.refresh(QueryKind::Funds, true, -1);
    EXPECT_EQ(ctp.queries.size(), 4u);
    EXPECT_EQ(gateway.queries.size(), 2u);
}

// A queued order with mark bit 0x01 is auto-cancelled after 3 s of housekeeping.
TEST_F(EntryFixture, OneKeyOrdersAreCancelledOnceWhenLeftUnfilled) {
    entry.setSettings({.oneKeyAutoCancel = true, .oneKeyAutoCancelSeconds = 3});
    const auto i = entry.place(ticket('0', "cu2405"), 1, 1).orders[0];
    store.updateOrder(i, [](OrderRecord& o) {
        o.orderMarks = 0x01;
        o.orderNumber = 5;
        o.sessionId = 3;
        o.state = OrderState::kQueued;
    });
    // Eight one-second passes, each ticking the transport once (ticks ends at 8).
    for (int s = 0; s < 8; ++s) {
        loop.advance(1'000);
        entry.housekeeping();
    }
    // CTP leaves the state to the returns, which have not come: still one cancel only.
    EXPECT_EQ(ctp.cancels, (std::vector<std::int32_t>{i}));
    EXPECT_EQ(ctp.ticks, 8);
}

}  // namespace
}  // namespace lq

namespace lq {
namespace {

// A transport that writes the open state straight into the store is still picked up by
// housekeeping. The second pass sends nothing more.
TEST_F(EntryFixture, HousekeepingReleasesOrdersOfAnExchangeATransportOpenedDirectly) {
    store.setExchangeState(0, ExchangeState::kSessionClosed, 0);
    const auto i = entry.place(ticket('0', "cu2405"), 0, 1).orders[0];
    store.setExchangeState(0, ExchangeState::kSessionOpen, 0);  // as a transport's reply handler does
    entry.housekeeping();
    loop.runPending();
    EXPECT_EQ(gateway.sends, (std::vector<std::int32_t>{i}));
    entry.housekeeping();
    loop.runPending();
    EXPECT_EQ(gateway.sends.size(), 1u);
}

}  // namespace
}  // namespace lq

namespace lq {
namespace {

// The gateway names a fresh order by its request reference: sent at once or released at the
// open, the order must be found by the reference it went out with.
TEST_F(EntryFixture, SentOrdersAreFoundByTheirRequestReference) {
    // findUnnumberedOrder is keyed by account number 1 (index 0) and request reference. It must
    // find both the order sent at once and the one released at the open.
    const auto now = entry.place(ticket('0', "cu2405"), 0, 1).orders[0];
    store.setExchangeState(1, ExchangeState::kSessionClosed, 0);
    const auto held = entry.place(ticket('1', "m2409"), 0, 1).orders[0];
    entry.exchangeStateChanged(1, ExchangeState::kSessionOpen);
    loop.runPending();
    for (const auto i : {now, held})
        EXPECT_EQ(store.findUnnumberedOrder(1, order(i).requestRef), i) << "order " << i;
}

}  // namespace
}  // namespace lq
