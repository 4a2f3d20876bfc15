#pragma once
// Control commands of the simulated servers, read from standard input one a line on a thread of
// their own and handed to the server's loop; the end of input is "quit".

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/eventloop.h"

namespace lq::sim {

class StdinControl {
public:
    StdinControl(PlainEventLoop& loop, std::function<void(std::string)> onLine);
    ~StdinControl();
    StdinControl(const StdinControl&) = delete;
    StdinControl& operator=(const StdinControl&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace lq::sim
