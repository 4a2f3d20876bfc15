// The CTP transport against a real luqiao-brokerd over loopback: login with the statement
// confirmation, a round trip of buy-open and sell-close with positions and funds, a restart on the
// same trading day without reusing an order reference, and the broker killed with SIGKILL while
// orders are in flight.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <algorithm>
#include <map>
#include <cmath>
#include <set>
#include <sstream>

#include "platform/eventloop.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "sim/broker_accounts.h"
#include "sim/broker_market.h"
#include "sim/market_fixture.h"
#include "support/loopback.h"
#include "support/process.h"
#include "trading/ctp_transport.h"

namespace lq {
namespace {

using namespace std::chrono_literals;
using test::freePort;

constexpr std::int64_t kT0 = 1710468000;  // Friday 10:00 China time: the exchanges trade
constexpr std::uint64_t kSeed = 3;

const sim::BrokerMarket& market() {
    static const auto m = sim::BrokerMarket::builtIn(kSeed);
    return *m;
}

std::optional<CtpInstrument> lookup(std::uint8_t, std::string_view id) {
    const sim::BrokerInstrument* inst = market().find(id);
    if (!inst) return std::nullopt;
    CtpInstrument c;
    c.ref.key = inst->key;
    c.ref.index = static_cast<std::int16_t>(inst->index + 1);
    c.decimals = inst->decimals;
    c.multiplier = inst->multiplier;
    return c;
}

class Broker {
public:
    // `namePort` > 0: a name server that names the front listens there as well.
    Broker(const test::TempDir& dir, int port, std::int64_t shift, int namePort = 0)
        : m_proc(test::binary("luqiao-brokerd"), arguments(dir, port, shift, namePort)) {
        EXPECT_TRUE(m_proc.waitForOutput("ctp listening on 127.0.0.1:" + std::to_string(port), 30s)) << m_proc.err();
        if (namePort > 0) {
            EXPECT_TRUE(m_proc.waitForOutput("ctp name server listening on 127.0.0.1:" + std::to_string(namePort), 30s))
                << m_proc.err();
        }
    }
    static std::vector<std::string> arguments(const test::TempDir& dir, int port, std::int64_t shift, int namePort) {
        std::vector<std::string> a{"--accounts", (dir / "accounts.txt").string(), "--state", (dir / "state").string(),
                                   "--ctp-port", std::to_string(port), "--time-shift", std::to_string(shift), "--seed",
                                   std::to_string(kSeed), "--stdin-control", "--quiet"};
        if (namePort > 0) a.insert(a.end(), {"--ctp-name-port", std::to_string(namePort)});
        return a;
    }
    void command(const std::string& line) {
        m_proc.send(line + "\n");
        EXPECT_TRUE(m_proc.waitForOutput("ok " + line.substr(0, line.find(' ')), 10s)) << m_proc.out();
    }
    void kill() {
        ::kill(m_proc.pid(), SIGKILL);
        m_proc.wait(10s);
    }

private:
    test::Process m_proc;
};

// A terminal with one CTP account, its own trade store and event loop.
class Terminal {
public:
    // `adjust` changes the login before the transport is made (other addresses, a name-server list).
    Terminal(const std::filesystem::path& home, int port, std::int64_t shift,
             const std::function<void(TradeLogin&)>& adjust = {}) {
        TradeLogin login;
        login.transport = Transport::Ctp;
        setField(login.broker.brokerId, "9999");
        login.broker.flags = kBrokerFlagCtp;
        login.addresses = {"127.0.0.1:" + std::to_string(port)};
        login.accountId = "A1";
        login.password = "pw-one";
        login.home = home;
        if (adjust) adjust(login);
        CtpTransportOptions options;
        options.instruments = lookup;
        options.clock = [shift] { return static_cast<std::int64_t>(std::time(nullptr)) + shift; };
        AccountTransportEvents ev;
        ev.loggedIn = [this](bool ok, std::string_view reason) {
            loggedIn = ok;
            if (!ok) failure = std::string(reason);
        };
        ev.statement = [this](std::string_view) { transport->confirmStatement(); };
        ev.link = [this](bool up, std::string_view) { (up ? linkUps : linkDowns)++; };
        ev.insertFailed = [this](std::int32_t, std::string_view reason) { insertFailures.emplace_back(reason); };
        ev.marginRates = [this] { ++marginAnswers; };
        std::string error;
        transport = makeCtpTransport(login, store, loop, ev, options, &error);
        EXPECT_TRUE(transport) << error;
        m_timer = loop.startTimer(1000, true, [this] { transport->tick(); });
        transport->start();
    }
    ~Terminal() {
        loop.stopTimer(m_timer);
        transport->stop();
    }
    bool run(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
        return loop.runUntil(pred, limit.count());
    }
    // A limit order `ticks` through the current quote (negative: away from it).
    std::int32_t place(const sim::BrokerInstrument& inst, bool sell, bool close, int ticks, int volume, std::int64_t shift) {
        const sim::WalkQuoteSource quotes(kSeed);
        const auto q = quotes.quoteAt(inst, std::time(nullptr) + shift);
        const std::int32_t scaled = sell ? q.bid - ticks * inst.tick : q.ask + ticks * inst.tick;
        OrderRecord o;
        o.id.instrument = lookup(0, inst.id)->ref;
        o.id.accountNumber = store.account(transport->accountIndex())->identity.accountNumber;
        o.id.accountHint = static_cast<std::uint16_t>(transport->accountIndex());
        o.id.market = inst.market;
        setField(o.id.instrumentId, inst.id);
        // Today's lots on SHFE close with close-today.
        o.flags = static_cast<std::uint8_t>((sell ? kFlagSell : 0) | (close ? kFlagClose | kFlagCloseToday : 0));
        o.price = inst.price(scaled);
        o.volume = volume;
        o.remainingVolume = volume;
        o.state = OrderState::kSent;
        o.decimals = static_cast<std::uint8_t>(inst.decimals);
        const auto index = store.addOrder(o, Transport::Ctp);
        EXPECT_TRUE(transport->sendOrder(index));
        return index;
    }
    std::uint8_t state(std::int32_t index) const { return store.order(index)->state; }

    PlainEventLoop loop;
    TradeManager store;
    std::unique_ptr<AccountTransport> transport;
    bool loggedIn = false;
    std::string failure;
    int linkUps = 0, linkDowns = 0, marginAnswers = 0;
    std::vector<std::string> insertFailures;

private:
    EventLoop::TimerId m_timer = 0;
};

const sim::BrokerInstrument& tradedInstrument() {
    for (const auto& inst : market().instruments())
        if (inst.market == '0' && market().inSession(inst, kT0 + 60)) return inst;
    return market().instruments().front();
}

class CtpE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim::addBrokerAccount(dir / "accounts.txt", "A1", "pw-one", 2000000), "");
        shift = kT0 - static_cast<std::int64_t>(std::time(nullptr));
        port = freePort();
    }
    test::TempDir dir;
    std::int64_t shift = 0;
    int port = 0;
};

TEST_F(CtpE2ETest, TradesARoundTripAndNeverReusesAReferenceAfterARestart) {
    Broker broker(dir, port, shift);
    const auto& inst = tradedInstrument();
    std::set<std::int32_t> refs;
    {
        Terminal t(dir / "home", port, shift);
        ASSERT_TRUE(t.run([&] { return t.loggedIn || !t.failure.empty(); }, 40s)) << "no login";
        ASSERT_TRUE(t.loggedIn) << t.failure;
        // The statement was confirmed (this broker's first day has none: confirmed without asking).
        const auto buy = t.place(inst, false, false, 10, 2, shift);
        ASSERT_TRUE(t.run([&] { return t.state(buy) == OrderState::kAllTraded; }, 20s)) << t.state(buy);
        t.transport->query(QueryKind::Positions);
        ASSERT_TRUE(t.run([&] { return !t.store.positions().empty() && t.store.positions()[0].longVolume == 2; }, 20s));

        const auto sell = t.place(inst, true, true, 10, 2, shift);
        ASSERT_TRUE(t.run([&] { return t.state(sell) == OrderState::kAllTraded; }, 20s))
            << t.state(sell) << " " << (t.insertFailures.empty() ? std::string() : t.insertFailures.back());
        t.transport->query(QueryKind::Positions);
        t.transport->query(QueryKind::Funds);
        ASSERT_TRUE(t.run([&] { return t.store.positions().empty(); }, 20s));
        ASSERT_TRUE(t.run([&] { return t.store.account(t.transport->accountIndex())->funds.commission > 0; }, 20s));
        const auto funds = t.store.account(t.transport->accountIndex())->funds;
        EXPECT_GT(funds.available, 1900000);
        EXPECT_LT(funds.available, 2100000);

        std::int32_t lots = 0;
        for (const auto& tr : t.store.trades()) lots += tr.volume;
        EXPECT_EQ(lots, 4);
        for (const auto& o : t.store.orders()) refs.insert(o.requestRef);
        EXPECT_TRUE(t.insertFailures.empty());

        // The order panels' margin-rate question: queued, answered into the account's list.
        MarginRateQuestion question;
        question.instrumentId = inst.id;
        EXPECT_TRUE(t.transport->queryMarginRate(question));
        ASSERT_TRUE(t.run([&] { return t.marginAnswers > 0; }, 20s));
        const auto rates = t.store.account(t.transport->accountIndex())->marginRates;
        ASSERT_FALSE(rates.empty());
        EXPECT_EQ(rates.back().instrument, lookup(0, inst.id)->ref);
        EXPECT_GT(rates.back().rate, 0);
    }
    EXPECT_FALSE(Profile(dir / "home" / "LqTrade.ini").getString("AccountState", "A1_0").empty());

    // The terminal starts again on the same trading day: its next order takes a new reference and
    // the broker accepts it (a reused one would be refused as a duplicate).
    Terminal again(dir / "home", port, shift);
    ASSERT_TRUE(again.run([&] { return again.loggedIn || !again.failure.empty(); }, 40s));
    ASSERT_TRUE(again.loggedIn) << again.failure;
    const auto next = again.place(inst, false, false, -50, 1, shift);  // rests far from the market
    ASSERT_TRUE(again.run([&] { return again.state(next) == OrderState::kQueued || !again.insertFailures.empty(); }, 20s));
    EXPECT_TRUE(again.insertFailures.empty());
    EXPECT_EQ(refs.count(again.store.order(next)->requestRef), 0U);
    EXPECT_GT(again.store.order(next)->requestRef, *refs.rbegin());
}

TEST_F(CtpE2ETest, BrokerKilledWithOrdersInFlightLosesNoStateAndNoTradeTwice) {
    const auto& inst = tradedInstrument();
    auto broker = std::make_unique<Broker>(dir, port, shift);
    broker->command("partial on");  // one lot per order and second: fills keep coming after the kill
    Terminal t(dir / "home", port, shift);
    ASSERT_TRUE(t.run([&] { return t.loggedIn || !t.failure.empty(); }, 40s));
    ASSERT_TRUE(t.loggedIn) << t.failure;

    std::vector<std::int32_t> orders = {
        t.place(inst, false, false, 10, 4, shift),   // fills over four seconds
        t.place(inst, true, false, 10, 4, shift),    // likewise, the other side
        t.place(inst, false, false, -50, 2, shift),  // rests
    };
    ASSERT_TRUE(t.run(
        [&] {
            for (auto i : orders)
                if (t.state(i) == OrderState::kSent) return false;
            return t.store.order(orders[0])->tradedVolume >= 1;
        },
        20s));
    orders.push_back(t.place(inst, false, false, 10, 3, shift));  // in flight when the broker dies
    broker->kill();
    ASSERT_TRUE(t.run([&] { return t.linkDowns > 0; }, 10s));
    broker = std::make_unique<Broker>(dir, port, shift);
    ASSERT_TRUE(t.run([&] { return t.linkUps > 0; }, 30s)) << "no reconnect";
    // The fills the broker made while it was down, and after, arrive through the replayed flow.
    ASSERT_TRUE(t.run([&] { return t.state(orders[0]) == OrderState::kAllTraded && t.state(orders[1]) == OrderState::kAllTraded; },
                      30s));

    // What the broker says, through a terminal that replays the whole private flow of the day.
    Terminal truth(dir / "other-home", port, shift);
    ASSERT_TRUE(truth.run([&] { return truth.loggedIn; }, 40s));
    ASSERT_TRUE(truth.run([&] { return truth.store.tradeCount() >= t.store.tradeCount() && truth.store.orderCount() >= 3; }, 20s));
    t.run([] { return false; }, 2000ms);
    truth.run([] { return false; }, 2000ms);

    const auto mine = t.store.orders();
    const auto theirs = truth.store.orders();
    for (const auto& o : mine) {
        const OrderRecord* other = nullptr;
        for (const auto& x : theirs)
            if (x.requestRef == o.requestRef && x.sessionId == o.sessionId) other = &x;
        if (o.state == OrderState::kSent) {
            EXPECT_EQ(other, nullptr) << "the broker has an order the terminal never heard of: " << o.requestRef;
            continue;
        }
        ASSERT_NE(other, nullptr) << o.requestRef;
        EXPECT_EQ(o.state, other->state) << o.requestRef;
        EXPECT_EQ(o.tradedVolume, other->tradedVolume) << o.requestRef;
        EXPECT_EQ(o.systemNumber, other->systemNumber);
    }
    std::set<std::int32_t> tradeNumbers;
    for (const auto& tr : t.store.trades()) EXPECT_TRUE(tradeNumbers.insert(std::int32_t{tr.tradeNumber}).second) << "trade twice";
    EXPECT_EQ(t.store.tradeCount(), truth.store.tradeCount());
}

// luqiao-cli trade for a CTP account: each call is a process of its own that logs in, works and
// logs out, so every order after the first comes from a restarted terminal on the same day.
TEST_F(CtpE2ETest, CliTradesThroughCtpWithoutReusingAReference) {
    Broker broker(dir, port, shift);
    const auto home = dir / "cli-home";
    std::filesystem::create_directories(home);
    const std::map<std::string, std::string> env{{"LUQIAO_TRADE_PASSWORD", "pw-one"},
                                                 {"LUQIAO_KEY_FILE", (dir / "key").string()}};
    const auto cli = [&](const std::string& action, std::vector<std::string> extra = {}) {
        std::vector<std::string> a{"trade", action, "--home", home.string(), "--broker", "SimCtp"};
        if (action != "setup") a.insert(a.end(), {"--account", "A1", "--timeout", "60"});
        a.insert(a.end(), extra.begin(), extra.end());
        return test::run(test::binary("luqiao-cli"), a, env);
    };
    const auto setup = cli("setup", {"--ctp", "127.0.0.1:" + std::to_string(port), "--broker-id", "9999"});
    ASSERT_EQ(setup.code, 0) << setup.err;
    // The futures tables an earlier quote login saved: they give the CLI the lots multipliers.
    const Bytes tables = sim::encodeFuturesInitData(sim::buildFuturesFixture(sim::MarketDescription::defaultMarket()));
    ASSERT_EQ(writeFileAtomic(home / "QianDuan1.dat", asChars(tables)), "");
    const auto login = cli("login");
    ASSERT_EQ(login.code, 0) << login.err;

    const auto& inst = tradedInstrument();
    const sim::WalkQuoteSource quotes(kSeed);
    const auto price = [&](bool sell) {
        const auto q = quotes.quoteAt(inst, std::time(nullptr) + shift);
        return std::to_string(inst.price(sell ? q.bid - 10 * inst.tick : q.ask + 10 * inst.tick));
    };
    const auto savedRef = [&] {
        const std::string v = Profile(home / "LqTrade.ini").getString("AccountState", "A1_0");
        return v.empty() ? 0L : std::stol(v, nullptr, 16);
    };
    const auto buy = cli("order", {"--code", inst.id, "--side", "buy", "--offset", "open", "--price", price(false), "--lots",
                                   "1", "--wait", "30"});
    ASSERT_EQ(buy.code, 0) << buy.err;
    EXPECT_NE(buy.out.find(",c"), std::string::npos) << buy.out;
    const long afterBuy = savedRef();
    EXPECT_GT(afterBuy, 0);

    const auto positions = cli("positions", {"--csv"});
    ASSERT_EQ(positions.code, 0) << positions.err;
    EXPECT_NE(positions.out.find(inst.id + ",long,1"), std::string::npos) << positions.out;
    {
        // The position's average is the fill's price (a multiplier of 1 made it that many times
        // larger), and its profit whole ticks of the contract's multiplier: (last - average) x
        // multiplier x 1 lot.
        const auto split = [](const std::string& line) {
            std::vector<std::string> cells;
            std::stringstream cs(line);
            for (std::string c; std::getline(cs, c, ',');) cells.push_back(c);
            return cells;
        };
        double filled = 0;
        std::stringstream trades(cli("trades", {"--csv"}).out);
        for (std::string line; std::getline(trades, line);)
            if (const auto c = split(line); c.size() == 9 && c[3] == inst.id) filled = std::stod(c[6]);
        ASSERT_GT(filled, 0);
        const auto at = positions.out.find(inst.id + ",long,1");
        ASSERT_NE(at, std::string::npos);
        const auto row = split(positions.out.substr(positions.out.rfind('\n', at) + 1, positions.out.find('\n', at) - positions.out.rfind('\n', at) - 1));
        ASSERT_EQ(row.size(), 7u) << positions.out;
        EXPECT_NEAR(std::stod(row[5]), filled, 1e-6) << positions.out;
        const double ticks = std::stod(row[6]) / inst.multiplier / inst.price(inst.tick);
        EXPECT_NEAR(ticks, std::round(ticks), 1e-6) << positions.out;
    }

    // A new process on the same day: its order takes a new reference (a reused one is refused).
    const auto sell = cli("order", {"--code", inst.id, "--side", "sell", "--offset", "closetoday", "--price", price(true),
                                    "--lots", "1", "--wait", "30"});
    ASSERT_EQ(sell.code, 0) << sell.err;
    EXPECT_NE(sell.out.find(",c"), std::string::npos) << sell.out;
    EXPECT_GT(savedRef(), afterBuy);

    const auto orders = cli("orders", {"--csv"});
    ASSERT_EQ(orders.code, 0) << orders.err;
    EXPECT_EQ(std::count(orders.out.begin(), orders.out.end(), '\n'), 3) << orders.out;  // header and two orders
    const auto funds = cli("funds", {"--csv"});
    ASSERT_EQ(funds.code, 0) << funds.err;
    EXPECT_EQ(cli("positions", {"--csv"}).out.find(inst.id), std::string::npos);
}

TEST_F(CtpE2ETest, WrongPasswordIsRefused) {
    Broker broker(dir, port, shift);
    TradeManager store;
    PlainEventLoop loop;
    TradeLogin login;
    setField(login.broker.brokerId, "9999");
    login.addresses = {"127.0.0.1:" + std::to_string(port)};
    login.accountId = "A1";
    login.password = "not-it";
    login.home = dir / "home";
    std::optional<std::string> reason;
    AccountTransportEvents ev;
    ev.loggedIn = [&](bool ok, std::string_view r) { reason = ok ? "ok" : std::string(r); };
    CtpTransportOptions options;
    options.instruments = lookup;
    std::string error;
    auto t = makeCtpTransport(login, store, loop, ev, options, &error);
    ASSERT_TRUE(t);
    t->start();
    ASSERT_TRUE(loop.runUntil([&] { return reason.has_value(); }, 20000));
    EXPECT_NE(*reason, "ok");
    EXPECT_FALSE(t->linkUp());
    t->stop();
}

// A server whose address reads "Fens" lists name servers: the first is dead, the second names the
// broker's front, and the account logs in and trades there.
TEST_F(CtpE2ETest, LogsInThroughANameServerAfterADeadOne) {
    const int namePort = freePort();
    Broker broker(dir, port, shift, namePort);
    const test::DeadPort deadPort;
    const int dead = deadPort.port();
    Terminal t(dir / "home", port, shift, [&](TradeLogin& login) {
        setField(login.server.address, "Fens");
        login.addresses = {"127.0.0.1:" + std::to_string(dead), "127.0.0.1:" + std::to_string(namePort)};
    });
    ASSERT_TRUE(t.run([&] { return t.loggedIn || !t.failure.empty(); }, 40s)) << "no login";
    ASSERT_TRUE(t.loggedIn) << t.failure;
    const auto order = t.place(tradedInstrument(), false, false, 10, 1, shift);
    ASSERT_TRUE(t.run([&] { return t.state(order) == OrderState::kAllTraded; }, 20s)) << t.state(order);

    // The same list read as fronts reaches nothing that speaks the front protocol: the login above
    // went through the name server. Read as a front, the name server takes the connection and drops
    // it at the login request; twice round the list shows no login answer came on either address
    // (a full login takes several paced queries, so a fixed short wait would prove nothing).
    Terminal direct(dir / "home2", port, shift, [&](TradeLogin& login) {
        login.addresses = {"127.0.0.1:" + std::to_string(dead), "127.0.0.1:" + std::to_string(namePort)};
    });
    const bool dropped = direct.run([&] { return direct.linkDowns >= 2 || direct.transport->linkUp() || direct.loggedIn; }, 40s);
    EXPECT_TRUE(dropped) << "the name server was never reached as a front";
    EXPECT_GE(direct.linkDowns, 2);
    EXPECT_FALSE(direct.transport->linkUp());
    EXPECT_FALSE(direct.loggedIn);
    EXPECT_TRUE(direct.failure.empty()) << direct.failure;  // no login answer, not even a refusal
}

// The terminal's proxy carries the CTP link too: luqiao-cli logs a CTP account in through a SOCKS5
// proxy that wants a user and password (microsocks) and through an HTTP proxy (tinyproxy); with the
// proxy gone the login fails, so the link did not go around it.
TEST_F(CtpE2ETest, CliLogsInThroughSocks5WithAPasswordAndThroughAnHttpProxy) {
    const auto microsocks = test::program("microsocks", "microsocks");
    const auto tinyproxy = test::program("tinyproxy", "tinyproxy");
    ASSERT_TRUE(microsocks && tinyproxy);
    Broker broker(dir, port, shift);
    const auto home = dir / "cli-home";
    std::filesystem::create_directories(home);
    ASSERT_EQ(writeFileAtomic(home / "luqiao.ini", "[System]\n"), "");  // the proxy lives in the profile
    std::map<std::string, std::string> env{{"LUQIAO_TRADE_PASSWORD", "pw-one"},
                                           {"LUQIAO_KEY_FILE", (dir / "key").string()},
                                           {"LUQIAO_PROXY_PASSWORD", "Pr0xy-pw"}};
    const auto cli = [&](std::vector<std::string> a) { return test::run(test::binary("luqiao-cli"), a, env); };
    const auto login = [&](const char* timeout) {
        return cli({"trade", "login", "--home", home.string(), "--broker", "SimCtp", "--account", "A1", "--timeout", timeout});
    };
    const auto setup = cli({"trade", "setup", "--home", home.string(), "--broker", "SimCtp", "--ctp",
                            "127.0.0.1:" + std::to_string(port), "--broker-id", "9999"});
    ASSERT_EQ(setup.code, 0) << setup.err;
    std::vector<std::unique_ptr<test::Process>> proxies;
    const auto startProxy = [&](const std::filesystem::path& prog, std::vector<std::string> a, int proxyPort) {
        proxies.push_back(std::make_unique<test::Process>(prog, a));
        return test::waitForPort(proxyPort, 10s);
    };

    const int socks = freePort();
    ASSERT_TRUE(startProxy(*microsocks, {"-i", "127.0.0.1", "-p", std::to_string(socks), "-u", "alice", "-P", "Pr0xy-pw"}, socks));
    const auto useSocks = cli({"proxy", "--home", home.string(), "socks5", "127.0.0.1:" + std::to_string(socks), "--user", "alice"});
    ASSERT_EQ(useSocks.code, 0) << useSocks.err;
    const auto viaSocks = login("30");
    EXPECT_EQ(viaSocks.code, 0) << viaSocks.err;
    EXPECT_EQ(viaSocks.err.find("Pr0xy-pw"), std::string::npos);
    EXPECT_EQ(viaSocks.out.find("Pr0xy-pw"), std::string::npos);
    proxies.back()->terminate();
    proxies.back()->wait(5s);
    EXPECT_NE(login("4").code, 0) << "logged in without the proxy";

    const int http = freePort();
    ASSERT_EQ(writeFileAtomic(dir / "tinyproxy.conf",
                              "Port " + std::to_string(http) + "\nListen 127.0.0.1\nTimeout 60\n"
                              "LogFile \"" + (dir / "tinyproxy.log").string() + "\"\nLogLevel Info\n"
                              "MaxClients 10\nAllow 127.0.0.1\n"),
              "");
    ASSERT_TRUE(startProxy(*tinyproxy, {"-d", "-c", (dir / "tinyproxy.conf").string()}, http));
    env.erase("LUQIAO_PROXY_PASSWORD");
    const auto useHttp = cli({"proxy", "--home", home.string(), "http11", "127.0.0.1:" + std::to_string(http)});
    ASSERT_EQ(useHttp.code, 0) << useHttp.err;
    const auto viaHttp = login("30");
    EXPECT_EQ(viaHttp.code, 0) << viaHttp.err;
    const std::string log = readFile(dir / "tinyproxy.log").value_or("");
    EXPECT_NE(log.find("CONNECT"), std::string::npos) << log;
    for (auto& p : proxies) {
        p->terminate();
        p->wait(5s);
    }
}

}  // namespace
}  // namespace lq
