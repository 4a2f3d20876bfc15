#pragma once
// Whether two bar times fall in the same week, month or day (China time).

#include <cstdint>

namespace lq {

// 1 when a lies in a later period than b, -1 earlier, 0 the same. A week runs from Sunday 00:00.
int compareWeek(std::int64_t a, std::int64_t b);
int compareMonth(std::int64_t a, std::int64_t b);
// For day bars of the local files and merges: the same calendar date.
bool sameDay(std::int64_t a, std::int64_t b);
// The same period of a chart: intraday bars compare the minute, day-based ones the date
// (week and month charts hold day-based bars built from days).
bool samePeriodBar(std::int64_t a, std::int64_t b, int periodCode);

}  // namespace lq
