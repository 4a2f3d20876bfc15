/*
 * Checks that conversions between Unix seconds and China civil time give the same answers whatever
 * the process's TZ setting is. ZoneGuard swaps TZ for each pass of the loop and restores it
 * afterwards. The date helpers work on yyyymmdd integers and reject impossible dates.
 * parseDateTime accepts a date, a date with hours and minutes, a date with seconds, or a raw count
 * of seconds.
 */
#include "platform/chinatime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace lq {
namespace {

// Sets TZ and calls tzset so the C library rereads the zone. The destructor restores the kept
// value, or unsets TZ when no earlier value was kept.
struct ZoneGuard {
    explicit ZoneGuard(const char* tz) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (m_old.empty()) unsetenv("TZ");
        else setenv("TZ", m_old.c_str(), 1);
        tzset();
    }
    std::string m_old;
};

TEST(ChinaTime, SameResultsInEveryMachineZone) {
    for (const char* zone : {"UTC", "America/New_York", "Asia/Shanghai", "Pacific/Kiritimati"}) {
        ZoneGuard guard(zone);
        // 2019-12-31 16:30:05 UTC is 2020-01-01 00:30:05 in China.
        const std::int64_t t = 1577809805;
        const ChinaTime c = toChinaTime(t);
        EXPECT_EQ(c.yyyymmdd(), 20200101) << zone;
        EXPECT_EQ(c.hhmmss(), 3005) << zone;
        EXPECT_EQ(c.weekday, 3) << zone;  // a Wednesday
        EXPECT_EQ(fromChinaTime(2020, 1, 1, 0, 30, 5), t) << zone;
        EXPECT_EQ(formatLogStamp(t), "01-01 00:30:05") << zone;
        EXPECT_EQ(formatDateTime(t), "2020-01-01 00:30:05") << zone;
        // Midnight of that day is 30 minutes and 5 seconds earlier: 30*60+5 = 1805.
        EXPECT_EQ(*ymdToSeconds(20200101), t - 1805) << zone;
        EXPECT_EQ(*parseDateTime("2020-01-01 00:30:05"), t) << zone;
    }
}

TEST(ChinaTime, DatesAcrossTheCalendar) {
    struct Case {
        int ymd;
        bool valid;
        int weekday;
    } cases[] = {{20240229, true, 4}, {20230229, false, 0}, {20001231, true, 0}, {19700101, true, 4},
                 {21000228, true, 0}, {20241301, false, 0}, {20240100, false, 0}, {0, false, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(isValidYmd(c.ymd), c.valid) << c.ymd;
        if (!c.valid) {
            EXPECT_FALSE(ymdToSeconds(c.ymd)) << c.ymd;
            continue;
        }
        EXPECT_EQ(weekdayOfYmd(c.ymd), c.weekday) << c.ymd;
        EXPECT_EQ(chinaYmd(*ymdToSeconds(c.ymd)), c.ymd);
        // 86399 is the last second of the day, so every second of a day maps back to the same
        // date.
        EXPECT_EQ(chinaYmd(*ymdToSeconds(c.ymd) + 86399), c.ymd);
    }
}

TEST(ChinaTime, ParsesTheAcceptedForms) {
    EXPECT_EQ(*parseDateTime("2024-03-01"), fromChinaTime(2024, 3, 1));
    EXPECT_EQ(*parseDateTime("2024-03-01 09:05"), fromChinaTime(2024, 3, 1, 9, 5));
    EXPECT_EQ(*parseDateTime("1700000000"), 1700000000);
    for (const char* bad : {"", "2024-02-30", "2024-03-01 25:00", "2024-03-01 09", "12ab", "2024-03-01x"})
        EXPECT_FALSE(parseDateTime(bad)) << bad;
}

}  // namespace
}  // namespace lq
