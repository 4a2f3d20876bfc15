// Column values of stock-market indexes (market byte low nibble 0). Their quote record reuses
// the depth slots: slot 14 and 15 carry the buying and selling strength, and the i16 halves of
// slots 11 and 12 (bytes 44–50) the falling, rising and listed issues the quote server counts.
#include "quotes/column_value.h"

namespace lq {

std::optional<double> stockCommonValue(const RowContext& r, int t);

namespace {
std::int16_t half(const RowContext& r, int byteOffset) {
    const auto word = static_cast<std::uint32_t>(r.slot(byteOffset / 4));
    return static_cast<std::int16_t>(byteOffset % 4 == 0 ? word & 0xFFFF : word >> 16);
}
}  // namespace

double indexColumnValue(const RowContext& r, const ColumnDef& col) {
    if (col.scope != kScopeAll && col.scope < 0x80) return 0;
    const int t = col.type;
    if (t >= 0 && t <= 10) return static_cast<double>(r.slot(t));
    if (t == 12) return static_cast<double>(r.slot(14));
    if (t == 18) return static_cast<double>(r.slot(15));
    if (auto v = stockCommonValue(r, t)) return *v;
    switch (t) {
        case coltype::kIndexUnchanged: {
            const std::int64_t listed = half(r, 50) != 0 ? half(r, 50) : half(r, 48);
            return static_cast<double>(listed - half(r, 46) - half(r, 44));
        }
        case coltype::kIndexRising: return half(r, 46);
        case coltype::kIndexFalling: return half(r, 44);
        case coltype::kOrderRatio: {
            const std::int64_t buy = r.slot(14), sell = r.slot(15);
            return buy + sell != 0 ? static_cast<double>(buy - sell) / static_cast<double>(buy + sell) : 0;
        }
        default: return 0;
    }
}

}  // namespace lq
