// The real programs: luqiao-cli init and the desktop's start rules.
#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "support/process.h"

#include <thread>

namespace lq {
namespace {

using namespace std::chrono_literals;

TEST(CliInit, CreatesOnceThenLeavesAlone) {
    test::TempDir dir;
    const auto home = (dir / "home").string();
    auto r = test::run(test::binary("luqiao-cli"),
                       {"init", "--home", home, "--server", "127.0.0.1:7709", "--server", "10.0.0.2:7710", "--user", "u1"});
    ASSERT_EQ(r.code, 0) << r.err;
    Profile profile(Installation(home).profilePath());
    const std::string s = gbk("行情主站");
    EXPECT_EQ(profile.getInt(s, gbk("可选站数")), 2);
    EXPECT_EQ(profile.getString(s, "Address1"), "10.0.0.2");
    EXPECT_EQ(profile.getInt(s, "Port1"), 7710);
    EXPECT_EQ(profile.getInt(s, gbk("当前站")), 0);
    EXPECT_EQ(profile.getString(s, "UID"), "u1");
    EXPECT_TRUE(fs::exists(fs::path(home) / "wyClient.cfg"));

    // setString returns an empty string on success. The UID is changed here so the test can prove
    // that the second init leaves the profile as it is.
    ASSERT_EQ(profile.setString(s, "UID", "changed"), "");
    r = test::run(test::binary("luqiao-cli"), {"init", "--home", home, "--user", "other"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("already exists"), std::string::npos);
    EXPECT_EQ(profile.getString(s, "UID"), "changed");
}

// Bad calls include init without --home, a server without a port, --home without a value, and an
// unknown command. Each must exit non-zero and write to stderr.
TEST(CliInit, BadArgumentsFailWithOneLine) {
    test::TempDir dir;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"init"}, {"init", "--home", (dir / "h").string(), "--server", "nohost"}, {"init", "--home"}, {"nosuch"}}) {
        const auto r = test::run(test::binary("luqiao-cli"), args);
        EXPECT_NE(r.code, 0) << args.back();
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(test::run(test::binary("luqiao-cli"), {"init", "--help"}).code, 0);
}

// The sanitizer builds leave the desktop out; its tests run in the default build.
class Desktop : public ::testing::Test {
protected:
    // The whole Desktop fixture is skipped when the luqiao binary is absent.
    void SetUp() override {
        if (!fs::exists(test::binary("luqiao"))) GTEST_SKIP() << "the desktop is not built here";
    }
};

TEST_F(Desktop, MissingClientSettingsEndsTheStart) {
    test::TempDir dir;
    fs::create_directories(dir / "empty");
    // A home without wyClient.cfg must stop the start with exit code 1, and the message must name
    // the full path.
    const auto r = test::run(test::binary("luqiao"), {"--home", (dir / "empty").string(), "--batch"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find((dir / "empty" / "wyClient.cfg").string() + " 不存在!"), std::string::npos) << r.err;
}

TEST_F(Desktop, SecondStartRaisesTheFirstUnlessMultiRunIsAllowed) {
    test::TempDir dir;
    const auto home = (dir / "home").string();
    ASSERT_EQ(test::run(test::binary("luqiao-cli"), {"init", "--home", home}).code, 0);

    // The first instance stays up for up to 30000; the test stops it itself once done.
    test::Process first(test::binary("luqiao"), {"--home", home, "--batch", "--quit-after", "30000"});
    ASSERT_TRUE(first.waitForOutput("luqiao: running for", 20s)) << first.err();
    // A second start in the same home exits 0 with "already running", and the first instance must
    // log that it was raised.
    const auto second = test::run(test::binary("luqiao"), {"--home", home, "--batch", "--quit-after", "0"});
    EXPECT_EQ(second.code, 0);
    EXPECT_NE(second.out.find("already running"), std::string::npos);
    EXPECT_TRUE(first.waitForOutput("raised by a second start", 5s)) << first.err() << second.err;

    // The test's own message says that 43051 under System/LqMultiRun allows a second terminal, so
    // the third start runs by itself.
    Profile(Installation(home).profilePath()).setInt("System", "LqMultiRun", 43051);
    const auto third = test::run(test::binary("luqiao"), {"--home", home, "--batch", "--quit-after", "300"});
    EXPECT_EQ(third.code, 0);
    EXPECT_EQ(third.out.find("already running"), std::string::npos) << "43051 allows a second terminal";
    first.terminate();
    EXPECT_TRUE(first.wait(10s));
}

TEST_F(Desktop, DemoOffscreenWritesAScreenshot) {
    test::TempDir dir;
    const auto shot = dir / "demo.png";
    // XDG_DATA_HOME moves the demo's files into the temporary directory, and the offscreen
    // platform needs no display. A screenshot over 1000 bytes shows that something was drawn.
    const auto r = test::run(test::binary("luqiao"), {"--demo", "--batch", "--screenshot", shot.string()},
                             {{"XDG_DATA_HOME", (dir / "data").string()}, {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "data" / "luqiao" / "demo" / "wyClient.cfg"));
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 1000u);
}

}  // namespace
}  // namespace lq
