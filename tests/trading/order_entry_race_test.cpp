// The opening of an exchange can be noticed on two threads at once: the quote path sees volume
// move while the CTP thread reports the instrument status. Each held order must go out exactly
// once. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_transport.h"
#include "platform/eventloop.h"
#include "store_fixture.h"
#include "trading/order_entry.h"

namespace lq {
namespace {

TEST(OrderEntryRaceTest, StateEightFromTwoThreadsSendsEachHeldOrderOnce) {
    constexpr int kOrders = 1000;
    TradeManager store;
    ManualEventLoop loop;
    TradeMessageLog log;
    test::FakeDialogs dialogs;
    OrderEntry entry(store, loop, log, dialogs);
    test::FakeTransport transport(Transport::Ctp, 0);
    AccountRecord a = test::makeAccount(1, 2, "1200345", true);
    a.funds.tradingCodes = {'0', '1', '2', '5', '3'};
    store.addAccount(a);
    entry.attach(0, &transport);

    store.setExchangeState(0, ExchangeState::kSessionClosed, 0);
    OrderTicket t;
    t.instrument.key = InstrumentKey::make('0', "cu2405");
    t.market = '0';
    t.instrumentId = "cu2405";
    t.price = 70000;
    for (int i = 0; i < kOrders; ++i) ASSERT_TRUE(entry.place(t, 0, 1).ok());
    ASSERT_TRUE(transport.sends.empty());

    std::atomic<int> ready{0};
    auto opener = [&](bool fromQuotes) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();  // bounded: the other thread starts at once
        for (int round = 0; round < 3; ++round) {
            if (fromQuotes)
                entry.exchangeState8FromQuotes(0);
            else
                entry.exchangeStateChanged(0, ExchangeState::kSessionOpen);
            entry.releaseHeld(0);
        }
    };
    std::thread quotes(opener, true);
    std::thread ctp(opener, false);
    quotes.join();
    ctp.join();
    loop.runPending();

    ASSERT_EQ(transport.sends.size(), static_cast<std::size_t>(kOrders));
    for (const auto& [index, count] : transport.sendsByIndex) EXPECT_EQ(count, 1) << "order " << index;
    std::set<std::int32_t> refs;
    for (const auto& o : store.orders()) {
        EXPECT_EQ(o.state, OrderState::kSent);
        refs.insert(o.requestRef);
    }
    EXPECT_EQ(refs.size(), static_cast<std::size_t>(kOrders));  // every send took its own reference
}

}  // namespace
}  // namespace lq
