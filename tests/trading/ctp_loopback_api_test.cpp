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

#include "support/process.h"
#include "trading/ctp_api.h"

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

private:
    int m_fd = -1;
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

}  // namespace
}  // namespace lq
