// luqiao-cli trade group: the group file of three accounts with weights 1, 2 and 3 and passwords
// from standard input, read back with this user's installation key and refused with another's.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lq
