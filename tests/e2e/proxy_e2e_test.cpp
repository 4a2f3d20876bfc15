// The quote link through real proxy servers (microsocks, Dante, tinyproxy) started as the current
// user on loopback, and the speed test against real simulated servers with different loads.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/gbk.h"
#include "setup/installation_setup.h"
#include "support/loopback.h"
#include "support/process.h"

namespace lq {
namespace {

using namespace std::chrono_literals;
using test::freePort;
using test::program;
using test::waitForPort;
// Password registered for "trader" through add-user and handed to the CLI in LUQIAO_PASSWORD;
// startServer and env must use the same value or every login fails.
constexpr const char* kQuotePassword = "s3cret-pw";
// Password the authenticating proxies are started with; the CLI gets it only through
// LUQIAO_PROXY_PASSWORD, which lets the microsocks test search the profile for it afterwards.
constexpr const char* kProxyPassword = "Pr0xy-pw";

std::string currentUser() {
    // Falls back to "root" when no passwd entry exists for the effective uid; the name goes into
    // Dante's user settings so the proxy runs without switching users.
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "root";
}

class ProxyE2E : public ::testing::Test {
protected:
    // Only the proxies are stopped here, each given up to five seconds to exit after the signal.
    void TearDown() override {
        // Dante's children leave with their parent on SIGTERM (a SIGKILL would strand them).
        for (auto& p : proxies) {
            p->terminate();
            p->wait(5s);
        }
    }

    // luqiao-quoted with one user; returns its port.
    int startServer(std::vector<std::string> extra = {}) {
        const auto users = (dir / "users.txt").string();
        // The users file is shared by every server the fixture starts, so the user is added only
        // on the first call and later calls with extra options reuse it.
        if (!fs::exists(users)) {
            // add-user reads the password from standard input, hence the trailing newline.
            auto added = test::run(test::binary("luqiao-quoted"), {"add-user", users, "trader"}, {},
                                   std::string(kQuotePassword) + "\n");
            EXPECT_EQ(added.code, 0) << added.err;
        }
        // Port 0 lets the server pick a free port, which is then read back from its listening
        // line; the caller's options follow the fixed ones.
        std::vector<std::string> args{"--users", users, "--port", "0", "--rate", "5", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        // Several servers can run at once, which the speed test needs.
        servers.push_back(std::make_unique<test::Process>(test::binary("luqiao-quoted"), args));
        auto& s = *servers.back();
        EXPECT_TRUE(s.waitForOutput("listening on 127.0.0.1:", 20s)) << s.err();
        std::smatch m;
        const std::string out = s.out();
        // Yields 0 when the line cannot be parsed; the EXPECT above has already recorded the
        // failure.
        if (!std::regex_search(out, m, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"))) return 0;
        return std::stoi(m[1]);
    }
    void makeHome(const std::vector<int>& ports) {
        SetupOptions setup;
        setup.user = "trader";
        // Names are numbered from 1 in the order given: ports {a, b, c} become sim1, sim2, sim3,
        // and the speed test reads its rows in that order.
        for (std::size_t i = 0; i < ports.size(); ++i)
            setup.servers.push_back({"sim" + std::to_string(i + 1), "127.0.0.1", ports[i]});
        std::string message;
        // ASSERT in a void helper returns only from makeHome, so the calling test goes on after a
        // failed setup.
        ASSERT_EQ(createInstallation(dir / "home", setup, &message), SetupResult::Created) << message;
    }
    std::map<std::string, std::string> env(const std::string& proxyPassword = {}) const {
        std::map<std::string, std::string> e{{"LUQIAO_PASSWORD", kQuotePassword}, {"LUQIAO_KEY_FILE", (dir / "key").string()}};
        // Without a proxy password the variable is left out entirely rather than set empty.
        if (!proxyPassword.empty()) e["LUQIAO_PROXY_PASSWORD"] = proxyPassword;
        return e;
    }
    test::RunResult cli(std::vector<std::string> args, const std::map<std::string, std::string>& e) {
        // --home goes right after the subcommand, so args must start with it: {"quotes",
        // "--codes", ...} becomes {"quotes", "--home", DIR/home, "--codes", ...}.
        args.insert(args.begin() + 1, {"--home", (dir / "home").string()});
        return test::run(test::binary("luqiao-cli"), args, e);
    }
    // Sets the proxy and fetches a quote through it.
    test::RunResult quotesThrough(std::vector<std::string> proxyArgs, const std::string& proxyPassword = {}) {
        proxyArgs.insert(proxyArgs.begin(), "proxy");
        // Only the proxy command sees the proxy password; the quote fetch below runs with env()
        // alone, so a login through an authenticating proxy must use what the proxy command
        // stored.
        const auto set = cli(proxyArgs, env(proxyPassword));
        EXPECT_EQ(set.code, 0) << set.err;
        // One push of cu2405 within 20 seconds is enough to show the link works.
        return cli({"quotes", "--codes", "cu2405", "--pushes", "1", "--timeout", "20"}, env());
    }
    static void expectQuote(const test::RunResult& r) {
        EXPECT_EQ(r.code, 0) << r.err;
        // cu2405 must open a line and be followed by a field, so a table row matches but a mention
        // in a message does not.
        EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\ncu2405 +\S+ )"))) << r.out << r.err;
    }
    bool startProxy(const fs::path& prog, std::vector<std::string> args, int port) {
        // The process is kept before waiting, so TearDown stops it even when it never listens.
        proxies.push_back(std::make_unique<test::Process>(prog, args));
        const bool up = waitForPort(port, 10s);
        EXPECT_TRUE(up) << prog << " did not listen on " << port << ": " << proxies.back()->err();
        return up;
    }
    std::string addr(int port) const { return "127.0.0.1:" + std::to_string(port); }

    test::TempDir dir;
    std::vector<std::unique_ptr<test::Process>> servers;
    std::vector<std::unique_ptr<test::Process>> proxies;
};

TEST_F(ProxyE2E, QuotesThroughMicrosocksWithAndWithoutUserAndAWrongPasswordRefused) {
    const auto microsocks = program("microsocks", "microsocks");
    ASSERT_TRUE(microsocks);
    makeHome({startServer()});
    const int open = freePort();
    // Started without -u, this microsocks needs no authentication.
    ASSERT_TRUE(startProxy(*microsocks, {"-i", "127.0.0.1", "-p", std::to_string(open)}, open));
    expectQuote(quotesThrough({"socks5", addr(open)}));

    const int authed = freePort();
    ASSERT_TRUE(startProxy(*microsocks, {"-i", "127.0.0.1", "-p", std::to_string(authed), "-u", "alice", "-P", kProxyPassword}, authed));
    expectQuote(quotesThrough({"socks5", addr(authed), "--user", "alice"}, kProxyPassword));
    // The password went to the credential store, not into the profile.
    EXPECT_EQ(readFile(dir / "home" / "luqiao.ini")->find(kProxyPassword), std::string::npos);

    // The proxy command stores "wrong-pw" in place of the right password, so the fetch must end
    // with exit code 1 and the SOCKS5 refusal text.
    const auto refused = quotesThrough({"socks5", addr(authed), "--user", "alice"}, "wrong-pw");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("SOCKS5 代理拒绝了代理用户名或密码"), std::string::npos) << refused.err;
    // A proxy that wants a user, and none set.
    const auto noUser = quotesThrough({"socks5", addr(authed)});
    EXPECT_EQ(noUser.code, 1);
    EXPECT_NE(noUser.err.find("要求用户名和密码"), std::string::npos) << noUser.err;
}

TEST_F(ProxyE2E, QuotesThroughDanteAsSocks4AndSocks5) {
    const auto danted = program("danted", "dante-server");
    ASSERT_TRUE(danted);
    makeHome({startServer()});
    const int port = freePort();
    const auto log = dir / "danted.log";
    // Unprivileged: no method needing system passwords, the current user for both user settings.
    const std::string user = currentUser();
    // Clients and SOCKS requests are allowed only from loopback and only to loopback, and connects
    // are logged so the passes can be counted below.
    ASSERT_EQ(writeFileAtomic(dir / "danted.conf",
                              "logoutput: " + log.string() + "\n"
                              "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
                              "external: 127.0.0.1\n"
                              "clientmethod: none\n"
                              "socksmethod: none\n"
                              "user.privileged: " + user + "\n"
                              "user.unprivileged: " + user + "\n"
                              "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                              "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n"
                              "  protocol: tcp\n  log: connect\n}\n"),
              "");
    // The pid file is kept in the temporary directory, out of any system location.
    ASSERT_TRUE(startProxy(*danted, {"-f", (dir / "danted.conf").string(), "-p", (dir / "danted.pid").string(), "-N", "1"}, port));
    expectQuote(quotesThrough({"socks4", addr(port)}));
    expectQuote(quotesThrough({"socks5", addr(port)}));
    // Both went through Dante.
    const std::string text = readFile(log).value_or("");
    std::size_t passed = 0;
    // Each search restarts one past the last hit, counting every "pass(" entry; the two quotes
    // above should leave at least two.
    for (auto at = text.find("pass("); at != std::string::npos; at = text.find("pass(", at + 1)) ++passed;
    EXPECT_GE(passed, 2u) << text;
}

TEST_F(ProxyE2E, QuotesThroughTinyproxyAsHttp10AndHttp11AndAWrongPasswordRefused) {
    const auto tinyproxy = program("tinyproxy", "tinyproxy");
    ASSERT_TRUE(tinyproxy);
    makeHome({startServer()});
    // Each call writes its own config and log under name; it gives 0 when tinyproxy does not
    // listen, which the ASSERT_NE checks catch.
    auto start = [&](const std::string& name, const std::string& extra) {
        const int port = freePort();
        // No ConnectPort line: CONNECT may go to any port (the quote port is no HTTPS port).
        EXPECT_EQ(writeFileAtomic(dir / (name + ".conf"),
                                  "Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 60\n"
                                  "LogFile \"" + (dir / (name + ".log")).string() + "\"\nLogLevel Info\n"
                                  "MaxClients 10\nAllow 127.0.0.1\n" + extra),
                  "");
        // -d keeps tinyproxy in the foreground, so the process TearDown signals is the proxy
        // itself.
        return startProxy(*tinyproxy, {"-d", "-c", (dir / (name + ".conf")).string()}, port) ? port : 0;
    };
    const int open = start("tinyproxy", "");
    ASSERT_NE(open, 0);
    expectQuote(quotesThrough({"http10", addr(open)}));
    expectQuote(quotesThrough({"http11", addr(open)}));
    const std::string text = readFile(dir / "tinyproxy.log").value_or("");
    // A CONNECT entry shows the link was tunnelled through the proxy rather than made directly.
    EXPECT_NE(text.find("CONNECT"), std::string::npos) << text;

    // Only this second instance demands Basic authentication, with alice and the proxy password.
    const int authed = start("tinyproxy-auth", std::string("BasicAuth alice ") + kProxyPassword + "\n");
    ASSERT_NE(authed, 0);
    expectQuote(quotesThrough({"http11", addr(authed), "--user", "alice"}, kProxyPassword));
    const auto refused = quotesThrough({"http11", addr(authed), "--user", "alice"}, "wrong-pw");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("HTTP 代理拒绝了连接"), std::string::npos) << refused.err;
    // tinyproxy answers 401 where the standard says 407; either way its status line is shown.
    EXPECT_TRUE(std::regex_search(refused.err, std::regex("HTTP/1\\.[01] 40[17] "))) << refused.err;
}

TEST_F(ProxyE2E, AProxyThatIsNotThereFailsTheLoginLikeAServerThatIsNotThere) {
    makeHome({startServer()});
    // The port was free when chosen, so the connect to the proxy is refused.
    const int port = freePort();  // nobody listens
    const auto r = quotesThrough({"socks5", addr(port)});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("连接主站失败!"), std::string::npos) << r.err;
    // And back to a direct link.
    expectQuote(quotesThrough({"none"}));
}

struct Row {
    // -1 stands for a row whose delay column shows "-".
    double delay = -1;
    int load = 0, capacity = 0, replies = 0;
    bool chosen = false;
};

std::vector<Row> parseServers(const std::string& out) {
    std::vector<Row> rows;
    // Columns: index, two fields, delay or "-", replies, load, capacity, then an optional star for
    // the chosen server.
    const std::regex line(R"(\n +\d+ +\S+ +\S+ +([0-9.]+|-) +(\d+) +(\d+) +(\d+) +(\*?))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        Row r;
        r.delay = (*it)[1] == "-" ? -1 : std::stod((*it)[1]);
        r.replies = std::stoi((*it)[2]);
        r.load = std::stoi((*it)[3]);
        r.capacity = std::stoi((*it)[4]);
        r.chosen = (*it)[5] == "*";
        rows.push_back(r);
    }
    return rows;
}

TEST_F(ProxyE2E, ServersSpeedTestPicksByDelayLoadAndRoom) {
    // Server 1 is full, 2 and 3 have room; 3 carries fewer users.
    const int full = startServer({"--load", "50", "--capacity", "50"});
    const int busy = startServer({"--load", "30"});
    const int quiet = startServer({"--load", "10", "--capacity", "100"});
    makeHome({full, busy, quiet});
    const auto r = cli({"servers", "--select"}, env());
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    const auto rows = parseServers(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    // Every server must have answered ten times.
    for (const auto& row : rows) EXPECT_EQ(row.replies, 10) << r.out;
    EXPECT_EQ(rows[0].load, 50);
    EXPECT_EQ(rows[0].capacity, 50);
    EXPECT_EQ(rows[2].load, 10);
    EXPECT_EQ(rows[2].capacity, 100);
    EXPECT_FALSE(rows[0].chosen) << "a full server is never chosen\n" << r.out;
    // Between the two with room: the quieter one unless it is 5 % or more slower (the delays on
    // loopback are what they are; the choice must follow them).
    const bool quietWins = rows[2].delay < rows[1].delay * 1.05;
    EXPECT_EQ(rows[2].chosen, quietWins) << r.out;
    EXPECT_EQ(rows[1].chosen, !quietWins) << r.out;
    Profile profile(dir / "home" / "luqiao.ini");
    // The stored index is zero-based: sim3 is stored as 2, sim2 as 1.
    EXPECT_EQ(profile.getInt(gbk("行情主站"), gbk("当前站"), -1), quietWins ? 2 : 1);

    // Bad options are refused as usage errors.
    EXPECT_EQ(cli({"servers", "--fast"}, env()).code, 2);
    // An unknown proxy kind is refused the same way.
    EXPECT_EQ(cli({"proxy", "socks9", "127.0.0.1:1"}, env()).code, 2);
    // So is a port beyond 65535.
    EXPECT_EQ(cli({"proxy", "socks5", "127.0.0.1:99999"}, env()).code, 2);
}

}  // namespace
}  // namespace lq
