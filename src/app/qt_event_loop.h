#pragma once
// The user-interface loop of the desktop: Qt's own event loop behind lq::EventLoop.

#include <QObject>
#include <QTimer>
#include <map>

#include "platform/eventloop.h"

namespace lq {

class QtEventLoop : public EventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;
    void post(Task fn) override;
    TimerId startTimer(std::int64_t intervalMs, bool repeating, Task fn) override;
    void stopTimer(TimerId id) override;
    std::int64_t steadyMs() const override;
    std::int64_t wallSeconds() const override;

private:
    QObject m_context;  // lives on the user-interface thread; posted work runs in its context
    std::map<TimerId, QTimer*> m_timers;
    TimerId m_next = 1;
};

}  // namespace lq
