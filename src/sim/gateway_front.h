#pragma once
// The gateway front of luqiao-brokerd: the trade gateway protocol (frames, sealed login, the
// request and reply catalogue of src/trading/gateway_messages.h) over the broker's exchange core.
// Every request gets a real answer: inserts and cancels go through BrokerService::submit, the lists
// are read in BrokerService::query (so nothing not yet durable is shown), and the account's returns
// arrive as order and trade pushes, each once (a return repeated by the broker is dropped by its
// sequence number).
//
// Sockets run on an I/O thread of its own; every message is handled on the broker's loop, which
// posts the replies back. Resource caps: connections at once, bytes queued per connection (a
// terminal that does not read is dropped), the frame length.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/eventloop.h"
#include "sim/broker_market.h"
#include "sim/broker_service.h"

namespace lq::sim {

struct GatewayFrontOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;              // 0: any free port
    std::string linkKey;                 // empty: the gateway's factory key
    std::size_t maxConnections = 64;
    std::size_t maxQueuedBytes = 16u << 20;
    std::size_t maxBody = 64u << 10;     // terminals send short requests
    // A heartbeat byte to every logged-in link this often, so that the terminal's silence rule
    // keeps a quiet link.
    std::int64_t heartbeatMs = 20'000;
    // Log lines (logins, inserts, drops); unset: none.
    std::function<void(const std::string&)> log;
};

class GatewayFront {
public:
    GatewayFront(EventLoop& loop, BrokerService& service, const BrokerMarket& market, const QuoteSource& quotes,
                 GatewayFrontOptions options);
    ~GatewayFront();
    GatewayFront(const GatewayFront&) = delete;
    GatewayFront& operator=(const GatewayFront&) = delete;

    // Starts listening; empty on success, else why (English).
    std::string start();
    std::uint16_t port() const;
    void stop();

    // Loop thread. Closes every link ("drop"); returns how many were open.
    int dropAll();
    // Loop thread. Writes a torn frame (a head cut short) to every link, as a damaged line would.
    int sendTorn();
    // Logged-in links (loop thread).
    std::size_t sessions() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace lq::sim
