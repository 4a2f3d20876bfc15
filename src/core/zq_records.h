#pragma once
// Stock-side records of the initial data, kept exactly as the server sends them.

#include <array>
#include <cstdint>

#include "core/instrument_key.h"
#include "platform/bytes.h"

namespace lq {

// One stock. Fields at 15 and 27 and the extra-record index are carried for the chart code.
struct [[gnu::packed]] ZqCodeRec {
    static constexpr std::size_t kSize = 31;

    InstrumentKey key;                 // 0
    std::array<char, 8> name{};        // 7, GBK
    std::int16_t carried15 = 0;        // 15
    std::int32_t referencePrice = 0;   // 17, base price of intraday charts
    std::int16_t extraIndex = -1;      // 21, into the market's 33-byte extra records
    std::array<char, 4> shortText{};   // 23
    std::int32_t carried27 = 0;        // 27

    void encode(ByteWriter& w) const;
    static ZqCodeRec decode(ByteReader& r);
};
static_assert(sizeof(ZqCodeRec) == ZqCodeRec::kSize);

// One category of a stock market (market-byte low nibble 0..5).
struct [[gnu::packed]] ZqCategoryEntry {
    static constexpr std::size_t kSize = 20;

    std::array<std::uint8_t, 2> carried0{};
    std::int16_t count = 0;
    std::int16_t start = 0;            // index of the first stock of the category
    std::uint16_t divisor = 100;       // price divisor
    std::int16_t minutesPerDay = 0;
    std::array<std::uint8_t, 2> carried10{};
    std::int16_t open1 = 0;            // minutes of the day
    std::int16_t close1 = 0;
    std::int16_t open2 = 0;
    std::int16_t close2 = 0;

    void encode(ByteWriter& w) const;
    static ZqCategoryEntry decode(ByteReader& r);
};
static_assert(sizeof(ZqCategoryEntry) == ZqCategoryEntry::kSize);

struct [[gnu::packed]] ZqCategoryTable {
    static constexpr std::size_t kSize = 124;

    std::uint32_t tradingDate = 0;     // yyyymmdd
    ZqCategoryEntry entries[6]{};

    // Index just after the table's last stock: start + count of the last category. The Shanghai
    // stocks begin the stock table at index 0, so for the Shanghai table this is the number of
    // table slots Shanghai owns and the index of the first Shenzhen stock (see shanghaiCount()).
    int end() const { return entries[5].start + entries[5].count; }

    void encode(ByteWriter& w) const;
    static ZqCategoryTable decode(ByteReader& r);
};
static_assert(sizeof(ZqCategoryTable) == ZqCategoryTable::kSize);

// The one definition of the Shanghai count: the stock initial data, the stock build (which moves
// the Shenzhen starts behind it) and every push (whose Shenzhen indexes count from it) use it. A
// Shanghai table whose first category does not start at 0 still owns the slots before it; counting
// from that start instead put Shenzhen pushes onto the last Shanghai stocks.
inline int shanghaiCount(const ZqCategoryTable& shanghai) { return shanghai.end(); }

using ZqExtraRec12 = std::array<std::uint8_t, 12>;
using ZqExtraRec33 = std::array<std::uint8_t, 33>;

}  // namespace lq
