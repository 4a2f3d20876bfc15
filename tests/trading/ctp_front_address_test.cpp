// CTP front addresses with the proxy that reaches them: the text handed to the CtpApi, read back.

#include <gtest/gtest.h>

#include "trading/ctp_front_address.h"

namespace lq {
namespace {

ProxySettings proxy(ProxyType type, std::string user = {}, std::string password = {}) {
    ProxySettings p;
    p.type = type;
    p.host = "10.0.0.5";
    p.port = 1080;
    p.user = std::move(user);
    p.password = std::move(password);
    return p;
}

TEST(CtpFrontAddressTest, WrittenWithTheProxyAndReadBack) {
    struct Case {
        const char* front;
        ProxySettings proxy;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:41205", {}, "tcp://127.0.0.1:41205"},
        {"tcp://front.example:7", {}, "tcp://front.example:7"},
        {"127.0.0.1:41205", proxy(ProxyType::Socks4), "tcp://127.0.0.1:41205 socks4://10.0.0.5:1080"},
        {"127.0.0.1:41205", proxy(ProxyType::Socks5, "alice", "Pr0xy-pw"),
         "tcp://127.0.0.1:41205 socks5://alice:Pr0xy-pw@10.0.0.5:1080"},
        // A password with the separators in it cannot move the host or the port.
        {"127.0.0.1:41205", proxy(ProxyType::Http11, "a b", "p:w@x/%"),
         "tcp://127.0.0.1:41205 http11://a%20b:p%3Aw%40x%2F%25@10.0.0.5:1080"},
        {"127.0.0.1:41205", proxy(ProxyType::Http10), "tcp://127.0.0.1:41205 http10://10.0.0.5:1080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ctpFrontAddress(c.front, c.proxy), c.text);
        std::string error;
        const auto back = parseCtpFrontAddress(c.text, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->proxy, c.proxy);
        EXPECT_EQ(std::string(c.text).substr(6, back->host.size()), back->host);
    }
    const auto plain = parseCtpFrontAddress("127.0.0.1:41205");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->host, "127.0.0.1");
    EXPECT_EQ(plain->port, 41205);
}

TEST(CtpFrontAddressTest, RefusesWhatIsNotAnAddressWithoutShowingThePassword) {
    for (const char* bad : {"", "tcp://", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:8x",
                            ":80", "127.0.0.1:80 ", "127.0.0.1:80 socks5", "127.0.0.1:80 ftp://10.0.0.5:1",
                            "127.0.0.1:80 none://10.0.0.5:1", "127.0.0.1:80 socks5://10.0.0.5",
                            "127.0.0.1:80 socks5://secret@10.0.0.5:1", "127.0.0.1:80 socks5://u:secret%4@10.0.0.5:1",
                            "127.0.0.1:80 socks5://u:secret%zz@10.0.0.5:1"}) {
        std::string error;
        EXPECT_FALSE(parseCtpFrontAddress(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace lq
