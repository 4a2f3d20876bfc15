/*
 * Reads standard input on a thread of its own, cuts it into lines and posts each line, without its
 * '\n', to the loop, where onLine runs. At end of input or on a read error it posts any unfinished
 * last line, then "quit", and the thread ends. The destructor sets m_stop and joins; the 200 ms
 * poll timeout bounds that wait.
 */
#include "sim/stdin_control.h"

#include <poll.h>
#include <unistd.h>

namespace lq::sim {

StdinControl::StdinControl(PlainEventLoop& loop, std::function<void(std::string)> onLine) {
    m_thread = std::thread([this, &loop, onLine = std::move(onLine)] {
        std::string pending;
        char buf[4096];
        while (!m_stop) {
            pollfd p{0, POLLIN, 0};
            const int n = ::poll(&p, 1, 200);
            if (n <= 0) continue;
            const ssize_t got = ::read(0, buf, sizeof buf);
            if (got <= 0) {
                if (!pending.empty()) loop.post([onLine, l = pending] { onLine(l); });
                loop.post([onLine] { onLine("quit"); });
                return;
            }
            pending.append(buf, static_cast<std::size_t>(got));
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                loop.post([onLine, l = pending.substr(0, nl)] { onLine(l); });
                pending.erase(0, nl + 1);
            }
            if (pending.size() > 65536) pending.clear();  // no line is that long
        }
    });
}

StdinControl::~StdinControl() {
    m_stop = true;
    m_thread.join();
}

}  // namespace lq::sim
