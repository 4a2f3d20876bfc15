#pragma once
// The speed test of the quote-server list: a short run of UDP probes to each server's port + 1,
// whose answers give each server's round-trip delay, load (users) and capacity.
//
// Probe (64 bytes, little-endian): 0 u32 the tick count bit-inverted, 4 i32 the server's index in
// the list, 8 u16 the round (1-10), 10 u32 the tick count (milliseconds), the rest zero.
// Answer (24 bytes, ours): the probe's first 14 bytes unchanged, 14 u16 zero, 16 i32 capacity
// (0 = unlimited), 20 i32 load (current users).
//
// A run goes on a worker thread: ten rounds, each sending one probe to every server with 10 ms
// between probes while it takes the answers that arrive. An answer counts only when it comes from
// the address and port the probe went to and echoes a probe of this run. The worker never touches
// the user interface: progress, results and the end of the run are posted to the event loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "platform/eventloop.h"

namespace lq {

struct SpeedProbe {
    std::uint32_t tick = 0;
    std::int32_t server = 0;
    std::uint16_t round = 0;
};
struct SpeedProbeAnswer {
    SpeedProbe probe;
    std::int32_t capacity = 0;
    std::int32_t load = 0;
};

constexpr std::size_t kSpeedProbeSize = 64;
constexpr std::size_t kSpeedProbeAnswerSize = 24;

Bytes encodeSpeedProbe(const SpeedProbe& probe);
// nullopt unless 64 bytes whose first word is the inverse of the tick.
std::optional<SpeedProbe> decodeSpeedProbe(ByteView bytes);
Bytes encodeSpeedProbeAnswer(const SpeedProbeAnswer& answer);
// nullopt unless 24 bytes with a consistent echoed probe.
std::optional<SpeedProbeAnswer> decodeSpeedProbeAnswer(ByteView bytes);

// What the run found out about one server.
struct SpeedTestResult {
    std::int16_t replies = 0;
    std::int32_t capacity = 0;  // 0 = unlimited
    std::int32_t load = 0;
    double delay = 0;  // milliseconds, the mean of the answered probes
};

struct SpeedTestServer {
    std::string address;  // a dotted IPv4 address or a name
    int port = 0;         // the quote port; probes go to port + 1
};

class UdpSpeedTest {
public:
    // Run states.
    static constexpr int kIdle = 0, kStarting = 1, kRunning = 2, kCancelRequested = 4;

    struct Options {
        int rounds = 10;
        int gapMs = 10;              // between two probes
        int firstRoundLimitMs = 4000;  // a slower first round means the answers cannot come back
        int drainMs = 300;           // after the last probe, for late answers
        // The clock of the first-round rule (milliseconds); tests give their own.
        std::function<std::int64_t()> now;
        // Called on the worker after each probe is sent (tests use it to move their clock).
        std::function<void(int round, int server)> afterProbe;
    };
    struct Handlers {  // all called on the event loop's thread
        std::function<void(double fraction)> onProgress;
        std::function<void(const std::vector<SpeedTestResult>&)> onResults;
        std::function<void(bool success)> onFinished;
    };

    UdpSpeedTest(EventLoop& loop, Handlers handlers, Options options);
    UdpSpeedTest(EventLoop& loop, Handlers handlers) : UdpSpeedTest(loop, std::move(handlers), Options{}) {}
    ~UdpSpeedTest();  // cancels a run and waits for its worker
    UdpSpeedTest(const UdpSpeedTest&) = delete;
    UdpSpeedTest& operator=(const UdpSpeedTest&) = delete;

    // Starts a run over these servers; false when one is already going.
    bool start(std::vector<SpeedTestServer> servers);
    // Asks a going run to stop; it ends as a success with what it has.
    void cancel();
    int state() const { return m_state->load(); }
    bool running() const { return state() != kIdle; }

private:
    struct Shared;
    void run(std::vector<SpeedTestServer> servers);

    EventLoop& m_loop;
    Options m_options;
    std::shared_ptr<Shared> m_shared;  // handlers and the alive mark, read on the loop's thread
    std::shared_ptr<std::atomic<int>> m_state;
    std::thread m_worker;
};

}  // namespace lq
