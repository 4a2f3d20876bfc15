#pragma once
// Period codes of the charts (`PeriodType`): what a bar spans and how the period is titled.

#include <cstdint>
#include <optional>
#include <string>

namespace lq {

namespace period {
constexpr int kTick = 0;
constexpr int kCustomMinutes = 4;
constexpr int kMin1 = 5;
constexpr int kMin3 = 6;
constexpr int kMin5 = 7;
constexpr int kMin15 = 8;
constexpr int kMin30 = 9;
constexpr int kMin60 = 10;
constexpr int kMin120 = 11;
constexpr int kDay = 12;
constexpr int kWeek = 13;
constexpr int kMonth = 14;
}  // namespace period

// Codes up to 11 keep their local files in the minute folder; 12..14 are built from days.
constexpr bool isIntradayPeriod(int code) { return code >= 0 && code <= period::kMin120; }
constexpr bool isDayBasedPeriod(int code) { return code >= period::kDay && code <= period::kMonth; }

// The title shown for a period (UTF-8); codes 1 to 3 and unknown codes have none.
std::string periodTitle(int code, int customMinutes);
// Length of a bar in seconds; 0 when the period has no fixed length (tick, day-based, unknown).
int periodSeconds(int code, int customMinutes);

// The period nibble of the chart request and response codes, and back.
std::optional<std::uint16_t> chartNibble(int code);
std::optional<int> periodOfNibble(std::uint16_t nibble);

}  // namespace lq
