/*
 * Reads and writes the "ProxySet" profile keys and holds the process-wide proxy copy behind
 * g_mutex. loadProxySettings checks type, address and port, then turns the hex "PWD" value into a
 * password through the credential store, rewriting a plain value in protected hex form as it goes.
 * saveProxySettings writes only the keys whose text changed and compares the password by what its
 * protected form holds. processProxy and setProcessProxy copy whole ProxySettings values under the
 * lock.
 */
#include "platform/proxy_settings.h"

#include <mutex>

#include "platform/bytes.h"
#include "platform/credentials.h"
#include "platform/gbk.h"
#include "platform/profile.h"

namespace lq {
namespace {

constexpr std::string_view kSection = "ProxySet";
constexpr char kHex[] = "0123456789abcdef";

// Lower-case hex, high nibble first: the byte 0xA5 becomes "a5".
std::string toHex(ByteView b) {
    std::string s;
    s.reserve(b.size() * 2);
    for (const std::uint8_t c : b) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s;
}

// Inverse of toHex: an odd length, or a pair where either digit's hexDigitValue is negative, gives
// nullopt rather than a partial result.
std::optional<Bytes> fromHex(std::string_view s) {
    if (s.size() % 2) return std::nullopt;
    Bytes out;
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = hexDigitValue(s[i]), lo = hexDigitValue(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::mutex g_mutex;
ProxySettings g_current;

// Callers may pass no warning pointer; the text is then dropped.
void warn(std::string* warning, std::string text) {
    if (warning) *warning = std::move(text);
}

}  // namespace

const char* proxyTypeName(ProxyType type) {
    switch (type) {
    case ProxyType::None: return "none";
    case ProxyType::Socks4: return "socks4";
    case ProxyType::Socks5: return "socks5";
    case ProxyType::Http10: return "http10";
    case ProxyType::Http11: return "http11";
    }
    return "none";
}

// Tries each value 0 to 4 by its name, so only the exact lower-case names match; "none" parses as
// ProxyType::None.
bool parseProxyType(const std::string& name, ProxyType* out) {
    for (int t = 0; t <= 4; ++t) {
        if (name == proxyTypeName(static_cast<ProxyType>(t))) {
            *out = static_cast<ProxyType>(t);
            return true;
        }
    }
    return false;
}

ProxySettings loadProxySettings(Profile& profile, const CredentialStore* store, std::string* warning) {
    ProxySettings s;
    const long long used = profile.getInt(kSection, "Used", 0);
    if (used == 0) return s;
    if (used < 0 || used > 4) {
        warn(warning, "ProxySet: unknown proxy type " + std::to_string(used) + ", no proxy used");
        return s;
    }
    s.host = profile.getString(kSection, "Address");
    const long long port = profile.getInt(kSection, "port", 0);
    if (s.host.empty() || !isAscii(s.host) || port <= 0 || port > 65535) {
        warn(warning, "ProxySet: the proxy address or port is not valid, no proxy used");
        // Returns a fresh default rather than s, so neither the type nor the host already read
        // survives a bad address or port.
        return {};
    }
    s.type = static_cast<ProxyType>(used);
    s.port = static_cast<std::uint16_t>(port);
    s.user = profile.getString(kSection, "ID");
    const std::string stored = profile.getString(kSection, "PWD");
    if (stored.empty()) return s;
    if (!store) {
        warn(warning, "ProxySet: the credential store cannot be opened, the proxy password is not used");
        return s;
    }
    // A value that is not hex, or hex that isProtected rejects, falls through and is taken as a
    // plain password.
    const auto blob = fromHex(stored);
    if (blob && CredentialStore::isProtected(*blob)) {
        if (auto pw = store->unprotect(*blob)) s.password = std::move(*pw);
        else warn(warning, "ProxySet: the stored proxy password cannot be read (made with another key?)");
        return s;
    }
    // A plain password of an older installation: take it and store it protected at once.
    s.password = stored;
    // Loading therefore writes to the profile the first time it meets a plain password.
    profile.setString(kSection, "PWD", toHex(store->protect(stored)));
    return s;
}

std::string saveProxySettings(Profile& profile, const CredentialStore& store, const ProxySettings& s) {
    std::string error;
    auto keep = [&](std::string e) {
        if (error.empty()) error = std::move(e);
    };
    // Each setString result goes through keep, so the first failure is the one reported and the
    // later keys are still attempted.
    auto setIfChanged = [&](std::string_view key, const std::string& value) {
        if (profile.find(kSection, key) != value) keep(profile.setString(kSection, key, value));
    };
    setIfChanged("Used", std::to_string(static_cast<int>(s.type)));
    setIfChanged("Address", s.host);
    setIfChanged("port", std::to_string(s.port));
    setIfChanged("ID", s.user);
    // The protected form differs at every write (fresh nonce): compare what it holds.
    const std::string stored = profile.getString(kSection, "PWD");
    std::optional<std::string> old;
    // old stays empty when the stored value is not protected hex or cannot be unprotected, so it
    // differs from any password and "PWD" is rewritten. An empty stored value counts as the empty
    // password, so clearing one that is already empty writes nothing.
    if (const auto blob = fromHex(stored); blob && CredentialStore::isProtected(*blob)) old = store.unprotect(*blob);
    else if (stored.empty()) old = std::string();
    if (old != s.password) keep(profile.setString(kSection, "PWD", s.password.empty() ? std::string() : toHex(store.protect(s.password))));
    return error;
}

// The copy is taken under the lock, so a reader never sees an update half written.
ProxySettings processProxy() {
    std::lock_guard lock(g_mutex);
    return g_current;
}

void setProcessProxy(const ProxySettings& settings) {
    std::lock_guard lock(g_mutex);
    g_current = settings;
}

}  // namespace lq
