// Column values of stock rows (market byte low nibble not 0).
#include "quotes/column_value.h"

namespace lq {
namespace {

// Five depth levels on each side: bid volumes in slots 12, 14, 16, 24, 26, ask volumes in
// 18, 20, 22, 28, 30.
std::pair<std::int64_t, std::int64_t> stockDepthSums(const RowContext& r) {
    return {r.slot(12) + r.slot(14) + r.slot(16) + r.slot(24) + r.slot(26),
            r.slot(18) + r.slot(20) + r.slot(22) + r.slot(28) + r.slot(30)};
}

}  // namespace

// Shared by stocks and indexes: the code record's reference, change and change ratio, amplitude.
std::optional<double> stockCommonValue(const RowContext& r, int t) {
    const std::int64_t R = r.reference;
    const std::int64_t last = r.slot(slot::kLast);
    switch (t) {
        case coltype::kCodeReference: return static_cast<double>(r.zqCode->referencePrice);  // packed: a copy
        case coltype::kAmplitude:
            return R != 0 ? static_cast<double>(r.slot(slot::kHigh) - r.slot(slot::kLow)) / static_cast<double>(R) : 0;
        case coltype::kChangeRatio: return last != 0 && R != 0 ? static_cast<double>(last - R) / static_cast<double>(R) : 0;
        case coltype::kChange: return last != 0 ? static_cast<double>(last - R) : 0;
        default: return std::nullopt;
    }
}

double stockColumnValue(const RowContext& r, const ColumnDef& col) {
    if (col.scope != kScopeAll && col.scope < 0x80) return 0;
    const int t = col.type;
    if (t >= 0 && t < ZqQuoteRec::kSlots) return static_cast<double>(r.slot(t));
    if (auto v = stockCommonValue(r, t)) return *v;
    if (coltype::isStockExtra(t)) return stockExtraValue(r, t).value_or(0);
    const std::int64_t V = r.slot(slot::kVolume);
    switch (t) {
        case coltype::kAverage: {
            // Turnover is kept in units of 10 000 and volume in shares; the result is a price in
            // the stock's scale.
            if (V == 0) return 0;
            return static_cast<double>(static_cast<std::int64_t>(r.divisor) * r.slot(slot::kTurnover) * 10000 / V);
        }
        case coltype::kVolumeRatio: {
            // The day's volume against the average volume of a 241-minute day, per elapsed minute.
            const std::int32_t A = r.zqCode->carried27;
            if (A == 0) return 0;
            const std::int64_t minute = r.slot(slot::kTime);
            if (minute + 1 == 0) return 0;
            return static_cast<double>(V) * 241.0 / static_cast<double>(A) / static_cast<double>(minute + 1);
        }
        case coltype::kDepthDiff: {
            const auto [bid, ask] = stockDepthSums(r);
            return static_cast<double>(bid - ask);
        }
        case coltype::kOrderRatio: {
            const auto [bid, ask] = stockDepthSums(r);
            return bid + ask != 0 ? static_cast<double>(bid - ask) / static_cast<double>(bid + ask) : 0;
        }
        default: return 0;
    }
}

}  // namespace lq
