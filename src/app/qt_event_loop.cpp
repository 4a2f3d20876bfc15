/*
 * Puts Qt's event loop behind EventLoop. Posted tasks are queued onto a private QObject context.
 * Timers are QTimers parented to that context and kept in a map under ids that count up from 1. A
 * single-shot timer removes its own entry before running its task, and stopTimer hands timers to
 * deleteLater because one may be stopped from inside its own timeout. The two clocks come straight
 * from std::chrono.
 */
#include "app/qt_event_loop.h"

#include <chrono>

namespace lq {

QtEventLoop::QtEventLoop() = default;

QtEventLoop::~QtEventLoop() {
    // Only timers still in the map are deleted here; stopped ones were erased and left to
    // deleteLater, so none is deleted twice.
    for (auto& [id, timer] : m_timers) delete timer;
}

void QtEventLoop::post(Task fn) {
    // A queued invocation is Qt's thread-safe way to run work on the object's thread.
    QMetaObject::invokeMethod(&m_context, std::move(fn), Qt::QueuedConnection);
}

EventLoop::TimerId QtEventLoop::startTimer(std::int64_t intervalMs, bool repeating, Task fn) {
    // Ids only count up, so a stale id passed to stopTimer finds nothing rather than another
    // timer.
    const TimerId id = m_next++;
    auto* timer = new QTimer(&m_context);
    timer->setSingleShot(!repeating);
    timer->setTimerType(intervalMs < 100 ? Qt::PreciseTimer : Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, &m_context, [this, id, repeating, fn = std::move(fn)] {
        // The entry goes before fn runs, so fn can call stopTimer(id) harmlessly or start new
        // timers.
        if (!repeating) stopTimer(id);
        fn();
    });
    // A negative interval starts at 0 and fires on the next loop pass.
    timer->start(static_cast<int>(std::max<std::int64_t>(0, intervalMs)));
    m_timers.emplace(id, timer);
    return id;
}

void QtEventLoop::stopTimer(TimerId id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    it->second->stop();
    it->second->deleteLater();  // the timer may be the one whose signal is running now
    m_timers.erase(it);
}

std::int64_t QtEventLoop::steadyMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t QtEventLoop::wallSeconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace lq
