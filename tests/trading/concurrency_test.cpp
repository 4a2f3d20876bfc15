// A transport thread feeds returns while the user-interface side takes snapshots, the way the
// trade window reads the store. Run under ThreadSanitizer in CI; here it also checks that no
// snapshot ever holds a torn record (traded + remaining always equals the order volume, as every
// return states).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "store_fixture.h"

namespace lq {
namespace {

using test::makeOrder;
using test::makeTrade;

TEST(TradeStoreThreadsTest, ReturnsWhileReadersTakeSnapshots) {
    TradeManager store;
    std::atomic<int> notices{0};
    store.setNotifier([&](const TradeNotice&) { notices.fetch_add(1, std::memory_order_relaxed); });
    store.setShownTab(ListKind::TwoLists);
    store.addAccount(test::makeAccount(1, 2, "1200345", true));
    constexpr int kOrders = 400;
    constexpr int kVolume = 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kOrders && std::chrono::steady_clock::now() < deadline; ++i) {
            OrderRecord o = makeOrder(2, "cu2405", i + 1);
            o.frontId = 1;
            o.sessionId = 7;
            o.volume = kVolume;
            o.remainingVolume = kVolume;
            o.orderNumber = 1000 + i;
            store.addOrder(o, Transport::Ctp);
            for (int fill = 1; fill <= kVolume; ++fill) {
                OrderRecord ret = o;
                ret.state = fill == kVolume ? 'c' : 'p';
                ret.tradedVolume = fill;
                ret.remainingVolume = kVolume - fill;
                store.applyOrderReturn(ret, Transport::Ctp, ReturnOrigin::Live);
                store.applyTradeReturn(makeTrade(o, i * 10 + fill, 1, fill), Transport::Ctp, ReturnOrigin::Live,
                                       i + 1);
            }
            if (i % 50 == 0) store.clearDay();
        }
        done.store(true);
    });

    auto reader = [&] {
        int rounds = 0;
        while (!done.load() && rounds < 100000 && std::chrono::steady_clock::now() < deadline) {
            for (const auto& o : store.orders()) ASSERT_EQ(o.tradedVolume + o.remainingVolume, kVolume);
            for (const auto& t : store.trades()) ASSERT_TRUE(t.remainingAfter >= -1 && t.remainingAfter < kVolume);
            (void)store.order(static_cast<std::int32_t>(store.orderCount()) - 1);
            (void)store.accounts();
            (void)store.encodeList(DayList::Orders);
            ++rounds;
        }
    };
    std::thread r1(reader), r2(reader);
    writer.join();
    r1.join();
    r2.join();
    EXPECT_TRUE(std::chrono::steady_clock::now() < deadline) << "the writer did not finish in time";
    EXPECT_GT(notices.load(), 0);
    for (const auto& o : store.orders()) EXPECT_EQ(o.state, 'c');
}

}  // namespace
}  // namespace lq
