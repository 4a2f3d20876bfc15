#pragma once
// Week and month bars built from day bars.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "history/kline_rec.h"

namespace lq {

// `kind` is period::kWeek or period::kMonth. Each output bar carries the time, close and extra of
// its last day (stocks: the summed turnover). Fails (nothing) when more bars come out than the
// history's span allows — a sign of days out of order.
std::optional<std::vector<KLineRec>> aggregateDays(std::span<const KLineRec> days, int kind, std::uint8_t classByte,
                                                   std::int64_t now);

}  // namespace lq
