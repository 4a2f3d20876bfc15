#pragma once
// Local time is China time (UTC+8, no daylight saving) whatever the machine's zone. Everything that
// turns seconds into a calendar date or back goes through here, never through localtime().

#include <cstdint>
#include <optional>
#include <string>

namespace lq {

constexpr std::int64_t kChinaOffsetSeconds = 8 * 3600;

struct ChinaTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 4;  // 0 = Sunday
    int yyyymmdd() const { return year * 10000 + month * 100 + day; }
    int hhmmss() const { return hour * 10000 + minute * 100 + second; }
    int hhmm() const { return hour * 100 + minute; }
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

// Seconds since the epoch (UTC) to China local time, and back.
ChinaTime toChinaTime(std::int64_t epochSeconds);
std::int64_t fromChinaTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// yyyymmdd of the China-local day of a moment; seconds of China-local midnight of a yyyymmdd.
int chinaYmd(std::int64_t epochSeconds);
std::optional<std::int64_t> ymdToSeconds(int yyyymmdd);
bool isValidYmd(int yyyymmdd);
int weekdayOfYmd(int yyyymmdd);  // 0 = Sunday

// Printed forms.
std::string formatLogStamp(std::int64_t epochSeconds);     // "MM-DD hh:mm:ss"
std::string formatDateTime(std::int64_t epochSeconds);     // "YYYY-MM-DD hh:mm:ss"
std::string formatDate(std::int64_t epochSeconds);         // "YYYY-MM-DD"
std::string formatTime(std::int64_t epochSeconds);         // "hh:mm:ss"

// Parses "YYYY-MM-DD[ hh:mm[:ss]]" (China time) or plain epoch seconds.
std::optional<std::int64_t> parseDateTime(const std::string& text);

}  // namespace lq
