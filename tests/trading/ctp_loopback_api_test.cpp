// The loopback CtpApi's own rules, against a bare listening socket: callbacks on the API's thread,
// the API refuses to be released from inside one of them, and queries are flow-controlled.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <poll.h>

#include <optional>

#include "support/process.h"
#include "trading/ctp_api.h"
#include "trading/ctp_front_protocol.h"

namespace lq {
namespace {

class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    int port = 0;

    // Accepts one connection within `ms`; -1 when none came.
    int acceptOne(int ms) const {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return -1;
        return ::accept(m_fd, nullptr, nullptr);
    }

private:
    int m_fd = -1;
};

// A scripted name server on its own thread: takes one request, answers `reply`, closes.
class ScriptedNameServer {
public:
    explicit ScriptedNameServer(CtpMessage reply) {
        m_thread = std::thread([this, reply] {
            const int fd = m_listener.acceptOne(10000);
            if (fd < 0) return;
            CtpFrameReader reader;
            std::uint8_t buf[512];
            for (int i = 0; i < 100 && !asked; ++i) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) != 1) continue;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                reader.feed(ByteView(buf, static_cast<std::size_t>(n)));
                if (auto m = reader.next()) asked = *m;
            }
            const Bytes out = encodeCtpMessage(reply);
            if (asked) (void)!::write(fd, out.data(), out.size());
            ::close(fd);
        });
    }
    ~ScriptedNameServer() { join(); }
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }
    std::string address() const { return "tcp://127.0.0.1:" + std::to_string(m_listener.port); }
    std::optional<CtpMessage> asked;

private:
    Listener m_listener;
    std::thread m_thread;
};

CtpMessage frontReply(std::int32_t error, std::string address) {
    CtpMessage m;
    m.type = CtpMsg::RspQryFront;
    m.requestId = 1;
    m.rspInfo.ErrorID = error;
    if (error == 0) m.body = CtpFrontAddressField{std::move(address)};
    return m;
}

struct CountingSpi : CtpSpi {
    std::atomic<int> connects{0};
    void OnFrontConnected() override { ++connects; }
};

struct ReleasingSpi : CtpSpi {
    CtpApi* api = nullptr;
    std::atomic<int> connects{0};
    std::atomic<bool> releasedInside{true};
    std::atomic<bool> onOwnThread{false};
    std::thread::id caller;
    void OnFrontConnected() override {
        onOwnThread = std::this_thread::get_id() != caller;
        releasedInside = api->Release();
        ++connects;
    }
};

TEST(CtpLoopbackApiTest, NotReleasedFromItsOwnCallbackAndQueriesAreFlowControlled) {
    Listener front;
    test::TempDir dir;
    auto api = CreateFtdcTraderApi(dir / "flow");
    ReleasingSpi spi;
    spi.api = api.get();
    spi.caller = std::this_thread::get_id();
    api->RegisterSpi(&spi);
    EXPECT_EQ(api->ReqQryInvestor({"9999", "A1"}, 1), kCtpNetworkError);  // not connected yet
    api->RegisterFront("tcp://127.0.0.1:" + std::to_string(front.port));
    api->Init();
    for (int i = 0; i < 500 && spi.connects == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(spi.connects, 1);
    EXPECT_TRUE(spi.onOwnThread);
    EXPECT_FALSE(spi.releasedInside);  // refused: it would wait for itself

    EXPECT_EQ(api->ReqQryInvestor({"9999", "A1"}, 2), 0);
    EXPECT_EQ(api->ReqQryTradingCode({"9999", "A1"}, 3), kCtpTooManyUnanswered);
    EXPECT_EQ(api->ReqOrderInsert(CtpInputOrderField{}, 4), 0);  // orders are not limited
    EXPECT_TRUE(api->Release());
    EXPECT_EQ(api->ReqQryInvestor({"9999", "A1"}, 5), kCtpNetworkError);
}

// Name servers are asked in turn until one names a front the API can use: one that
// refuses, and one that names a proxy along with the front (a name server names fronts only), are
// passed over. Registered fronts are not used while there are name servers.
TEST(CtpLoopbackApiTest, NameServersAreAskedInTurnUntilOneNamesAUsableFront) {
    Listener front, unused;
    ScriptedNameServer refusing(frontReply(15, {}));
    ScriptedNameServer proxied(frontReply(0, "tcp://127.0.0.1:" + std::to_string(front.port) + " socks5://127.0.0.1:9"));
    ScriptedNameServer good(frontReply(0, "tcp://127.0.0.1:" + std::to_string(front.port)));
    test::TempDir dir;
    auto api = CreateFtdcTraderApi(dir / "flow");
    CountingSpi spi;
    api->RegisterSpi(&spi);
    api->RegisterFront("tcp://127.0.0.1:" + std::to_string(unused.port));
    api->RegisterFensUserInfo({"9999", "A1", '0'});
    for (const auto* ns : {&refusing, &proxied, &good}) api->RegisterNameServer(ns->address());
    api->Init();
    const int fd = front.acceptOne(5000);
    ASSERT_GE(fd, 0) << "the named front was not reached";
    for (int i = 0; i < 500 && spi.connects == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(spi.connects, 1);
    EXPECT_EQ(unused.acceptOne(0), -1);
    EXPECT_TRUE(api->Release());
    ::close(fd);
    for (auto* ns : {&refusing, &proxied, &good}) {
        ns->join();
        ASSERT_TRUE(ns->asked);
        const auto* who = std::get_if<CtpFensUserInfoField>(&ns->asked->body);
        ASSERT_NE(who, nullptr);
        EXPECT_EQ(ns->asked->type, CtpMsg::ReqQryFront);
        EXPECT_EQ(who->BrokerID, "9999");
        EXPECT_EQ(who->UserID, "A1");
        EXPECT_EQ(who->LoginMode, '0');
    }
}

}  // namespace
}  // namespace lq
