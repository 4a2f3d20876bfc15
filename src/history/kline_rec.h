#pragma once
// The bar record of every chart and formula series, and of the futures local files.

#include <cstdint>

#include "platform/bytes.h"

namespace lq {

struct KLineRec {
    static constexpr std::size_t kSize = 28;

    std::int32_t time = 0;    // bar start (China time); day-based bars: their last trading day
    std::int32_t open = 0;    // prices scaled by the instrument's divisor
    std::int32_t high = 0;
    std::int32_t low = 0;
    std::int32_t close = 0;
    std::int32_t volume = 0;  // lots
    std::int32_t extra = 0;   // by class byte: turnover (stocks), open interest (contracts), else carried

    void encode(ByteWriter& w) const;
    static KLineRec decode(ByteReader& r);
    // The six values after the time.
    bool sameValues(const KLineRec& o) const {
        return open == o.open && high == o.high && low == o.low && close == o.close && volume == o.volume &&
               extra == o.extra;
    }
    friend bool operator==(const KLineRec&, const KLineRec&) = default;
};
static_assert(sizeof(KLineRec) == KLineRec::kSize);

// Class-byte bits that decide how a bar's extra field behaves.
constexpr std::uint8_t kBarClassOpenInterest = 0x02;  // futures contracts: the latest open interest
constexpr std::uint8_t kBarClassNoVolume = 0x10;      // quotes change by price, not by volume
constexpr std::uint8_t kBarClassKeepZeroPrices = 0x08;  // received prices are not repaired

enum class ExtraRule { Sum, Latest, First };
constexpr ExtraRule extraRule(std::uint8_t classByte) {
    if (classByte == 0) return ExtraRule::Sum;  // stocks: turnover adds up
    if (classByte & kBarClassOpenInterest) return ExtraRule::Latest;
    return ExtraRule::First;
}

// Folds a newer bar of the same period into `into`: its close, the wider range, the summed volume
// and the extra by the class byte's rule.
void mergeBar(KLineRec& into, const KLineRec& newer, std::uint8_t classByte);

// The bar a period without trades shows: flat at the previous close.
KLineRec emptyBar(std::int32_t time, std::int32_t previousClose, std::int32_t previousExtra, std::uint8_t classByte);

}  // namespace lq
