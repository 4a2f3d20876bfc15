#pragma once
// The proxy both links go through (profile section "ProxySet"): type, proxy address and port, and
// the proxy user. The proxy password never stands in the file in the clear: "PWD" holds the
// credential store's protected blob (hex). An older installation's plain "PWD" is read once and
// rewritten protected.
//
// The settings are loaded at start-up into the process-wide copy the transports read when they
// connect (processProxy()); the proxy dialog and `luqiao-cli proxy` store them and update it.

#include <cstdint>
#include <string>

namespace lq {

class CredentialStore;
class Profile;

// The stored numbers of "Used".
enum class ProxyType : int { None = 0, Socks4 = 1, Socks5 = 2, Http10 = 3, Http11 = 4 };

struct ProxySettings {
    ProxyType type = ProxyType::None;
    std::string host;  // ASCII: a dotted address or a name
    std::uint16_t port = 0;
    std::string user;
    std::string password;

    bool used() const { return type != ProxyType::None; }
    bool operator==(const ProxySettings&) const = default;
};

// "none", "socks4", "socks5", "http10", "http11".
const char* proxyTypeName(ProxyType type);
bool parseProxyType(const std::string& name, ProxyType* out);

// Reads "ProxySet". An unknown "Used", an empty address or a bad port read as no proxy, with
// *warning saying why. Without a credential store the password stays empty (and *warning says so
// when one was stored).
ProxySettings loadProxySettings(Profile& profile, const CredentialStore* store, std::string* warning = nullptr);

// Writes "ProxySet": each key only when it changed; the password protected. Empty on success, else why.
std::string saveProxySettings(Profile& profile, const CredentialStore& store, const ProxySettings& settings);

// The process-wide copy (guarded; any thread may read it).
ProxySettings processProxy();
void setProcessProxy(const ProxySettings& settings);

}  // namespace lq
