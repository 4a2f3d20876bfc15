/*
 * Binds a UDP socket, then runs a thread that answers each datagram holding a valid speed-test
 * probe with that probe plus the current capacity and load, counting the sends that went out.
 * start sets m_fd before the thread begins reading it; stop sets the flag, joins the thread, which
 * sees it within the 100 ms poll timeout, and only then closes the socket.
 */
#include "simlink/probe_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/udp_speed_test.h"

namespace lq {

std::string ProbeResponder::start(const std::string& bindAddress, std::uint16_t port) {
    // Refused while a socket is open; after stop m_fd is -1 again and start may bind anew.
    if (m_fd >= 0) return "already answering probes";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, bindAddress.c_str(), &a.sin_addr) != 1) return "bad probe address " + bindAddress;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("probe socket: ") + std::strerror(errno);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return "cannot answer probes on UDP " + bindAddress + ":" + std::to_string(port) + ": " + why;
    }
    socklen_t boundLen = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &boundLen);
    // getsockname gives the port the system chose when port 0 was asked for.
    m_port = ntohs(a.sin_port);
    m_fd = fd;
    m_stop = false;
    m_thread = std::thread([this] {
        std::uint8_t buf[512];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            // Anything but a well-formed probe gets no answer (no reflection of stray datagrams).
            const auto probe = decodeSpeedProbe(ByteView(buf, static_cast<std::size_t>(n)));
            if (!probe) continue;
            SpeedProbeAnswer answer;
            answer.probe = *probe;
            answer.capacity = m_capacity;
            answer.load = m_load;
            const Bytes out = encodeSpeedProbeAnswer(answer);
            // The answer goes back to the sender's address; m_answered counts only sends that
            // wrote bytes.
            if (::sendto(m_fd, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&from), len) > 0) ++m_answered;
        }
    });
    return {};
}

void ProbeResponder::stop() {
    if (m_fd < 0) return;
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace lq
