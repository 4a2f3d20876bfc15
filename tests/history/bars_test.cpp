/*
 * Tests the 28-byte bar record and the arithmetic that merges bars: encoding and decoding, merging
 * by class byte, sums that stop at the 32-bit limits, period titles, lengths and chart nibbles,
 * the custom-minutes setting read from a profile, same-week and same-month comparisons, and
 * aggregation of a generated year of trading days into weeks and months. Dates are built in China
 * time through the day helper.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "history/aggregation.h"
#include "history/kline_rec.h"
#include "history/period.h"
#include "history/period_flex.h"
#include "history/same_period.h"
#include "platform/chinatime.h"
#include "platform/profile.h"

namespace lq {
namespace {

// Narrows to the 32-bit time field that KLineRec stores.
std::int32_t day(int y, int m, int d) { return static_cast<std::int32_t>(fromChinaTime(y, m, d)); }

TEST(KLineRec, EncodesSevenLittleEndianFields) {
    // A time of 0x01020304 makes the byte order visible in the first four bytes of the encoding.
    const KLineRec k{0x01020304, 2, 3, 4, 5, -6, 7};
    Bytes b;
    ByteWriter w(b);
    k.encode(w);
    // Time, open, high, low, close, volume, extra: seven little-endian i32, packed.
    const Bytes golden{0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00,
                       0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFA, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00};
    // Seven 4-byte fields give 28 bytes with no padding.
    ASSERT_EQ(KLineRec::kSize, 28u);
    EXPECT_EQ(b, golden);
    ByteReader g(golden);
    EXPECT_EQ(KLineRec::decode(g), k);
    ByteReader r(b);
    EXPECT_EQ(KLineRec::decode(r), k);
    // One byte short of a record: decode leaves the reader in a failed state instead of reading
    // past the end.
    ByteReader shortInput(ByteView(b).first(27));
    KLineRec::decode(shortInput);
    EXPECT_FALSE(shortInput.ok());
}

TEST(KLineRec, MergeAndEmptyBarFollowTheClassByte) {
    const KLineRec older{100, 10, 12, 9, 11, 5, 50};
    const KLineRec newer{160, 11, 14, 8, 13, 7, 60};
    struct Case { std::uint8_t cls; std::int32_t extra; };
    // Class 0 sums extra (50 + 60 = 110), class 0x02 takes the newer bar's extra (60), class 0x01
    // keeps the older one (50).
    for (const Case c : {Case{0, 110}, Case{0x02, 60}, Case{0x01, 50}}) {
        KLineRec k = older;
        mergeBar(k, newer, c.cls);
        // For every class the merge keeps time and open from the older bar, takes the higher high
        // (14), the lower low (8), the newer close (13), and sums volume (5 + 7 = 12).
        EXPECT_EQ(k, (KLineRec{100, 10, 14, 8, 13, 12, c.extra})) << int(c.cls);
    }
    // An empty bar is flat at the given price with no volume; extra is kept (900) for class 0x02
    // and zeroed for class 0.
    EXPECT_EQ(emptyBar(60, 500, 900, 0x02), (KLineRec{60, 500, 500, 500, 500, 0, 900}));
    EXPECT_EQ(emptyBar(60, 500, 900, 0), (KLineRec{60, 500, 500, 500, 500, 0, 0}));
}

// Sums of values from servers and files stop at the ends of the 32-bit range instead of wrapping
// into a negative volume or turnover.
TEST(KLineRec, SumsStopAtTheRangeEnd) {
    constexpr std::int32_t kMax = INT32_MAX;
    KLineRec k{100, 10, 12, 9, 11, kMax - 5, kMax - 5};
    // kMax - 5 plus 100 would wrap negative; both sums stop at kMax instead.
    mergeBar(k, KLineRec{160, 11, 14, 8, 13, 100, 100}, 0);
    EXPECT_EQ(k.volume, kMax);
    EXPECT_EQ(k.extra, kMax);
    KLineRec low{100, 10, 12, 9, 11, 5, INT32_MIN + 5};
    // 5 - 100 would give -95, but volume stops at zero; extra, which may be negative, stops at
    // INT32_MIN.
    mergeBar(low, KLineRec{160, 11, 14, 8, 13, -100, -100}, 0);
    EXPECT_EQ(low.volume, 0);  // never a negative volume
    EXPECT_EQ(low.extra, INT32_MIN);

    const std::vector<KLineRec> days{{day(2024, 3, 11), 10, 12, 9, 11, kMax - 5, kMax - 5},
                                     {day(2024, 3, 12), 11, 14, 8, 13, 100, 100}};
    // Two days in one week under class 0 meet the same limits when summed by aggregation.
    const auto weeks = aggregateDays(days, period::kWeek, 0, day(2024, 3, 15));
    ASSERT_TRUE(weeks);
    ASSERT_EQ(weeks->size(), 1u);
    EXPECT_EQ(weeks->front().volume, kMax);
    EXPECT_EQ(weeks->front().extra, kMax);
}

TEST(Period, TitlesLengthsAndNibbles) {
    EXPECT_EQ(periodTitle(period::kCustomMinutes, 7), "7分钟");
    EXPECT_EQ(periodTitle(period::kDay, 0), "日线");
    EXPECT_EQ(periodTitle(period::kTick, 0), "Tick");
    // Codes 2 and 15 have no title.
    EXPECT_EQ(periodTitle(2, 0), "");
    EXPECT_EQ(periodTitle(15, 0), "");
    EXPECT_EQ(periodSeconds(period::kCustomMinutes, 7), 420);
    EXPECT_EQ(periodSeconds(period::kMin120, 0), 7200);
    // A week has no fixed length in seconds, so the answer is 0.
    EXPECT_EQ(periodSeconds(period::kWeek, 0), 0);
    EXPECT_EQ(chartNibble(period::kCustomMinutes), 0x30);
    EXPECT_EQ(chartNibble(period::kMin5), 0x40);
    EXPECT_EQ(chartNibble(period::kMonth), 0xB0);
    // chartNibble is optional and is empty for tick charts.
    EXPECT_FALSE(chartNibble(period::kTick));
    // Every code from 4 to 14 has a nibble that maps back to the same code.
    for (int p = 4; p <= 14; ++p) EXPECT_EQ(periodOfNibble(*chartNibble(p)), p);
}

TEST(PeriodFlex, ReadValidateAndWriteBackOnlyWhenChanged) {
    const auto file = std::filesystem::temp_directory_path() / ("lq-flex-" + std::to_string(::getpid()) + ".cfg");
    struct Case { const char* value; PeriodFlex expected; };
    // A full valid triple is kept; two values or none give the defaults 10 15 30; each
    // out-of-range value is replaced by its own default, so "1 400 121" gives all three defaults
    // and "0 30 60" only the first.
    for (const Case c : {Case{"20 30 60", {20, 30, 60}}, Case{"20 30", {10, 15, 30}}, Case{"", {10, 15, 30}},
                         Case{"1 400 121", {10, 15, 30}}, Case{"0 30 60", {10, 30, 60}}}) {
        std::filesystem::remove(file);
        Profile p(file);
        ASSERT_EQ(p.setString("Setup", "PeriodFlex", c.value), "");
        PeriodFlexSetting s;
        s.load(p);
        EXPECT_EQ(s.value(), c.expected) << c.value;
    }
    Profile p(file);
    ASSERT_EQ(p.setString("Setup", "PeriodFlex", "20 30 60"), "");
    PeriodFlexSetting s;
    s.load(p);
    const auto stamp = std::filesystem::last_write_time(file);
    // The file is backdated by an hour so that any rewrite would show up as a changed timestamp.
    std::filesystem::last_write_time(file, stamp - std::chrono::hours(1));
    EXPECT_EQ(s.saveIfChanged(p), "");
    // Nothing changed since load, so saveIfChanged did not write the file.
    EXPECT_EQ(std::filesystem::last_write_time(file), stamp - std::chrono::hours(1));  // untouched

    // One minute and 1440 minutes are both refused; seven is accepted and replaces the first of
    // the three values.
    EXPECT_FALSE(s.setMinutes(1));
    EXPECT_FALSE(s.setMinutes(1440));
    EXPECT_TRUE(s.setMinutes(7));
    EXPECT_EQ(s.saveIfChanged(p), "");
    EXPECT_EQ(p.getString("Setup", "PeriodFlex"), "7 30 60");
    std::filesystem::remove(file);
}

TEST(SamePeriod, WeekAndMonth) {
    // 10 June 2023 is a Saturday, the 11th a Sunday, the 12th a Monday.
    const std::int32_t sat = day(2023, 6, 10), sun = day(2023, 6, 11), mon = day(2023, 6, 12);
    EXPECT_EQ(compareWeek(mon, sat), 1);
    EXPECT_EQ(compareWeek(sat, mon), -1);
    EXPECT_EQ(compareWeek(mon, sun), 0);  // Sunday starts the week
    // The Saturday shares its week with the Sunday six days before it.
    EXPECT_EQ(compareWeek(sat, day(2023, 6, 4)), 0);
    EXPECT_EQ(compareWeek(day(2023, 6, 20), day(2023, 6, 5)), 1);
    EXPECT_EQ(compareMonth(day(2023, 1, 1), day(2023, 1, 31)), 0);
    EXPECT_EQ(compareMonth(day(2023, 2, 1), day(2023, 1, 31)), 1);
    EXPECT_EQ(compareMonth(day(2023, 3, 1), day(2023, 1, 28)), 1);  // 32 days: always another month
    EXPECT_EQ(compareMonth(day(2023, 1, 28), day(2023, 3, 1)), -1);
    // sameDay compares calendar days: 3600 and 80000 seconds after the same midnight are one day.
    EXPECT_TRUE(sameDay(day(2023, 1, 1) + 3600, day(2023, 1, 1) + 80000));
    EXPECT_FALSE(sameDay(day(2023, 1, 1), day(2023, 1, 2)));
}

// A 2023 trading year from Monday 2 January, skipping Saturdays and Sundays except the Saturday
// session of 10 June. The nth day has open 100+n, high 110+n, low 90+n, close 105+n, volume n and
// extra 1000+n, so the first day is 101, 111, 91, 106, 1, 1001.
class YearOfDays : public ::testing::Test {
protected:
    void SetUp() override {
        int n = 0;
        for (std::int64_t t = day(2023, 1, 2); t < day(2024, 1, 1); t += 86400) {
            const int wd = toChinaTime(t).weekday;
            const bool saturdaySession = chinaYmd(t) == 20230610;
            if ((wd == 0 || wd == 6) && !saturdaySession) continue;
            ++n;
            days.push_back(KLineRec{static_cast<std::int32_t>(t), 100 + n, 110 + n, 90 + n, 105 + n, n, 1000 + n});
        }
    }
    std::vector<KLineRec> days;
    // Later than every generated day, so the check against the current time passes for the full
    // set.
    const std::int64_t now = fromChinaTime(2024, 1, 15);
};

TEST_F(YearOfDays, WeeksCloseOnTheirLastDay) {
    const auto weeks = aggregateDays(days, period::kWeek, 0x02, now);
    ASSERT_TRUE(weeks);
    ASSERT_EQ(weeks->size(), 52u);
    long volume = 0;
    for (const auto& d : days) volume += d.volume;
    long weekVolume = 0;
    for (const auto& w : *weeks) weekVolume += w.volume;
    // Aggregation loses and duplicates no volume.
    EXPECT_EQ(weekVolume, volume);
    // The first week, Monday 2 January to Friday 6 January.
    EXPECT_EQ((*weeks)[0], (KLineRec{day(2023, 1, 6), 101, 115, 91, 110, 15, 1005}));
    // The Saturday session closes its week; Monday opens the next.
    const auto sat = std::find_if(weeks->begin(), weeks->end(), [](const KLineRec& k) { return chinaYmd(k.time) == 20230610; });
    ASSERT_NE(sat, weeks->end());
    // The week after the Saturday session ends on Friday 16 June.
    EXPECT_EQ(chinaYmd((sat + 1)->time), 20230616);
    long satWeek = 0;
    for (const auto& d : days)
        if (chinaYmd(d.time) >= 20230605 && chinaYmd(d.time) <= 20230610) satWeek += d.volume;
    EXPECT_EQ(sat->volume, satWeek);
    EXPECT_EQ(chinaYmd(weeks->back().time), 20231229);
}

TEST_F(YearOfDays, MonthsSumTurnoverForStocks) {
    const auto months = aggregateDays(days, period::kMonth, 0, now);
    ASSERT_TRUE(months);
    // Twelve bars, each dated on the last trading day of its month.
    ASSERT_EQ(months->size(), 12u);
    long januaryTurnover = 0;
    for (const auto& d : days)
        if (toChinaTime(d.time).month == 1) januaryTurnover += d.extra;
    EXPECT_EQ((*months)[0].extra, januaryTurnover);
    EXPECT_EQ(chinaYmd((*months)[0].time), 20230131);
    EXPECT_EQ(chinaYmd((*months)[1].time), 20230228);
    const auto futures = aggregateDays(days, period::kMonth, 0x02, now);
    // Under class 0x02 extra is the last January day's value; that day's close is 105+n and its
    // extra 1000+n, hence close - 105 + 1000.
    EXPECT_EQ((*futures)[0].extra, (*months)[0].close - 105 + 1000);  // the last day's open interest
}

TEST_F(YearOfDays, TooManyBarsForTheSpanFail) {
    // Days dated after "now": the estimate falls back to the input count.
    EXPECT_FALSE(aggregateDays(std::span(days).first(3), period::kWeek, 0, day(2022, 1, 1)));
    EXPECT_TRUE(aggregateDays(std::span(days).first(3), period::kWeek, 0, now));
    // Aggregating a year of days into day bars is refused as well.
    EXPECT_FALSE(aggregateDays(days, period::kDay, 0, now));
    // Empty input is not a failure: it gives an empty result.
    EXPECT_TRUE(aggregateDays({}, period::kWeek, 0, now)->empty());
}

}  // namespace
}  // namespace lq
