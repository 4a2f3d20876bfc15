/*
 * Runs one proxy handshake over an already connected socket as a chain of asynchronous writes and
 * reads. TunnelOp alternates between write, which sends what the handshake has queued, and read,
 * which feeds the reply into it, until the handshake is done or failed; finish then calls the
 * handler. Each callback holds a shared pointer that keeps the operation alive, while the socket
 * is held only by reference.
 */
#include "platform/proxy_connector.h"

#include <memory>

#include "platform/proxy_handshake.h"

namespace lq {
namespace {

class TunnelOp : public std::enable_shared_from_this<TunnelOp> {
public:
    TunnelOp(asio::ip::tcp::socket& socket, const ProxySettings& proxy, std::string host, std::uint16_t port,
             ProxyTunnelHandler handler)
        : m_socket(socket), m_handshake(proxy, std::move(host), port), m_handler(std::move(handler)),
          m_http(proxy.type == ProxyType::Http10 || proxy.type == ProxyType::Http11) {}

    void run() {
        if (m_handshake.failed()) return finish(m_handshake.error());
        write();
    }

private:
    void write() {
        m_out = m_handshake.takeOutput();
        // Nothing queued means the handshake is waiting for a reply.
        if (m_out.empty()) return read();
        asio::async_write(m_socket, asio::buffer(m_out), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            std::fill(self->m_out.begin(), self->m_out.end(), std::uint8_t{0});  // may hold the proxy password
            if (ec) return self->finish("发送到代理服务器失败: " + ec.message());
            self->read();
        });
    }

    void read() {
        const std::size_t need = m_handshake.need();
        auto onRead = [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
            // Bytes are fed even when an error came with them, so a reply completed just before
            // the proxy closed still counts.
            if (n > 0) self->m_handshake.feed(ByteView(self->m_buf.data(), n));
            if (self->m_handshake.failed()) return self->finish(self->m_handshake.error());
            if (self->m_handshake.done()) return self->finish({});
            if (ec == asio::error::eof) return self->finish("代理服务器关闭了连接 (回复不完整)");
            if (ec) return self->finish("读取代理服务器的回复失败: " + ec.message());
            // The handshake may have queued a further request, such as the SOCKS5 CONNECT after
            // the method reply, so control returns to write.
            self->write();
        };
        if (!m_http) {
            // A SOCKS reply of known length: exactly that many bytes, not one of the server's.
            m_buf.resize(need);
            asio::async_read(m_socket, asio::buffer(m_buf), std::move(onRead));
        } else {
            // An HTTP reply's length is not known in advance, so a read may run past the head; the
            // extra bytes stay in the handshake as leftover.
            m_buf.resize(4096);
            m_socket.async_read_some(asio::buffer(m_buf), std::move(onRead));
        }
    }

    void finish(std::string error) {
        if (!m_handler) return;
        auto handler = std::move(m_handler);
        // Nulling after the move lets the handler run at most once; later completions return at
        // the top.
        m_handler = nullptr;
        handler(error, error.empty() ? m_handshake.takeLeftover() : Bytes{});
    }

    asio::ip::tcp::socket& m_socket;
    ProxyHandshake m_handshake;
    ProxyTunnelHandler m_handler;
    Bytes m_out;
    Bytes m_buf;
    bool m_http;
};

}  // namespace

void asyncOpenProxyTunnel(asio::ip::tcp::socket& socket, const ProxySettings& proxy, std::string targetHost,
                          std::uint16_t targetPort, ProxyTunnelHandler handler) {
    std::make_shared<TunnelOp>(socket, proxy, std::move(targetHost), targetPort, std::move(handler))->run();
}

std::string proxyUnreachableText(const ProxySettings& proxy) {
    return "无法连接代理服务器 " + proxy.host + ":" + std::to_string(proxy.port);
}

}  // namespace lq
