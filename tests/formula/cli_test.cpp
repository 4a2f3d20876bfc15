// luqiao-cli formula check / import, run as a user would.
#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "support/process.h"

namespace {

using lq::test::run;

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
    const auto good = cli({"formula", "check", (dir / "ok.txt").string(), "--param", "S", "--param", "LL", "--dump"});
    EXPECT_EQ(good.code, 0);
    EXPECT_EQ(good.out, "line 2: 非法字符 '0x21',跳过\n0 output DIF: (- EMA(CLOSE, P0) EMA(CLOSE, P1))\n1 output W: @0\n");
    EXPECT_EQ(cli({"formula", "check", "-", "--param", "S", "--param", "LL"}, ok).code, 0);
}

TEST(FormulaCli, InitFillsTheStoreAndImportPrintsTheResultLine) {
    lq::test::TempDir dir;
    const auto home = (dir / "home").string();
    ASSERT_EQ(cli({"init", "--home", home}).code, 0);
    const auto list = cli({"formula", "list", "--home", home});
    EXPECT_NE(list.out.find("MACD\t4\t0\t"), std::string::npos);
    lq::writeFileAtomic(dir / "imp.txt",
                        "#Former{ NEW1 1 x\n#Sr{\nC;;\n#Sr}\n#Former}\n#Former{ MACD 1\n#Sr{\nC;;\n#Sr}\n#Former}\n");
    const auto imp = cli({"formula", "import", (dir / "imp.txt").string(), "--home", home});
    EXPECT_EQ(imp.out, "Translate Finish, Ok:1 Err:1\n");
    EXPECT_EQ(imp.code, 1);
}

}  // namespace
