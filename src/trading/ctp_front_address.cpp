/*
 * Writes and reads the front address text the CTP API takes: a front, then optionally a blank and
 * a proxy with percent-encoded credentials. ctpFrontAddress builds it from a host:port and the
 * proxy settings. parseCtpFrontAddress splits it back into host, port and proxy, checking both
 * endpoints with splitHostPort. Encoding keeps ':' and '@' out of the user and password, which is
 * what lets parsing split them.
 */
#include "trading/ctp_front_address.h"

#include "platform/bytes.h"

namespace lq {

namespace {

std::string percentEncode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        // Only unreserved characters stay; everything else becomes %XX in uppercase hex, so "a b"
        // becomes "a%20b".
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '.' || b == '_' || b == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // A '%' needs two characters after it, so a trailing "%4" fails.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexDigitValue(s[i + 1]), lo = hexDigitValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// "host:port": a host without blanks, a port 1-65535.
bool splitHostPort(std::string_view text, std::string& host, std::uint16_t& port) {
    const auto colon = text.rfind(':');
    // Splits at the last colon and refuses an empty host or port. Capping the port at 5 digits
    // keeps the value from overflowing before the range check.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size() || text.size() - colon - 1 > 5)
        return false;
    unsigned value = 0;
    for (const char c : text.substr(colon + 1)) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    host = std::string(text.substr(0, colon));
    // Blanks, '@' and '/' would clash with the separators of the address text.
    if (host.find_first_of(" \t\r\n@/") != std::string::npos) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

std::string ctpFrontAddress(std::string_view hostPort, const ProxySettings& proxy) {
    std::string out = hostPort.rfind("tcp://", 0) == 0 ? std::string(hostPort) : "tcp://" + std::string(hostPort);
    if (!proxy.used()) return out;
    out += ' ';
    out += proxyTypeName(proxy.type);
    out += "://";
    // Credentials are written when either part is non-empty. Example: user u and password "a b"
    // give "u:a%20b@" before the proxy's host:port.
    if (!proxy.user.empty() || !proxy.password.empty()) {
        out += percentEncode(proxy.user);
        out += ':';
        out += percentEncode(proxy.password);
        out += '@';
    }
    out += proxy.host + ":" + std::to_string(proxy.port);
    return out;
}

std::optional<CtpFrontAddress> parseCtpFrontAddress(std::string_view text, std::string* error) {
    const auto fail = [&](const char* why) -> std::optional<CtpFrontAddress> {
        if (error) *error = why;
        return std::nullopt;
    };
    CtpFrontAddress a;
    const auto blank = text.find(' ');
    // The front runs up to the first blank; without a blank, the whole text is the front and no
    // proxy is set.
    std::string_view front = text.substr(0, blank);
    if (front.rfind("tcp://", 0) == 0) front.remove_prefix(6);
    if (!splitHostPort(front, a.host, a.port)) return fail("the front is not host:port");
    if (blank == std::string_view::npos) return a;

    std::string_view rest = text.substr(blank + 1);
    const auto scheme = rest.find("://");
    if (scheme == std::string_view::npos) return fail("the proxy has no type");
    // A type that parses but names no used proxy is refused as well.
    if (!parseProxyType(std::string(rest.substr(0, scheme)), &a.proxy.type) || !a.proxy.used())
        return fail("unknown proxy type");
    rest.remove_prefix(scheme + 3);
    // The last '@' ends the credentials and the user ends at the first ':', so the password may
    // keep any further colons.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = rest.substr(0, at);
        const auto colon = credentials.find(':');
        if (colon == std::string_view::npos) return fail("the proxy user has no password part");
        auto user = percentDecode(credentials.substr(0, colon));
        auto password = percentDecode(credentials.substr(colon + 1));
        if (!user || !password) return fail("bad percent escape in the proxy user or password");
        a.proxy.user = std::move(*user);
        a.proxy.password = std::move(*password);
        rest.remove_prefix(at + 1);
    }
    if (!splitHostPort(rest, a.proxy.host, a.proxy.port)) return fail("the proxy is not host:port");
    return a;
}

}  // namespace lq
