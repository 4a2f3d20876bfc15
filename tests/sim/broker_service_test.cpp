// BrokerService: control commands, bad input, faults, returns to subscribers only when durable.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/eventloop.h"
#include "sim/broker_market.h"
#include "sim/broker_service.h"

namespace lq::sim {
namespace {

namespace fs = std::filesystem;
// Used as the service's fixed clock, so every command runs at this one second.
constexpr std::int64_t kBrokerT0 = 1710468000;  // Friday 10:00 China time

// The state directory survives calls to start(), so calling start() again is a restart over the
// same journal and snapshot.
struct ServiceFixture {
    fs::path dir;
    std::unique_ptr<BrokerMarket> market = BrokerMarket::builtIn(5);
    WalkQuoteSource quotes{5};
    PlainEventLoop loop;
    std::unique_ptr<BrokerService> service;
    ServiceFixture() {
        char tmpl[] = "/tmp/lq-broker-service-XXXXXX";
        dir = ::mkdtemp(tmpl);
        quotes.setMarket(market.get());
        start();
    }
    // The service is destroyed before its state directory is removed.
    ~ServiceFixture() {
        service.reset();
        fs::remove_all(dir);
    }
    // The old service is reset before the new one is made, so only one service works on the state
    // directory at a time.
    void start() {
        service.reset();
        BrokerServiceOptions o;
        o.stateDir = dir / "state";
        o.seed = 5;
        o.fixedClock = kBrokerT0;
        service = std::make_unique<BrokerService>(loop, *market, quotes, o);
        BrokerAccounts accounts;
        accounts.accounts.push_back({"A1", 1000000, "$argon2id$unused"});
        accounts.accounts.push_back({"B2", 1000000, "$argon2id$unused"});
        // The accounts are given on every start, including restarts over an existing journal.
        ASSERT_EQ(service->open(accounts), "");
    }
    // Runs a command and the flush that answers it.
    std::vector<std::string> run(const std::string& line) {
        // Answers are collected through the callback. Those delivered before run returns end up in
        // the vector.
        std::vector<std::string> answers;
        service->command(line, [&](const std::string& a) { answers.push_back(a); });
        service->flush();
        return answers;
    }
    // Any count other than exactly one answer becomes a marker such as "(0 answers)", so the
    // failing assert shows what happened.
    std::string one(const std::string& line) {
        const auto a = run(line);
        return a.size() == 1 ? a[0] : "(" + std::to_string(a.size()) + " answers)";
    }
};

// The bad lines cover missing fields, unknown words, trailing junk, a number out of range
// ("1e400") and an unknown account. Comparing dumps shows that none of them changed the book.
TEST(BrokerService, MalformedCommandsGetAnErrorAndChangeNothing) {
    ServiceFixture f;
    const std::string before = f.service->core().dump();
    // Each malformed line must be answered with text starting with "error: ".
    for (const char* bad : {"insert", "insert A1 cu2405 up open 70000 1", "insert A1 cu2405 buy hold 70000 1",
                            "insert A1 cu2405 buy open abc 1", "insert A1 cu2405 buy open 70000 1x",
                            "insert A1 cu2405 buy open 70000 1 gtc", "cancel A1", "cancel A1 -x", "deposit A1",
                            "deposit A1 nan", "delay -5", "stall maybe", "partial", "statement A1 day", "frobnicate",
                            "insert A1 cu2405 buy open 1e400 1", "deposit ZZ 100"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(f.one(bad).rfind("error: ", 0), 0u);
    }
    EXPECT_EQ(f.service->core().dump(), before);
}

TEST(BrokerService, FaultsAndReturnsReachTheFrontsInOrder) {
    ServiceFixture f;
    std::vector<std::uint64_t> seen;
    // Subscribes each account's front from sequence 1. Each callback records only the sequence
    // numbers, which is enough to check order, duplicates and replay.
    f.service->subscribe("A1", 1, [&](const BrokerReturn& r) { seen.push_back(r.sequence); });
    std::vector<std::uint64_t> other;
    f.service->subscribe("B2", 1, [&](const BrokerReturn& r) { other.push_back(r.sequence); });
    // Flushes before any command, so whatever the subscriptions bring in is delivered now and not
    // counted later.
    f.service->flush();

    // A refused order never reaches the exchange (no order number is used up).
    EXPECT_EQ(f.one("reject next 风控拒绝"), "ok the next order is refused");
    EXPECT_EQ(f.one("insert A1 cu2405 buy open market 1"), "error: 风控拒绝");
    // The next order gets number 1, which shows the refused order used no number.
    const std::string placed = f.one("insert A1 cu2405 buy open market 1");
    EXPECT_EQ(placed, "ok order 1");
    EXPECT_FALSE(seen.empty());
    EXPECT_TRUE(other.empty());  // nothing of A1's reaches B2's front

    // Stalled: nothing is answered or delivered until "stall off".
    EXPECT_EQ(f.one("stall on"), "ok stall on");
    const std::size_t before = seen.size();
    std::vector<std::string> answers;
    f.service->command("insert A1 m2405 buy open market 1", [&](const std::string& a) { answers.push_back(a); });
    f.service->flush();
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(seen.size(), before);
    // "stall off" releases the held answer and returns, and they arrive during that call.
    f.one("stall off");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "ok order 2");
    EXPECT_GT(seen.size(), before);

    // "stall next": what comes before the next order is answered; from that order on nothing is,
    // until "stall off".
    EXPECT_EQ(f.one("stall next"), "ok stall from the next order");
    // A non-order command is still answered while the stall waits for the next order.
    EXPECT_EQ(f.one("status").rfind("ok trading day", 0), 0u);
    const std::size_t held = seen.size();
    answers.clear();
    f.service->command("insert A1 m2405 buy open market 1", [&](const std::string& a) { answers.push_back(a); });
    f.service->flush();
    // Neither a flush nor a tick releases anything during a stall.
    f.service->tick();
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(seen.size(), held);
    EXPECT_EQ(f.one("stall off"), "ok stall off");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "ok order 3");
    EXPECT_GT(seen.size(), held);
    EXPECT_EQ(f.one("status").find("stalled"), std::string::npos);

    // "duplicate next" sends one return twice; the sequence shows it.
    f.one("duplicate next");
    const std::size_t n = seen.size();
    f.one("insert A1 cu2405 buy open market 1");
    ASSERT_GE(seen.size(), n + 2);
    // The duplicate is the return delivered twice, seen as two equal sequence numbers in a row.
    EXPECT_EQ(seen[n], seen[n + 1]);

    // A front that reconnects replays from its last sequence.
    std::vector<std::uint64_t> replay;
    // Subscribing again from 3 replays every return from sequence 3 up to the account's last
    // sequence.
    f.service->subscribe("A1", 3, [&](const BrokerReturn& r) { replay.push_back(r.sequence); });
    f.service->flush();
    ASSERT_FALSE(replay.empty());
    EXPECT_EQ(replay.front(), 3u);
    EXPECT_EQ(replay.back(), f.service->core().lastSequence("A1"));
}

TEST(BrokerService, ARestartRecoversTheBookFromTheJournal) {
    ServiceFixture f;
    // The order, the deposit and the partial flag are three different kinds of journalled change
    // to recover.
    EXPECT_EQ(f.one("insert A1 cu2405 buy open market 2").rfind("ok order", 0), 0u);
    EXPECT_EQ(f.one("deposit B2 1234.5"), "ok deposit");
    EXPECT_EQ(f.one("partial on"), "ok partial on");
    const std::string before = f.service->core().dump();
    // start() makes a new service over the same state directory, which is the restart.
    f.start();
    EXPECT_EQ(f.service->core().dump(), before);
    EXPECT_EQ(f.one("status").rfind("ok trading day 20240315, accounts 2", 0), 0u);
    // "day" moves on to the next trading day. From Friday 20240315 that is Monday 20240318.
    EXPECT_EQ(f.one("day"), "ok trading day 20240318");
    // The finished day's statement is still available after the day change.
    const auto statement = f.run("statement A1 20240315");
    ASSERT_EQ(statement.size(), 1u);
    EXPECT_NE(statement[0].find("ok statement"), std::string::npos);
}

}  // namespace
}  // namespace lq::sim
