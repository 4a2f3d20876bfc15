#pragma once
// The name server of luqiao-brokerd's CTP front: a terminal whose server is a name-server list asks
// it which front to use (ReqQryFront with the broker, the user and the login mode) and gets the
// front's address (RspQryFront), then the connection ends (docs/ctp-front-protocol.md). One I/O
// thread of its own; it never touches the broker service.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lq::sim {

struct CtpNameServerOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;    // 0: any free port, see port()
    std::string frontAddress;  // what it answers, "tcp://host:port"
    std::function<void(const std::string&)> log;
};

class CtpNameServer {
public:
    explicit CtpNameServer(CtpNameServerOptions options);
    ~CtpNameServer();
    CtpNameServer(const CtpNameServer&) = delete;
    CtpNameServer& operator=(const CtpNameServer&) = delete;

    // Listens; empty on success, else why not (English).
    std::string start();
    std::uint16_t port() const;
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lq::sim
