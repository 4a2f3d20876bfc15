// luqiao-cli formula check / import, run as a user would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

struct CliRun {
    int code;
    std::string out;
};

CliRun run(const std::string& args) {
    const std::string cmd = std::string(std::getenv("LUQIAO_BIN")) + "/luqiao-cli " + args + " 2>/dev/null";
    CliRun r{0, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class FormulaCli : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("lq_fcli_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(FormulaCli, CheckPrintsMessagesWithTheirLines) {
    lq::writeFileAtomic(m_dir / "bad.txt", "X:=C;\nY:Z+1;\nW:X!;\nV2:X\n");
    const CliRun bad = run("formula check " + (m_dir / "bad.txt").string());
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "line 2: 使用未赋值变量\nline 3: 非法字符 '0x21',跳过\nline 4: syntax error\n");
    lq::writeFileAtomic(m_dir / "ok.txt", "DIF:EMA(C,S)-EMA(C,LL);\nW:DIF!;\n");
    const CliRun ok = run("formula check " + (m_dir / "ok.txt").string() + " --param S --param LL --dump");
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.out, "line 2: 非法字符 '0x21',跳过\n0 output DIF: (- EMA(CLOSE, P0) EMA(CLOSE, P1))\n1 output W: @0\n");
    EXPECT_EQ(run("formula check - < " + (m_dir / "ok.txt").string() + " --param S --param LL").code, 0);
}

TEST_F(FormulaCli, InitFillsTheStoreAndImportPrintsTheResultLine) {
    const fs::path home = m_dir / "home";
    ASSERT_EQ(run("init --home " + home.string()).code, 0);
    const CliRun list = run("formula list --home " + home.string());
    EXPECT_NE(list.out.find("MACD\t2\t0\t"), std::string::npos);
    lq::writeFileAtomic(m_dir / "imp.txt",
                        "#Former{ NEW1 1 x\n#Sr{\nC;;\n#Sr}\n#Former}\n#Former{ MACD 1\n#Sr{\nC;;\n#Sr}\n#Former}\n");
    const CliRun imp = run("formula import " + (m_dir / "imp.txt").string() + " --home " + home.string());
    EXPECT_EQ(imp.out, "Translate Finish, Ok:1 Err:1\n");
    EXPECT_EQ(imp.code, 1);
}

}  // namespace
