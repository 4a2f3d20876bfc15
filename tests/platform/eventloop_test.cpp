/*
 * Checks two event loops that share the EventLoop timer and post interface. ManualEventLoop runs
 * on a clock that only advance moves, and fires due timers in time order. PlainEventLoop runs in
 * real time, accepts posts from other threads, and run returns the code passed to quit. runUntil
 * returns true once its predicate holds and false when its time limit passes.
 */
#include "platform/eventloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace lq {
namespace {

TEST(ManualEventLoop, TimersFireInOrderAtTheirDueTimes) {
    ManualEventLoop loop;
    std::string seen;
    loop.singleShot(80'000, [&] { seen += "W@" + std::to_string(loop.steadyMs()) + " "; });
    EventLoop::TimerId tick = 0;
    int ticks = 0;
    tick = loop.startTimer(1000, true, [&] {
        if (++ticks == 3) loop.stopTimer(tick);  // a timer may stop itself
    });
    loop.singleShot(70'000, [&] {
        seen += "K@" + std::to_string(loop.steadyMs()) + " ";
        loop.post([&] { seen += "posted "; });
    });
    // One millisecond short of the first single shot, nothing has fired yet.
    loop.advance(69'999);
    EXPECT_EQ(seen, "");
    loop.advance(20'000);
    // The task posted from K runs before W is due. The repeating tick stopped itself after firing
    // at 1, 2 and 3 seconds.
    EXPECT_EQ(seen, "K@70000 posted W@80000 ");
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(loop.steadyMs(), 89'999);
}

TEST(ManualEventLoop, StoppedTimerNeverFires) {
    ManualEventLoop loop;
    int fired = 0;
    const auto id = loop.singleShot(10, [&] { ++fired; });
    loop.stopTimer(id);
    loop.advance(100);
    EXPECT_EQ(fired, 0);
}

TEST(PlainEventLoop, PostFromOtherThreadsAndQuit) {
    PlainEventLoop loop;
    std::atomic<int> count{0};
    std::thread t([&] {
        for (int i = 0; i < 1000; ++i) loop.post([&] { ++count; });
        // The quit is posted after all 1000 increments, so the count is complete when run returns.
        loop.post([&] { loop.quit(7); });
    });
    EXPECT_EQ(loop.run(), 7);
    t.join();
    EXPECT_EQ(count.load(), 1000);
}

TEST(PlainEventLoop, RunUntilWaitsForTimers) {
    PlainEventLoop loop;
    bool done = false;
    int repeats = 0;
    loop.startTimer(1, true, [&] { ++repeats; });
    loop.singleShot(20, [&] { done = true; });
    EXPECT_TRUE(loop.runUntil([&] { return done; }, 5000));
    EXPECT_GE(repeats, 1);
    EXPECT_FALSE(loop.runUntil([] { return false; }, 10)) << "times out";
}

}  // namespace
}  // namespace lq
