// luqiao-cli formula eval, run as a user would.
#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "support/process.h"

namespace {

using lq::test::run;

lq::test::RunResult cli(const std::vector<std::string>& args) { return run(lq::test::binary("luqiao-cli"), args, {}, std::nullopt); }

const char* kBars =
    "time,open,high,low,close,volume\n"
    "2019-03-03,1,1,1,1,10\n"
    "2019-03-04 15:00,2,2,2,2,10\n"
    "1551769200,3,3.5,3,3,10\n"
    "2019-03-06,4,4,4,4,10\n";

TEST(FormulaEvalCli, PrintsEveryLinePerBar) {
    lq::test::TempDir dir;
    lq::writeFileAtomic(dir / "bars.csv", kBars);
    const auto r = cli({"formula", "eval", "--source", "E:EMA(C,3); DATE; W:WEEKDAY; C>2,BK; M:MA(C,P);", "--bars",
                        (dir / "bars.csv").string(), "--param", "P=2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "time,E,2,W,4,M\n"
              "2019-03-03 00:00:00,,1190303,1,,\n"
              "2019-03-04 15:00:00,,1190304,2,,1.5\n"
              "2019-03-05 15:00:00,2,1190305,3,1,2.5\n"
              "2019-03-06 00:00:00,3,1190306,4,1,3.5\n");
}

TEST(FormulaEvalCli, StoredFormulasAndTheirParameters) {
    lq::test::TempDir dir;
    const auto home = (dir / "home").string();
    ASSERT_EQ(cli({"init", "--home", home}).code, 0);
    lq::writeFileAtomic(dir / "bars.csv", kBars);
    const auto r = cli({"formula", "eval", "--name", "MA", "--home", home, "--bars", (dir / "bars.csv").string(),
                        "--param", "N1=2", "--decimals", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "time,MA1,MA2,MA3,MA4");
    EXPECT_NE(r.out.find("2019-03-06 00:00:00,3.5,,,"), std::string::npos) << r.out;
}

TEST(FormulaEvalCli, ErrorsExitNonZero) {
    lq::test::TempDir dir;
    lq::writeFileAtomic(dir / "bars.csv", kBars);
    const auto bad = cli({"formula", "eval", "--source", "X:MA(C,5", "--bars", (dir / "bars.csv").string()});
    EXPECT_NE(bad.code, 0);
    EXPECT_NE(bad.err.find("syntax error"), std::string::npos) << bad.err;
    lq::writeFileAtomic(dir / "broken.csv", "2019-03-03,1,1,1\n");
    const auto csv = cli({"formula", "eval", "--source", "X:C;", "--bars", (dir / "broken.csv").string()});
    EXPECT_NE(csv.code, 0);
    EXPECT_NE(csv.err.find("line 1"), std::string::npos) << csv.err;
}

}  // namespace
