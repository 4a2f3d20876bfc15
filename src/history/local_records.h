#pragma once
// The two record forms of the local history files and the dates of the stock form.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "history/kline_rec.h"

namespace lq {

// The 40-byte stock record: date, prices, turnover before volume, twelve zero bytes.
struct StockFileRec {
    static constexpr std::size_t kSize = 40;
    std::int32_t date = 0;  // day-based files yyyymmdd; minute files MMDDhhmm
    std::int32_t open = 0, high = 0, low = 0, close = 0;
    std::int32_t turnover = 0;
    std::int32_t volume = 0;

    void encode(ByteWriter& w) const;
    static StockFileRec decode(ByteReader& r);
};

// A stored date to seconds. The year is the value's own leading part (value ÷ 10000) when that is
// 1900..2037, else the value is MMDDhhmm of the current year (the previous one when its month lies
// after the current month). Day 0 or above 31 and month 0 or above 12 become 1. 0 stays 0.
std::int64_t stockDateToTime(std::int32_t value, std::int64_t now);
std::int32_t timeToStockDate(std::int64_t time, bool dayBased);

// How a series sits in a file of its family.
struct LocalFileFormat {
    bool stock = false;
    std::uint8_t classByte = 0;
    std::int32_t dayShift = 0;  // futures day-based files store times without the market's shift
    bool dayBased = true;

    std::size_t recordSize() const { return stock ? StockFileRec::kSize : KLineRec::kSize; }
    KLineRec read(ByteReader& r, std::int64_t now) const;
    void write(ByteWriter& w, const KLineRec& bar) const;
};

}  // namespace lq
