// Column values of futures-side rows (the Chinese exchanges, Hong Kong and foreign markets).
#include "quotes/column_value.h"

namespace lq {
namespace {

// Hong Kong quotes carry three depth levels on each side: bid volumes in slots 12, 14, 16 and ask
// volumes in 18, 20, 22.
std::pair<std::int64_t, std::int64_t> depthSums(const RowContext& r) {
    // Other markets use the single best-level bid and ask volumes.
    if (isHongKongMarket(r.item.key.market))
        return {r.slot(12) + r.slot(14) + r.slot(16), r.slot(18) + r.slot(20) + r.slot(22)};
    return {r.slot(slot::kBidVolume), r.slot(slot::kAskVolume)};
}

}  // namespace

// Applies the column's scope first, then reads a quote slot directly or derives the value from
// slots and the reference price R. The result is unscaled.
double futuresColumnValue(const RowContext& r, const ColumnDef& col) {
    // Rows without rights read 0 in every column.
    if (r.noRights) return 0;
    const std::uint8_t market = r.item.key.market;
    if (col.scope == kScopeChineseFutures) {
        if (!isChineseFuturesMarket(market)) return 0;
    } else if (col.scope == kScopeProductGroup) {
        if ((r.qhInfo->classByte & kClassProductGroup) == 0) return 0;
    } else if (col.scope != kScopeAll) {
        return 0;  // other scopes and the stock-only columns
    }
    const std::int64_t R = r.reference;
    const int t = col.type;
    // Types below the slot count are read straight from the quote; derived types lie above them.
    if (t >= 0 && t < QhQuoteRec::kSlots) return static_cast<double>(r.slot(t));
    switch (t) {
        case coltype::kCodeReference: return r.qhCode->referencePrice;
        case coltype::kLowerLimit: return static_cast<double>(r.slot(slot::kLowerLimit));
        case coltype::kUpperLimit: return static_cast<double>(r.slot(slot::kUpperLimit));
        case coltype::kAmplitude:
            // Amplitude is (high − low) / R: 3550 − 3480 against R = 3500 gives 0.02, shown as
            // "2.00%" with detail 2.
            return R != 0 ? static_cast<double>(r.slot(slot::kHigh) - r.slot(slot::kLow)) / static_cast<double>(R) : 0;
        case coltype::kAverage: return static_cast<double>(r.slot(15));
        case coltype::kDepthDiff: {
            const auto [bid, ask] = depthSums(r);
            return static_cast<double>(bid - ask);
        }
        case coltype::kOrderRatio: {
            const auto [bid, ask] = depthSums(r);
            // A bid sum of 300 and an ask sum of 100 give (300 − 100) / 400 = 0.5.
            return bid + ask != 0 ? static_cast<double>(bid - ask) / static_cast<double>(bid + ask) : 0;
        }
        case coltype::kClosingVolume:
        case coltype::kOpeningVolume: {
            const std::int64_t volume = r.slot(slot::kVolume);
            // delta is the day's change in open interest. If its size exceeds the volume, the
            // figures cannot be split, so 0 is returned.
            const std::int64_t delta = r.slot(slot::kOpenInterest) - r.slot(slot::kOpenInterestBase);
            if ((delta < 0 ? -delta : delta) > volume) return 0;
            // Integer division: V = 1000 and delta = 200 give 600 opened and 400 closed.
            return static_cast<double>((t == coltype::kOpeningVolume ? volume + delta : volume - delta) / 2);
        }
        case coltype::kInterestChange:
            return static_cast<double>(r.slot(slot::kOpenInterest) - r.slot(slot::kOpenInterestBase));
        case coltype::kChangeRatio: {
            const std::int64_t last = r.slot(slot::kLast);
            // Needs both a trade and a reference; otherwise 0.
            return last != 0 && R != 0 ? static_cast<double>(last - R) / static_cast<double>(R) : 0;
        }
        case coltype::kChange: {
            const std::int64_t last = r.slot(slot::kLast);
            // With no trade yet the change is 0, not −R.
            return last != 0 ? static_cast<double>(last - R) : 0;
        }
        default: return 0;
    }
}

}  // namespace lq
