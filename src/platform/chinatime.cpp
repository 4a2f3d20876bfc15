/*
 * Converts between epoch seconds and China local calendar time by shifting by the fixed UTC+8
 * offset and using day-count arithmetic for dates. toChinaTime and fromChinaTime are the core
 * pair. The yyyymmdd helpers, weekday, validation, printed forms and parsing all build on
 * daysFromCivil and civilFromDays. Validation round-trips a date through both conversions; no
 * state is shared.
 */
#include "platform/chinatime.h"

#include <cstdio>
#include <cstdlib>

namespace lq {

// Howard Hinnant's civil-date algorithms: exact over the whole proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day) {
    // Counting years from March puts the leap day last, so January and February belong to the
    // previous year; 2024-02-29 uses y=2023 and mp=11.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

namespace {
// Rounds toward negative infinity, so floorDiv(-1, 86400) is -1 and a moment before the epoch
// falls on the earlier day with a non-negative remainder.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

ChinaTime toChinaTime(std::int64_t epochSeconds) {
    const std::int64_t local = epochSeconds + kChinaOffsetSeconds;
    const std::int64_t days = floorDiv(local, 86400);
    // Always 0..86399 thanks to the floor division above.
    const std::int64_t secs = local - days * 86400;
    ChinaTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    // days % 7 is negative before the epoch; adding 11 keeps the sum positive, so day -1 gives 10
    // % 7 = 3, a Wednesday.
    t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    return t;
}

std::int64_t fromChinaTime(int year, int month, int day, int hour, int minute, int second) {
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - kChinaOffsetSeconds;
}

int chinaYmd(std::int64_t epochSeconds) { return toChinaTime(epochSeconds).yyyymmdd(); }

// A date such as 20230230 passes the range checks but round-trips to 2023-03-02, so the final
// comparison rejects it.
bool isValidYmd(int ymd) {
    const int y = ymd / 10000, m = ymd / 100 % 100, d = ymd % 100;
    if (ymd <= 0 || m < 1 || m > 12 || d < 1) return false;
    int yy, mm, dd;
    civilFromDays(daysFromCivil(y, m, d), yy, mm, dd);
    return yy == y && mm == m && dd == d;
}

std::optional<std::int64_t> ymdToSeconds(int ymd) {
    if (!isValidYmd(ymd)) return std::nullopt;
    return fromChinaTime(ymd / 10000, ymd / 100 % 100, ymd % 100);
}

// Uses the same weekday formula as toChinaTime; a calendar date needs no time-zone shift.
int weekdayOfYmd(int ymd) {
    const std::int64_t days = daysFromCivil(ymd / 10000, ymd / 100 % 100, ymd % 100);
    return static_cast<int>(((days % 7) + 11) % 7);
}

std::string formatLogStamp(std::int64_t s) {
    const ChinaTime t = toChinaTime(s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d-%.2d %.2d:%.2d:%.2d", t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::string formatDateTime(std::int64_t s) {
    const ChinaTime t = toChinaTime(s);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

// Both slice the fixed-width output: the first ten characters are the date, and everything after
// position 11 is the time.
std::string formatDate(std::int64_t s) { return formatDateTime(s).substr(0, 10); }
std::string formatTime(std::int64_t s) { return formatDateTime(s).substr(11); }

std::optional<std::int64_t> parseDateTime(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // Without a '-' after the first character the text is plain epoch seconds, so a leading minus
    // sign still reads as a number.
    if (text.find('-', 1) == std::string::npos) {
        char* end = nullptr;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        // Any character left after the number rejects the whole text.
        if (*end != 0) return std::nullopt;
        return v;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, used = 0;
    // Each %n records how far the text was consumed after an optional part, so used ends at the
    // length of the longest form matched.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%n %2d:%2d%n:%2d%n", &y, &mo, &d, &used, &h, &mi, &used, &se,
                              &used);
    // Only three, five or six fields are accepted, and used must equal the length so nothing may
    // trail the last matched part.
    if (n < 3 || static_cast<size_t>(used) != text.size() || n == 4) return std::nullopt;
    if (!isValidYmd(y * 10000 + mo * 100 + d) || h > 23 || mi > 59 || se > 59 || h < 0 || mi < 0 || se < 0)
        return std::nullopt;
    return fromChinaTime(y, mo, d, h, mi, se);
}

}  // namespace lq
