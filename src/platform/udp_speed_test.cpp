/*
 * Measures round-trip delay to a list of servers with UDP probes on a worker thread and reports
 * progress and results on the event loop. start moves the shared state from idle to starting and
 * launches run. run resolves each server, then in each round sends one probe per server and
 * listens for a gap, matching answers by server index, round, tick and source address. Results are
 * posted after each round and at the end. The final post resets the state to idle and calls
 * onFinished. cancel only sets a flag, which run checks before each round and before draining.
 */
#include "platform/udp_speed_test.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace lq {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t steadyMsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::optional<sockaddr_in> resolveV4(const std::string& host, int port) {
    // Port 65535 is refused because probes go to port + 1, which would not fit in 16 bits.
    if (host.empty() || port <= 0 || port >= 65535) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    sockaddr_in a{};
    // Only the first IPv4 result is used.
    std::memcpy(&a, found->ai_addr, sizeof a);
    ::freeaddrinfo(found);
    a.sin_port = htons(static_cast<std::uint16_t>(port + 1));
    return a;
}

}  // namespace

Bytes encodeSpeedProbe(const SpeedProbe& p) {
    Bytes out;
    ByteWriter w(out);
    // The tick is written twice, first inverted, so the decoder rejects packets where the two
    // copies disagree; the rest of kSpeedProbeSize is zero padding.
    w.u32(~p.tick).i32(p.server).u16(p.round).u32(p.tick);
    out.resize(kSpeedProbeSize, 0);
    return out;
}

std::optional<SpeedProbe> decodeSpeedProbe(ByteView bytes) {
    if (bytes.size() != kSpeedProbeSize) return std::nullopt;
    ByteReader r(bytes);
    const std::uint32_t inverted = r.u32();
    SpeedProbe p;
    p.server = r.i32();
    p.round = r.u16();
    p.tick = r.u32();
    // Rejects short reads and any packet whose inverted tick does not match the plain one.
    if (!r.ok() || inverted != ~p.tick) return std::nullopt;
    return p;
}

Bytes encodeSpeedProbeAnswer(const SpeedProbeAnswer& a) {
    Bytes out;
    ByteWriter w(out);
    // The answer echoes the probe's fields, then a zero 16-bit field, then the server's capacity
    // and load.
    w.u32(~a.probe.tick).i32(a.probe.server).u16(a.probe.round).u32(a.probe.tick).u16(0).i32(a.capacity).i32(a.load);
    return out;
}

std::optional<SpeedProbeAnswer> decodeSpeedProbeAnswer(ByteView bytes) {
    if (bytes.size() != kSpeedProbeAnswerSize) return std::nullopt;
    ByteReader r(bytes);
    const std::uint32_t inverted = r.u32();
    SpeedProbeAnswer a;
    a.probe.server = r.i32();
    a.probe.round = r.u16();
    a.probe.tick = r.u32();
    r.u16();
    a.capacity = r.i32();
    a.load = r.i32();
    // A negative capacity or load is refused as well as a mismatched tick.
    if (!r.ok() || inverted != ~a.probe.tick || a.capacity < 0 || a.load < 0) return std::nullopt;
    return a;
}

struct UdpSpeedTest::Shared {
    Handlers handlers;
    // The destructor sets this to false so that closures already queued on the loop call no
    // handler.
    bool alive = true;  // loop thread only
};

UdpSpeedTest::UdpSpeedTest(EventLoop& loop, Handlers handlers, Options options)
    : m_loop(loop), m_options(std::move(options)), m_shared(std::make_shared<Shared>()),
      m_state(std::make_shared<std::atomic<int>>(kIdle)) {
    m_shared->handlers = std::move(handlers);
    // Without an injected clock, the first-round timing falls back to steady milliseconds.
    if (!m_options.now) m_options.now = steadyMsNow;
}

UdpSpeedTest::~UdpSpeedTest() {
    m_shared->alive = false;
    cancel();
    if (m_worker.joinable()) m_worker.join();
}

bool UdpSpeedTest::start(std::vector<SpeedTestServer> servers) {
    int idle = kIdle;
    // Only one run can exist at a time: the call fails unless the state is idle.
    if (!m_state->compare_exchange_strong(idle, kStarting)) return false;
    if (m_worker.joinable()) m_worker.join();  // the last run's worker has posted its end
    m_worker = std::thread([this, servers = std::move(servers)]() mutable { run(std::move(servers)); });
    return true;
}

void UdpSpeedTest::cancel() {
    int s = m_state->load();
    // On failure compare_exchange_weak reloads s, which it may also do spuriously. The loop ends
    // once the state is neither starting nor running, so cancel on an idle or already cancelled
    // test changes nothing.
    while ((s == kStarting || s == kRunning) && !m_state->compare_exchange_weak(s, kCancelRequested)) {
    }
}

void UdpSpeedTest::run(std::vector<SpeedTestServer> servers) {
    int starting = kStarting;
    // If cancel came first, the state stays cancel-requested and the check at the top of the first
    // round breaks out at once.
    m_state->compare_exchange_strong(starting, kRunning);
    const std::size_t count = servers.size();
    std::vector<SpeedTestResult> results(count);
    std::vector<double> delaySum(count, 0);
    std::vector<std::optional<sockaddr_in>> targets(count);
    for (std::size_t i = 0; i < count; ++i) targets[i] = resolveV4(servers[i].address, servers[i].port);
    // Outstanding probes, keyed by server index and round, each holding the tick sent and the send
    // time; an answer must match both the key and the tick.
    std::map<std::pair<std::int32_t, std::uint16_t>, std::pair<std::uint32_t, Clock::time_point>> sent;

    auto post = [this](auto fn) {
        // The closure holds the Shared block by shared_ptr, so the block stays valid after this
        // object is gone.
        m_loop.post([shared = m_shared, fn = std::move(fn)] {
            if (shared->alive) fn(shared->handlers);
        });
    };
    auto postResults = [&] {
        // The closure takes a copy of results because the worker keeps updating them while the
        // loop runs it.
        post([snapshot = results](const Handlers& h) {
            if (h.onResults) h.onResults(snapshot);
        });
    };

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Takes the answers that arrive within `ms`.
    auto listen = [&](int forMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(forMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            // Poll timeouts and errors are simply retried until the deadline passes.
            if (fd < 0 || ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left, 0))) <= 0) {
                if (Clock::now() >= until) return;
                continue;
            }
            std::uint8_t buf[256];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n <= 0) continue;
            const auto answer = decodeSpeedProbeAnswer(ByteView(buf, static_cast<std::size_t>(n)));
            // The server index comes from the packet, so it is range-checked before it is used as
            // an index.
            if (!answer || answer->probe.server < 0 || static_cast<std::size_t>(answer->probe.server) >= count) continue;
            const auto i = static_cast<std::size_t>(answer->probe.server);
            // Only the server the probe went to may answer for it.
            if (!targets[i] || from.sin_addr.s_addr != targets[i]->sin_addr.s_addr || from.sin_port != targets[i]->sin_port)
                continue;
            const auto it = sent.find({answer->probe.server, answer->probe.round});
            if (it == sent.end() || it->second.first != answer->probe.tick) continue;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - it->second.second).count();
            sent.erase(it);  // one answer per probe
            SpeedTestResult& r = results[i];
            if (r.replies < INT16_MAX) ++r.replies;
            delaySum[i] += ms;
            // Running mean of all matched answers: replies of 40 ms and 60 ms give (40 + 60) / 2 =
            // 50.
            r.delay = delaySum[i] / r.replies;
            // Capacity and load are taken from the latest answer.
            r.capacity = answer->capacity;
            r.load = answer->load;
        }
    };

    bool success = true;
    double fraction = 0;
    std::int64_t roundOneStart = 0;
    for (int round = 1; round <= m_options.rounds; ++round) {
        if (m_state->load() == kCancelRequested) break;
        if (round == 1) roundOneStart = m_options.now();
        for (std::size_t i = 0; i < count; ++i) {
            // Each probe adds 0.1 / count, so one round moves the bar by a tenth; with 4 servers
            // that is 0.025 per probe.
            fraction += 0.1 / static_cast<double>(count);
            // The tolerance catches sums that round to just under 1.0.
            if (fraction >= 1.0 - 1e-9) fraction = 0;  // a full bar starts again
            post([fraction](const Handlers& h) {
                if (h.onProgress) h.onProgress(fraction);
            });
            if (targets[i] && fd >= 0) {
                SpeedProbe probe;
                // The low 32 bits of the steady clock in milliseconds, which the answer must echo.
                probe.tick = static_cast<std::uint32_t>(steadyMsNow());
                probe.server = static_cast<std::int32_t>(i);
                probe.round = static_cast<std::uint16_t>(round);
                const Bytes bytes = encodeSpeedProbe(probe);
                sent[{probe.server, probe.round}] = {probe.tick, Clock::now()};
                ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&*targets[i]),
                         sizeof(sockaddr_in));
            }
            if (m_options.afterProbe) m_options.afterProbe(round, static_cast<int>(i));
            // Listening after every server, even one that did not resolve, keeps the pacing and
            // the progress steps even.
            listen(m_options.gapMs);
        }
        // Only the first round is timed: a slow first round means the probes are held up on the way.
        if (round == 1 && m_options.now() - roundOneStart > m_options.firstRoundLimitMs) {
            success = false;
            break;
        }
        postResults();
    }
    // Leaves time for answers to the last probes, unless the run failed or was cancelled.
    if (success && m_state->load() != kCancelRequested) listen(m_options.drainMs);
    if (fd >= 0) ::close(fd);
    postResults();
    post([success, state = m_state](const Handlers& h) {
        // Idle is restored on the loop thread just before onFinished, so a start called from that
        // handler succeeds.
        state->store(kIdle);
        if (h.onFinished) h.onFinished(success);
    });
    // Without a live owner the state is not reset by the loop; the destructor joins us anyway.
}

}  // namespace lq
