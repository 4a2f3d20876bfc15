#pragma once
// A CTP front (or name-server) address as the CtpApi takes it: "tcp://host:port", optionally
// followed by one blank and the proxy that reaches it, "<type>://[user:password@]host:port" with the
// proxy type's name (socks4, socks5, http10, http11). User and password are percent-encoded so a
// ':' or '@' in a password cannot move the host. The text carries the proxy password: it is handed
// to the API and never logged or shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/proxy_settings.h"

namespace lq {

struct CtpFrontAddress {
    std::string host;  // the front's
    std::uint16_t port = 0;
    ProxySettings proxy;  // type None: direct
};

// "host:port" or "tcp://host:port", with the proxy's suffix when `proxy` is used.
std::string ctpFrontAddress(std::string_view hostPort, const ProxySettings& proxy);

// Reads an address; nullopt with *error set (in English, never with the password) when it is not one.
std::optional<CtpFrontAddress> parseCtpFrontAddress(std::string_view text, std::string* error = nullptr);

}  // namespace lq
