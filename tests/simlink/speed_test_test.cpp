// The speed test against probe answerers on loopback: the probe and answer bytes, answers from the
// wrong address, the first-round time rule and cancelling.
#include "platform/udp_speed_test.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "simlink/probe_responder.h"

namespace lq {
namespace {

TEST(SpeedProbe, GoldenBytes) {
    // A probe is 64 bytes. Its head is the inverted tick, a 4-byte server index, a 2-byte round
    // and the tick, all little-endian, and the rest are zero.
    Bytes probe(64, 0);
    const std::uint8_t head[] = {0xbb, 0xcc, 0xdd, 0xee,  // ~0x11223344
                                 2, 0, 0, 0,              // server index
                                 3, 0,                    // round
                                 0x44, 0x33, 0x22, 0x11};  // tick
    std::copy(std::begin(head), std::end(head), probe.begin());
    EXPECT_EQ(encodeSpeedProbe({0x11223344, 2, 3}), probe);
    const auto p = decodeSpeedProbe(probe);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->tick, 0x11223344u);
    EXPECT_EQ(p->server, 2);
    EXPECT_EQ(p->round, 3);

    // The answer repeats the 14-byte head, then two zero bytes, then capacity 100 and load 20 as
    // 4-byte little-endian values, 24 bytes in all.
    Bytes answer(head, head + 14);
    for (const int b : {0, 0, 100, 0, 0, 0, 20, 0, 0, 0}) answer.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(encodeSpeedProbeAnswer({{0x11223344, 2, 3}, 100, 20}), answer);
    const auto a = decodeSpeedProbeAnswer(answer);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->capacity, 100);
    EXPECT_EQ(a->load, 20);

    Bytes broken = probe;
    // Decoding checks the inverted tick against the tick, and a probe one byte short is refused.
    broken[0] ^= 1;  // the inverted tick no longer matches
    EXPECT_FALSE(decodeSpeedProbe(broken));
    EXPECT_FALSE(decodeSpeedProbe(ByteView(probe).first(63)));
    broken = answer;
    // Byte 13 is the tick's top byte, so it no longer matches the inverted copy.
    broken[13] ^= 1;
    EXPECT_FALSE(decodeSpeedProbeAnswer(broken));
    EXPECT_FALSE(decodeSpeedProbeAnswer(ByteView(answer).first(23)));
    broken = answer;
    // Byte 23 is the load's top byte, so setting its high bit makes the load negative as a signed
    // value.
    broken[23] = 0x80;  // a negative load
    EXPECT_FALSE(decodeSpeedProbeAnswer(broken));
}

// Records what the callbacks report, and finished stays empty until the finish callback fires.
struct Run {
    std::optional<bool> finished;
    std::vector<SpeedTestResult> results;
    std::vector<double> progress;
};

Run runTest(const std::vector<SpeedTestServer>& servers, UdpSpeedTest::Options options = {},
            std::function<void(UdpSpeedTest&)> during = nullptr) {
    PlainEventLoop loop;
    Run run;
    UdpSpeedTest test(loop,
                      {[&](double f) { run.progress.push_back(f); },
                       [&](const std::vector<SpeedTestResult>& r) { run.results = r; },
                       [&](bool ok) { run.finished = ok; }},
                      std::move(options));
    // A second start is refused while the first run is still going.
    EXPECT_TRUE(test.start(servers));
    EXPECT_FALSE(test.start(servers)) << "one run at a time";
    if (during) during(test);
    // The loop runs until the finish callback has fired, with 20000 as the limit passed in.
    loop.runUntil([&] { return run.finished.has_value(); }, 20000);
    EXPECT_FALSE(test.running());
    return run;
}

TEST(UdpSpeedTest, MeasuresEveryServerThatAnswers) {
    ProbeResponder a, b;
    ASSERT_EQ(a.start("127.0.0.1", 0), "");
    ASSERT_EQ(b.start("127.0.0.1", 0), "");
    a.setLoad(50);
    a.setCapacity(100);
    b.setLoad(3);
    // The list names quote ports; the answers come from port + 1. The third server is silent.
    const auto run = runTest({{"127.0.0.1", a.port() - 1}, {"localhost", b.port() - 1}, {"127.0.0.1", 9}});
    ASSERT_EQ(run.finished, std::optional<bool>(true));
    ASSERT_EQ(run.results.size(), 3u);
    // Ten replies per answering server means ten probes each, and a server that never set a
    // capacity reports 0.
    EXPECT_EQ(run.results[0].replies, 10);
    EXPECT_EQ(run.results[0].load, 50);
    EXPECT_EQ(run.results[0].capacity, 100);
    EXPECT_GT(run.results[0].delay, 0.0);
    EXPECT_EQ(run.results[1].replies, 10);
    EXPECT_EQ(run.results[1].load, 3);
    EXPECT_EQ(run.results[1].capacity, 0);
    EXPECT_EQ(run.results[2].replies, 0);
    // The bar moves by 0.1 ÷ servers per probe and wraps to 0 at 1.
    ASSERT_EQ(run.progress.size(), 30u);
    EXPECT_NEAR(run.progress[0], 0.1 / 3, 1e-9);
    EXPECT_LT(run.progress.back(), 0.05);
}

TEST(UdpSpeedTest, AnswersFromAnotherAddressAreNotCounted) {
    // A server that answers each probe twice: from another port (load 99) and from the right one
    // (load 7). Only the second counts.
    auto udp = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return fd;
    };
    const int server = udp(), impostor = udp();
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&bound), &len);
    std::atomic<bool> stop{false};
    std::thread t([&] {
        std::uint8_t buf[128];
        while (!stop) {
            pollfd p{server, POLLIN, 0};
            // The 50 ms poll lets the thread notice stop without blocking forever in recvfrom.
            if (::poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(server, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            const auto probe = decodeSpeedProbe(ByteView(buf, static_cast<std::size_t>(n > 0 ? n : 0)));
            if (!probe) continue;
            const Bytes forged = encodeSpeedProbeAnswer({*probe, 0, 99});
            ::sendto(impostor, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
            // The pause makes the forged answer arrive first, so counting it would show up as load
            // 99.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const Bytes real = encodeSpeedProbeAnswer({*probe, 0, 7});
            ::sendto(server, real.data(), real.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
        }
    });
    // The answers come from the probed port plus one, so the list names the port below the real
    // server.
    const auto run = runTest({{"127.0.0.1", ntohs(bound.sin_port) - 1}});
    stop = true;
    t.join();
    ::close(server);
    ::close(impostor);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].replies, 10);
    EXPECT_EQ(run.results[0].load, 7);
}

TEST(UdpSpeedTest, OnlyASlowFirstRoundFailsTheRun) {
    ProbeResponder a;
    ASSERT_EQ(a.start("127.0.0.1", 0), "");
    for (const int slowRound : {1, 2, 10}) {
        SCOPED_TRACE(slowRound);
        // A fake clock in milliseconds that only afterProbe moves, so round times do not depend on
        // real speed.
        auto clock = std::make_shared<std::atomic<std::int64_t>>(0);
        UdpSpeedTest::Options o;
        o.now = [clock] { return clock->load(); };
        o.afterProbe = [clock, slowRound](int round, int) {
            if (round == slowRound) *clock += 5000;  // this round took five seconds
        };
        const auto run = runTest({{"127.0.0.1", a.port() - 1}}, o);
        // Five seconds in round 1 fails the run, while the same delay in round 2 or 10 still
        // finishes as success.
        EXPECT_EQ(run.finished, std::optional<bool>(slowRound != 1));
    }
}

TEST(UdpSpeedTest, CancelEndsTheRunAsASuccess) {
    ProbeResponder a;
    ASSERT_EQ(a.start("127.0.0.1", 0), "");
    UdpSpeedTest::Options o;
    o.gapMs = 100;
    // Cancelling straight after start, with 100 ms between probes, leaves at most two replies, and
    // the finish is still reported as true.
    const auto run = runTest({{"127.0.0.1", a.port() - 1}}, o, [](UdpSpeedTest& t) { t.cancel(); });
    EXPECT_EQ(run.finished, std::optional<bool>(true));
    EXPECT_LE(run.results.at(0).replies, 2);
}

}  // namespace
}  // namespace lq
