// The ticket bound to the real order entry: a single ticket becomes one order record with the
// ticket's fields; a group close at SHFE fans out into close-today and close orders under the
// group's batch numbers; a trigger ticket is left to the trigger list.

#include <gtest/gtest.h>

#include "automation/ticket_order_entry.h"
#include "automation/ticket_store_accounts.h"
#include "fake_transport.h"
#include "platform/eventloop.h"
#include "platform/gbk.h"
#include "store_fixture.h"
#include "ticket_fakes.h"

namespace lq {
namespace {

// Binds the ticket to the real OrderEntry through OrderEntryTicketSink. Every placement becomes an
// order record in the store and a send on a fake gateway transport.
struct BoundTicket : ::testing::Test {
    TradeManager store;
    ManualEventLoop loop;
    TradeMessageLog log;
    test::FakeDialogs dialogs;
    OrderEntry entry{store, loop, log, dialogs};
    std::vector<std::unique_ptr<test::FakeTransport>> transports;
    test::FakeMarket market;
    test::FakeAccounts accounts;
    OrderEntryTicketSink sink{entry};
    TicketMemory memory;
    TicketSettings settings;

    // Each account gets a store record, a transport attached to order entry under its store index,
    // and a matching fake ticket account in group 1 with the given closable lots and weight.
    void addAccount(const std::string& id, ClosableLots lots, float weight) {
        const auto n = static_cast<std::int16_t>(transports.size());
        AccountRecord a = test::makeAccount(0, static_cast<std::int16_t>(n + 1), id, false);
        // Trading codes for the market bytes the fixture uses; cu2405 is on market '0'.
        a.funds.tradingCodes = {'0', '1', '2', '5', '3'};
        const std::int32_t index = store.addAccount(a);
        transports.push_back(std::make_unique<test::FakeTransport>(Transport::Gateway, index));
        entry.attach(index, transports.back().get());
        auto& t = accounts.add(id, 1e6, lots);
        t.weight = weight;
        t.groupNumber = 1;
    }
    void SetUp() override {
        market.add('0', "cu2405", 0, 10, 5);
        market.quotes["cu2405"] = {.last = 68010, .bid = 68000, .ask = 68010, .upperLimit = 71400, .lowerLimit = 64600};
    }
};

// A hedged sell of 4 lots at the bid becomes one record with the sell and hedge flags and batch
// number 0, and one send on the account's transport.
TEST_F(BoundTicket, SingleTicketBecomesOneOrderRecord) {
    addAccount("880001", {}, 1);
    OrderTicketModel t(market, accounts, sink, settings, memory);
    TicketOpen req;
    req.contractText = "cu2405";
    req.side = 1;
    t.open(req);
    t.setHedge(true);
    t.focus(TicketField::Lots);
    t.typeText("4");
    ASSERT_EQ(t.press(TicketField::Send).kind, TicketReply::Kind::Sent);
    ASSERT_EQ(store.orderCount(), 1u);
    const OrderRecord o = *store.order(0);
    EXPECT_EQ(o.volume, 4);
    EXPECT_DOUBLE_EQ(o.price, 68000);
    EXPECT_EQ(o.flags, kFlagSell | kFlagHedge);
    EXPECT_EQ(o.batchNumber, 0);
    EXPECT_EQ(transports[0]->sends.size(), 1u);
}

// The first account closes 5 of its 7 longs: all 3 older lots as a close and 2 of today's 4 as a
// close-today. The close-today record is stored first. The second account has no today lots and
// closes all 5 in one order.
TEST_F(BoundTicket, GroupCloseAtShfeSplitsUnderTheGroupsBatchNumbers) {
    addAccount("880001", {.longTotal = 7, .longToday = 4}, 1);  // 3 older, 4 today
    addAccount("880002", {.longTotal = 9, .longToday = 0}, 1);
    settings.switches.bytes[TradeSwitches::MultiAccount] = 1;
    // From -2 the next numbers skip -1 and 0. The two split orders get 1 and 2, and the entry's
    // counter ends at 2.
    entry.setBatchNumber(-2);  // the next numbers skip -1 and 0
    OrderTicketModel t(market, accounts, sink, settings, memory);
    TicketOpen req;
    req.contractText = "cu2405";
    req.side = 1;
    req.offset = TicketOffset::Close;
    req.lots = 5;
    t.open(req);
    ASSERT_EQ(t.press(TicketField::Send).kind, TicketReply::Kind::Sent);
    ASSERT_EQ(store.orderCount(), 3u);
    const OrderRecord today = *store.order(0), older = *store.order(1), other = *store.order(2);
    EXPECT_EQ(today.volume, 2);
    EXPECT_EQ(today.flags, kFlagSell | kFlagCloseToday);
    EXPECT_EQ(older.volume, 3);
    EXPECT_EQ(older.flags, kFlagSell | kFlagClose);
    EXPECT_EQ(other.volume, 5);
    EXPECT_EQ(entry.batchNumber(), 2);
    EXPECT_EQ(older.batchNumber, 2);
    EXPECT_EQ(today.batchNumber, 1);
    EXPECT_EQ(other.id.accountNumber, 2);
}

// The sink refuses a ticket with the trigger flag, so no order record is made and the ticket stays
// open.
TEST_F(BoundTicket, TriggerTicketIsLeftToTheTriggerList) {
    addAccount("880001", {}, 1);
    OrderTicketModel t(market, accounts, sink, settings, memory);
    TicketOpen req;
    req.contractText = "cu2405";
    req.exitFlags = ExitFlag::kTrigger;
    t.open(req);
    EXPECT_EQ(t.press(TicketField::Send).kind, TicketReply::Kind::Refused);
    EXPECT_EQ(store.orderCount(), 0u);
    EXPECT_TRUE(t.visible());
}

// The desktop's accounts for the ticket: the rate from the account's margin-rate list, and the
// questions paced so that a ticket refreshing five times a second asks each account once.
TEST(StoreTicketAccountsTest, RateComesFromTheListAndQuestionsArePacedPerAccountContractAndSlot) {
    TradeManager store;
    const std::int32_t a = store.addAccount(test::makeAccount(0, 1, "880001", false));
    const std::int32_t b = store.addAccount(test::makeAccount(1, 2, "1200345", true));
    StoreTicketAccounts accounts(store);
    // The list that accounts() returns follows this order, a then b.
    accounts.setOffered({a, b});
    std::int64_t now = 1000;
    // The clock is injected so that pacing depends only on now.
    accounts.setClock([&] { return now; });
    std::vector<std::pair<std::int32_t, std::string>> asked;
    accounts.onMarginRateWanted = [&](std::int32_t index, const MarginRateQuestion& q) {
        asked.emplace_back(index, q.instrumentId + "/" + std::to_string(q.slot));
    };
    MarginRateQuestion cu;
    cu.instrument = InstrumentRef{InstrumentKey::make('0', "cu2405"), 3, 0};
    cu.instrumentId = "cu2405";
    MarginRateQuestion al = cu;
    al.instrument = InstrumentRef{InstrumentKey::make('0', "al2405"), 4, 0};
    al.instrumentId = "al2405";

    // Ten rounds 200 ms apart ask only once for each account, contract and slot.
    for (int i = 0; i < 10; ++i, now += 200) {  // two seconds of refreshes
        accounts.queryMarginRate(a, cu);
        accounts.queryMarginRate(b, cu);
        accounts.queryMarginRate(a, al);
    }
    MarginRateQuestion otherSlot = cu;
    otherSlot.slot = 1;
    // A different slot is a different question and is asked at once.
    accounts.queryMarginRate(a, otherSlot);
    const std::vector<std::pair<std::int32_t, std::string>> once{
        {a, "cu2405/0"}, {b, "cu2405/0"}, {a, "al2405/0"}, {a, "cu2405/1"}};
    EXPECT_EQ(asked, once);
    // Unanswered for the pacing interval: asked again.
    now = 1000 + StoreTicketAccounts::kAskAgainMs;
    accounts.queryMarginRate(a, cu);
    EXPECT_EQ(asked.size(), 5u);

    // The answer in the list (its index may be from older tables: the key decides).
    EXPECT_EQ(accounts.accounts(cu.instrument)[0].marginRate, 0);
    store.updateAccount(a, [](AccountRecord& r) {
        MarginRateEntry e;
        // The entry's index (-1) differs from the question's (3). The rate is still found, because
        // the instrument key is matched.
        e.instrument = InstrumentRef{InstrumentKey::make('0', "cu2405"), -1, 0};
        e.rate = 0.12;
        r.marginRates.push_back(e);
    });
    const auto list = accounts.accounts(cu.instrument);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_DOUBLE_EQ(list[0].marginRate, 0.12);
    EXPECT_EQ(list[1].marginRate, 0) << "another account's rate is its own";
    // The rate for copper does not answer for aluminium on the same account.
    EXPECT_EQ(accounts.accounts(al.instrument)[0].marginRate, 0);
}

}  // namespace
}  // namespace lq
