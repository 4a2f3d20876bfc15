// luqiao-cli trade group: the group file of three accounts with weights 1, 2 and 3 and passwords
// from standard input, read back with this user's installation key and refused with another's; and
// trade order --group against a real luqiao-brokerd: the group logs in account by account and a
// 12-lot order by weights splits 2/4/6, each part filling; rules 1 and 2 size by each account's
// openable lots, from the margin rate the broker answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <regex>
#include <sstream>

#include "platform/paths.h"
#include "sim/broker_market.h"
#include "sim/market_fixture.h"
#include "support/process.h"
#include "trading/group_file.h"
#include "trading/trade_config.h"

namespace lq {
namespace {

TEST(TradeGroupCli, WritesTheGroupFileOnlyThisUserCanRead) {
    test::TempDir dir;
    const auto home = dir / "home";
    std::filesystem::create_directories(home);
    const std::map<std::string, std::string> env = {{"LUQIAO_KEY_FILE", (dir / "credentials.key").string()}};
    auto cli = [&](std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
        args.insert(args.begin() + 2, {"--home", home.string()});
        return test::run(test::binary("luqiao-cli"), args, env, std::move(input));
    };
    ASSERT_EQ(cli({"trade", "setup", "--broker", "SimGw", "--gateway", "127.0.0.1:9"}).code, 0);
    const auto r = cli({"trade", "group", "--group", "3", "SimGw/9001:1", "SimGw/9002:2", "SimGw/9003:3"},
                       std::string("pw-one\npw-two\r\npw-three\n"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "group,broker,account,weight\n3,SimGw,9001,1\n3,SimGw,9002,2\n3,SimGw,9003,3\n");

    TradeConfig config(home);
    config.load();
    std::string error;
    const auto value = loadInstallationValue(dir / "group-install.id", &error);
    ASSERT_TRUE(value) << error;
    const auto read = readGroupFile(groupFolder(home), 3, groupFileKey(*value, config.builtIns().gatewayKey), 1,
                                    static_cast<int>(config.servers().size()), &error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->accounts.size(), 3u);
    EXPECT_EQ(read->accounts[1].accountId, "9002");
    EXPECT_EQ(read->accounts[1].password, "pw-two");
    EXPECT_FLOAT_EQ(read->accounts[2].weight, 3.0f);
    EXPECT_GT(read->accounts[2].accountNumber, read->accounts[0].accountNumber);  // numbered in "TradeAccount"

    // Another user's installation value opens nothing.
    const auto other = groupFileKey(*value == "00000000" ? "11111111" : "00000000", config.builtIns().gatewayKey);
    EXPECT_FALSE(readGroupFile(groupFolder(home), 3, other, 1, 1, &error));
    EXPECT_NE(error.find("another installation"), std::string::npos);

    // Wrong calls: exit 2; too few passwords: exit 1, and the file stays as it was.
    EXPECT_EQ(cli({"trade", "group", "--group", "3", "SimGw/9001:x"}).code, 2);
    EXPECT_EQ(cli({"trade", "group", "--group", "3", "SimGw/../x:1"}).code, 2);
    EXPECT_EQ(cli({"trade", "group", "--group", "100", "SimGw/9001:1"}).code, 2);
    EXPECT_EQ(cli({"trade", "group", "--group", "3", "Nobody/9001:1"}, std::string("pw\n")).code, 2);
    EXPECT_EQ(cli({"trade", "group", "--group", "3", "SimGw/9001:1", "SimGw/9002:1"}, std::string("pw\n")).code, 1);
    EXPECT_TRUE(readGroupFile(groupFolder(home), 3, groupFileKey(*value, config.builtIns().gatewayKey), 1, 1, &error));
}

constexpr std::uint64_t kSeed = 3;
constexpr std::int64_t kFriday10 = 1710468000;  // Friday 10:00 China time: the exchanges trade
constexpr const char* kCode = "m2405";          // DCE: a plain close takes today's lots there

// A second at which the contract trades lots enough for the whole group order, so that every part
// fills at the broker's standing clock.
std::int64_t busySecond(std::int32_t lots) {
    const auto market = sim::BrokerMarket::builtIn(kSeed);
    sim::WalkQuoteSource quotes(kSeed);
    quotes.setMarket(market.get());
    const auto* inst = market->find(kCode);
    if (!inst) return 0;
    for (std::int64_t t = kFriday10; t < kFriday10 + 3600; ++t) {
        const auto q = quotes.quoteAt(*inst, t);
        if (q.trading && q.ask > q.bid && q.lots >= lots) return t;
    }
    return 0;
}

struct Member {
    std::string id, password, funds = "2000000";
};

// luqiao-brokerd with the group's accounts, its gateway on a port it picks; `port` stays empty when
// it did not start.
struct GroupBroker {
    GroupBroker(const test::TempDir& dir, const std::vector<Member>& members, std::int64_t clock) {
        using namespace std::chrono_literals;
        const auto accounts = (dir / "accounts.txt").string();
        for (const auto& m : members) {
            const auto added = test::run(test::binary("luqiao-brokerd"), {"add-account", accounts, m.id, "--funds", m.funds},
                                         {}, m.password + "\n");
            if (added.code != 0) {
                ADD_FAILURE() << added.err;
                return;
            }
        }
        process = std::make_unique<test::Process>(
            test::binary("luqiao-brokerd"),
            std::vector<std::string>{"--accounts", accounts, "--state", (dir / "state").string(), "--gateway-port", "0",
                                     "--clock", std::to_string(clock), "--seed", std::to_string(kSeed)});
        if (!process->waitForOutput("gateway listening on 127.0.0.1:", 20s)) {
            ADD_FAILURE() << process->err();
            return;
        }
        std::smatch m;
        const std::string out = process->out();
        if (std::regex_search(out, m, std::regex("gateway listening on 127\\.0\\.0\\.1:(\\d+)"))) port = m[1];
    }
    std::unique_ptr<test::Process> process;
    std::string port;
};

TEST(TradeGroupCli, GroupOrderByWeightsSplitsAndFillsAtTheBroker) {
    using namespace std::chrono_literals;
    const std::int64_t clock = busySecond(12);
    ASSERT_NE(clock, 0) << "no second where " << kCode << " trades 12 lots";
    test::TempDir dir;
    const std::vector<Member> members = {
        {"7100001", "pw-lead-1"}, {"7100002", "pw-two-22"}, {"7100003", "pw-three-3"}};
    GroupBroker broker(dir, members, clock);
    ASSERT_FALSE(broker.port.empty());
    const auto home = dir / "home";
    std::filesystem::create_directories(home);
    ASSERT_EQ(writeFileAtomic(home / "luqiao.ini", "[System]\n"), "");
    std::map<std::string, std::string> env = {{"LUQIAO_KEY_FILE", (dir / "credentials.key").string()},
                                              {"LUQIAO_TRADE_PASSWORD", members[0].password}};
    auto cli = [&](std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
        args.insert(args.begin() + 2, {"--home", home.string()});
        return test::run(test::binary("luqiao-cli"), args, env, std::move(input));
    };
    ASSERT_EQ(cli({"trade", "setup", "--broker", "SimGw", "--gateway", "127.0.0.1:" + broker.port}).code, 0);
    const auto group = cli({"trade", "group", "--group", "5", "SimGw/7100001:1", "SimGw/7100002:2", "SimGw/7100003:3"},
                           members[0].password + "\n" + members[1].password + "\n" + members[2].password + "\n");
    ASSERT_EQ(group.code, 0) << group.err;

    const std::vector<std::string> order = {"trade", "order", "--group", "5", "--rule", "6", "--code", kCode, "--side", "buy",
                                            "--offset", "open", "--price", "market", "--lots", "12"};
    const auto r = cli(order);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto rows = test::csvRows(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"account", "order", "code", "side", "offset", "price", "lots", "traded", "state"}));
    const std::string lots[] = {"2", "4", "6"};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(rows[i + 1].size(), 9u);
        EXPECT_EQ(rows[i + 1][0], members[i].id);
        EXPECT_EQ(rows[i + 1][2], kCode);
        EXPECT_EQ(rows[i + 1][3], "buy");
        EXPECT_EQ(rows[i + 1][6], lots[i]);
        EXPECT_EQ(rows[i + 1][7], lots[i]);
        EXPECT_EQ(rows[i + 1][8], "c") << "filled";
    }
    // Each account holds its share at the broker.
    for (std::size_t i = 0; i < 3; ++i) {
        auto e = env;
        e["LUQIAO_TRADE_PASSWORD"] = members[i].password;
        const auto p = test::run(test::binary("luqiao-cli"),
                                 {"trade", "positions", "--home", home.string(), "--broker", "SimGw", "--account",
                                  members[i].id, "--csv"},
                                 e);
        const auto held = test::csvRows(p.out);
        ASSERT_EQ(held.size(), 2u) << p.out << p.err;
        EXPECT_EQ(held[1][3], lots[i]);
    }
    // Half of each position closes by rule 4 ("按持仓%平仓").
    const auto close = cli({"trade", "order", "--group", "5", "--rule", "4", "--code", kCode, "--side", "sell", "--offset",
                            "close", "--price", "market", "--lots", "50"});
    ASSERT_EQ(close.code, 0) << close.err;
    const auto closed = test::csvRows(close.out);
    ASSERT_EQ(closed.size(), 4u) << close.out;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(closed[i + 1][4], "close");
        EXPECT_EQ(closed[i + 1][6], std::to_string((i + 1)));
        EXPECT_EQ(closed[i + 1][8], "c");
    }

    // Another password than the lead's opens nothing, and nothing is placed.
    env["LUQIAO_TRADE_PASSWORD"] = members[1].password;
    const auto wrong = cli(order);
    EXPECT_EQ(wrong.code, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err.find(members[1].password), std::string::npos);  // no password in any message
    env["LUQIAO_TRADE_PASSWORD"] = members[0].password;
    // Wrong calls: exit 2.
    const std::vector<std::vector<std::string>> bad = {
        {"trade", "order", "--group", "5", "--code", kCode, "--side", "buy", "--offset", "open", "--price", "market", "--lots", "1"},
        {"trade", "order", "--group", "5", "--rule", "8", "--code", kCode, "--side", "buy", "--offset", "open", "--price", "market", "--lots", "1"},
        {"trade", "order", "--group", "5", "--rule", "1", "--code", kCode, "--side", "buy", "--offset", "open", "--price", "market", "--lots", "1"},
        {"trade", "order", "--group", "5", "--rule", "6", "--broker", "SimGw", "--code", kCode, "--side", "buy", "--offset", "open", "--price", "market", "--lots", "1"},
        {"trade", "orders", "--broker", "SimGw", "--account", "7100001", "--rule", "6"},
    };
    for (const auto& b : bad) EXPECT_EQ(cli(b).code, 2) << b[5];
    // Rules 1 and 2 without the futures tables of a quote login (no lots multiplier): exit 1.
    EXPECT_EQ(cli({"trade", "order", "--group", "5", "--rule", "2", "--code", kCode, "--side", "buy", "--offset", "open",
                   "--price", "3000", "--lots", "10"}).code, 1);
    // A group without a file: exit 1.
    EXPECT_EQ(cli({"trade", "order", "--group", "6", "--rule", "0", "--code", kCode, "--side", "buy", "--offset", "open",
                   "--price", "market", "--lots", "1"}).code, 1);
}

// Openable lots of each account at a price: "ID: N lots openable at P" lines on standard error.
std::map<std::string, int> openableLots(const std::string& err) {
    std::map<std::string, int> out;
    std::istringstream in(err);
    std::string line;
    const std::regex row("^(\\d+): (\\d+) lots openable at .*$");
    for (std::smatch m; std::getline(in, line);)
        if (std::regex_match(line, m, row)) out[m[1]] = std::stoi(m[2]);
    return out;
}

TEST(TradeGroupCli, RulesOneAndTwoSizeByTheOpenableLotsTheBrokersMarginRatesGive) {
    using namespace std::chrono_literals;
    const std::int64_t clock = busySecond(12);
    ASSERT_NE(clock, 0);
    const auto market = sim::BrokerMarket::builtIn(kSeed);
    sim::WalkQuoteSource quotes(kSeed);
    quotes.setMarket(market.get());
    const auto* inst = market->find(kCode);
    ASSERT_NE(inst, nullptr);
    // A buy at the ask of the broker's second: more lots than the second trades, so parts may rest.
    const auto accepted = [](const std::string& state) { return state == "c" || state == "p" || state == "a"; };
    const double price = inst->price(quotes.quoteAt(*inst, clock).ask);
    test::TempDir dir;
    const std::vector<Member> members = {
        {"7200001", "pw-lead-1", "2000000"}, {"7200002", "pw-two-22", "1000000"}, {"7200003", "pw-three-3", "500000"}};
    GroupBroker broker(dir, members, clock);
    ASSERT_FALSE(broker.port.empty());
    const auto home = dir / "home";
    std::filesystem::create_directories(home);
    ASSERT_EQ(writeFileAtomic(home / "luqiao.ini", "[System]\n"), "");
    // The futures tables of an earlier quote login: the contract's index and lots multiplier.
    const Bytes tables = sim::encodeFuturesInitData(sim::buildFuturesFixture(sim::MarketDescription::defaultMarket()));
    ASSERT_EQ(writeFileAtomic(home / "QianDuan1.dat", asChars(tables)), "");
    const std::map<std::string, std::string> env = {{"LUQIAO_KEY_FILE", (dir / "credentials.key").string()},
                                                    {"LUQIAO_TRADE_PASSWORD", members[0].password}};
    auto cli = [&](std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
        args.insert(args.begin() + 2, {"--home", home.string()});
        return test::run(test::binary("luqiao-cli"), args, env, std::move(input));
    };
    ASSERT_EQ(cli({"trade", "setup", "--broker", "SimGw", "--gateway", "127.0.0.1:" + broker.port}).code, 0);
    ASSERT_EQ(cli({"trade", "group", "--group", "7", "SimGw/7200001:1", "SimGw/7200002:1", "SimGw/7200003:1"},
                  members[0].password + "\n" + members[1].password + "\n" + members[2].password + "\n")
                  .code,
              0);
    const std::string priceText = std::to_string(static_cast<long long>(std::llround(price)));
    auto order = [&](const std::string& rule, const std::string& figure) {
        return cli({"trade", "order", "--group", "7", "--rule", rule, "--code", kCode, "--side", "buy", "--offset", "open",
                    "--price", priceText, "--lots", figure});
    };

    // Rule 2, 10 % of each account's openable lots: the openable lots follow the funds 4:2:1.
    const auto byFunds = order("2", "10");
    ASSERT_EQ(byFunds.code, 0) << byFunds.err;
    const auto openable = openableLots(byFunds.err);
    ASSERT_EQ(openable.size(), 3u) << byFunds.err;
    const int lead = openable.at("7200001");
    ASSERT_GT(lead, 40) << "enough for a tenth of each share to be a lot";
    EXPECT_NEAR(openable.at("7200002"), lead / 2.0, 1.0);
    EXPECT_NEAR(openable.at("7200003"), lead / 4.0, 1.0);
    auto rows = test::csvRows(byFunds.out);
    ASSERT_EQ(rows.size(), 4u) << byFunds.out;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(rows[i + 1].size(), 9u);
        EXPECT_EQ(rows[i + 1][0], members[i].id);
        EXPECT_EQ(rows[i + 1][6], std::to_string(openable.at(members[i].id) / 10)) << "truncated";
        EXPECT_TRUE(accepted(rows[i + 1][8])) << byFunds.out;
    }

    // Rule 1, the same sum of margin for each account: the same lots whatever the funds.
    const auto sameAmount = order("1", "100000");
    ASSERT_EQ(sameAmount.code, 0) << sameAmount.err;
    rows = test::csvRows(sameAmount.out);
    ASSERT_EQ(rows.size(), 4u) << sameAmount.out;
    const std::string lots = rows[1][6];
    EXPECT_GT(std::stoi(lots), 0);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i + 1][0], members[i].id);
        EXPECT_NEAR(std::stoi(rows[i + 1][6]), std::stoi(lots), 1) << sameAmount.out;
        EXPECT_TRUE(accepted(rows[i + 1][8])) << sameAmount.out;
    }
    // A market order has no price to size by: a wrong call.
    const auto market2 = cli({"trade", "order", "--group", "7", "--rule", "2", "--code", kCode, "--side", "buy", "--offset",
                              "open", "--price", "market", "--lots", "10"});
    EXPECT_EQ(market2.code, 2);
}

}  // namespace
}  // namespace lq
