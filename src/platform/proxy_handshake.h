#pragma once
// The exchange with a proxy that opens a TCP tunnel to a server, without any I/O of its own, so
// both links (quote and trade gateway) drive it from their sockets and tests drive it with bytes:
//
//   SOCKS4  (RFC-less classic): CONNECT with an empty user id; a target given by name goes as
//           SOCKS4a (address 0.0.0.1 and the name after the user id).
//   SOCKS5  (RFC 1928): methods 0, or 2 and 0 when a proxy user is set; user/password by RFC 1929;
//           CONNECT with an IPv4 address, or the name (address type 3).
//   HTTP    CONNECT host:port as HTTP/1.0 or HTTP/1.1 with a Host header (and Basic proxy
//           authorisation when a proxy user is set); any 2xx status opens the tunnel.
//
// Replies are taken at exactly their length (need() says how many bytes to read next), so nothing
// of the server's stream is swallowed; bytes that arrived after the reply in the same read (an
// HTTP proxy is read in chunks) are handed back by leftover() for the link's framer.
//
// Error texts are UTF-8 and carry the proxy's own reason (reply code and its meaning, or the HTTP
// status line). Secrets never appear in them.

#include <cstdint>
#include <string>

#include "platform/bytes.h"
#include "platform/proxy_settings.h"

namespace lq {

class ProxyHandshake {
public:
    // `settings` must name a proxy (type other than None).
    ProxyHandshake(const ProxySettings& settings, std::string targetHost, std::uint16_t targetPort);
    ~ProxyHandshake();
    ProxyHandshake(const ProxyHandshake&) = delete;
    ProxyHandshake& operator=(const ProxyHandshake&) = delete;

    // Bytes to write to the proxy now (the first request after construction, later the next
    // step's). Empty when there is nothing to write.
    Bytes takeOutput();
    // How many more bytes the current reply needs at least; 0 once done or failed. For HTTP this
    // is 1 (read what arrives: the reply's end is only known when seen).
    std::size_t need() const;
    // Takes bytes read from the proxy. False once failed (error() says why).
    bool feed(ByteView bytes);
    bool done() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    const std::string& error() const { return m_error; }
    // Bytes received after the proxy's last reply: the start of the server's stream.
    Bytes takeLeftover();

    // The longest HTTP reply head accepted.
    static constexpr std::size_t kMaxHttpHead = 8192;

private:
    enum class State { Socks4Reply, Socks5Method, Socks5Auth, Socks5ConnectHead, Socks5ConnectRest, HttpHead, Done, Failed };

    bool step();  // one reply, when complete; false when more bytes are needed or on failure
    void fail(std::string text);
    void sendSocks5Connect();

    ProxySettings m_settings;
    std::string m_host;
    std::uint16_t m_port;
    State m_state;
    std::size_t m_need = 0;  // total bytes of the current reply (SOCKS), once known
    Bytes m_in;
    Bytes m_out;
    std::string m_error;
};

}  // namespace lq
