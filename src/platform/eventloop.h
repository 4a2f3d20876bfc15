#pragma once
// The user-interface thread's loop: posted work, one-shot and repeating timers, and the clock.
//
// All market data lives on one thread. Other threads (socket I/O, trade transports) hand work to it
// with post(), which is the only member safe to call from another thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace lq {

class EventLoop {
public:
    using TimerId = std::uint64_t;
    using Task = std::function<void()>;

    virtual ~EventLoop() = default;

    // Runs fn on the loop's thread, after the work already queued. Safe from any thread.
    virtual void post(Task fn) = 0;

    // Starts a timer; a repeating one fires every intervalMs until stopped. Loop thread only.
    virtual TimerId startTimer(std::int64_t intervalMs, bool repeating, Task fn) = 0;
    virtual void stopTimer(TimerId id) = 0;
    TimerId singleShot(std::int64_t delayMs, Task fn) { return startTimer(delayMs, false, std::move(fn)); }

    // Monotonic milliseconds, for intervals and timeouts.
    virtual std::int64_t steadyMs() const = 0;
    // Wall-clock seconds since the epoch (UTC), for dates and stamps.
    virtual std::int64_t wallSeconds() const = 0;
};

// Shared bookkeeping of the two non-Qt loops: queued tasks and a timer agenda ordered by due time.
class TimerAgenda {
public:
    EventLoop::TimerId add(std::int64_t dueMs, std::int64_t intervalMs, bool repeating, EventLoop::Task fn);
    void remove(EventLoop::TimerId id);
    // Due time of the earliest timer, or -1 when none.
    std::int64_t nextDue() const;
    // Fires the earliest timer when it is due at `nowMs` by handing its callback to `run`;
    // true when one fired. The callback may start and stop timers, its own included.
    bool fireOne(std::int64_t nowMs, const std::function<void(const EventLoop::Task&)>& run);
    bool empty() const { return m_byDue.empty(); }

private:
    struct Timer {
        std::int64_t intervalMs;
        bool repeating;
        std::shared_ptr<EventLoop::Task> fn;
        std::multimap<std::int64_t, EventLoop::TimerId>::iterator slot;
    };
    EventLoop::TimerId m_next = 1;
    std::multimap<std::int64_t, EventLoop::TimerId> m_byDue;
    std::map<EventLoop::TimerId, Timer> m_timers;
};

// A blocking loop for the command-line program and the servers.
class PlainEventLoop : public EventLoop {
public:
    void post(Task fn) override;
    TimerId startTimer(std::int64_t intervalMs, bool repeating, Task fn) override;
    void stopTimer(TimerId id) override;
    std::int64_t steadyMs() const override;
    std::int64_t wallSeconds() const override;

    // Runs until quit() (from any thread); returns the code given to quit().
    int run();
    // Runs until pred() holds after a task or timer, or until timeoutMs passes; true when pred held.
    bool runUntil(const std::function<bool()>& pred, std::int64_t timeoutMs);
    void quit(int code = 0);

private:
    bool runOnce(std::int64_t untilMs);
    void fireTimer(std::int64_t nowMs);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    TimerAgenda m_timers;
    bool m_quit = false;
    int m_code = 0;
};

// A loop driven by tests with a fake clock: a 70-second rule runs in microseconds.
class ManualEventLoop : public EventLoop {
public:
    explicit ManualEventLoop(std::int64_t wallSecondsAtStart = 1'700'000'000) : m_wallStart(wallSecondsAtStart) {}

    void post(Task fn) override;
    TimerId startTimer(std::int64_t intervalMs, bool repeating, Task fn) override;
    void stopTimer(TimerId id) override;
    std::int64_t steadyMs() const override { return m_nowMs; }
    std::int64_t wallSeconds() const override { return m_wallStart + m_nowMs / 1000; }

    // Runs every queued task (and those they queue); returns how many ran.
    int runPending();
    // Moves the clock forward, firing every timer that falls due on the way, in order, with the
    // clock set to each timer's due time; queued tasks run after each step.
    void advance(std::int64_t ms);
    void setWallSeconds(std::int64_t s) { m_wallStart = s - m_nowMs / 1000; }

private:
    std::mutex m_mutex;  // post() may come from another thread even in tests
    std::deque<Task> m_tasks;
    TimerAgenda m_timers;
    std::int64_t m_nowMs = 0;
    std::int64_t m_wallStart;
};

}  // namespace lq
