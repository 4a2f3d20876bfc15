/*
 * Runs one gateway connection on a private asio I/O thread. connect() posts doConnect, which
 * resolves and connects, either directly or to the proxy and then through its tunnel; up() then
 * queues the hello and starts the read loop. Incoming bytes pass through the framer, and bodies
 * that are envelopes are opened before they reach onMessage. Outgoing frames wait in a
 * mutex-guarded list that any thread may append to, while kick() on the I/O thread writes one
 * frame at a time. A generation counter, raised on every close or reconnect, makes handlers of an
 * older socket return without acting.
 */
#include "trading/gateway_link.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <thread>

#include "platform/asio_include.h"
#include "platform/proxy_connector.h"
#include "trading/gateway_frame.h"
#include "trading/gateway_messages.h"

namespace lq {

using asio::ip::tcp;

// Formats the host-order address as exactly eight upper-case hex digits: 0x0A000001 gives
// "0A000001". The 9-byte buffer holds those eight digits plus the terminator.
std::string gatewayHexAddress(std::uint32_t a) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", a);
    return buf;
}

// Returns empty when getifaddrs fails, when no interface carries the address, or when the
// interface has no link-layer entry.
std::string gatewayMacOf(std::uint32_t a) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string name;
    // First pass: find the name of the interface whose IPv4 address, converted to host order with
    // ntohl, equals a.
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
            ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == a) {
            name = i->ifa_name;
            break;
        }
    std::string mac;
    // Second pass: find that name's AF_PACKET entry, which carries the hardware address. The pass
    // is skipped when the first one found nothing.
    for (ifaddrs* i = list; i && !name.empty(); i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_PACKET && name == i->ifa_name) {
            const auto* ll = reinterpret_cast<sockaddr_ll*>(i->ifa_addr);
            char buf[3];
            // At most 8 bytes are printed, two hex digits each, so a 6-byte MAC yields 12
            // characters.
            for (int k = 0; k < ll->sll_halen && k < 8; ++k) {
                std::snprintf(buf, sizeof buf, "%02X", ll->sll_addr[k]);
                mac += buf;
            }
            break;
        }
    // The name was copied out of the list earlier, so freeing the list here is fine; this line
    // runs on every path after a successful getifaddrs.
    freeifaddrs(list);
    return mac;
}

// Async handlers capture shared_from_this(), and GatewayLink posts lambdas that hold m_impl.
// Either way, Impl outlives every operation still pending.
struct GatewayLink::Impl : std::enable_shared_from_this<GatewayLink::Impl> {
    Impl(GatewayLinkOptions o, Handlers h) : options(std::move(o)), handlers(std::move(h)), envelope(options.linkKey) {}

    GatewayLinkOptions options;
    Handlers handlers;
    GatewayEnvelope envelope;
    std::atomic<GatewayLinkState> state{GatewayLinkState::Idle};
    // received counts frames and heartbeats, bytes counts raw bytes read, and skipped counts bytes
    // the framer discarded. Other threads read all three through GatewayLink's references.
    std::atomic<std::uint64_t> received{0}, bytes{0}, skipped{0};

    asio::io_context io;
    // Keeps io.run() from returning while no operation is pending. stop() resets it.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;

    // I/O thread only.
    std::shared_ptr<tcp::socket> socket;
    tcp::resolver resolver{io};
    GatewayFramer framer;
    std::array<std::uint8_t, 4096> readBuffer{};
    // Each handler captures this value when its operation starts and returns early if the value
    // has changed, so completions from a closed or replaced socket do nothing.
    std::uint64_t generation = 0;
    // At most one async_write is outstanding at a time, so the bytes of two frames never
    // interleave on the wire.
    bool writing = false;
    GatewaySessionKey sessionKey{};

    // Any thread.
    mutable std::mutex queueMutex;
    std::list<Bytes> queue;  // framed messages (a list: the one being written stays put); the front one may be partly written
    // Set once kick() has handed the front frame to async_write. enqueue uses it to keep urgent
    // frames behind that frame.
    bool headStarted = false;

    // Runs on the I/O thread. Drops any old socket and pending frames, starts a new generation
    // with a fresh session key and an empty framer, then resolves the proxy host or the gateway
    // host.
    void doConnect() {
        closeSocket();
        // closeSocket already raised the generation; this raises it once more. The value captured
        // below is what every handler of this attempt compares against.
        ++generation;
        sessionKey = makeGatewaySessionKey();
        framer.reset();
        {
            std::lock_guard lock(queueMutex);
            queue.clear();
            headStarted = false;
        }
        socket = std::make_shared<tcp::socket>(io);
        const bool viaProxy = options.proxy.used();
        state = viaProxy ? GatewayLinkState::ProxyConnecting : GatewayLinkState::Connecting;
        const std::string host = viaProxy ? options.proxy.host : options.host;
        const std::uint16_t port = viaProxy ? options.proxy.port : options.port;
        const auto gen = generation;
        resolver.async_resolve(host, std::to_string(port),
                               [self = shared_from_this(), gen, viaProxy](const asio::error_code& ec, tcp::resolver::results_type results) {
                                   // A newer connect(), or a close, since this resolve began makes
                                   // the result stale.
                                   if (gen != self->generation) return;
                                   if (ec) return self->down(std::string("cannot resolve: ") + ec.message());
                                   asio::async_connect(*self->socket, results,
                                                       [self, gen, viaProxy](const asio::error_code& e, const tcp::endpoint&) {
                                                           if (gen != self->generation) return;
                                                           if (e) {
                                                               // A proxy failure is reported through
                                                               // proxyUnreachableText instead of the raw socket
                                                               // error.
                                                               return self->down(viaProxy ? proxyUnreachableText(self->options.proxy)
                                                                                          : "connect failed: " + e.message());
                                                           }
                                                           self->connected(viaProxy);
                                                       });
                               });
    }

    // Disables Nagle so small frames go out at once; a failure to set the option is ignored. A
    // direct connection goes up immediately, while a proxied one first opens a tunnel to
    // options.host:options.port.
    void connected(bool viaProxy) {
        asio::error_code ignored;
        socket->set_option(tcp::no_delay(true), ignored);
        if (!viaProxy) return up({});
        state = GatewayLinkState::ProxyHandshake;
        const auto gen = generation;
        asyncOpenProxyTunnel(*socket, options.proxy, options.host, options.port,
                             [self = shared_from_this(), gen](const std::string& error, Bytes leftover) {
                                 if (gen != self->generation) return;
                                 if (!error.empty()) return self->down(error);
                                 self->up(std::move(leftover));
                             });
    }

    // Order matters: the state must be Connected before kick() will write, and the hello is queued
    // before onUp so it is the first frame written.
    void up(Bytes leftover) {
        state = GatewayLinkState::Connected;
        GatewayHello hello;
        hello.linkId = options.linkId;
        hello.linkPassword = options.linkPassword;
        asio::error_code ec;
        const auto local = socket->local_endpoint(ec);
        // The address and MAC are filled only for an IPv4 local endpoint. Otherwise they stay
        // empty, and the encoder writes a blank in their place.
        if (!ec && local.address().is_v4()) {
            const std::uint32_t a = local.address().to_v4().to_uint();
            hello.address = gatewayHexAddress(a);
            hello.mac = gatewayMacOf(a);
        }
        // Queued as non-urgent. doConnect cleared the queue, so the hello is at the front.
        enqueue(gatewayFrame(encodeGatewayHello(hello)), false);
        if (handlers.onUp) handlers.onUp();
        read();
        // Bytes that came with the proxy's reply are the gateway's first.
        if (!leftover.empty()) consume(leftover);
        kick();
    }

    void read() {
        const auto gen = generation;
        socket->async_read_some(asio::buffer(readBuffer), [self = shared_from_this(), gen](const asio::error_code& ec, std::size_t n) {
            if (gen != self->generation) return;
            if (ec) return self->down(ec == asio::error::eof ? "closed by the gateway" : ec.message());
            self->consume(ByteView(self->readBuffer.data(), n));
            // The message handler may have closed or reconnected the link. The read is re-armed
            // only if the generation is unchanged and a socket still exists.
            if (gen == self->generation && self->socket) self->read();
        });
    }

    // Heartbeats only raise received. Bodies are opened when they are envelopes and then passed to
    // onMessage.
    void consume(ByteView data) {
        bytes += data.size();
        const auto gen = generation;
        GatewayFramer::Handlers h;
        h.onHeartbeat = [this] { ++received; };
        h.onBody = [this, gen](Bytes body) {
            ++received;
            // A handler called earlier in the same feed may have closed or reconnected the link.
            // Later bodies from this feed are still counted but no longer delivered.
            if (gen != generation) return;
            if (isGatewayEnvelope(body)) {
                auto opened = envelope.open(body);
                if (!opened) return;  // a damaged envelope is dropped
                body = std::move(*opened);
            }
            if (handlers.onMessage) handlers.onMessage(std::move(body));
        };
        const auto before = framer.skipped();
        framer.feed(data, h);
        // The framer's skip counter is cumulative, so only this feed's share is added. For
        // example, 10 before and 14 after adds 4.
        skipped += framer.skipped() - before;
    }

    // Any thread may call this; it runs under the mutex. With [A (started), B, C], an urgent U
    // gives [A, U, B, C]; if A has not started, it gives [U, A, B, C]. Non-urgent frames go to the
    // back.
    void enqueue(Bytes frame, bool urgent) {
        std::lock_guard lock(queueMutex);
        if (urgent && !queue.empty()) {
            // Behind a message already being written, in front of everything else.
            auto at = queue.begin();
            if (headStarted) ++at;
            queue.insert(at, std::move(frame));
        } else if (urgent) {
            queue.push_front(std::move(frame));
        } else {
            queue.push_back(std::move(frame));
        }
    }

    // Does nothing while a write is running, while no socket exists, or while the state is not
    // Connected. Each write's completion calls kick() again, until the queue is empty.
    void kick() {
        if (writing || !socket || state != GatewayLinkState::Connected) return;
        Bytes* head = nullptr;
        {
            std::lock_guard lock(queueMutex);
            if (queue.empty()) return;
            head = &queue.front();
            headStarted = true;
        }
        writing = true;
        const auto gen = generation;
        // List elements stay in place while others are added around them.
        asio::async_write(*socket, asio::buffer(*head), [self = shared_from_this(), gen](const asio::error_code& ec, std::size_t) {
            // A stale completion returns before touching writing or the queue, because closeSocket
            // already reset writing.
            if (gen != self->generation) return;
            self->writing = false;
            {
                std::lock_guard lock(self->queueMutex);
                // The front frame is popped even on error; down() then clears the rest.
                if (!self->queue.empty()) self->queue.pop_front();
                self->headStarted = false;
            }
            if (ec) return self->down(ec.message());
            self->kick();
        });
    }

    // Makes every outstanding handler stale, cancels any pending resolve, closes the socket and
    // sets the state to Idle. It leaves the queue alone, so each caller clears it.
    void closeSocket() {
        ++generation;
        writing = false;
        resolver.cancel();
        if (socket) {
            asio::error_code ignored;
            socket->shutdown(tcp::socket::shutdown_both, ignored);
            socket->close(ignored);
            // The handlers of the cancelled operations are queued already and may still touch the
            // socket: it goes only after them.
            asio::post(io, [old = std::move(socket)] {});
        }
        state = GatewayLinkState::Idle;
    }

    // Called from I/O-thread handlers. Besides closing and clearing the queue, it reports the
    // reason through onDown, which close() never does.
    void down(std::string reason) {
        closeSocket();
        {
            std::lock_guard lock(queueMutex);
            queue.clear();
            headStarted = false;
        }
        if (handlers.onDown) handlers.onDown(std::move(reason));
    }
};

// The outer object keeps references to Impl's atomics, so state() and the counters read them
// directly. The I/O thread starts at once and idles on the work guard until connect().
GatewayLink::GatewayLink(GatewayLinkOptions options, Handlers handlers)
    : m_impl(std::make_shared<Impl>(std::move(options), std::move(handlers))),
      m_state(m_impl->state), m_received(m_impl->received), m_bytes(m_impl->bytes), m_skipped(m_impl->skipped) {
    // The raw pointer stays valid: the destructor calls stop(), which joins this thread before
    // m_impl is released.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

GatewayLink::~GatewayLink() { stop(); }

void GatewayLink::connect() {
    asio::post(m_impl->io, [impl = m_impl] { impl->doConnect(); });
}

// Does the same cleanup as down(), but calls no handler.
void GatewayLink::close() {
    asio::post(m_impl->io, [impl = m_impl] {
        impl->closeSocket();
        std::lock_guard lock(impl->queueMutex);
        impl->queue.clear();
        impl->headStarted = false;
    });
}

// Returns false without queuing when the link is not Connected or when the queue already holds
// maxQueue frames. A true result means queued, or posted for sealing, not sent.
bool GatewayLink::send(ByteView message, bool sealed, bool urgent) {
    if (m_impl->state.load() != GatewayLinkState::Connected) return false;
    {
        std::lock_guard lock(m_impl->queueMutex);
        if (m_impl->queue.size() >= m_impl->options.maxQueue) return false;
    }
    // Sealing needs the session key, which only the I/O thread touches: it seals there.
    if (sealed) {
        // The message is copied because the caller's view need not outlive the post. The state is
        // checked again on the I/O thread before sealing.
        asio::post(m_impl->io, [impl = m_impl, msg = Bytes(message.begin(), message.end()), urgent]() mutable {
            if (impl->state != GatewayLinkState::Connected) return;
            impl->enqueue(gatewayFrame(impl->envelope.seal(msg, impl->sessionKey)), urgent);
            // Zeroes the plaintext copy once it is sealed.
            std::fill(msg.begin(), msg.end(), 0);
            impl->kick();
        });
        return true;
    }
    // Plain frames are queued from the caller's thread. kick is posted because writing and the
    // socket are touched only on the I/O thread.
    m_impl->enqueue(gatewayFrame(message), urgent);
    asio::post(m_impl->io, [impl = m_impl] { impl->kick(); });
    return true;
}

std::size_t GatewayLink::queued() const {
    std::lock_guard lock(m_impl->queueMutex);
    return m_impl->queue.size();
}

// A second call returns at once, because a joined thread is no longer joinable. The close, the
// release of the work guard and the stop all run on the I/O thread; the caller then waits for
// run() to return.
void GatewayLink::stop() {
    if (!m_impl->thread.joinable()) return;
    asio::post(m_impl->io, [impl = m_impl] {
        impl->closeSocket();
        impl->work.reset();
        impl->io.stop();
    });
    m_impl->thread.join();
}

}  // namespace lq
