#pragma once
// The trading day a moment belongs to, by the futures exchanges' calendar: the China-time date,
// moved to the next day from 18:00 on (the night session opens the next trading day), and from a
// Saturday or Sunday to the Monday. Holidays are not known here: this is the day a running session
// implies, which the trading-day check compares with the day of the lists; the broker's own word
// (the login reply) stays the authority.

#include <cstdint>

namespace lq {

// yyyymmdd of the trading day of `utcSeconds`.
std::int32_t sessionTradingDay(std::int64_t utcSeconds);

}  // namespace lq
