// luqiao-cli formula check / import, run as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "support/process.h"

namespace {

using lq::test::run;

// Runs the built binary with no added environment variables; input, when given, becomes its
// standard input, which is what a "-" FILE in check reads.
lq::test::RunResult cli(const std::vector<std::string>& args, std::optional<std::string> input = std::nullopt) {
    return run(lq::test::binary("luqiao-cli"), args, {}, std::move(input));
}

TEST(FormulaCli, CheckPrintsMessagesWithTheirLines) {
    lq::test::TempDir dir;
    lq::writeFileAtomic(dir / "bad.txt", "X:=C;\nY:Z+1;\nW:X!;\nV2:X\n");
    const auto bad = cli({"formula", "check", (dir / "bad.txt").string()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "line 2: 使用未赋值变量\nline 3: 非法字符 '0x21',跳过\nline 4: syntax error\n");
    const std::string ok = "DIF:EMA(C,S)-EMA(C,LL);\nW:DIF!;\n";
    lq::writeFileAtomic(dir / "ok.txt", ok);
    // The '!' warning alone still exits 0, and the two --param names, in order, turn S and LL into
    // P0 and P1 in the --dump text that follows the messages.
    const auto good = cli({"formula", "check", (dir / "ok.txt").string(), "--param", "S", "--param", "LL", "--dump"});
    EXPECT_EQ(good.code, 0);
    EXPECT_EQ(good.out, "line 2: 非法字符 '0x21',跳过\n0 output DIF: (- EMA(CLOSE, P0) EMA(CLOSE, P1))\n1 output W: @0\n");
    // A "-" FILE reads the same source from standard input and compiles it alike.
    EXPECT_EQ(cli({"formula", "check", "-", "--param", "S", "--param", "LL"}, ok).code, 0);
}

TEST(FormulaCli, InitFillsTheStoreAndImportPrintsTheResultLine) {
    lq::test::TempDir dir;
    const auto home = (dir / "home").string();
    ASSERT_EQ(cli({"init", "--home", home}).code, 0);
    const auto list = cli({"formula", "list", "--home", home});
    EXPECT_NE(list.out.find("MACD\t4\t0\t"), std::string::npos);
    // Two blocks, the second named like a formula init already stored; the summary counts one
    // success and one error, and that one error is enough for exit 1.
    lq::writeFileAtomic(dir / "imp.txt",
                        "#Former{ NEW1 1 x\n#Sr{\nC;;\n#Sr}\n#Former}\n#Former{ MACD 1\n#Sr{\nC;;\n#Sr}\n#Former}\n");
    const auto imp = cli({"formula", "import", (dir / "imp.txt").string(), "--home", home});
    EXPECT_EQ(imp.out, "Translate Finish, Ok:1 Err:1\n");
    EXPECT_EQ(imp.code, 1);
}

// A wrong call names what is wrong on one line and exits 2; a store that cannot be read is a
// failure, not an empty list.
TEST(FormulaCli, WrongCallsExitTwoAndAnUnreadableStoreFails) {
    lq::test::TempDir dir;
    const auto home = (dir / "home").string();
    ASSERT_EQ(cli({"init", "--home", home}).code, 0);
    lq::writeFileAtomic(dir / "ok.txt", "C;\n");
    const auto ok = (dir / "ok.txt").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"formula", "check", ok, "--type", "x"}, "--type must be a whole number from 0 to 255, not 'x'"},
        {{"formula", "check", ok, "--type", "1x"}, "--type must be a whole number"},
        {{"formula", "check", ok, "--typ", "1"}, "unknown option --typ"},
        {{"formula", "check", ok, "--dump=yes"}, "--dump takes no value"},
        {{"formula", "check"}, "check needs one FILE or -"},
        {{"formula", "list", "--home", home, "--dump"}, "unknown option --dump"},
        {{"formula", "list", "--home", home, "extra"}, "unexpected argument 'extra'"},
        {{"formula", "list"}, "--home DIR is required"},
        {{"formula", "import", ok}, "--home DIR is required"},
        {{"formula", "eval", "--source", "C;", "--bars", ok, "--decimals", "2.5"}, "--decimals must be a whole number"},
        {{"formula", "eval", "--source", "C;", "--bars", ok, "--decimals", "9"}, "--decimals must be a whole number from 0 to 8"},
        {{"formula", "eval", "--source", "C;"}, "--bars CSV is required"},
        {{"formula", "lsit", "--home", home}, "unknown sub-command 'lsit'"},
        {{"formula", "--home", home}, "unknown sub-command '--home'"},
        {{"formula"}, "check, import, list or eval expected"},
        {{"init", "--home", home, "--usr", "x"}, "unknown option --usr"},
    };
    // Every case must exit 2, name its reason on standard error and keep the whole error output to
    // exactly one line.
    for (const auto& [args, reason] : cases) {
        const auto r = cli(args);
        EXPECT_EQ(r.code, 2) << reason;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    // No installation, and an installation whose index cannot be read.
    auto r = cli({"formula", "list", "--home", (dir / "none").string()});
    // A home with no installation fails with exit 1 and a not-found message rather than an empty
    // list.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(" 不存在!"), std::string::npos) << r.err;
    // Removing the store's index leaves an installation that cannot be read: exit 1, the message
    // names former.idx, and nothing reaches standard output.
    std::filesystem::remove(dir / "home" / "former" / "former.idx");
    r = cli({"formula", "list", "--home", home});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("former.idx"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
