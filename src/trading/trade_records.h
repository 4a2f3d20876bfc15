#pragma once
// The records of the trade store: orders, trades, positions and margin-rate entries. Each is a
// packed little-endian record whose byte layout is fixed (the order record travels inside gateway
// messages, all of them are the records of the day files), with an explicit encoder and decoder.
// In memory the store keeps the packed structs themselves; encode()/decode() are the only way
// bytes go to or come from a file or the wire.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/instrument_key.h"
#include "platform/bytes.h"

namespace lq {

// Identity fields every order, trade and position begins with (46 bytes).
struct [[gnu::packed]] TradeIdentity {
    static constexpr std::size_t kSize = 46;

    InstrumentRef instrument;            // 0
    std::uint16_t accountHint = 0;       // 10, position of the account when the record was made
    std::int16_t accountNumber = 0;      // 12
    std::uint8_t market = 0;             // 14, market code
    std::array<char, 31> instrumentId{}; // 15, exchange instrument ID, zero-terminated

    std::string_view idText() const { return fieldText(instrumentId); }
    void encode(ByteWriter& w) const;
    static TradeIdentity decode(ByteReader& r);
};
static_assert(sizeof(TradeIdentity) == TradeIdentity::kSize);

struct [[gnu::packed]] OrderRecord {
    static constexpr std::size_t kSize = 200;

    TradeIdentity id;                    // 0
    std::uint8_t flags = 0;              // 46, kFlag* bits
    double price = 0;                    // 47, 0 = market order
    std::int32_t volume = 0;             // 55
    std::int32_t orderNumber = 0;        // 59
    std::uint8_t state = 0;              // 63, OrderState
    std::int32_t orderTime = 0;          // 64
    double tradePrice = 0;               // 68, of the latest fill
    std::int32_t tradedVolume = 0;       // 76
    std::int32_t remainingVolume = 0;    // 80
    std::int32_t systemNumber = 0;       // 84
    std::int32_t statusTime = 0;         // 88
    std::int32_t cancelTime = 0;         // 92
    std::int32_t requestRef = 0;         // 96, gateway request sequence or CTP OrderRef
    std::uint8_t decimals = 0;           // 100
    std::uint8_t openWaitMarker = 0;     // 101, 'h' = a cancel waits for the open
    std::int32_t sendTime = 0;           // 102
    std::uint8_t exitFlags = 0;          // 106
    double stopLossPrice = 0;            // 107
    double takeProfitPrice = 0;          // 115
    double trailingDistance = 0;         // 123
    double stopLossDistance = 0;         // 131
    double takeProfitDistance = 0;       // 139
    std::array<std::uint8_t, 8> reserved147{};  // 147
    std::uint8_t originMarks = 0;        // 155
    std::uint8_t arbitrageLeg = 0;       // 156
    std::uint8_t pendingAction = 0;      // 157
    std::int16_t triggerIndex = -1;      // 158, -1 = none
    std::int16_t senderIndex = 0;        // 160
    std::array<std::uint8_t, 9> reserved162{};  // 162
    std::int32_t frontId = 0;            // 171
    std::int32_t sessionId = 0;          // 175
    std::int32_t sequenceNo = 0;         // 179
    std::uint8_t orderMarks = 0;         // 183
    std::uint8_t automationMarks = 0;    // 184
    std::int32_t batchNumber = 0;        // 185
    double repricePrice = 0;             // 189
    std::int16_t rollTarget = 0;         // 197
    std::uint8_t orderType = 0;          // 199, 0 normal, 1 FAK, 2 FOK

    void encode(ByteWriter& w) const;
    static OrderRecord decode(ByteReader& r);
};
static_assert(sizeof(OrderRecord) == OrderRecord::kSize);

struct [[gnu::packed]] TradeRecord {
    static constexpr std::size_t kSize = 84;

    TradeIdentity id;                    // 0
    std::uint8_t flags = 0;              // 46
    double price = 0;                    // 47
    std::int32_t volume = 0;             // 55
    std::int32_t tradeTime = 0;          // 59
    std::int32_t tradeNumber = 0;        // 63
    std::int32_t systemNumber = 0;       // 67
    std::int32_t orderNumber = 0;        // 71
    std::int32_t remainingAfter = -1;    // 75, -1 until the order is found
    std::uint8_t reserved79 = 0;         // 79
    std::int32_t sequenceNo = 0;         // 80

    void encode(ByteWriter& w) const;
    static TradeRecord decode(ByteReader& r);
};
static_assert(sizeof(TradeRecord) == TradeRecord::kSize);

// One per account, instrument and hedge code; both sides in one record.
struct [[gnu::packed]] PositionRecord {
    static constexpr std::size_t kSize = 291;

    TradeIdentity id;                    // 0
    std::int32_t longVolume = 0;         // 46
    double longPositionAverage = 0;      // 50
    double longOpenAverage = 0;          // 58
    double longMarkToMarket = 0;         // 66
    std::int32_t longTodayVolume = 0;    // 74
    std::int32_t shortVolume = 0;        // 78
    double shortPositionAverage = 0;     // 82
    double shortOpenAverage = 0;         // 90
    double shortMarkToMarket = 0;        // 98
    std::int32_t shortTodayVolume = 0;   // 106
    double lastPrice = 0;                // 110
    std::uint8_t hedgeCode = 0;          // 118
    double totalProfit = 0;              // 119, long + short mark-to-market
    std::array<std::uint8_t, 8> reserved127{};  // 127
    std::int32_t longFrozen = 0;         // 135
    std::int32_t shortFrozen = 0;        // 139
    std::int32_t longTodayFrozen = 0;    // 143
    std::int32_t shortTodayFrozen = 0;   // 147
    double longYesterdayAverage = 0;     // 151
    double shortYesterdayAverage = 0;    // 159
    double longTodayAverage = 0;         // 167
    double shortTodayAverage = 0;        // 175
    std::int32_t longClosable = 0;       // 183
    std::int32_t shortClosable = 0;      // 187
    std::int32_t longSecond = 0;         // 191
    std::int32_t shortSecond = 0;        // 195
    double longYesterdayCost = 0;        // 199
    double shortYesterdayCost = 0;       // 207
    double longYesterdayOpenCost = 0;    // 215
    double shortYesterdayOpenCost = 0;   // 223
    double longTodayOpenCost = 0;        // 231
    double shortTodayOpenCost = 0;       // 239
    double longMargin = 0;               // 247
    double shortMargin = 0;              // 255
    double longFloating = 0;             // 263
    double shortFloating = 0;            // 271
    std::int16_t longTriggerLink = 0;    // 279
    std::int16_t shortTriggerLink = 0;   // 281
    std::int32_t strikeFrozen = 0;       // 283
    std::int32_t abandonFrozen = 0;      // 287

    void encode(ByteWriter& w) const;
    static PositionRecord decode(ByteReader& r);
};
static_assert(sizeof(PositionRecord) == PositionRecord::kSize);

// An entry of an account's margin-rate list (also the entry of its margin-rate file).
struct [[gnu::packed]] MarginRateEntry {
    static constexpr std::size_t kSize = 26;

    InstrumentRef instrument;            // 0
    double rate = 0;                     // 10
    double availableFunds = 0;           // 18, gateway accounts only

    void encode(ByteWriter& w) const;
    static MarginRateEntry decode(ByteReader& r);
};
static_assert(sizeof(MarginRateEntry) == MarginRateEntry::kSize);

// Encoded bytes of one record (for the day files and tests).
template <class R>
Bytes encodeRecord(const R& rec) {
    Bytes out;
    out.reserve(R::kSize);
    ByteWriter w(out);
    rec.encode(w);
    return out;
}

}  // namespace lq
