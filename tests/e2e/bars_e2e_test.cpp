// luqiao-cli bars against luqiao-quoted: the local day file made, then extended with only the new
// days; minute and custom-minute bars; broken local files.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "platform/chinatime.h"
#include "platform/paths.h"
#include "setup/installation_setup.h"
#include "support/process.h"

namespace lq {
namespace {

using namespace std::chrono_literals;
constexpr const char* kBarsPassword = "bars-pw";

struct Bar {
    std::string time;
    double open = 0, high = 0, low = 0, close = 0;
    long long volume = 0, extra = 0;
    std::string line;
};

// The CSV of the command; fails the test on a malformed line.
// `ordered`: each bar's high and low hold its open and close (bars repaired from a damaged file
// need not).
std::vector<Bar> parseCsv(const std::string& out, bool ordered = true) {
    std::vector<Bar> bars;
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time,open,high,low,close,volume,extra");
    const std::regex row(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d),([0-9.]+),([0-9.]+),([0-9.]+),([0-9.]+),(\d+),(-?\d+))");
    while (std::getline(in, line)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, row)) << line;
        if (m.empty()) continue;
        Bar b{m[1], std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stoll(m[6]), std::stoll(m[7]), line};
        EXPECT_GT(b.low, 0) << line;
        if (ordered) {
            EXPECT_LE(b.low, std::min(b.open, b.close)) << line;
            EXPECT_GE(b.high, std::max(b.open, b.close)) << line;
        }
        if (!bars.empty()) {
            EXPECT_LT(bars.back().time, b.time) << line;
        }
        bars.push_back(b);
    }
    return bars;
}

class BarsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        const auto users = (dir / "users.txt").string();
        auto added = test::run(test::binary("luqiao-quoted"), {"add-user", users, "trader"}, {},
                               std::string(kBarsPassword) + "\n");
        ASSERT_EQ(added.code, 0) << added.err;
        server = std::make_unique<test::Process>(
            test::binary("luqiao-quoted"),
            std::vector<std::string>{"--users", users, "--port", "0", "--rate", "2", "--stdin-control", "--quiet"});
        ASSERT_TRUE(server->waitForOutput("listening on 127.0.0.1:", 20s)) << server->err();
        std::smatch m;
        const std::string out = server->out();
        ASSERT_TRUE(std::regex_search(out, m, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)")));
        SetupOptions setup;
        setup.user = "trader";
        setup.servers.push_back({"sim", "127.0.0.1", std::stoi(m[1])});
        std::string message;
        ASSERT_EQ(createInstallation(dir / "home", setup, &message), SetupResult::Created) << message;
    }
    test::RunResult bars(std::vector<std::string> args) {
        args.insert(args.begin(), {"bars", "--home", (dir / "home").string()});
        return test::run(test::binary("luqiao-cli"), args,
                         {{"LUQIAO_PASSWORD", kBarsPassword}, {"LUQIAO_KEY_FILE", (dir / "key").string()}});
    }
    // The server's chart request and bar counts, from a fresh "status" answer.
    std::pair<int, int> chartCounts() {
        const std::size_t before = server->out().size();
        server->send("status\n");
        const std::regex counts(R"(charts=(\d+) bars=(\d+)\n)");
        std::smatch m;
        for (int i = 0; i < 250; ++i) {
            const std::string fresh = server->out().substr(before);
            if (std::regex_search(fresh, m, counts)) return {std::stoi(m[1]), std::stoi(m[2])};
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "no status answer: " << server->out();
        return {-1, -1};
    }
    fs::path dayFile() const { return dir / "home" / "data" / "qhchn" / "day" / "117005.day"; }

    test::TempDir dir;
    std::unique_ptr<test::Process> server;
};

TEST_F(BarsE2E, FirstDayRunCreatesTheFileAndTheNextAsksOnlyForTheNewDays) {
    auto r = bars({"--code", "cu2405", "--period", "day"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto first = parseCsv(r.out);
    ASSERT_GT(first.size(), 200u);
    EXPECT_EQ(first.back().time.substr(11), "00:00:00");
    ASSERT_TRUE(fs::exists(dayFile()));
    EXPECT_EQ(fs::file_size(dayFile()), first.size() * 28);
    const auto [charts1, bars1] = chartCounts();
    EXPECT_EQ(charts1, 1);
    EXPECT_EQ(bars1, static_cast<int>(first.size()));

    r = bars({"--code", "cu2405", "--period", "day"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto second = parseCsv(r.out);
    const auto [charts2, bars2] = chartCounts();
    EXPECT_EQ(charts2, 2);
    // The days since the file's last one, with the ten days the merge checks against.
    EXPECT_GT(bars2 - bars1, 0);
    EXPECT_LE(bars2 - bars1, 12);
    // The same series; only today's bar may have moved on, and a new day may follow.
    ASSERT_GE(second.size(), first.size());
    ASSERT_LE(second.size(), first.size() + 1);
    for (std::size_t i = 0; i + 1 < first.size(); ++i) ASSERT_EQ(second[i].line, first[i].line) << i;
    EXPECT_EQ(second[first.size() - 1].time, first.back().time);
    EXPECT_EQ(fs::file_size(dayFile()), second.size() * 28);

    // Week and month bars come from the same local days.
    r = bars({"--code", "cu2405", "--period", "week", "--count", "5"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto weeks = parseCsv(r.out);
    ASSERT_EQ(weeks.size(), 5u);
    EXPECT_EQ(weeks.back().time, second.back().time);
    EXPECT_EQ(chartCounts().second - bars2, 10) << "a day request for the last ten days";
}

TEST_F(BarsE2E, MinuteAndCustomMinuteBars) {
    auto r = bars({"--code", "cu2405", "--period", "5m", "--count", "30"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto five = parseCsv(r.out);
    ASSERT_EQ(five.size(), 30u);
    for (const auto& b : five) EXPECT_EQ(std::stoi(b.time.substr(14, 2)) % 5, 0) << b.line;

    // Custom minutes: futures bars start on multiples of the length, counted in China time as the
    // terminal's live update rounds them.
    r = bars({"--code", "cu2405", "--period", "7m", "--count", "12"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto seven = parseCsv(r.out);
    ASSERT_EQ(seven.size(), 12u);
    for (const auto& b : seven) {
        const std::int64_t t = fromChinaTime(std::stoi(b.time.substr(0, 4)), std::stoi(b.time.substr(5, 2)),
                                             std::stoi(b.time.substr(8, 2)), std::stoi(b.time.substr(11, 2)),
                                             std::stoi(b.time.substr(14, 2)), 0);
        EXPECT_EQ((t + kChinaOffsetSeconds) % 420, 0) << b.line;
    }
    // Finished stock bars end on every fifth trading minute; the one still running while the
    // market trades is timed at its latest minute, as a live quote times it.
    r = bars({"--code", "600000", "--period", "5m", "--count", "12"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto stock = parseCsv(r.out);
    ASSERT_EQ(stock.size(), 12u);
    for (const auto& b : stock) {
        if (&b != &stock.back()) {
            EXPECT_EQ(std::stoi(b.time.substr(14, 2)) % 5, 0) << b.line;
        }
        EXPECT_NE(b.line.find('.'), std::string::npos) << "stock prices have decimals";
    }
    EXPECT_FALSE(fs::exists(dir / "home" / "data" / "shase" / "min")) << "minute bars leave no files";

    r = bars({"--code", "cu2405", "--period", "2h"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("unknown period 2h"), std::string::npos) << r.err;
    r = bars({"--code", "xx9999", "--period", "5m"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("unknown instrument xx9999"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const auto& [extra, reason] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--count", "5x"}, "--count must be a whole number from 1 to 32767"},
             {{"--count", "0"}, "--count must be a whole number from 1 to 32767"},
             {{"--timeout", ""}, "--timeout must be a whole number"},
             {{"--perod", "day"}, "unknown option --perod"}}) {
        std::vector<std::string> args{"--code", "cu2405", "--period", "5m"};
        args.insert(args.end(), extra.begin(), extra.end());
        r = bars(args);
        EXPECT_EQ(r.code, 2) << reason;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    }
}

TEST_F(BarsE2E, BrokenLocalFilesAreRepairedOrSetAside) {
    ASSERT_EQ(bars({"--code", "cu2405", "--period", "day"}).code, 0);
    const auto good = readFile(dayFile());
    ASSERT_TRUE(good);

    // Empty prices and a half-written last record: the prices are filled in, the half record
    // is left out and replaced when the days are written back.
    std::string damaged = *good;
    for (std::size_t at : {std::size_t{28 * 5 + 4}, std::size_t{28 * 6 + 8}})
        damaged.replace(at, 4, std::string(4, '\0'));
    damaged.resize(damaged.size() - 9);
    ASSERT_EQ(writeFileAtomic(dayFile(), damaged), "");
    auto r = bars({"--code", "cu2405", "--period", "day"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto repaired = parseCsv(r.out, false);
    EXPECT_GT(repaired.size(), 200u);
    EXPECT_EQ(fs::file_size(dayFile()) % 28, 0u);

    // A last record without a time: the file is set aside with the user told, and a fresh one is
    // made from the server's days.
    std::string broken = *readFile(dayFile());
    broken.replace(broken.size() - 28, 4, std::string(4, '\0'));
    ASSERT_EQ(writeFileAtomic(dayFile(), broken), "");
    r = bars({"--code", "cu2405", "--period", "day"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("存在无效记录,该文件已被删除!"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dayFile().string() + ".bad"));
    EXPECT_GT(parseCsv(r.out).size(), 200u);
    ASSERT_TRUE(fs::exists(dayFile()));

    // Bytes that are no day file at all, far in the past: refused as too much to ask for, left as
    // they are, and the command still prints the server's days.
    std::string junk(28 * 3, '\x01');
    ASSERT_EQ(writeFileAtomic(dayFile(), junk), "");
    r = bars({"--code", "cu2405", "--period", "day", "--count", "5"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("LongHis Error"), std::string::npos) << r.err;
    EXPECT_EQ(parseCsv(r.out).size(), 5u);
    EXPECT_EQ(*readFile(dayFile()), junk);
}

}  // namespace
}  // namespace lq
