// The real luqiao-quoted: users file, start on a free port, a terminal's link that loads the
// initial data and applies pushes, then a clean stop.
#include <gtest/gtest.h>

#include <regex>

#include "core/market_data.h"
#include "platform/asio_quote_transport.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "quotelink/push_handler.h"
#include "quotelink/push_list.h"
#include "quotelink/trading_care_list.h"
#include "support/process.h"

namespace lq {
namespace {

using namespace std::chrono_literals;

std::uint16_t portOf(const std::string& out) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)\n"))) return 0;
    return static_cast<std::uint16_t>(std::stoi(m[1]));
}

// Builds a 19-byte request of zeros with only the 16-bit code written at offset 0; the byte order
// is whatever ByteWriter::patch uses.
Bytes initRequest(std::uint16_t code) {
    Bytes m(19, 0);
    ByteWriter w(m);
    w.patch<std::uint16_t>(0, code);
    return m;
}

// A terminal with its own event loop and transport. link is built from loop, so loop must stay
// declared before it. handle is 0 until login() stores the connection's handle.
struct QuotedTerminal {
    PlainEventLoop loop;
    AsioQuoteTransport link{loop};
    std::vector<QuoteEvent> events;
    std::vector<Bytes> messages;
    std::uint32_t handle = 0;

    QuotedTerminal(const fs::path& profile, std::uint16_t port) {
        Profile p(profile);
        const std::string s = gbk("行情主站");
        p.setInt(s, gbk("可选站数"), 1);
        p.setString(s, "Address0", "127.0.0.1");
        p.setInt(s, "Port0", port);
        p.setInt(s, gbk("当前站"), 0);
        EXPECT_TRUE(link.init(profile));
        // Complete events carry a whole message and go to messages; every other event (login,
        // failure, disconnect) goes to events for saw() to check.
        link.setEventHandler([this](const QuoteEvent& ev) {
            if (ev.complete()) messages.push_back(ev.message);
            else events.push_back(ev);
        });
    }
    // Only events of the current handle count, so an event from another connection on the same
    // transport cannot satisfy a wait.
    bool saw(std::uint32_t kind) const {
        for (const auto& e : events)
            if (e.kind == kind && e.handle == handle) return true;
        return false;
    }
    // Waits until the login either succeeds or fails, or the time limit passes. A timeout also
    // returns false.
    bool login(const std::string& user, const std::string& password) {
        handle = link.connect({gbk("行情主站"), user, password, 421});
        loop.runUntil([&] { return saw(QuoteEvent::LoggedIn) || saw(QuoteEvent::ConnectFailed); }, 30'000);
        return saw(QuoteEvent::LoggedIn);
    }
};

TEST(Quoted, AddUserServeInitialDataAndPushesThenStopOnSigterm) {
    test::TempDir dir;
    const auto users = (dir / "users.txt").string();
    // add-user reads the password from standard input, and the users file must not hold it in
    // plain text.
    auto r = test::run(test::binary("luqiao-quoted"), {"add-user", users, "demo"}, {}, std::string("demo-pass\n"));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto text = readFile(users);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("demo-pass"), std::string::npos);

    // Port 0 lets the server choose a free port, which portOf reads back from its first output
    // line.
    test::Process server(test::binary("luqiao-quoted"),
                         {"--users", users, "--port", "0", "--seed", "3", "--rate", "20", "--quiet"});
    ASSERT_TRUE(server.waitForOutput("\n", 10s)) << server.err();
    const auto port = portOf(server.out());
    ASSERT_NE(port, 0) << server.out();

    // A wrong password must end in ConnectFailed or a timeout, never LoggedIn. Each terminal
    // writes its own profile file.
    QuotedTerminal wrong(dir / "wrong.ini", port);
    EXPECT_FALSE(wrong.login("demo", "not-the-password"));

    QuotedTerminal t(dir / "luqiao.ini", port);
    ASSERT_TRUE(t.login("demo", "demo-pass"));
    MarketData md;
    ASSERT_TRUE(t.link.send(t.handle, initRequest(0x8101)));
    ASSERT_TRUE(t.link.send(t.handle, initRequest(0x0101)));
    // Both requests are sent before the wait, so both answers must arrive. The wait ends after two
    // complete messages, and each must then parse in MarketData.
    ASSERT_TRUE(t.loop.runUntil([&] { return t.messages.size() >= 2; }, 10'000));
    for (const auto& m : t.messages) EXPECT_TRUE(md.handleMessage(m)->ok());
    t.messages.clear();
    ASSERT_GT(md.futures().count(), 100);
    ASSERT_GT(md.stocks().total(), 10);

    TradingCareList care;
    care.add(InstrumentKey::make('0', "117405"));
    care.add(InstrumentKey::make(0x11, "600519"));
    PushList list(md, care);
    ASSERT_TRUE(t.link.send(t.handle, list.build()));
    PushHandler handler(md, [&] { return t.loop.wallSeconds(); });
    int applied = 0;
    // Each poll drains the received messages and adds 1 for each push that reports Applied. It
    // stops once two pushes have been applied, which is enough for the two care-list instruments
    // to be updated.
    ASSERT_TRUE(t.loop.runUntil(
        [&] {
            for (const auto& m : t.messages) applied += handler.apply(m).outcome == PushOutcome::Applied;
            t.messages.clear();
            return applied >= 2;
        },
        10'000));
    const auto* cu = md.futuresQuote(InstrumentKey::make('0', "117405"));
    ASSERT_TRUE(cu);
    EXPECT_GT(cu->slot[slot::kLast], 0);
    EXPECT_GT(cu->slot[slot::kUpperLimit], cu->slot[slot::kLowerLimit]);
    const auto* maotai = md.stockQuote(InstrumentKey::make(0x11, "600519"));
    ASSERT_TRUE(maotai);
    // Before the stock market opens the quote stands at the previous close with no volume.
    EXPECT_GT(maotai->slot[slot::kLast], 0);
    EXPECT_GE(maotai->slot[slot::kVolume], 0);

    // After a clean stop the server exits with 0, and the terminal's link must report
    // Disconnected.
    server.terminate();
    EXPECT_EQ(server.wait(10s), 0);
    ASSERT_TRUE(t.loop.runUntil([&] { return t.saw(QuoteEvent::Disconnected); }, 10'000));
}

TEST(Quoted, ControlChannelAndArguments) {
    test::TempDir dir;
    const auto users = (dir / "users.txt").string();
    ASSERT_EQ(test::run(test::binary("luqiao-quoted"), {"add-user", users, "demo"}, {}, std::string("pw\n")).code, 0);

    // Standard input read only when asked; its end stops the server.
    const auto r = test::run(test::binary("luqiao-quoted"), {"--users", users, "--stdin-control", "--quiet"}, {},
                             std::string("status\nstall on\nversions 422 421\nnonsense\n"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("ok connections=0 pushes=0 stalled=0 charts=0 bars=0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ok stall on\n"), std::string::npos);
    EXPECT_NE(r.out.find("ok versions 422 421\n"), std::string::npos);
    EXPECT_NE(r.out.find("error: unknown command nonsense\n"), std::string::npos);

    const auto help = test::run(test::binary("luqiao-quoted"), {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("stall on"), std::string::npos);

    // Each bad call must exit with 2 and write a reason to stderr. The cases include port 70000,
    // which is outside 16 bits, a non-numeric rate, missing files, a 25:00 clock, February 30, and
    // add-user without a user name.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--users"}, {"--users", users, "--port", "70000"}, {"--users", users, "--rate", "fast"},
             {"--users", (dir / "missing.txt").string()}, {"--users", users, "--market", (dir / "none").string()},
             {"add-user", users}, {"--bogus"}, {"--users", users, "--time-shift", "soon"},
             {"--users", users, "--time-shift", "1e9"}, {"--users", users, "--clock", "25:00"},
             {"--users", users, "--clock", "-3600"}, {"--users", users, "--clock", "2024-02-30 10:00"}}) {
        const auto bad = test::run(test::binary("luqiao-quoted"), args, {}, std::string());
        // The last argument names the failing case in the message.
        EXPECT_EQ(bad.code, 2) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(bad.err.empty());
    }
}

}  // namespace
}  // namespace lq
