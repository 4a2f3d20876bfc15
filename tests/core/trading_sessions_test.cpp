/*
 * Checks how session classes are parsed from JyTime text and night variants derived from
 * NightTrade text, which class an instrument key maps to, and how minutes and timestamps convert
 * to grid slots and back. The SessionTables fixture loads the shipped default texts, so lookups
 * see the five file classes, the night variants and the built-in class that comes last in
 * classes(). Standalone tests load small texts into a fresh TradingSessions to check fallbacks,
 * broken lines and limits. The last test points TMPDIR at a folder full of taken names and expects
 * loading to still work.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/default_sessions.h"
#include "core/instrument_key.h"
#include "core/session_grid.h"
#include "core/trading_sessions.h"
#include "platform/chinatime.h"
#include "platform/paths.h"

namespace lq {
namespace {

JyTimeRec parsed(std::string_view value) {
    JyTimeRec c;
    // The tests treat a return of 7 or more as accepted; the short form returns exactly 7.
    EXPECT_GE(parseJyTimeClass(value, c), 7) << value;
    return c;
}

TEST(SessionClass, ShortFormDerivesOneBreakAndClampsInsideIt) {
    // From start 540 (09:00) and break end 614 the short form derives a break at 615 lasting 15
    // minutes, resuming at 630; 75 slots come before it (index 74 is 614), so 225 slots end at 630
    // + 150 - 1 = 779.
    const JyTimeRec c = parsed("Cx 540 614 630 225 30 3F");
    EXPECT_EQ(c.breaks[0].start, 615);
    EXPECT_EQ(c.breaks[0].length, 15);
    EXPECT_EQ(c.breaks[0].indexBefore, 74);
    EXPECT_EQ(c.breaks[1].start, 0);
    EXPECT_EQ(c.lastMinute, 779);
    struct Case { int minute, index; bool clamped; };
    // Minutes before the open clamp to slot 0; break minutes up to 620 clamp back to 74 and later
    // ones forward to 75; 779 and beyond land on 224 marked clamped.
    for (const Case k : {Case{539, 0, true}, Case{540, 0, false}, Case{614, 74, false}, Case{620, 74, true},
                         Case{621, 75, true}, Case{628, 75, true}, Case{630, 75, false}, Case{778, 223, false},
                         Case{779, 224, true}, Case{900, 224, true}}) {
        const GridIndex g = minuteToIndex(k.minute, c);
        EXPECT_EQ(g.index, k.index) << k.minute;
        EXPECT_EQ(g.clamped, k.clamped) << k.minute;
    }
}

TEST(SessionClass, LongFormRoundTripsEverySlot) {
    // The long form lists both breaks: 615 for 15 and 690 for 120, so the afternoon resumes at
    // 810; 74 + 60 morning slots make 134, and 90 afternoon slots end at 899.
    const JyTimeRec c = parsed("C 540 614 630 225 30 3F 615 15 690 120 0 0");
    EXPECT_EQ(c.lastMinute, 899);
    EXPECT_EQ(c.breaks[1].indexBefore, 134);
    for (int i = 0; i < c.gridSize - 1; ++i) {
        // With a base of 0, indexToTime returns seconds from midnight, so dividing by 60 gives the
        // minute.
        const std::int64_t t = indexToTime(0, i, c);
        const GridIndex g = minuteToIndex(static_cast<int>(t / 60), c);
        EXPECT_EQ(g.index, i) << i;
        EXPECT_FALSE(g.clamped) << i;
    }
    EXPECT_EQ(indexToTime(0, 75, c), 630 * 60);
    EXPECT_EQ(indexToTime(0, 135, c), 810 * 60);
    EXPECT_EQ(indexToTime(0, 224, c), 899 * 60);
}

TEST(SessionClass, UnusableValuesAreRefused) {
    JyTimeRec c;
    EXPECT_LT(parseJyTimeClass("C 540 614 630", c), 7);
    EXPECT_LT(parseJyTimeClass("C 540 614 630 0 30 3F", c), 7);                   // no minutes
    EXPECT_LT(parseJyTimeClass("C 540 614 630 225 30 3F 700 10 650 10 0 0", c), 7);  // out of order
    EXPECT_LT(parseJyTimeClass("C 540 614 630 225 30 3F 2000 10 0 0 0 0", c), 7);   // off the grid
    EXPECT_LT(parseJyTimeClass("", c), 7);
    // The S form parses to exactly 7 values.
    EXPECT_EQ(parseJyTimeClass("S 540 614 630 225 30 3F", c), 7);
    EXPECT_EQ(c.highMarket, 0);  // one market only
}

class SessionTables : public ::testing::Test {
protected:
    void SetUp() override {
        sessions.loadJyTime(kDefaultJyTimeCfg);
        sessions.loadNightTrade(kDefaultNightTradeCfg);
    }
    const JyTimeRec* of(char market, std::string_view code) {
        return sessions.classOf(InstrumentKey::make(static_cast<std::uint8_t>(market), code));
    }
    TradingSessions sessions;
};

TEST_F(SessionTables, DefaultFilesLoadCleanly) {
    EXPECT_TRUE(sessions.warnings().empty());
    // Five file classes plus the built-in one make six.
    ASSERT_EQ(sessions.fileClassCount(), 5u);
    ASSERT_EQ(sessions.classes().size(), 6u);
    EXPECT_EQ(sessions.classes().back().lowMarket, 'G');
    EXPECT_EQ(sessions.nightVariants().size(), 4u);
    EXPECT_EQ(sessions.classes()[1].markCount, 6);
    EXPECT_EQ(sessions.classes()[1].markIndexes[2], 134);  // 11:30 opens the lunch break
}

TEST_F(SessionTables, ClassOfAKey) {
    const auto& night = sessions.nightVariants();
    const auto& cls = sessions.classes();
    EXPECT_EQ(of('0', "117912"), &night[1]);  // copper: four-byte entry
    EXPECT_EQ(of('0', "ag0912"), &night[0]);  // silver: three-byte entry
    // Rebar on '0' and corn on '1' share night variant 3.
    EXPECT_EQ(of('0', "rb0910"), &night[3]);
    EXPECT_EQ(of('1', "c00909"), &night[3]);
    EXPECT_EQ(of('0', "wr0909"), &cls[1]);    // no night session: the day class of its market
    EXPECT_EQ(of('5', "IF0406"), &cls[4]);    // index futures
    EXPECT_EQ(of('5', "T00409"), &cls[0]);
    EXPECT_EQ(of('P', "HSI406"), &cls[2]);
    EXPECT_EQ(of('G', "CL0406"), &cls[5]);    // built-in 24-hour class
    EXPECT_EQ(of('h', "XX0406"), &cls[3]);
    EXPECT_EQ(of(0x11, "600000"), nullptr);
}

TEST(SessionLookup, ThreeByteRuleNeverMatchesADigitCode) {
    TradingSessions s;
    s.loadJyTime("[JyTime]\r\n0=C 540 614 630 225 30 3F\r\n1=C 540 614 630 225 30 3F\r\n");
    s.loadNightTrade("30 11 2\r\n30 ab 1\r\n");
    // A three-byte NightTrade entry never matches the digit code 117912, which falls back to
    // market '0's day class; ab0912 matches the two-letter entry and gets variant 1.
    EXPECT_EQ(s.classOf('0', "117912"), &s.classes()[0]);
    EXPECT_EQ(s.classOf('0', "ab0912"), &s.nightVariants()[1]);
}

TEST(SessionLookup, AbsentFileClassesAreNeverReached) {
    TradingSessions s;  // no files: the built-in class only
    // With no JyTime classes, only the built-in 'G' class resolves.
    EXPECT_EQ(s.classOf('5', "IF0406"), nullptr);
    EXPECT_EQ(s.classOf('G', "CL0406"), &s.classes().back());
    s.loadNightTrade("30 rb 3\r\n");
    // Without file classes the NightTrade entry makes no variant, so rb finds nothing.
    EXPECT_TRUE(s.nightVariants().empty());
    EXPECT_EQ(s.classOf('0', "rb0910"), nullptr);

    // Two classes: the index-product rule needs class 4 and falls through to the scan.
    s.loadJyTime("[JyTime]\r\n0=S 570 689 780 255 35 0\r\n1=C 540 614 630 225 30 3F\r\n");
    EXPECT_EQ(s.classOf('5', "IF0406"), &s.classes()[0]);
    // The rb entry loaded before any class now resolves to variant 3, so NightTrade entries kept
    // from the earlier load produce variants once JyTime classes exist.
    EXPECT_EQ(s.classOf('0', "rb0910"), &s.nightVariants()[3]);
}

TEST(SessionLookup, BrokenLinesKeepClassIndexesAndStopChecksWork) {
    TradingSessions s;
    s.loadJyTime("[JyTime]\r\n0=C nonsense\r\n1=C 540 614 630 225 30 3F\r\n2=P 0 1439 1440 1440 0 0\r\n"
                 "3=S 540 614 630 225 40 0\r\n[ImpTime]\r\n1=540 600 630 700\r\n7=1 2 3\r\nx=1\r\n");
    ASSERT_EQ(s.fileClassCount(), 4u);
    EXPECT_EQ(s.warnings().size(), 1u);
    EXPECT_EQ(s.classOf('0', "rb0910"), &s.classes()[1]);
    EXPECT_EQ(s.classOf('@', "XX0000"), nullptr);  // 'P' ends the scan before class 3
    const JyTimeRec& c = s.classes()[1];
    ASSERT_EQ(c.markCount, 4);
    // Mark 600 is 60 minutes after the 540 open; mark 630 falls after the 15-minute break, at slot
    // 75.
    EXPECT_EQ(c.markIndexes[1], 60);
    EXPECT_EQ(c.markIndexes[2], 75);
    // Only the last line, 30 rb 2, is kept, though it has no line break; the comment, the variants
    // 4 and -1, the line without a variant and the 1FF line are all dropped.
    s.loadNightTrade("; comment\r\n30 rb 4\r\n30 rb -1\r\n30 rb\r\n1FF rb 1\r\n30 rb 2");
    ASSERT_EQ(s.nightTrade().size(), 1u);
    EXPECT_EQ(s.nightTrade()[0].variant, 2);
}

TEST(SessionLookup, NightTradeKeepsSixtyEntries) {
    std::string text;
    // The names repeat every 26 lines and the count still stops at 60, so duplicates are kept, not
    // merged.
    for (int i = 0; i < 70; ++i) text += "30 r" + std::string(1, static_cast<char>('a' + i % 26)) + " 1\n";
    TradingSessions s;
    s.loadNightTrade(text);
    EXPECT_EQ(s.nightTrade().size(), 60u);
}

TEST_F(SessionTables, NightVariantsMarksAndGrid) {
    const auto& v = sessions.nightVariants();
    // Night lengths in minutes; variant 0 runs 21:00 to 02:30, which is 330.
    const int lengths[] = {330, 240, 150, 120};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].nightLength, lengths[i]);
        EXPECT_EQ(v[i].minutesPerDay, 225 + lengths[i]);
        EXPECT_EQ(v[i].gridSize, 225);
        EXPECT_EQ(v[i].nightConstants[3], 16);
    }
    EXPECT_EQ(v[0].markCount, 9);
    EXPECT_EQ(v[0].marks[3], 0);
    // Mark 3 is minute 0, midnight, which is 180 slots after 21:00.
    EXPECT_EQ(v[0].markIndexes[3], 180);
    EXPECT_EQ(v[0].markIndexes[8], 555);
    // Label 1380 is 23:00, 120 slots after the 21:00 night start.
    EXPECT_EQ(v[2].labels[0], 1380);
    EXPECT_EQ(v[2].labelIndexes[0], 120);

    // Variant 0 (21:00–02:30) on a Tuesday: the night opened on Monday evening.
    const JyTimeRec& n = v[0];
    const std::int64_t mon2105 = fromChinaTime(2024, 6, 3, 21, 5);
    // Monday 21:05 belongs to Tuesday's trading day: the day base is Tuesday midnight and the
    // night base Monday midnight.
    const GridDay day = gridDayOf(mon2105, n);
    EXPECT_EQ(day.dayBase, fromChinaTime(2024, 6, 4));
    EXPECT_EQ(day.nightBase, fromChinaTime(2024, 6, 3));
    struct Case { std::int64_t t; int index; bool clamped; };
    // 02:29 is the last night slot, 329, and 03:00 clamps back to it; the day starts at 330 at
    // 09:00, 13:30 is 330 + 75 + 60 = 465, and 15:00 clamps to 554.
    for (const Case k : {Case{mon2105, 5, false}, Case{fromChinaTime(2024, 6, 4, 0, 0), 180, false},
                         Case{fromChinaTime(2024, 6, 4, 2, 29), 329, false},
                         Case{fromChinaTime(2024, 6, 4, 3, 0), 329, true},
                         Case{fromChinaTime(2024, 6, 4, 9, 0), 330, false},
                         Case{fromChinaTime(2024, 6, 4, 13, 30), 465, false},
                         Case{fromChinaTime(2024, 6, 4, 15, 0), 554, true}}) {
        const auto g = timeToIndex(k.t, day, n);
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(g->index, k.index) << formatDateTime(k.t);
        EXPECT_EQ(g->clamped, k.clamped) << formatDateTime(k.t);
        if (!k.clamped) {
            // Each unclamped slot converts back to exactly its time.
            EXPECT_EQ(slotTime(day, k.index, n), k.t);
        }
    }
    // Before the 21:00 night start there is no slot at all.
    EXPECT_FALSE(timeToIndex(fromChinaTime(2024, 6, 3, 20, 59), day, n).has_value());

    // Friday night belongs to Monday.
    const GridDay monday = gridDayOf(fromChinaTime(2024, 6, 7, 21, 30), v[3]);
    // Friday 21:30 and Saturday 01:00 both belong to Monday's day.
    EXPECT_EQ(monday.dayBase, fromChinaTime(2024, 6, 10));
    EXPECT_EQ(monday.nightBase, fromChinaTime(2024, 6, 7));
    EXPECT_EQ(gridDayOf(fromChinaTime(2024, 6, 8, 1, 0), v[0]).dayBase, fromChinaTime(2024, 6, 10));
}

TEST_F(SessionTables, BuiltInClassRunsFromEightToEight) {
    const JyTimeRec& g = sessions.classes().back();
    // 03:00 on 5 June belongs to the day that began at 08:00 on 4 June, 19 hours or 1140 slots
    // earlier.
    const GridDay day = gridDayOf(fromChinaTime(2024, 6, 5, 3, 0), g);
    EXPECT_EQ(day.dayBase, fromChinaTime(2024, 6, 4));
    EXPECT_EQ(timeToIndex(fromChinaTime(2024, 6, 5, 3, 0), day, g)->index, 1140);
    EXPECT_EQ(timeToIndex(fromChinaTime(2024, 6, 4, 8, 0), day, g)->index, 0);
}

TEST(StockSession, MinuteAndIndex) {
    const StockSession s;  // 09:30–11:30, 13:00–15:00
    struct Case { int minute, index; };
    // Minutes before 570 map to 0, the lunch break 690..780 to 120, 781 to 121, and 900 and later
    // to 240.
    for (const Case k : {Case{500, 0}, Case{570, 0}, Case{600, 30}, Case{690, 120}, Case{700, 120}, Case{780, 120},
                         Case{781, 121}, Case{900, 240}, Case{901, 240}}) {
        EXPECT_EQ(stockMinuteToIndex(k.minute, s), k.index) << k.minute;
    }
    EXPECT_EQ(stockIndexToMinute(0, s), 570);
    EXPECT_EQ(stockIndexToMinute(120, s), 690);
    // Slot 121 is 781, the first afternoon minute; the out-of-range slot 400 gives the close, 900.
    EXPECT_EQ(stockIndexToMinute(121, s), 781);
    EXPECT_EQ(stockIndexToMinute(400, s), 900);
}

TEST(DefaultSessions, WrittenIntoANewInstallation) {
    const auto root = std::filesystem::temp_directory_path() / ("lq-sessions-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const Installation home(root);
    // An empty string means both files were written.
    ASSERT_EQ(writeDefaultSessionFiles(home), "");
    TradingSessions s;
    s.load(home.file("JyTime.cfg"), home.file("NightTrade.cfg"));
    EXPECT_EQ(s.fileClassCount(), 5u);
    // The default NightTrade file holds 51 entries.
    EXPECT_EQ(s.nightTrade().size(), 51u);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace lq

namespace lq {
namespace {

// Another user of the machine can create any name in the shared temporary folder first; the
// session text must still be read and nothing of ours may be left there.
TEST(SessionLookup, TextLoadingIsNotStoppedByNamesTakenInTheTemporaryFolder) {
    const fs::path shared = fs::temp_directory_path() / ("lq_shared_tmp_" + std::to_string(::getpid()));
    fs::remove_all(shared);
    fs::create_directories(shared);
    for (int i = 0; i < 64; ++i)
        fs::create_directories(shared / ("lq-jytime-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".cfg"));
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", shared.c_str(), 1);
    TradingSessions s;
    s.loadJyTime("[JyTime]\r\n0=C 540 614 630 225 30 3F\r\n1=C 540 614 630 225 30 3F\r\n");
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    EXPECT_TRUE(s.warnings().empty()) << s.warnings().front();
    // Exactly the 64 directories remain, so the load left nothing of its own behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 64) << "nothing left behind";
    fs::remove_all(shared);
}

}  // namespace
}  // namespace lq
