/*
 * Runs a small TCP name server on its own thread: each accepted connection must send one
 * ReqQryFront within a time limit, gets back either the configured front address or an error, and
 * is then shut down and closed. Impl owns the io_context, acceptor and thread; start listens and
 * runs the io_context on that thread, while stop posts the closing of the acceptor and live
 * connections onto it and joins. Pending handlers keep each connection alive through
 * shared_from_this, and Impl holds only weak pointers to them.
 */
#include "sim/ctp_name_server.h"

#include <array>
#include <map>
#include <thread>

#include "platform/asio_include.h"
#include "platform/asio_listen.h"
#include "trading/ctp_front_protocol.h"

namespace lq::sim {

namespace {

using asio::ip::tcp;

constexpr std::int32_t kErrNotServed = 15;  // as the front answers a field it cannot use
constexpr int kAskWithinMs = 10000;        // a connection that asks nothing in time is closed

// One asking terminal: reads one ReqQryFront, answers, closes.
class NameServerConnection : public std::enable_shared_from_this<NameServerConnection> {
public:
    NameServerConnection(tcp::socket socket, const CtpNameServerOptions& options)
        : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_options(options) {}

    void start() {
        // If no complete message arrives in time the timer closes the socket; close cancels the
        // timer, so a cancelled wait gets an error and does nothing.
        m_timer.expires_after(std::chrono::milliseconds(kAskWithinMs));
        m_timer.async_wait([self = shared_from_this()](const asio::error_code& e) {
            if (!e) self->close();
        });
        read();
    }
    void close() {
        asio::error_code ignored;
        m_timer.cancel();
        m_socket.close(ignored);
    }

private:
    void read() {
        m_socket.async_read_some(asio::buffer(m_buffer), [self = shared_from_this()](const asio::error_code& e, std::size_t n) {
            if (e) return self->close();
            self->m_reader.feed(ByteView(self->m_buffer.data(), n));
            // Only the first complete message is answered and reading stops there, so any later
            // bytes are ignored.
            if (auto m = self->m_reader.next()) return self->answer(*m);
            if (self->m_reader.failed()) return self->close();
            self->read();
        });
    }

    void answer(const CtpMessage& ask) {
        const auto* who = std::get_if<CtpFensUserInfoField>(&ask.body);
        // Any other message type, or a body without user info, is closed without a reply.
        if (ask.type != CtpMsg::ReqQryFront || !who) return close();
        CtpMessage reply;
        reply.type = CtpMsg::RspQryFront;
        reply.requestId = ask.requestId;
        // For example, LoginMode '1' or an empty UserID gets error 15 and no address body.
        if (who->BrokerID.empty() || who->UserID.empty() || who->LoginMode != '0') {
            reply.rspInfo = {kErrNotServed, "name server: broker, user or login mode not served"};
        } else {
            reply.body = CtpFrontAddressField{m_options.frontAddress};
        }
        if (m_options.log) m_options.log("ctp name server: front asked for " + who->UserID);
        m_out = encodeCtpMessage(reply);
        // The write result is ignored: the socket is shut down and closed either way, and m_out is
        // a member so the buffer outlives the write.
        asio::async_write(m_socket, asio::buffer(m_out), [self = shared_from_this()](const asio::error_code&, std::size_t) {
            asio::error_code ignored;
            self->m_socket.shutdown(tcp::socket::shutdown_both, ignored);
            self->close();
        });
    }

    tcp::socket m_socket;
    asio::steady_timer m_timer;
    // Refers to the server's options held in Impl.
    const CtpNameServerOptions& m_options;
    CtpFrameReader m_reader;
    std::array<std::uint8_t, 4096> m_buffer{};
    Bytes m_out;
};

}  // namespace

struct CtpNameServer::Impl {
    CtpNameServerOptions options;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::uint16_t port = 0;
    bool running = false;
    std::vector<std::weak_ptr<NameServerConnection>> connections;  // I/O thread only

    void accept() {
        acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            // Once stop closes the acceptor the accept loop ends here; other errors skip the
            // connection and accept again.
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (!ec) {
                auto conn = std::make_shared<NameServerConnection>(std::move(socket), options);
                // Expired entries are pruned on each accept, so the list keeps only connections
                // that are still alive.
                std::erase_if(connections, [](const auto& w) { return w.expired(); });
                connections.push_back(conn);
                conn->start();
            }
            accept();
        });
    }
};

CtpNameServer::CtpNameServer(CtpNameServerOptions options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = std::move(options);
}

CtpNameServer::~CtpNameServer() { stop(); }

std::string CtpNameServer::start() {
    Impl& impl = *m_impl;
    if (impl.running) return "already running";
    if (auto err = listenOn(impl.acceptor, impl.options.bindAddress, impl.options.port); !err.empty()) return err;
    // With port 0 this reads back the port that was actually bound, for port().
    impl.port = impl.acceptor.local_endpoint().port();
    impl.accept();
    impl.running = true;
    // stop checks running, so a second stop neither posts nor joins again.
    impl.thread = std::thread([p = &impl] { p->io.run(); });
    return {};
}

std::uint16_t CtpNameServer::port() const { return m_impl->port; }

void CtpNameServer::stop() {
    Impl& impl = *m_impl;
    if (!impl.running) return;
    impl.running = false;
    // Closing runs on the I/O thread because only that thread touches the acceptor and connection
    // list; join then waits for io.run to return.
    asio::post(impl.io, [p = &impl] {
        asio::error_code ignored;
        p->acceptor.close(ignored);
        for (auto& w : p->connections)
            if (auto c = w.lock()) c->close();
        p->io.stop();
    });
    impl.thread.join();
}

}  // namespace lq::sim
