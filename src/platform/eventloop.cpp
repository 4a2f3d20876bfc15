/*
 * Implements the timer agenda shared by both loops, a blocking loop that sleeps on a condition
 * variable until a task, a due timer or quit() arrives, and a test loop whose clock moves only
 * inside advance(). The agenda keeps timers twice: a multimap ordered by due time for finding the
 * earliest, and an id map whose entries hold their own multimap iterator, so stopping by id needs
 * no search. Each loop step takes one task or one timer and runs its callback outside any lock, so
 * callbacks may post, start or stop timers.
 */
#include "platform/eventloop.h"

#include <algorithm>
#include <memory>

namespace lq {

EventLoop::TimerId TimerAgenda::add(std::int64_t dueMs, std::int64_t intervalMs, bool repeating, EventLoop::Task fn) {
    // Ids start at 1 and only grow, so a stopped timer's id is never reused and a late stopTimer
    // on it finds nothing.
    const EventLoop::TimerId id = m_next++;
    // Equal due times are allowed; the multimap inserts after existing equal keys, so such timers
    // fire in the order they were started.
    auto slot = m_byDue.emplace(dueMs, id);
    m_timers.emplace(id, Timer{intervalMs, repeating, std::make_shared<EventLoop::Task>(std::move(fn)), slot});
    return id;
}

void TimerAgenda::remove(EventLoop::TimerId id) {
    auto it = m_timers.find(id);
    // An unknown id, such as a one-shot that has already fired, is ignored.
    if (it == m_timers.end()) return;
    m_byDue.erase(it->second.slot);
    m_timers.erase(it);
}

std::int64_t TimerAgenda::nextDue() const { return m_byDue.empty() ? -1 : m_byDue.begin()->first; }

bool TimerAgenda::fireOne(std::int64_t nowMs, const std::function<void(const EventLoop::Task&)>& run) {
    if (m_byDue.empty() || m_byDue.begin()->first > nowMs) return false;
    const auto [due, id] = *m_byDue.begin();
    m_byDue.erase(m_byDue.begin());
    auto it = m_timers.find(id);
    // Holding the callback by shared_ptr keeps it alive while it runs, even though the one-shot
    // entry is erased below or the callback stops its own timer.
    std::shared_ptr<EventLoop::Task> fn = it->second.fn;  // the callback may stop its own timer
    if (it->second.repeating) {
        // A repeating timer keeps its cadence; a late tick does not cause a burst of catch-up ticks.
        const std::int64_t interval = std::max<std::int64_t>(1, it->second.intervalMs);
        std::int64_t next = due + interval;
        // Moves to the next tick on the original grid after now: due 1000, interval 100, now 1350
        // gives 1350 + 100 - 50 = 1400.
        if (next <= nowMs) next = nowMs + interval - (nowMs - due) % interval;
        // Re-queued before the callback runs, so a stopTimer from inside the callback removes the
        // new slot.
        it->second.slot = m_byDue.emplace(next, id);
    } else {
        m_timers.erase(it);
    }
    run(*fn);
    return true;
}

// ---------------------------------------------------------------------------------------------

void PlainEventLoop::post(Task fn) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(fn));
    }
    m_wake.notify_one();
}

EventLoop::TimerId PlainEventLoop::startTimer(std::int64_t intervalMs, bool repeating, Task fn) {
    std::lock_guard lock(m_mutex);
    return m_timers.add(steadyMs() + intervalMs, intervalMs, repeating, std::move(fn));
}

void PlainEventLoop::stopTimer(TimerId id) {
    std::lock_guard lock(m_mutex);
    m_timers.remove(id);
}

std::int64_t PlainEventLoop::steadyMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t PlainEventLoop::wallSeconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool PlainEventLoop::runOnce(std::int64_t untilMs) {
    Task task;
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_quit) return false;
            // Queued tasks take priority over due timers.
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
                break;
            }
            const std::int64_t now = steadyMs();
            const std::int64_t due = m_timers.nextDue();
            if (due >= 0 && due <= now) {
                // Timer callbacks run without the lock, so that they may start and stop timers.
                lock.unlock();
                fireTimer(now);
                return true;
            }
            if (untilMs >= 0 && now >= untilMs) return false;
            // With no timer and no deadline the wait is capped at a minute; post() and quit() wake
            // it sooner.
            std::int64_t wakeAt = due >= 0 ? due : now + 60'000;
            if (untilMs >= 0) wakeAt = std::min(wakeAt, untilMs);
            // Any wakeup, early or spurious, goes round the loop and re-checks everything.
            m_wake.wait_for(lock, std::chrono::milliseconds(wakeAt - now));
        }
    }
    task();
    return true;
}

void PlainEventLoop::fireTimer(std::int64_t nowMs) {
    // The agenda is guarded by the mutex, but the callback must run unlocked: take it out first.
    std::unique_lock lock(m_mutex);
    m_timers.fireOne(nowMs, [&](const Task& fn) {
        // startTimer and stopTimer lock the same mutex, so it must be released while the callback
        // runs; it is taken back before fireOne returns.
        lock.unlock();
        fn();
        lock.lock();
    });
}

int PlainEventLoop::run() {
    while (runOnce(-1)) {
    }
    std::lock_guard lock(m_mutex);
    // Clearing the flag lets run() or runUntil() be called again after a quit.
    m_quit = false;
    return m_code;
}

bool PlainEventLoop::runUntil(const std::function<bool()>& pred, std::int64_t timeoutMs) {
    const std::int64_t until = steadyMs() + timeoutMs;
    while (!pred()) {
        if (!runOnce(until)) {
            std::lock_guard lock(m_mutex);
            // A quit() during runUntil is consumed here, and pred's current value decides the
            // result.
            m_quit = false;
            return pred();
        }
    }
    return true;
}

void PlainEventLoop::quit(int code) {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_code = code;
    }
    m_wake.notify_all();
}

// ---------------------------------------------------------------------------------------------

void ManualEventLoop::post(Task fn) {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(fn));
}

EventLoop::TimerId ManualEventLoop::startTimer(std::int64_t intervalMs, bool repeating, Task fn) {
    // Due times count from the fake clock, which starts at 0.
    return m_timers.add(m_nowMs + intervalMs, intervalMs, repeating, std::move(fn));
}

// Unlike post(), the timer calls take no lock and belong to the test's thread.
void ManualEventLoop::stopTimer(TimerId id) { m_timers.remove(id); }

int ManualEventLoop::runPending() {
    int n = 0;
    for (;;) {
        Task task;
        {
            // The lock is dropped before each task runs, so a task may post more; those run in
            // this same call and are counted.
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) return n;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++n;
    }
}

void ManualEventLoop::advance(std::int64_t ms) {
    // Example: now 0, a 100 ms repeating timer, advance(250): it fires at 100 and 200, is
    // re-queued at 300, and the clock ends at 250.
    const std::int64_t target = m_nowMs + ms;
    runPending();
    for (;;) {
        const std::int64_t due = m_timers.nextDue();
        if (due < 0 || due > target) break;
        // The clock never moves backward, even if a timer's due time lies before it.
        m_nowMs = std::max(m_nowMs, due);
        m_timers.fireOne(m_nowMs, [](const Task& fn) { fn(); });
        runPending();
    }
    m_nowMs = target;
    runPending();
}

}  // namespace lq
