#pragma once
// What the bar rules need to know about an instrument and about its current quote.

#include <cstdint>
#include <optional>

#include "core/instrument_key.h"
#include "core/session_grid.h"

namespace lq {

class MarketData;
class TradingSessions;
struct QhQuoteRec;
struct ZqQuoteRec;

struct BarInstrument {
    InstrumentKey key;
    std::int16_t index = -1;          // in its family's tables
    bool stock = false;
    std::uint8_t classByte = 0;       // 0 for stocks
    std::int32_t volumeDivisor = 1;   // stocks count shares, bars count lots of 100
    std::int32_t dayShift = 0;        // futures: the market's day-bar time shift, seconds
    std::int32_t referencePrice = 0;  // the first empty bar of a day stands there
    const JyTimeRec* session = nullptr;  // futures: the session class (none: a plain minute grid)
    StockSession stockSession;        // stocks: the category's hours
    int stockDate = 0;                // stocks: trading date of the category table, yyyymmdd

    // The code record's field at 15 when it is set; else 1 for a non-zero class byte, 100 for stocks.
    static std::int32_t volumeDivisorOf(std::int16_t field15, std::uint8_t classByte) {
        if (field15 != 0) return field15 > 0 ? field15 : 1;
        return classByte != 0 ? 1 : 100;
    }
};

// The instrument as the tables and session classes describe it now; nothing when it is unknown.
std::optional<BarInstrument> barInstrumentOf(const MarketData& data, const TradingSessions& sessions,
                                             const InstrumentKey& key);

// The quote slots the bar rules read.
struct LiveQuote {
    std::int32_t time = 0;  // futures: seconds; stocks: the grid index of the minute
    std::int32_t open = 0, high = 0, low = 0, last = 0;
    std::int32_t volume = 0;    // the day's total
    std::int32_t turnover = 0;  // the day's total, units of 10 000
    std::int32_t openInterest = 0;
    std::int32_t openInterestBase = 0;
    std::uint16_t flags = 0;

    static LiveQuote of(const QhQuoteRec& q);
    static LiveQuote of(const ZqQuoteRec& q);
};

}  // namespace lq
