// The gateway link's send queue against a loopback peer that does not read at first: the queue
// refuses beyond its bound, and an urgent message overtakes the waiting ones without ever cutting
// into the frame being written.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/asio_include.h"
#include "trading/gateway_frame.h"
#include "trading/gateway_link.h"

namespace lq {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

TEST(GatewayLink, FullQueueRefusesAndUrgentMessagesNeverSplitAFrame) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto port = acceptor.local_endpoint().port();

    GatewayLinkOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.maxQueue = 6;
    std::atomic<bool> up{false};
    GatewayLink link(o, {[&] { up = true; }, {}, {}});
    link.connect();
    tcp::socket peer(io);
    acceptor.accept(peer);
    for (int i = 0; i < 500 && !up; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(up);

    // 1 MiB messages, each filled with its own number, until the queue is full: the peer reads
    // nothing yet, so the socket's buffers and then the queue fill up.
    int refusedAt = -1;
    for (int i = 1; i <= 40; ++i) {
        // An urgent message after the third: it goes in front of what waits, behind what is
        // being written.
        if (i == 4) {
            ASSERT_TRUE(link.send(Bytes(10, 0xEE), false, true));
        }
        const Bytes big(1u << 20, static_cast<std::uint8_t>(i));
        if (!link.send(big)) {
            refusedAt = i;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(refusedAt, 0) << "the queue never refused";
    EXPECT_LE(link.queued(), o.maxQueue);
    // An urgent message: it must be refused too while the queue is full.
    EXPECT_FALSE(link.send(Bytes(10, 0xEE), false, true));

    // Now the peer reads everything: every frame arrives whole, numbered in order. Read until
    // the frames expected (hello, the urgent one, refusedAt-1 big ones) are in, or 20 s.
    const std::size_t expected = static_cast<std::size_t>(refusedAt) + 1;
    std::vector<Bytes> bodies;
    GatewayFramer framer(2u << 20);
    GatewayFramer::Handlers h;
    h.onBody = [&](Bytes b) { bodies.push_back(std::move(b)); };
    std::array<std::uint8_t, 65536> buf{};
    peer.non_blocking(true);
    asio::error_code ec;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (bodies.size() < expected && std::chrono::steady_clock::now() < until) {
        const auto n = peer.read_some(asio::buffer(buf), ec);
        if (ec == asio::error::would_block) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        if (ec) break;
        framer.feed(ByteView(buf.data(), n), h);
    }
    // hello, the urgent one and refusedAt-1 big ones, every one whole and the big ones in order.
    ASSERT_EQ(bodies.size(), expected);
    EXPECT_EQ(framer.skipped(), 0u);
    std::size_t next = 1, urgentAt = 0;
    for (std::size_t i = 1; i < bodies.size(); ++i) {
        if (bodies[i].size() == 10) {
            EXPECT_EQ(bodies[i], Bytes(10, 0xEE));
            urgentAt = i;
            continue;
        }
        ASSERT_EQ(bodies[i].size(), 1u << 20);
        EXPECT_EQ(bodies[i].front(), next);
        EXPECT_EQ(bodies[i].back(), next);
        ++next;
    }
    ASSERT_NE(urgentAt, 0u);
    EXPECT_LT(urgentAt, bodies.size() - 1);  // ahead of messages queued before it
    link.close();
    link.stop();
}

}  // namespace
}  // namespace lq
