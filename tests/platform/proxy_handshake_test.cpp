// The exchanges with SOCKS4/4a, SOCKS5 (RFC 1928/1929) and HTTP CONNECT proxies, byte for byte
// against bytes written out by hand from those protocols, and the tunnel over a real socket with a
// scripted proxy on loopback: short replies, wrong versions, the server's bytes behind a reply.
#include "platform/proxy_handshake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/proxy_connector.h"

namespace lq {
namespace {

// Builds bytes from int literals, each narrowed to its low 8 bits.
Bytes B(std::initializer_list<int> v) {
    Bytes out;
    for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
    return out;
}
Bytes S(std::string_view s) { return Bytes(s.begin(), s.end()); }
// a is taken by value, so the result is a new buffer holding a followed by b.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ProxySettings proxy(ProxyType t, std::string user = {}, std::string password = {}) {
    return {t, "127.0.0.1", 1080, std::move(user), std::move(password)};
}

// One exchange step: what the proxy answers and what we must send next.
struct Step {
    Bytes reply;
    Bytes next;
};

// Runs the exchange, feeding each reply in one piece, or byte by byte.
void expectExchange(ProxyHandshake& h, const Bytes& first, const std::vector<Step>& steps, bool byteByByte) {
    ASSERT_EQ(h.takeOutput(), first);
    for (const auto& s : steps) {
        ASSERT_FALSE(h.done());
        if (byteByByte) {
            for (const auto b : s.reply) ASSERT_TRUE(h.feed(ByteView(&b, 1))) << h.error();
        } else {
            ASSERT_TRUE(h.feed(s.reply)) << h.error();
        }
        EXPECT_EQ(h.takeOutput(), s.next);
    }
}

// Version 5, reply code 0, a reserved byte and address type 1 (IPv4), then four address bytes and
// a port sent high byte first.
const Bytes kSocks5Ok = B({5, 0, 0, 1, 10, 0, 0, 9, 0x1f, 0x90});  // bound 10.0.0.9:8080

TEST(ProxyHandshake, GoldenExchangesForEveryKindOfProxy) {
    struct Case {
        const char* name;
        ProxySettings settings;
        std::string host;
        Bytes first;
        std::vector<Step> steps;
    };
    // Port 7001 is 0x1B59, sent high byte first.
    const Bytes connectIp = B({5, 1, 0, 1, 127, 0, 0, 1, 0x1b, 0x59});  // 127.0.0.1:7001
    // Address type 3 carries a host name, preceded by its length of 13 bytes.
    const Bytes connectName = cat(B({5, 1, 0, 3, 13}), cat(S("quote.example"), B({0x1b, 0x59})));
    const std::vector<Case> cases = {
        {"socks4 by address", proxy(ProxyType::Socks4), "127.0.0.1", B({4, 1, 0x1b, 0x59, 127, 0, 0, 1, 0}),
         {{B({0, 90, 0, 0, 0, 0, 0, 0}), {}}}},
        {"socks4a by name", proxy(ProxyType::Socks4), "quote.example",
         cat(B({4, 1, 0x1b, 0x59, 0, 0, 0, 1, 0}), cat(S("quote.example"), B({0}))), {{B({0, 90, 1, 2, 3, 4, 5, 6}), {}}}},
        {"socks5 without user offers method 0 only", proxy(ProxyType::Socks5), "127.0.0.1", B({5, 1, 0}),
         {{B({5, 0}), connectIp}, {kSocks5Ok, {}}}},
        {"socks5 with user, by name", proxy(ProxyType::Socks5, "u1", "pw"), "quote.example", B({5, 2, 2, 0}),
         {{B({5, 2}), cat(B({1, 2}), cat(S("u1"), cat(B({2}), S("pw"))))}, {B({1, 0}), connectName}, {kSocks5Ok, {}}}},
        {"socks5 with user, proxy needs none", proxy(ProxyType::Socks5, "u1", "pw"), "127.0.0.1", B({5, 2, 2, 0}),
         {{B({5, 0}), connectIp}, {B({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}), {}}}},
        {"http/1.0", proxy(ProxyType::Http10), "127.0.0.1",
         S("CONNECT 127.0.0.1:7001 HTTP/1.0\r\nHost: 127.0.0.1:7001\r\n\r\n"),
         {{S("HTTP/1.0 200 Connection established\r\nProxy-agent: x\r\n\r\n"), {}}}},
        {"http/1.1 with basic authorisation", proxy(ProxyType::Http11, "u", "p"), "quote.example",
         S("CONNECT quote.example:7001 HTTP/1.1\r\nHost: quote.example:7001\r\nProxy-Authorization: Basic dTpw\r\n\r\n"),
         {{S("HTTP/1.1 200 OK\r\n\r\n"), {}}}},
    };
    for (const auto& c : cases) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? " (byte by byte)" : ""));
            // Every case targets port 7001, which appears as 0x1b 0x59 and as ":7001" in the
            // expected bytes.
            ProxyHandshake h(c.settings, c.host, 7001);
            expectExchange(h, c.first, c.steps, byteByByte);
            EXPECT_TRUE(h.done()) << h.error();
            // need gives how many more bytes the current reply requires, and it is zero once the
            // handshake is done.
            EXPECT_EQ(h.need(), 0u);
            // The final reply was fed exactly, so nothing beyond it may be left over.
            EXPECT_TRUE(h.takeLeftover().empty());
        }
    }
}

TEST(ProxyHandshake, RepliesAreTakenAtExactlyTheirLength) {
    ProxyHandshake h(proxy(ProxyType::Socks5), "127.0.0.1", 7001);
    // The method-selection reply is two bytes, so need asks for exactly that many.
    EXPECT_EQ(h.need(), 2u);
    h.takeOutput();
    ASSERT_TRUE(h.feed(B({5, 0})));
    h.takeOutput();
    // The connect reply's length shows at its fifth byte (a bound name of 3 bytes here).
    EXPECT_EQ(h.need(), 5u);
    ASSERT_TRUE(h.feed(B({5, 0, 0, 3, 3})));
    EXPECT_EQ(h.need(), 5u);  // "abc" and the port
    // The server's first bytes, behind the reply in the same read, are the link's, not the proxy's.
    ASSERT_TRUE(h.feed(cat(S("abc"), B({0, 80, 0xfd, 0x01, 0x02}))));
    ASSERT_TRUE(h.done());
    // The three bytes past the port are handed back instead of being consumed as part of the
    // reply.
    EXPECT_EQ(h.takeLeftover(), B({0xfd, 0x01, 0x02}));

    ProxyHandshake http(proxy(ProxyType::Http10), "127.0.0.1", 7001);
    http.takeOutput();
    ASSERT_TRUE(http.feed(S("HTTP/1.0 200 Connection established\r\n\r\nSERVER")));
    ASSERT_TRUE(http.done());
    // The HTTP head ends at the blank line, and everything after it is left over.
    EXPECT_EQ(http.takeLeftover(), S("SERVER"));
}

TEST(ProxyHandshake, RefusalsAndWrongRepliesGiveTheProxysReason) {
    struct Case {
        const char* name;
        ProxySettings settings;
        std::vector<Bytes> replies;  // fed in turn
        const char* expected;         // part of the error text
    };
    // Each case feeds its replies in turn and expects part of the error text. The password "bad"
    // must never appear in that text.
    const std::vector<Case> cases = {
        {"socks4 refused", proxy(ProxyType::Socks4), {B({0, 91, 0, 0, 0, 0, 0, 0})}, "回复码 91 (请求被拒绝或失败)"},
        {"socks4 reply of another version", proxy(ProxyType::Socks4), {B({4, 90, 0, 0, 0, 0, 0, 0})}, "不是 SOCKS4 (版本字节 0x04)"},
        {"socks5 reply of another version", proxy(ProxyType::Socks5), {B({4, 0})}, "不是 SOCKS5 (版本字节 0x04)"},
        {"socks5 wants a user we have not", proxy(ProxyType::Socks5), {B({5, 0xff})}, "要求用户名和密码"},
        {"socks5 refuses user/password", proxy(ProxyType::Socks5, "u", "p"), {B({5, 0xff})}, "不接受用户名和密码"},
        {"socks5 picks a method not offered", proxy(ProxyType::Socks5), {B({5, 1})}, "未提供的认证方式 0x01"},
        {"wrong proxy password", proxy(ProxyType::Socks5, "u", "bad"), {B({5, 2}), B({1, 1})}, "拒绝了代理用户名或密码 (状态 1)"},
        {"auth reply of another version", proxy(ProxyType::Socks5, "u", "p"), {B({5, 2}), B({5, 0})}, "认证回复版本不对 (0x05)"},
        {"socks5 connect refused", proxy(ProxyType::Socks5), {B({5, 0}), B({5, 5, 0, 1, 0})}, "回复码 5 (连接被拒绝)"},
        {"socks5 unknown address type", proxy(ProxyType::Socks5), {B({5, 0}), B({5, 0, 0, 9, 0})}, "未知的地址类型 (0x09)"},
        {"http refused", proxy(ProxyType::Http10), {S("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n")},
         "HTTP/1.0 407 Proxy Authentication Required"},
        {"not http at all", proxy(ProxyType::Http11), {S("SSH-2.0-OpenSSH\r\n\r\n")}, "不是 HTTP: SSH-2.0-OpenSSH"},
        {"endless http head", proxy(ProxyType::Http11), {Bytes(ProxyHandshake::kMaxHttpHead + 1, 'a')}, "回复头过长"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyHandshake h(c.settings, "127.0.0.1", 7001);
        h.takeOutput();
        bool ok = true;
        for (const auto& r : c.replies) {
            ok = h.feed(r);
            h.takeOutput();
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(h.failed());
        EXPECT_NE(h.error().find(c.expected), std::string::npos) << h.error();
        EXPECT_EQ(h.error().find("bad"), std::string::npos) << "no password in the text";
        // After a failure, even a valid reply is refused.
        EXPECT_FALSE(h.feed(B({5, 0})));  // stays failed
        EXPECT_TRUE(h.takeLeftover().empty());
    }
}

TEST(ProxyHandshake, TargetsAProxyCannotCarryAreRefusedBeforeAnythingIsSent) {
    // SOCKS5 sends a user name and a host name after one length byte, so 256 bytes cannot fit. The
    // handshake fails in its constructor and queues nothing to send.
    ProxyHandshake longUser(proxy(ProxyType::Socks5, std::string(256, 'u'), "p"), "127.0.0.1", 1);
    EXPECT_TRUE(longUser.failed());
    EXPECT_TRUE(longUser.takeOutput().empty());
    ProxyHandshake longName(proxy(ProxyType::Socks5), std::string(256, 'h'), 1);
    EXPECT_TRUE(longName.failed());
    // A CR LF inside the host would end the CONNECT line and start a new header, so such a host is
    // refused before any output.
    ProxyHandshake injected(proxy(ProxyType::Http11), "evil\r\nX-Injected: 1", 1);
    EXPECT_TRUE(injected.failed());
    EXPECT_TRUE(injected.takeOutput().empty());
}

// A proxy on loopback that reads what it is told to expect and answers from a script.
class ScriptedProxy {
public:
    // How many bytes the proxy reads before it writes its answer.
    struct Turn {
        std::size_t expectBytes;
        Bytes answer;
    };
    // Binds to port 0 so the system picks a free loopback port. One connection is served on a
    // thread: each turn reads exactly expectBytes, records them and writes the answer, and any
    // error ends the script. With closeAfter, the socket closes when the thread's function
    // returns; otherwise the thread first waits for the client to close.
    explicit ScriptedProxy(std::vector<Turn> script, bool closeAfter = true)
        : m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        m_thread = std::thread([this, script = std::move(script), closeAfter] {
            asio::ip::tcp::socket s(m_io);
            asio::error_code ec;
            m_acceptor.accept(s, ec);
            if (ec) return;
            for (const auto& t : script) {
                Bytes in(t.expectBytes);
                asio::read(s, asio::buffer(in), ec);
                if (ec) return;
                m_received.insert(m_received.end(), in.begin(), in.end());
                asio::write(s, asio::buffer(t.answer), ec);
            }
            if (!closeAfter) {
                std::uint8_t b;
                s.read_some(asio::buffer(&b, 1), ec);  // until the client closes
            }
        });
    }
    // The destructor waits for the serving thread, which ends once its script is done or an I/O
    // error stops it.
    ~ScriptedProxy() { m_thread.join(); }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    const Bytes& received() const { return m_received; }

private:
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
    Bytes m_received;
};

// Collects what one tunnel attempt produced: the callback's error and leftover bytes, and the
// stream read afterwards.
struct TunnelResult {
    std::string error;
    Bytes leftover;
    Bytes after;  // read from the socket after the tunnel opened, until the proxy closed
};

// Connects to the scripted proxy and runs the asynchronous tunnel for up to ten seconds, replacing
// the settings' port with the proxy's real one. On success it keeps reading the socket, at most
// 100 times, until the proxy closes.
TunnelResult openTunnel(const ProxySettings& settings, std::uint16_t proxyPort) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), proxyPort});
    TunnelResult r;
    bool called = false;
    ProxySettings s = settings;
    s.port = proxyPort;
    asyncOpenProxyTunnel(socket, s, "127.0.0.1", 7001, [&](const std::string& error, Bytes leftover) {
        called = true;
        r.error = error;
        r.leftover = std::move(leftover);
    });
    io.run_for(std::chrono::seconds(10));
    EXPECT_TRUE(called);
    if (called && r.error.empty()) {
        asio::error_code ec;
        std::uint8_t buf[64];
        for (int i = 0; i < 100; ++i) {
            const std::size_t n = socket.read_some(asio::buffer(buf), ec);
            if (ec) break;
            r.after.insert(r.after.end(), buf, buf + n);
        }
    }
    return r;
}

TEST(ProxyTunnel, OverASocketNothingOfTheServersStreamIsLost) {
    {
        // SOCKS5 reply and the server's first bytes in one write: the reply is read at its length,
        // the rest stays in the socket for the link.
        ScriptedProxy p({{3, B({5, 0})}, {10, cat(kSocks5Ok, S("HELLO"))}});
        const auto r = openTunnel(proxy(ProxyType::Socks5), p.port());
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(cat(r.leftover, r.after), S("HELLO"));
        // Because the SOCKS5 reply is read at its exact length, HELLO stays in the socket and
        // arrives in after, not in leftover.
        EXPECT_TRUE(r.leftover.empty());
    }
    {
        // HTTP is read in chunks: what came behind the head is handed back, the rest follows.
        const Bytes request = S("CONNECT 127.0.0.1:7001 HTTP/1.1\r\nHost: 127.0.0.1:7001\r\n\r\n");
        ScriptedProxy p({{request.size(), S("HTTP/1.1 200 Connection established\r\n\r\nHELLO")}});
        const auto r = openTunnel(proxy(ProxyType::Http11), p.port());
        EXPECT_EQ(r.error, "");
        // How HELLO splits between leftover and later reads depends on how the chunks arrive, so
        // only their concatenation is checked.
        EXPECT_EQ(cat(r.leftover, r.after), S("HELLO"));
        // The proxy read exactly the CONNECT request, so the client sent nothing more before the
        // reply.
        EXPECT_EQ(p.received(), request);
    }
}

TEST(ProxyTunnel, ShortOrWrongRepliesEndWithAClearError) {
    struct Case {
        const char* name;
        ProxySettings settings;
        std::vector<ScriptedProxy::Turn> script;
        const char* expected;
    };
    // Each scripted proxy answers short or wrongly and then closes, so the tunnel must end with an
    // incomplete-reply or wrong-version error instead of waiting.
    const std::vector<Case> cases = {
        {"socks5 short method reply", proxy(ProxyType::Socks5), {{3, B({5})}}, "回复不完整"},
        {"socks5 short connect reply", proxy(ProxyType::Socks5), {{3, B({5, 0})}, {10, B({5, 0, 0, 1, 127})}}, "回复不完整"},
        {"socks4 short reply", proxy(ProxyType::Socks4), {{9, B({0, 90, 0})}}, "回复不完整"},
        {"socks4 answered by a socks5 proxy", proxy(ProxyType::Socks4), {{9, B({5, 0xff, 0, 0, 0, 0, 0, 0})}}, "不是 SOCKS4"},
        {"http head cut off", proxy(ProxyType::Http10), {{57, S("HTTP/1.0 200 Conn")}}, "回复不完整"},
        {"silent proxy that hangs up", proxy(ProxyType::Socks5), {{3, {}}}, "回复不完整"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProxy p(c.script);
        const auto r = openTunnel(c.settings, p.port());
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
        // A failed tunnel hands back no bytes.
        EXPECT_TRUE(r.leftover.empty());
    }
}

}  // namespace
}  // namespace lq
