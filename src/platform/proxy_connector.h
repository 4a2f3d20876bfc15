#pragma once
// Opens a tunnel through a proxy on a TCP socket already connected to it: drives ProxyHandshake
// over the socket with Asio (on the socket's I/O thread), reading each reply at exactly its length.
// The handler runs once, on the I/O thread, with an empty error and the bytes that followed the
// proxy's reply (for the link's framer), or with the reason in UTF-8. Closing the socket ends the
// exchange (the handler then gets an error as well).

#include <functional>
#include <string>

#include "platform/asio_include.h"
#include "platform/bytes.h"
#include "platform/proxy_settings.h"

namespace lq {

using ProxyTunnelHandler = std::function<void(const std::string& error, Bytes leftover)>;

void asyncOpenProxyTunnel(asio::ip::tcp::socket& socket, const ProxySettings& proxy, std::string targetHost,
                          std::uint16_t targetPort, ProxyTunnelHandler handler);

// The text for a proxy that could not be reached, shared by the links.
std::string proxyUnreachableText(const ProxySettings& proxy);

}  // namespace lq
