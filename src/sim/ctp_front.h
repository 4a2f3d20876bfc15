#pragma once
// The CTP front of luqiao-brokerd: our loopback protocol (docs/ctp-front-protocol.md) over the
// broker service. Socket I/O runs on a thread of its own; every request is handled on the broker's
// loop, where BrokerService lives, and the answers go back to the I/O thread.
//
// An order carries its FrontID and SessionID in the exchange core's session tag, which is in the
// journal: after a crash and restart the front still returns every order under the session that
// placed it, so a terminal that resumes its private flow finds its own orders again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/eventloop.h"
#include "sim/broker_market.h"
#include "sim/broker_service.h"

namespace lq::sim {

struct CtpFrontOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port, see port()
    std::int32_t frontId = 1;
    std::function<void(const std::string&)> log;
};

class CtpFront {
public:
    CtpFront(EventLoop& loop, BrokerService& service, const BrokerMarket& market, const QuoteSource& quotes,
             CtpFrontOptions options);
    ~CtpFront();
    CtpFront(const CtpFront&) = delete;
    CtpFront& operator=(const CtpFront&) = delete;

    // Listens; empty on success, else why not (English).
    std::string start();
    std::uint16_t port() const;
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

// A session tag of the exchange core from a FrontID and SessionID, and back.
inline std::int64_t ctpSessionTag(std::int32_t frontId, std::int32_t sessionId) {
    return (static_cast<std::int64_t>(frontId) << 32) | static_cast<std::uint32_t>(sessionId);
}
inline std::int32_t ctpTagFront(std::int64_t tag) { return static_cast<std::int32_t>(tag >> 32); }
inline std::int32_t ctpTagSession(std::int64_t tag) { return static_cast<std::int32_t>(tag & 0xFFFFFFFF); }

}  // namespace lq::sim
