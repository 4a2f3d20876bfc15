// The quote link end to end: luqiao-quoted on loopback, the terminal's side in this process (or as
// luqiao-cli), real files in a temporary installation directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/asio_quote_transport.h"
#include "platform/chinatime.h"
#include "platform/credentials.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/prompts.h"
#include "quotelink/market_frame.h"
#include "setup/installation_setup.h"
#include "support/process.h"

namespace lq {
namespace {

using namespace std::chrono_literals;
constexpr const char* kPassword = "s3cret-pw";

// A running luqiao-quoted with one user and an installation directory pointing at it.
class QuoteLinkE2E : public ::testing::Test {
protected:
    void startServer(std::vector<std::string> extra = {}) {
        const auto users = (dir / "users.txt").string();
        auto added = test::run(test::binary("luqiao-quoted"), {"add-user", users, "trader"}, {},
                               std::string(kPassword) + "\n");
        ASSERT_EQ(added.code, 0) << added.err;
        std::vector<std::string> args{"--users", users, "--port", "0", "--rate", "5", "--stdin-control", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<test::Process>(test::binary("luqiao-quoted"), args);
        ASSERT_TRUE(server->waitForOutput("listening on 127.0.0.1:", 20s)) << server->err();
        std::smatch m;
        const std::string out = server->out();
        ASSERT_TRUE(std::regex_search(out, m, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)")));
        port = std::stoi(m[1]);
        SetupOptions setup;
        setup.user = "trader";
        setup.servers.push_back({"sim", "127.0.0.1", port});
        std::string message;
        ASSERT_EQ(createInstallation(dir / "home", setup, &message), SetupResult::Created) << message;
    }
    void control(const std::string& command) { server->send(command + "\n"); }
    std::map<std::string, std::string> env() const {
        return {{"LUQIAO_PASSWORD", kPassword}, {"LUQIAO_KEY_FILE", (dir / "key").string()}};
    }

    test::TempDir dir;
    std::unique_ptr<test::Process> server;
    int port = 0;
};

TEST_F(QuoteLinkE2E, CliLogsInLoadsTheTablesAndPrintsPushedQuotes) {
    startServer();
    const auto r = test::run(test::binary("luqiao-cli"),
                             {"quotes", "--home", (dir / "home").string(), "--codes", "cu2405,IF2403,600000", "--pushes", "3"},
                             env());
    ASSERT_EQ(r.code, 0) << r.err;
    // One row per instrument, with a price and a China-time update time.
    for (const char* code : {"cu2405", "IF2403", "600000"}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(std::string("\\n") + code + R"( +\S+ +([0-9.]+) +([0-9.]+) +([0-9.]+) +(\d+) +\S+ +(\d\d:\d\d:\d\d))")))
            << code << "\n" << r.out;
        EXPECT_GT(std::stod(m[1]), 0.0);
    }
    EXPECT_TRUE(fs::exists(dir / "home" / "QianDuan0.dat"));
    EXPECT_TRUE(fs::exists(dir / "home" / "QianDuan1.dat"));
}

// The CSV form: the header, one row per contract of a starred product in month order, and fields a
// spreadsheet can take (prices in currency units, an average within the day's range).
TEST_F(QuoteLinkE2E, CsvRowsForAProductAndAStock) {
    // 10:00 China time of the last weekday: every row has traded, so every row has an average.
    const std::int64_t now = std::time(nullptr);
    std::int64_t target = 0;
    for (int back = 1; back <= 7 && target == 0; ++back) {
        const ChinaTime d = toChinaTime(now - std::int64_t{back} * 86400);
        if (d.weekday >= 1 && d.weekday <= 5) target = fromChinaTime(d.year, d.month, d.day, 10, 0, 0);
    }
    startServer({"--time-shift", std::to_string(target - now)});
    const auto r = test::run(test::binary("luqiao-cli"),
                             {"quotes", "--home", (dir / "home").string(), "--codes", "cu*,600000,IF2403", "--pushes",
                              "3", "--csv"},
                             env());
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream ls(line);
        for (std::string f; std::getline(ls, f, ',');) fields.push_back(f);
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        rows.push_back(fields);
    }
    ASSERT_GE(rows.size(), 4u) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "code,name,last,prev_close,open,high,low,bid,ask,volume,interest,avg,time");
    std::vector<std::string> copper;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& f = rows[i];
        ASSERT_EQ(f.size(), 13u) << r.out;
        if (f[0].rfind("cu", 0) == 0) copper.push_back(f[0]);
        const double last = std::stod(f[2]), high = std::stod(f[5]), low = std::stod(f[6]);
        EXPECT_GT(std::stod(f[3]), 0.0) << f[0];  // previous close
        EXPECT_LE(low, last) << f[0];
        EXPECT_LE(last, high) << f[0];
        EXPECT_LE(std::stod(f[7]), std::stod(f[8])) << f[0];  // bid ≤ ask
        EXPECT_TRUE(std::regex_match(f[12], std::regex(R"(\d\d:\d\d:\d\d)"))) << f[0] << " " << f[12];
        const bool stock = f[0] == "600000";
        EXPECT_EQ(f[10].empty(), stock) << f[0] << ": open interest only for futures";
        if (stock) {
            EXPECT_EQ(f[1], "浦发银行");
        }
        // The day's average price lies within the day's range, in the same units as the prices.
        ASSERT_FALSE(f[11].empty()) << f[0] << "\n" << r.out;
        EXPECT_GE(std::stod(f[11]), low - 0.01) << f[0];
        EXPECT_LE(std::stod(f[11]), high + 0.01) << f[0];
    }
    // Every listed copper month, nearest first, and no option of copper among them.
    const std::vector<std::string> months{"cu2404", "cu2405", "cu2406", "cu2407", "cu2408",
                                          "cu2409", "cu2410", "cu2411", "cu2412"};
    EXPECT_EQ(copper, months) << r.out;
    EXPECT_EQ(rows.back()[0], "IF2403");
}

TEST_F(QuoteLinkE2E, WrongPasswordAndVersionRulesGiveTheSessionsTexts) {
    startServer({"--latest-version", "422", "--lowest-version", "421"});
    auto e = env();
    e["LUQIAO_PASSWORD"] = "wrong";
    auto r = test::run(test::binary("luqiao-cli"), {"quotes", "--home", (dir / "home").string()}, e);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("用户名或密码错误"), std::string::npos) << r.err;

    // 422 offered, 421 accepted: the user hears of the newer version and the login goes on.
    r = test::run(test::binary("luqiao-cli"), {"quotes", "--home", (dir / "home").string()}, env());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("422"), std::string::npos) << r.err;

    control("versions 422 422");
    ASSERT_TRUE(server->waitForOutput("ok", 5s));
    r = test::run(test::binary("luqiao-cli"), {"quotes", "--home", (dir / "home").string()}, env());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("版本太旧, 升级完成后您才能使用..."), std::string::npos) << r.err;
}

// A wrong call ends with one line naming what is wrong and exit code 2; a mistyped code is found
// once the tables are in, and no other instrument's quotes stand in for it.
TEST_F(QuoteLinkE2E, WrongCallsOfQuotesExitTwoWithOneLine) {
    startServer();
    const std::string home = (dir / "home").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--codes", "NOPE"}, "unknown instrument NOPE"},
        {{"--codes", "cu2405,NOPE,ZZ9"}, "unknown instruments NOPE, ZZ9"},
        {{"--code", "cu2405"}, "unknown option --code"},
        {{"--pushes", "3x"}, "--pushes must be a whole number"},
        {{"--pushes", "-1"}, "--pushes must be a whole number"},
        {{"--timeout", "0"}, "--timeout must be a whole number"},
        {{"--timeout", "99999999999999999999"}, "--timeout must be a whole number"},
        {{"--codes", ","}, "--codes lists no code"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"-v"}, "unknown option -v"},
        {{"--codes"}, "--codes needs a value"},
        {{"--codes", "zz*"}, "unknown instrument zz*"},
        {{"--codes", "cu24*"}, "unknown instrument cu24*"},
        {{"--csv=yes"}, "--csv"},
    };
    for (const auto& [extra, reason] : cases) {
        std::vector<std::string> args{"quotes", "--home", home};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = test::run(test::binary("luqiao-cli"), args, env());
        EXPECT_EQ(r.code, 2) << reason;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << reason;
    }
    const auto missing = test::run(test::binary("luqiao-cli"), {"quotes"}, env());
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("--home DIR is required"), std::string::npos) << missing.err;
}

// Started at any hour, a server whose clock is moved into a session pushes: the quotes show the
// session's time, not the machine's. Both forms of the option, from the same moment.
TEST_F(QuoteLinkE2E, ShiftedServerServesASessionAtAnyHour) {
    // 10:00 China time of the last weekday before today: both the stock and the futures markets
    // trade then.
    const std::int64_t now = std::time(nullptr);
    std::int64_t target = 0;
    for (int back = 1; back <= 7 && target == 0; ++back) {
        const ChinaTime d = toChinaTime(now - std::int64_t{back} * 86400);
        if (d.weekday >= 1 && d.weekday <= 5) target = fromChinaTime(d.year, d.month, d.day, 10, 0, 0);
    }
    ASSERT_NE(target, 0);
    const std::vector<std::vector<std::string>> forms{
        {"--time-shift", std::to_string(target - now)},
        {"--clock", formatDateTime(target)},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form[0]);
        startServer(form);
        const auto r = test::run(test::binary("luqiao-cli"),
                                 {"quotes", "--home", (dir / "home").string(), "--codes", "cu2405,600000", "--pushes",
                                  "5", "--timeout", "60"},
                                 env());
        ASSERT_EQ(r.code, 0) << r.err;
        for (const char* code : {"cu2405", "600000"}) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(
                r.out, m, std::regex(std::string("\\n") + code + R"( +\S+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +(\d+) +\S+ +(\d\d):(\d\d):\d\d\n)")))
                << r.out;
            // Traded in the session: outside it a stock's volume stands at 0.
            EXPECT_GT(std::stoll(m[1]), 0) << r.out;
            EXPECT_EQ(m[2], "10") << r.out;
            EXPECT_LE(std::stoi(m[3]), 5) << r.out;
        }
        server->send("quit\n");
        EXPECT_EQ(server->wait(10s), 0);
        server.reset();
        fs::remove_all(dir / "home");
    }
}

// A non-ASCII password registered with add-user (UTF-8 on its standard input) logs in from the
// CLI (UTF-8 in LUQIAO_PASSWORD): both hash the same GBK bytes the desktop sends. init pins the
// server's key; a server answering with another key at that address is refused.
TEST_F(QuoteLinkE2E, InitPinsTheServerAndANonAsciiPasswordLogsInFromEveryTool) {
    const auto users = (dir / "users.txt").string();
    auto added = test::run(test::binary("luqiao-quoted"), {"add-user", users, "王五"}, {}, "行情密码-1\n");
    ASSERT_EQ(added.code, 0) << added.err;
    startServer();
    EXPECT_EQ(fs::status(users).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(users + ".key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const std::string home = (dir / "pinned").string();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    auto r = test::run(test::binary("luqiao-cli"), {"init", "--home", home, "--server", address, "--user", "王五"}, {});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("pinned"), std::string::npos) << r.out;
    const auto pins = readFile(fs::path(home) / "server_keys");
    ASSERT_TRUE(pins);
    EXPECT_TRUE(std::regex_search(*pins, std::regex(address + " [0-9a-f]{64}\n"))) << *pins;

    auto e = env();
    e["LUQIAO_PASSWORD"] = "行情密码-1";
    r = test::run(test::binary("luqiao-cli"), {"quotes", "--home", home, "--user", "王五"}, e);
    EXPECT_EQ(r.code, 0) << r.err;

    // The same address, another server key: refused with the reason, nothing loaded.
    server->send("quit\n");
    ASSERT_TRUE(server->wait(10s));
    fs::remove(users + ".key");
    server = std::make_unique<test::Process>(
        test::binary("luqiao-quoted"),
        std::vector<std::string>{"--users", users, "--port", std::to_string(port), "--stdin-control", "--quiet"});
    ASSERT_TRUE(server->waitForOutput("listening on 127.0.0.1:", 20s)) << server->err();
    r = test::run(test::binary("luqiao-cli"), {"quotes", "--home", home, "--user", "王五"}, e);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("主站身份密钥与首次登录时记录的不同"), std::string::npos) << r.err;
    r = test::run(test::binary("luqiao-cli"), {"init", "--home", home, "--server", address}, {});
    EXPECT_NE(r.code, 0) << "init does not replace a pin either";
}

// The terminal's side in this process, on a loop driven by the test.
struct RecordingUi : SessionUi {
    std::vector<std::string> progressTexts;
    bool progress = false;
    int connections = 0;
    std::optional<LoginAnswer> askLogin(const LoginRequest& r) override {
        return LoginAnswer{r.current, "trader", kPassword, false};
    }
    void showProgress(const std::string& t) override {
        progress = true;
        progressTexts.push_back(t);
    }
    void setProgressStatus(const std::string&) override {}
    void setProgressFraction(double) override {}
    void closeProgress() override { progress = false; }
    bool hasProgress() const override { return progress; }
    void showServerMessage(const std::string&) override {}
    void connectionChanged(bool connected) override { connections += connected; }
};

// Records when the session starts connecting and what it sends.
struct WatchedTransport : QuoteTransport {
    explicit WatchedTransport(EventLoop& loop) : real(loop) {}
    bool init(const std::filesystem::path& p) override { return real.init(p); }
    void setEventHandler(EventHandler h) override { real.setEventHandler(std::move(h)); }
    std::uint32_t connect(const QuoteConnectRequest& r) override {
        connectTimes.push_back(std::chrono::steady_clock::now());
        return real.connect(r);
    }
    bool send(std::uint32_t h, ByteView m) override {
        if (m.size() >= 2) codes.push_back(static_cast<std::uint16_t>(m[0] | (m[1] << 8)));
        return real.send(h, m);
    }
    void sendAliveSign() override { real.sendAliveSign(); }
    bool disconnect(std::uint32_t h) override { return real.disconnect(h); }
    void closeAll() override { real.closeAll(); }
    int setCommOptions(std::string_view s) override { return real.setCommOptions(s); }
    AsioQuoteTransport real;
    std::vector<std::chrono::steady_clock::time_point> connectTimes;
    std::vector<std::uint16_t> codes;
};

template <class Loop>
struct Terminal {
    Terminal(const Installation& home, Loop& eventLoop)
        : loop(eventLoop), profile(home.profilePath()), transport(eventLoop), windows(), messages(windows),
          frame({eventLoop, transport, home, profile, prompts, ui, &messages, nullptr}) {
        transport.init(home.profilePath());
    }
    ~Terminal() { transport.closeAll(); }
    // Runs the loop (real time for the network) until pred holds.
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) return false;
            if constexpr (std::is_same_v<Loop, ManualEventLoop>) {
                if (loop.runPending() == 0) std::this_thread::sleep_for(2ms);
            } else {
                loop.runUntil(pred, 20);
            }
        }
        return true;
    }
    bool loaded() { return frame.market().stocks().loaded() && frame.market().futures().count() > 0; }

    Loop& loop;
    Profile profile;
    WatchedTransport transport;
    ScriptedPrompts prompts;
    RecordingUi ui;
    RecordingMessageWindows windows;
    SystemMessages messages;
    MarketFrame frame;
};

TEST_F(QuoteLinkE2E, DroppedLinkReconnectsWithinASecondButAManualDisconnectStays) {
    startServer();
    PlainEventLoop loop;
    Installation home(dir / "home");
    Terminal t(home, loop);
    QuoteSession& s = t.frame.session();
    s.connect();
    ASSERT_TRUE(t.pumpUntil([&] { return t.loaded(); })) << "initial data";

    control("drop");
    ASSERT_TRUE(t.pumpUntil([&] { return !s.connected(); }));
    // The pause before the reconnect (below one second) is pinned with a manual clock in the
    // session's unit tests; here the reconnect itself goes over the real link.
    ASSERT_TRUE(t.pumpUntil([&] { return s.connected(); })) << "reconnected";
    ASSERT_EQ(t.transport.connectTimes.size(), 2u);
    EXPECT_EQ(s.reconnectMode(), 0);

    s.disconnect();
    ASSERT_TRUE(t.pumpUntil([&] { return !s.connected(); }));
    // A reconnect happens only through the session's timer: none is set after the user's disconnect.
    EXPECT_FALSE(s.reconnectPending()) << "no reconnect after the user disconnected";
    EXPECT_EQ(s.reconnectMode(), 1);
    EXPECT_EQ(t.transport.connectTimes.size(), 2u);
}

TEST_F(QuoteLinkE2E, MatchingLocalDataSendsOnlyTheIncrementalRequest) {
    startServer();
    PlainEventLoop loop;
    Installation home(dir / "home");
    {
        Terminal t(home, loop);
        t.frame.session().connect();
        ASSERT_TRUE(t.pumpUntil([&] { return t.loaded(); }));
    }
    // A new start of the terminal: the tables come from the saved files, the server is asked only
    // for what changed since.
    Terminal t(home, loop);
    ASSERT_TRUE(t.frame.market().replaySaved(Family::Stock).ok());
    ASSERT_TRUE(t.frame.market().replaySaved(Family::Futures).ok());
    t.frame.session().connect();
    // The terminal picks the full or the incremental request once, at login.
    ASSERT_TRUE(t.pumpUntil([&] { return std::count(t.transport.codes.begin(), t.transport.codes.end(), 0x0111) > 0; }));
    EXPECT_EQ(std::count(t.transport.codes.begin(), t.transport.codes.end(), 0x0101), 0);
    EXPECT_EQ(std::count(t.transport.codes.begin(), t.transport.codes.end(), 0x0111), 1);
    EXPECT_FALSE(t.ui.progress);
    EXPECT_TRUE(t.ui.progressTexts.empty() ||
                std::find(t.ui.progressTexts.begin(), t.ui.progressTexts.end(), "正在传输初始化数据...") ==
                    t.ui.progressTexts.end());
}

TEST_F(QuoteLinkE2E, StalledInitialDataReplaysTheSavedFilesAfterEightySeconds) {
    startServer();
    Installation home(dir / "home");
    {
        PlainEventLoop loop;
        Terminal t(home, loop);
        t.frame.session().connect();
        ASSERT_TRUE(t.pumpUntil([&] { return t.loaded(); })) << "saved files come from a first login";
    }
    control("stall on");
    ASSERT_TRUE(server->waitForOutput("ok", 5s));
    ManualEventLoop loop(1'700'000'000);
    Terminal t(home, loop);
    QuoteSession& s = t.frame.session();
    s.connect();
    ASSERT_TRUE(t.pumpUntil([&] { return s.connected(); }));
    ASSERT_GT(s.requestTime(), 0);
    for (int i = 0; i < 80; ++i) {
        loop.advance(1000);
        s.tick();
    }
    EXPECT_FALSE(t.loaded()) << "the watchdog waits 80 seconds";
    loop.advance(1000);
    s.tick();
    EXPECT_TRUE(t.loaded()) << "the saved files were replayed";
    EXPECT_TRUE(s.useLocalData());
    ASSERT_TRUE(t.pumpUntil([&] { return !s.connected(); }));
    loop.advance(1000);  // the random pause before the reconnect
    ASSERT_TRUE(t.pumpUntil([&] { return s.connected(); })) << "the link is tried again";
    EXPECT_EQ(t.transport.connectTimes.size(), 2u);
}

}  // namespace
}  // namespace lq
