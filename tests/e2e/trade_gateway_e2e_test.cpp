// The trade gateway end to end: a real luqiao-brokerd with its gateway front, luqiao-cli trade
// against it directly and through real proxy servers (microsocks, Dante, tinyproxy), and the
// broker's faults: a link dropped while an order is in flight, a torn frame.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/paths.h"
#include "platform/profile.h"
#include "sim/broker_market.h"
#include "sim/market_fixture.h"
#include "support/loopback.h"
#include "support/process.h"

namespace lq {
namespace {

using namespace std::chrono_literals;
using test::freePort;
using test::program;
using test::waitForPort;
constexpr const char* kPassword = "Tr4de-pw";
constexpr const char* kAccount = "8800123";
constexpr std::uint64_t kSeed = 3;
constexpr std::int64_t kFriday10 = 1710468000;  // Friday 10:00 China time: the exchanges trade
// A DCE contract: a plain close takes today's lots there (SHFE would want close-today).
constexpr const char* kCode = "m2405";
constexpr double kMultiplier = 10;

// A second at which the contract trades with lots enough for the round trips of one test (at most four
// lots a side): the broker's clock stands there, so every order meets the same quote.
std::int64_t busySecond() {
    const auto market = sim::BrokerMarket::builtIn(kSeed);
    sim::WalkQuoteSource quotes(kSeed);
    quotes.setMarket(market.get());
    const auto* inst = market->find(kCode);
    if (!inst) return 0;
    std::int64_t best = 0;
    std::int32_t most = 0;
    for (std::int64_t t = kFriday10; t < kFriday10 + 3600; ++t) {
        const auto q = quotes.quoteAt(*inst, t);
        if (q.trading && q.ask > q.bid && q.lots > most) {
            most = q.lots;
            best = t;
        }
    }
    EXPECT_GE(most, 8) << "the busiest second of " << kCode << " trades " << most << " lots";
    return most >= 8 ? best : 0;
}

class TradeGatewayE2E : public ::testing::Test {
protected:
    void SetUp() override {
        clock = busySecond();
        ASSERT_NE(clock, 0) << "no busy second for " << kCode;
        const auto accounts = (dir / "accounts.txt").string();
        const auto added = test::run(test::binary("luqiao-brokerd"), {"add-account", accounts, kAccount, "--funds", "1000000"},
                                     {}, std::string(kPassword) + "\n");
        ASSERT_EQ(added.code, 0) << added.err;
        broker = std::make_unique<test::Process>(
            test::binary("luqiao-brokerd"),
            std::vector<std::string>{"--accounts", accounts, "--state", (dir / "state").string(), "--gateway-port", "0",
                                     "--clock", std::to_string(clock), "--seed", std::to_string(kSeed), "--stdin-control"});
        ASSERT_TRUE(broker->waitForOutput("gateway listening on 127.0.0.1:", 20s)) << broker->err();
        std::smatch m;
        const std::string out = broker->out();
        ASSERT_TRUE(std::regex_search(out, m, std::regex("gateway listening on 127\\.0\\.0\\.1:(\\d+)")));
        gatewayPort = std::stoi(m[1]);
        fs::create_directories(home());
        // The proxy settings live in the terminal's profile.
        ASSERT_EQ(writeFileAtomic(home() / "luqiao.ini", "[System]\n"), "");
        // The futures tables of an earlier quote login: the instruments' references and multipliers.
        const Bytes tables = sim::encodeFuturesInitData(sim::buildFuturesFixture(sim::MarketDescription::defaultMarket()));
        ASSERT_EQ(writeFileAtomic(home() / "QianDuan1.dat", asChars(tables)), "");
        const auto setup = cli({"setup", "--gateway", "127.0.0.1:" + std::to_string(gatewayPort)});
        ASSERT_EQ(setup.code, 0) << setup.err;
    }
    void TearDown() override {
        for (auto& p : proxies) {
            p->terminate();
            p->wait(5s);
        }
    }

    fs::path home() const { return dir / "home"; }
    std::map<std::string, std::string> env(const std::string& proxyPassword = {}) const {
        std::map<std::string, std::string> e{{"LUQIAO_TRADE_PASSWORD", kPassword}, {"LUQIAO_KEY_FILE", (dir / "key").string()}};
        if (!proxyPassword.empty()) e["LUQIAO_PROXY_PASSWORD"] = proxyPassword;
        return e;
    }
    std::vector<std::string> args(const std::string& action, std::vector<std::string> extra) const {
        std::vector<std::string> a{"trade", action, "--home", home().string(), "--broker", "SimGw"};
        if (action != "setup") a.insert(a.end(), {"--account", kAccount});
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    test::RunResult cli(const std::string& action, std::vector<std::string> extra = {}, const std::string& proxyPw = {}) {
        return test::run(test::binary("luqiao-cli"), args(action, std::move(extra)), env(proxyPw));
    }
    test::RunResult cli(std::vector<std::string> words) { return cli(words[0], {words.begin() + 1, words.end()}); }
    // Sends a control command and waits for its answer line.
    std::string control(const std::string& line) {
        const std::size_t before = broker->out().size();
        broker->send(line + "\n");
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            const std::string out = broker->out();
            const auto at = out.find('\n', before);
            if (at != std::string::npos) return out.substr(before, at - before);
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }
    bool waitForLog(const std::string& text, std::size_t from, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (broker->err().find(text, from) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Orders row of an order command: account,order,code,side,offset,price,lots,traded,state.
    static std::vector<std::string> orderRow(const test::RunResult& r) {
        const auto rows = test::csvRows(r.out);
        EXPECT_EQ(rows.size(), 2u) << r.out << r.err;
        if (rows.size() != 2) return {};
        EXPECT_EQ(rows[0], (std::vector<std::string>{"account", "order", "code", "side", "offset", "price", "lots", "traded", "state"}));
        return rows[1];
    }

    // Buy open 2, see the fill and the position, sell close 2, see the position gone and the close
    // profit in the funds. `extra` selects nothing today; the proxy comes from the profile.
    void roundTrip() {
        const auto before = test::csvRows(cli("funds", {"--csv"}).out);
        ASSERT_EQ(before.size(), 2u);
        const double closeBefore = std::stod(before[1][6]);

        const auto login = cli("login");
        ASSERT_EQ(login.code, 0) << login.err;
        EXPECT_NE(login.out.find("available"), std::string::npos) << login.out;

        const auto buy = cli("order", {"--code", kCode, "--side", "buy", "--offset", "open", "--price", "market", "--lots", "2"});
        ASSERT_EQ(buy.code, 0) << buy.err;
        const auto b = orderRow(buy);
        ASSERT_EQ(b.size(), 9u);
        EXPECT_EQ(b[2], kCode);
        EXPECT_EQ(b[7], "2");
        EXPECT_EQ(b[8], "c");

        auto positions = test::csvRows(cli("positions", {"--csv"}).out);
        ASSERT_EQ(positions.size(), 2u);
        EXPECT_EQ(positions[0], (std::vector<std::string>{"account", "code", "side", "lots", "today_lots", "avg_price", "profit"}));
        EXPECT_EQ(positions[1][1], kCode);
        EXPECT_EQ(positions[1][2], "long");
        EXPECT_EQ(positions[1][3], "2");
        EXPECT_EQ(positions[1][4], "2");
        // The average is the buy's fills', the profit whole ticks of 10 a lot.
        const auto filled = test::csvRows(cli("trades", {"--csv"}).out);
        double cost = 0, lots = 0;
        for (std::size_t i = 1; i < filled.size(); ++i) {
            if (filled[i].size() != 9 || filled[i][2] != b[1]) continue;
            cost += std::stod(filled[i][6]) * std::stod(filled[i][7]);
            lots += std::stod(filled[i][7]);
        }
        ASSERT_GT(lots, 0) << "no fill of order " << b[1];
        EXPECT_NEAR(std::stod(positions[1][5]), cost / lots, 1e-4);
        const double ticks = std::stod(positions[1][6]) / kMultiplier / 2;  // m: a tick of 1
        EXPECT_DOUBLE_EQ(ticks, std::round(ticks)) << positions[1][6];

        const auto sell = cli("order", {"--code", kCode, "--side", "sell", "--offset", "close", "--price", "market", "--lots", "2"});
        ASSERT_EQ(sell.code, 0) << sell.err;
        const auto s = orderRow(sell);
        ASSERT_EQ(s.size(), 9u);
        EXPECT_EQ(s[4], "close");
        EXPECT_EQ(s[8], "c");
        EXPECT_EQ(test::csvRows(cli("positions", {"--csv"}).out).size(), 1u);  // header only

        // The close profit is what the two fills say: (sell - buy) x 10 per lot x 2 lots.
        const auto trades = test::csvRows(cli("trades", {"--csv"}).out);
        double bought = 0, sold = 0;
        for (std::size_t i = 1; i < trades.size(); ++i) {
            if (trades[i][2] == b[1]) bought = std::stod(trades[i][6]);
            if (trades[i][2] == s[1]) sold = std::stod(trades[i][6]);
        }
        ASSERT_GT(bought, 0);
        ASSERT_GT(sold, 0);
        const auto after = test::csvRows(cli("funds", {"--csv"}).out);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_DOUBLE_EQ(std::stod(after[1][6]) - closeBefore, (sold - bought) * kMultiplier * 2);
        EXPECT_NE(sold, bought);  // the spread: the profit is not zero by accident
    }

    bool startProxy(const fs::path& prog, std::vector<std::string> a, int port) {
        proxies.push_back(std::make_unique<test::Process>(prog, a));
        const bool up = waitForPort(port, 10s);
        EXPECT_TRUE(up) << prog << " did not listen on " << port << ": " << proxies.back()->err();
        return up;
    }
    void useProxy(std::vector<std::string> proxyArgs, const std::string& password = {}) {
        proxyArgs.insert(proxyArgs.begin(), {"proxy", "--home", home().string()});
        const auto set = test::run(test::binary("luqiao-cli"), proxyArgs, env(password));
        ASSERT_EQ(set.code, 0) << set.err;
    }

    test::TempDir dir;
    std::int64_t clock = 0;
    int gatewayPort = 0;
    std::unique_ptr<test::Process> broker;
    std::vector<std::unique_ptr<test::Process>> proxies;
};

TEST_F(TradeGatewayE2E, FakOrderAndCancelAllWithNothingWorking) {
    const auto fak = cli("order", {"--code", kCode, "--side", "buy", "--offset", "open", "--price", "market", "--lots", "1",
                                   "--type", "fak"});
    ASSERT_EQ(fak.code, 0) << fak.err;
    const auto rows = test::csvRows(fak.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][8], "c");
    // Nothing is working any more: cancel --all sends nothing and says so with the header only.
    const auto all = cli("cancel", {"--all"});
    EXPECT_EQ(all.code, 0) << all.err;
    EXPECT_EQ(test::csvRows(all.out).size(), 1u);
}

TEST_F(TradeGatewayE2E, BuyOpenFillPositionSellCloseProfit) {
    roundTrip();
    // Every order once, each filled.
    const auto orders = test::csvRows(cli("orders", {"--csv"}).out);
    ASSERT_EQ(orders.size(), 3u);
    for (std::size_t i = 1; i < orders.size(); ++i) EXPECT_EQ(orders[i][8], "c");
}

TEST_F(TradeGatewayE2E, WrongPasswordBadCallsAndRefusedOrders) {
    auto e = env();
    e["LUQIAO_TRADE_PASSWORD"] = "wrong";
    const auto refused = test::run(test::binary("luqiao-cli"), args("login", {}), e);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find(kAccount), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(refused.err.find("wrong"), std::string::npos);  // no password in any message

    struct Case {
        std::vector<std::string> extra;
    } bad[] = {{{"--code", "zz2405", "--side", "buy", "--offset", "open", "--price", "market", "--lots", "1"}},
               {{"--code", kCode, "--side", "up", "--offset", "open", "--price", "market", "--lots", "1"}},
               {{"--code", kCode, "--side", "buy", "--offset", "open", "--price", "-3", "--lots", "1"}},
               {{"--code", kCode, "--side", "buy", "--offset", "open", "--price", "market", "--lots", "0"}},
               {{"--code", kCode, "--side", "buy", "--offset", "open", "--price", "market"}},
               {{"--code", kCode, "--side", "buy", "--offset", "open", "--price", "market", "--lots", "1", "--csv"}},
               {{"--code", kCode, "--side", "buy", "--offset", "open", "--price", "market", "--lots", "1", "--type", "gtc"}},
               {{"--code", kCode, "--side", "buy", "--offset", "open", "--price", "market", "--lots", "1", "--all"}}};
    for (const auto& c : bad) EXPECT_EQ(cli("order", c.extra).code, 2) << c.extra[1];
    EXPECT_EQ(cli("cancel", {"--order", "1", "--all"}).code, 2);
    EXPECT_EQ(cli("cancel", {}).code, 2);
    // The message log needs no login: an installation without one prints nothing.
    const auto log = test::run(test::binary("luqiao-cli"), {"trade", "log", "--home", home().string()}, env());
    EXPECT_EQ(log.code, 0) << log.err;
    EXPECT_EQ(log.out, "");

    // A broker set up for CTP is marked so (flag bit 7) and goes to the CTP transport.
    const auto ctp = test::run(test::binary("luqiao-cli"),
                               {"trade", "setup", "--home", home().string(), "--broker", "SimCtp", "--ctp", "127.0.0.1:41205"}, env());
    ASSERT_EQ(ctp.code, 0) << ctp.err;
    const Profile ini(home() / "LqTrade.ini");
    EXPECT_EQ(ini.getString("TradeBroke", "SimCtp"), "80 0000");
    EXPECT_EQ(ini.getString("TradeServers", "SimCtp"), "1 127.0.0.1 41205");
    EXPECT_EQ(ini.getString("TradeBroke", "SimGw"), "0 0000");
    // No CTP front listens there: the CTP transport tries, and the login ends at its time limit.
    const auto ctpLogin = test::run(test::binary("luqiao-cli"),
                                    {"trade", "login", "--home", home().string(), "--broker", "SimCtp", "--account", kAccount,
                                     "--timeout", "3"},
                                    env());
    EXPECT_EQ(ctpLogin.code, 1);
    EXPECT_NE(ctpLogin.err.find("timed out logging in"), std::string::npos) << ctpLogin.err;

    // An order the exchange refuses: one line with its reason, exit 1.
    const auto noLots = cli("order", {"--code", kCode, "--side", "sell", "--offset", "close", "--price", "market", "--lots", "1"});
    EXPECT_EQ(noLots.code, 1);
    EXPECT_NE(noLots.err.find("平仓量超过持仓量"), std::string::npos) << noLots.err;
}

TEST_F(TradeGatewayE2E, ThroughMicrosocksWithAndWithoutUser) {
    const auto microsocks = program("microsocks", "microsocks");
    ASSERT_TRUE(microsocks);
    const int open = freePort();
    ASSERT_TRUE(startProxy(*microsocks, {"-i", "127.0.0.1", "-p", std::to_string(open)}, open));
    useProxy({"socks5", "127.0.0.1:" + std::to_string(open)});
    roundTrip();
    const int authed = freePort();
    ASSERT_TRUE(startProxy(*microsocks, {"-i", "127.0.0.1", "-p", std::to_string(authed), "-u", "alice", "-P", "Pr0xy-pw"}, authed));
    useProxy({"socks5", "127.0.0.1:" + std::to_string(authed), "--user", "alice"}, "Pr0xy-pw");
    roundTrip();
    // Take the proxy away: the login fails with one line.
    proxies.back()->terminate();
    proxies.back()->wait(5s);
    const auto down = cli("login");
    EXPECT_EQ(down.code, 1);
}

TEST_F(TradeGatewayE2E, ThroughDanteAsSocks4AndSocks5) {
    const auto danted = program("danted", "dante-server");
    ASSERT_TRUE(danted);
    const int port = freePort();
    const auto log = dir / "danted.log";
    const passwd* pw = ::getpwuid(::geteuid());
    const std::string user = pw ? pw->pw_name : "root";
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
    ASSERT_TRUE(startProxy(*danted, {"-f", (dir / "danted.conf").string(), "-p", (dir / "danted.pid").string(), "-N", "1"}, port));
    useProxy({"socks4", "127.0.0.1:" + std::to_string(port)});
    roundTrip();
    useProxy({"socks5", "127.0.0.1:" + std::to_string(port)});
    roundTrip();
    const std::string text = readFile(log).value_or("");
    EXPECT_NE(text.find("pass("), std::string::npos) << text;
}

TEST_F(TradeGatewayE2E, ThroughTinyproxyAsHttp) {
    const auto tinyproxy = program("tinyproxy", "tinyproxy");
    ASSERT_TRUE(tinyproxy);
    const int port = freePort();
    ASSERT_EQ(writeFileAtomic(dir / "tinyproxy.conf",
                              "Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 60\n"
                              "LogFile \"" + (dir / "tinyproxy.log").string() + "\"\nLogLevel Info\n"
                              "MaxClients 10\nAllow 127.0.0.1\n"),
              "");
    ASSERT_TRUE(startProxy(*tinyproxy, {"-d", "-c", (dir / "tinyproxy.conf").string()}, port));
    useProxy({"http10", "127.0.0.1:" + std::to_string(port)});
    roundTrip();
    const std::string text = readFile(dir / "tinyproxy.log").value_or("");
    EXPECT_NE(text.find("CONNECT"), std::string::npos) << text;
}

TEST_F(TradeGatewayE2E, LinkDroppedWhileAnOrderIsInFlightEndsRightAndSendsItOnce) {
    ASSERT_EQ(Profile(home() / "LqTrade.ini").setString("System", "GatewayReconnectSecs", "1"), "");
    // From the insert on the broker holds every answer and return, so the order is certainly in
    // flight (journaled and filled, not acknowledged) when the link goes down, however slow the
    // machine; only then is it let go.
    ASSERT_EQ(control("stall next"), "ok stall from the next order");
    const std::size_t logFrom = broker->err().size();
    test::Process order(test::binary("luqiao-cli"),
                        args("order", {"--code", kCode, "--side", "buy", "--offset", "open", "--price", "market",
                                       "--lots", "2", "--wait", "30"}),
                        env());
    ASSERT_TRUE(waitForLog(std::string("gateway: 8800123 insert ") + kCode, logFrom, 30s)) << broker->err();
    EXPECT_EQ(control("drop"), "ok dropped 1 links");
    ASSERT_EQ(control("stall off"), "ok stall off");
    const auto code = order.wait(40s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << order.err();
    const auto row = test::csvRows(order.out());
    ASSERT_EQ(row.size(), 2u) << order.out();
    EXPECT_EQ(row[1][7], "2");
    EXPECT_EQ(row[1][8], "c");
    // It logged in twice and sent the insert once.
    const std::string log = broker->err().substr(logFrom);
    std::size_t inserts = 0, logins = 0;
    for (auto at = log.find(" insert "); at != std::string::npos; at = log.find(" insert ", at + 1)) ++inserts;
    for (auto at = log.find(" logged in"); at != std::string::npos; at = log.find(" logged in", at + 1)) ++logins;
    EXPECT_EQ(inserts, 1u) << log;
    EXPECT_EQ(logins, 2u) << log;
    const auto orders = test::csvRows(cli("orders", {"--csv"}).out);
    EXPECT_EQ(orders.size(), 2u);
    const auto positions = test::csvRows(cli("positions", {"--csv"}).out);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[1][3], "2");
}

TEST_F(TradeGatewayE2E, TornFrameFromTheGatewayIsSkippedAndDuplicateReturnsAddNothing) {
    ASSERT_EQ(control("stall next"), "ok stall from the next order");
    ASSERT_EQ(control("duplicate next").rfind("ok", 0), 0u);
    const std::size_t logFrom = broker->err().size();
    test::Process order(test::binary("luqiao-cli"),
                        args("order", {"--code", kCode, "--side", "buy", "--offset", "open", "--price", "market",
                                       "--lots", "2", "--wait", "20"}),
                        env());
    ASSERT_TRUE(waitForLog(std::string("gateway: 8800123 insert ") + kCode, logFrom, 30s)) << broker->err();
    // The torn head goes out before the acknowledgement and the returns, which the stall holds.
    EXPECT_EQ(control("gateway torn"), "ok torn frame to 1 links");
    ASSERT_EQ(control("stall off"), "ok stall off");
    const auto code = order.wait(30s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << order.err();
    const auto row = test::csvRows(order.out());
    ASSERT_EQ(row.size(), 2u) << order.out();
    EXPECT_EQ(row[1][7], "2");  // not 4: the repeated return was not counted
    EXPECT_EQ(row[1][8], "c");
    EXPECT_EQ(test::csvRows(cli("orders", {"--csv"}).out).size(), 2u);
}

// --roll-months: the broker lists the months of its (shifted) clock, as luqiao-quoted
// --roll-months and the demo do; without it the market keeps the description's fixed months.
TEST(BrokerdMarketTest, RollMonthsListsTheMonthsOfTheBrokersClock) {
    constexpr std::int64_t kDecember2026 = 1796783400;  // a Wednesday, 10:30 China time
    struct Case {
        bool roll;
        const char* code;
        bool trades;
    };
    for (const Case c : {Case{true, "cu2701", true}, Case{true, "cu2405", false}, Case{false, "cu2405", true},
                         Case{false, "cu2701", false}}) {
        SCOPED_TRACE(std::string(c.roll ? "rolled " : "fixed ") + c.code);
        test::TempDir dir;
        const auto accounts = (dir / "accounts.txt").string();
        ASSERT_EQ(test::run(test::binary("luqiao-brokerd"), {"add-account", accounts, kAccount}, {},
                            std::string(kPassword) + "\n").code, 0);
        std::vector<std::string> a{"--accounts", accounts, "--state", (dir / "state").string(), "--clock",
                                   std::to_string(kDecember2026), "--stdin-control", "--quiet"};
        if (c.roll) a.push_back("--roll-months");
        test::Process broker(test::binary("luqiao-brokerd"), a);
        ASSERT_TRUE(broker.waitForOutput("broker ready", 20s)) << broker.err();
        broker.send(std::string("insert ") + kAccount + " " + c.code + " buy open market 1\n");
        ASSERT_TRUE(broker.waitForOutput(c.trades ? "ok order" : "error", 10s)) << broker.out();
        EXPECT_EQ(broker.out().find(c.trades ? "error" : "ok order"), std::string::npos) << broker.out();
        broker.send("quit\n");
        broker.wait(10s);
    }
}

}  // namespace
}  // namespace lq
