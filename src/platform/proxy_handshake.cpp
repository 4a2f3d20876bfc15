/*
 * Builds the bytes of a proxy handshake and checks the replies for SOCKS4 and SOCKS4a, SOCKS5 with
 * optional user-and-password login, and HTTP CONNECT, doing no I/O itself. The constructor queues
 * the first request and sets the state and reply length. The caller sends takeOutput, reads need
 * bytes, passes them to feed, and repeats until done or failed; it then collects the bytes after
 * the reply with takeLeftover. step parses one reply per call and may queue the next request, and
 * buffers holding credentials are zeroed with libsodium before release.
 */
#include "platform/proxy_handshake.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <cstdio>

namespace lq {
namespace {

std::string hex2(unsigned v) {
    char buf[8];
    // Example: 5 becomes "0x05"; only the low byte is printed, so the text always fits in buf.
    std::snprintf(buf, sizeof buf, "0x%02x", v & 0xffu);
    return buf;
}

std::string target(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(port); }

std::optional<std::array<std::uint8_t, 4>> ipv4(const std::string& host) {
    std::array<std::uint8_t, 4> a{};
    // Only dotted-quad IPv4 text parses; host names and IPv6 addresses give nullopt.
    if (::inet_pton(AF_INET, host.c_str(), a.data()) != 1) return std::nullopt;
    return a;
}

void putPort(Bytes& out, std::uint16_t port) {
    // Network byte order, high byte first: 443 gives 0x01 0xBB.
    out.push_back(static_cast<std::uint8_t>(port >> 8));
    out.push_back(static_cast<std::uint8_t>(port & 0xff));
}

void append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// Standard alphabet with '=' padding. Example: "ab" gives "YWI=".
std::string base64(std::string_view in) {
    static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Encodes full groups of three bytes first; the one or two bytes left over get padding below.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                           static_cast<unsigned char>(in[i + 2]);
        out += {k[v >> 18], k[v >> 12 & 63], k[v >> 6 & 63], k[v & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += {k[v >> 18], k[v >> 12 & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
        out += {k[v >> 18], k[v >> 12 & 63], k[v >> 6 & 63], '='};
    }
    return out;
}

const char* socks4Meaning(unsigned code) {
    switch (code) {
    case 91: return "请求被拒绝或失败";
    case 92: return "代理无法连接客户端的 identd";
    case 93: return "identd 报告的用户与请求不符";
    }
    return "未知回复码";
}

const char* socks5Meaning(unsigned code) {
    switch (code) {
    case 1: return "代理服务器故障";
    case 2: return "代理规则不允许此连接";
    case 3: return "网络不可达";
    case 4: return "主机不可达";
    case 5: return "连接被拒绝";
    case 6: return "TTL 超时";
    case 7: return "不支持的命令";
    case 8: return "不支持的地址类型";
    }
    return "未知回复码";
}

// The proxy's own words, kept printable and short.
std::string printable(std::string_view s) {
    std::string out;
    // Bytes outside printable ASCII, including every byte of a multi-byte character, become '?',
    // and at most 200 bytes are kept.
    for (const char c : s.substr(0, 200)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

void wipe(Bytes& b) {
    // The bytes are zeroed first, since clear alone would leave them in the storage it keeps.
    if (!b.empty()) sodium_memzero(b.data(), b.size());
    b.clear();
}

}  // namespace

ProxyHandshake::ProxyHandshake(const ProxySettings& settings, std::string targetHost, std::uint16_t targetPort)
    : m_settings(settings), m_host(std::move(targetHost)), m_port(targetPort), m_state(State::Failed) {
    switch (settings.type) {
    case ProxyType::None:
        fail("没有设置代理服务器");
        return;
    case ProxyType::Socks4: {
        // VN 4, CD 1 (CONNECT), port, address, user id (empty), then the name for SOCKS4a.
        m_out = {4, 1};
        putPort(m_out, m_port);
        const auto a = ipv4(m_host);
        if (a) {
            m_out.insert(m_out.end(), a->begin(), a->end());
            // An empty user id, ended by its NUL.
            m_out.push_back(0);
        } else {
            if (m_host.empty() || m_host.size() > 255 || m_host.find('\0') != std::string::npos) {
                fail("主站地址不能用于 SOCKS4 代理: " + printable(m_host));
                return;
            }
            m_out.insert(m_out.end(), {0, 0, 0, 1, 0});
            append(m_out, m_host);
            m_out.push_back(0);
        }
        m_state = State::Socks4Reply;
        // The SOCKS4 reply is always 8 bytes: version, code, port and address.
        m_need = 8;
        return;
    }
    case ProxyType::Socks5:
        // User and password each follow a single length byte in the login request, hence the 255
        // limit.
        if (m_settings.user.size() > 255 || m_settings.password.size() > 255) {
            fail("SOCKS5 代理的用户名和密码各不能超过 255 字节");
            return;
        }
        // A name follows a single length byte in the CONNECT request; sendSocks5Connect relies on
        // this check.
        if (!ipv4(m_host) && (m_host.empty() || m_host.size() > 255)) {
            fail("主站地址不能用于 SOCKS5 代理: " + printable(m_host));
            return;
        }
        // Without a user, only method 0 (no login) is offered; with a user, method 2 (user and
        // password) and method 0 are offered.
        m_out = m_settings.user.empty() ? Bytes{5, 1, 0} : Bytes{5, 2, 2, 0};
        m_state = State::Socks5Method;
        m_need = 2;
        return;
    case ProxyType::Http10:
    case ProxyType::Http11: {
        // A CR, LF or space in the host would break the request line.
        if (m_host.empty() || m_host.find_first_of("\r\n ") != std::string::npos) {
            fail("主站地址不能用于 HTTP 代理: " + printable(m_host));
            return;
        }
        // A literal IPv6 address goes in brackets in the authority.
        const std::string authority =
            (m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
        const char* version = settings.type == ProxyType::Http10 ? "HTTP/1.0" : "HTTP/1.1";
        std::string request = "CONNECT " + authority + " " + version + "\r\nHost: " + authority + "\r\n";
        if (!m_settings.user.empty()) {
            // Basic login is the base64 of "user:password". The plain pair and the request string
            // are zeroed once their bytes are in m_out.
            std::string pair = m_settings.user + ":" + m_settings.password;
            request += "Proxy-Authorization: Basic " + base64(pair) + "\r\n";
            sodium_memzero(pair.data(), pair.size());
        }
        request += "\r\n";
        append(m_out, request);
        sodium_memzero(request.data(), request.size());
        m_state = State::HttpHead;
        // need() returns 1 for this state anyway; the reply ends at the blank line after the head.
        m_need = 1;
        return;
    }
    }
    // Reached only for a type value outside the cases above.
    fail("未知的代理类型");
}

ProxyHandshake::~ProxyHandshake() {
    wipe(m_out);
    // The stored settings are this object's own non-const copy, so their password can be zeroed
    // here.
    sodium_memzero(m_settings.password.data(), m_settings.password.size());
}

Bytes ProxyHandshake::takeOutput() {
    Bytes out = std::move(m_out);
    // clear makes sure the member is empty, since the state of a moved-from vector is not
    // specified.
    m_out.clear();
    return out;
}

std::size_t ProxyHandshake::need() const {
    if (m_state == State::Done || m_state == State::Failed) return 0;
    if (m_state == State::HttpHead) return 1;
    // Returns the bytes still missing for the current reply. Example: in Socks5ConnectRest with an
    // IPv4 bound address, m_need is 10 and m_in already holds the 5 header bytes, so 5 more are
    // asked for.
    return m_need > m_in.size() ? m_need - m_in.size() : 0;
}

Bytes ProxyHandshake::takeLeftover() {
    // Bytes beyond the reply are tunnel payload and are handed out only after success.
    if (m_state != State::Done) return {};
    Bytes out = std::move(m_in);
    m_in.clear();
    return out;
}

void ProxyHandshake::fail(std::string text) {
    m_state = State::Failed;
    m_error = std::move(text);
    // Pending output is wiped, so a request that may carry credentials is never sent after a
    // failure.
    wipe(m_out);
}

bool ProxyHandshake::feed(ByteView bytes) {
    if (m_state == State::Failed) return false;
    m_in.insert(m_in.end(), bytes.begin(), bytes.end());
    // step returns true when it consumed a reply or changed the length to wait for, so one feed
    // can handle several replies that arrived together.
    while (m_state != State::Done && m_state != State::Failed && step()) {
    }
    return m_state != State::Failed;
}

void ProxyHandshake::sendSocks5Connect() {
    // VER 5, CMD 1 (CONNECT), RSV 0, then ATYP 1 with the IPv4 address or ATYP 3 with the name.
    Bytes req{5, 1, 0};
    if (const auto a = ipv4(m_host)) {
        req.push_back(1);
        req.insert(req.end(), a->begin(), a->end());
    } else {
        req.push_back(3);
        // The cast cannot truncate, because the constructor refused names over 255 bytes.
        req.push_back(static_cast<std::uint8_t>(m_host.size()));
        append(req, m_host);
    }
    putPort(req, m_port);
    m_out.insert(m_out.end(), req.begin(), req.end());
    m_state = State::Socks5ConnectHead;
    m_need = 5;  // up to the first byte of the bound address, which tells the rest's length
}

bool ProxyHandshake::step() {
    if (m_state == State::HttpHead) {
        const std::string_view text = asChars(m_in);
        const auto end = text.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            // Until the blank line arrives the head keeps growing, and it fails once it passes
            // kMaxHttpHead.
            if (m_in.size() > kMaxHttpHead) fail("HTTP 代理的回复头过长");
            return false;
        }
        const std::string_view line = text.substr(0, text.find("\r\n"));
        // "HTTP/1.x 2xx reason": the tunnel is open.
        if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ')
            return fail("代理服务器的回复不是 HTTP: " + printable(line)), false;
        // Any 2xx status opens the tunnel; a status such as 407 fails, with the status line in the
        // message.
        if (line[9] != '2' || !std::isdigit(static_cast<unsigned char>(line[10])) ||
            !std::isdigit(static_cast<unsigned char>(line[11])))
            return fail("HTTP 代理拒绝了连接 " + target(m_host, m_port) + ": " + printable(line)), false;
        // Removes the head and its blank line; whatever follows stays in m_in as leftover.
        m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(end + 4));
        m_state = State::Done;
        // Returning false ends the loop in feed, which would stop at Done anyway.
        return false;
    }
    if (m_in.size() < m_need) return false;
    const std::size_t taken = m_need;  // the next step sets the length of its own reply
    const ByteView r(m_in.data(), taken);
    switch (m_state) {
    case State::Socks4Reply:
        // A SOCKS4 reply starts with version byte 0, and code 90 means the request was granted.
        if (r[0] != 0) return fail("代理服务器的回复不是 SOCKS4 (版本字节 " + hex2(r[0]) + ")"), false;
        if (r[1] != 90)
            return fail("SOCKS4 代理无法连接 " + target(m_host, m_port) + ": 回复码 " + std::to_string(r[1]) + " (" +
                        socks4Meaning(r[1]) + ")"),
                   false;
        m_state = State::Done;
        break;
    case State::Socks5Method:
        if (r[0] != 5) return fail("代理服务器的回复不是 SOCKS5 (版本字节 " + hex2(r[0]) + ")"), false;
        // Byte 1 is the method the proxy chose: 0 means no login, 2 means user and password, and
        // 0xFF means none was acceptable.
        if (r[1] == 0) {
            sendSocks5Connect();
        } else if (r[1] == 2 && !m_settings.user.empty()) {
            // The login request is version 1, user length, user, password length and password.
            Bytes auth{1, static_cast<std::uint8_t>(m_settings.user.size())};
            append(auth, m_settings.user);
            auth.push_back(static_cast<std::uint8_t>(m_settings.password.size()));
            append(auth, m_settings.password);
            m_out.insert(m_out.end(), auth.begin(), auth.end());
            wipe(auth);
            m_state = State::Socks5Auth;
            m_need = 2;
        } else if (r[1] == 0xff || r[1] == 2) {
            return fail(m_settings.user.empty() ? "SOCKS5 代理要求用户名和密码, 请在代理设置中填写代理用户"
                                                : "SOCKS5 代理不接受用户名和密码认证"),
                   false;
        } else {
            return fail("SOCKS5 代理选择了未提供的认证方式 " + hex2(r[1])), false;
        }
        break;
    case State::Socks5Auth:
        if (r[0] != 1) return fail("SOCKS5 代理的认证回复版本不对 (" + hex2(r[0]) + ")"), false;
        if (r[1] != 0) return fail("SOCKS5 代理拒绝了代理用户名或密码 (状态 " + std::to_string(r[1]) + ")"), false;
        sendSocks5Connect();
        break;
    case State::Socks5ConnectHead: {
        if (r[0] != 5) return fail("代理服务器的回复不是 SOCKS5 (版本字节 " + hex2(r[0]) + ")"), false;
        if (r[1] != 0)
            return fail("SOCKS5 代理无法连接 " + target(m_host, m_port) + ": 回复码 " + std::to_string(r[1]) + " (" +
                        socks5Meaning(r[1]) + ")"),
                   false;
        // VER REP RSV ATYP, then the bound address and port.
        std::size_t total = 0;
        // The total reply length depends on the address type: IPv4, a name whose length is byte 4,
        // or IPv6. Example: type 3 with an 11-byte name gives 4 + 1 + 11 + 2 = 18.
        switch (r[3]) {
        case 1: total = 4 + 4 + 2; break;
        case 3: total = 4 + 1 + r[4] + 2; break;
        case 4: total = 4 + 16 + 2; break;
        default: return fail("SOCKS5 代理回复了未知的地址类型 (" + hex2(r[3]) + ")"), false;
        }
        m_state = State::Socks5ConnectRest;
        m_need = total;
        return true;  // not consumed yet: the whole reply is taken at once below
    }
    case State::Socks5ConnectRest:
        // The bound address and port are not used; receiving the full length is enough.
        m_state = State::Done;
        break;
    default:
        return false;
    }
    // Erases by taken, not m_need, because the case above may already have set the next reply's
    // length.
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(taken));
    return true;
}

}  // namespace lq
