#pragma once
// The socket of one gateway account: connects (directly or through the proxy), sends the link
// hello, frames what goes out, unframes and opens what comes in. One I/O thread of its own runs
// the socket; send() and close() may be called from any thread. The link knows nothing of
// accounts or orders: whole messages go up through the handlers, which run on the I/O thread.
//
// Outgoing messages wait in a bounded queue (8000 messages). An urgent message goes to the head,
// but never in front of a message whose first bytes are already written: the frame on the wire is
// always finished before another begins.

#include <atomic>
#include <cstdint>
#include <list>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/bytes.h"
#include "platform/proxy_settings.h"
#include "trading/gateway_envelope.h"

namespace lq {

// The connection states of the link.
enum class GatewayLinkState : std::uint8_t {
    Idle = 1,           // not connected, or failed
    ProxyConnecting = 2,
    ProxyHandshake = 3,
    Connecting = 4,
    Connected = 5,
};

struct GatewayLinkOptions {
    std::string host;
    std::uint16_t port = 0;
    ProxySettings proxy;              // type None: direct
    std::string linkId, linkPassword; // of the server entry ("链路ID", "口令")
    std::string linkKey{kDefaultGatewayKey};
    std::size_t maxQueue = 8000;
};

class GatewayLink {
public:
    struct Handlers {
        std::function<void()> onUp;                       // the tunnel is open and the hello sent
        std::function<void(Bytes message)> onMessage;     // a plain body or an opened envelope
        std::function<void(std::string reason)> onDown;   // UTF-8; not called for close()
    };

    GatewayLink(GatewayLinkOptions options, Handlers handlers);
    ~GatewayLink();
    GatewayLink(const GatewayLink&) = delete;
    GatewayLink& operator=(const GatewayLink&) = delete;

    // Closes any old socket and connects anew (a fresh session key each time).
    void connect();
    // Closes from the terminal's side (no onDown).
    void close();
    // Frames (and seals when asked) a message and queues it; false when the queue is full or the
    // link is not connected.
    bool send(ByteView message, bool sealed = false, bool urgent = false);
    // Stops the I/O thread (after close()).
    void stop();

    GatewayLinkState state() const { return m_state.load(); }
    // Messages received, heartbeats included (the silence rule compares it).
    std::uint64_t received() const { return m_received.load(); }
    std::uint64_t bytesReceived() const { return m_bytes.load(); }
    std::uint64_t skippedBytes() const { return m_skipped.load(); }
    std::size_t queued() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
    std::atomic<GatewayLinkState>& m_state;
    std::atomic<std::uint64_t>& m_received;
    std::atomic<std::uint64_t>& m_bytes;
    std::atomic<std::uint64_t>& m_skipped;
};

// The hello's address fields for a socket's local IPv4 address: 8 upper-case hex digits, and the
// MAC address of the adapter that carries it (empty when not found).
std::string gatewayHexAddress(std::uint32_t hostOrderAddress);
std::string gatewayMacOf(std::uint32_t hostOrderAddress);

}  // namespace lq
