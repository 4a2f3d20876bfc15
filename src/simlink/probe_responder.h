#pragma once
// Answers the terminals' speed-test probes (UDP, the quote port + 1) with the server's load and
// capacity, so a speed test runs against simulated servers as against real ones. Runs on a thread
// of its own; load and capacity may be changed at any time.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace lq {

class ProbeResponder {
public:
    ProbeResponder() = default;
    ~ProbeResponder() { stop(); }
    ProbeResponder(const ProbeResponder&) = delete;
    ProbeResponder& operator=(const ProbeResponder&) = delete;

    // Binds the UDP port on the address (0: any free one) and starts answering. Error text
    // (English), empty on success.
    std::string start(const std::string& bindAddress, std::uint16_t port);
    std::uint16_t port() const { return m_port; }
    void stop();

    void setLoad(std::int32_t load) { m_load = load; }
    void setCapacity(std::int32_t capacity) { m_capacity = capacity; }
    std::uint64_t answered() const { return m_answered; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int32_t> m_load{0};
    std::atomic<std::int32_t> m_capacity{0};
    std::atomic<std::uint64_t> m_answered{0};
    std::thread m_thread;
};

}  // namespace lq
