#pragma once
// Opens a listening socket for the simulated servers: the address must be a literal IP, port 0
// takes any free port. Empty on success; on failure the acceptor is closed and the reason returned.

#include <cstdint>
#include <string>

#include "platform/asio_include.h"

namespace lq {

inline std::string listenOn(asio::ip::tcp::acceptor& acceptor, const std::string& bindAddress, std::uint16_t port) {
    asio::error_code ec;
    const auto address = asio::ip::make_address(bindAddress, ec);
    if (ec) return "bad listen address " + bindAddress;
    const asio::ip::tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        asio::error_code ignored;
        acceptor.close(ignored);
        return "cannot listen on " + bindAddress + ":" + std::to_string(port) + ": " + ec.message();
    }
    return {};
}

}  // namespace lq
