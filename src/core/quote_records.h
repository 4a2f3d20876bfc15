#pragma once
// Real-time quote records: arrays of 32-bit slots, one record per instrument, parallel to the
// instrument tables. Only the push handler writes them (and table builds clear them).

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/bytes.h"

namespace lq {

// Slot numbers shared by both families.
namespace slot {
constexpr int kSerialFlags = 0;   // low 16 bits update serial, high 16 bits flags
constexpr int kTime = 1;
constexpr int kOuterVolume = 2;   // stocks: trades at the ask, accumulated here
constexpr int kInnerVolume = 3;   // stocks: trades at the bid
constexpr int kCurrentVolume = 4;
constexpr int kOpen = 5;
constexpr int kHigh = 6;
constexpr int kLow = 7;
constexpr int kLast = 8;
constexpr int kVolume = 9;
constexpr int kTurnover = 10;     // units of 10 000
constexpr int kBid = 11;
constexpr int kBidVolume = 12;
constexpr int kAsk = 17;
constexpr int kAskVolume = 18;
constexpr int kUpperLimit = 19;   // futures
constexpr int kLowerLimit = 21;   // futures
constexpr int kOpenInterest = 23; // futures
constexpr int kOpenInterestBase = 24;
constexpr int kReferencePrice = 26;  // futures of the Chinese exchanges
constexpr int kFuturesLast = 31;
}  // namespace slot

// Update flags (high half of slot 0).
constexpr std::uint16_t kQuoteChanged = 0x0001;
constexpr std::uint16_t kQuoteUp = 0x0002;
constexpr std::uint16_t kQuoteDown = 0x0004;
constexpr std::uint16_t kQuoteAtBid = 0x0010;  // a sell: tick lists show "-"
constexpr std::uint16_t kQuoteAtAsk = 0x0020;  // a buy: "+"

struct QhQuoteRec {
    static constexpr std::size_t kSize = 128;
    static constexpr int kSlots = 32;
    std::array<std::int32_t, kSlots> slot{};

    std::uint16_t serial() const { return static_cast<std::uint16_t>(static_cast<std::uint32_t>(slot[0]) & 0xFFFF); }
    std::uint16_t flags() const { return static_cast<std::uint16_t>(static_cast<std::uint32_t>(slot[0]) >> 16); }
    void setSerial(std::uint16_t s) { slot[0] = static_cast<std::int32_t>((static_cast<std::uint32_t>(flags()) << 16) | s); }
    void setFlags(std::uint16_t f) { slot[0] = static_cast<std::int32_t>((static_cast<std::uint32_t>(f) << 16) | serial()); }

    void encode(ByteWriter& w) const;
    static QhQuoteRec decode(ByteReader& r);
};
static_assert(sizeof(QhQuoteRec) == QhQuoteRec::kSize);

// Stock quote: 31 slots and the big-deal block the terminal keeps (u16 count, f32 amount, f32 volume
// for sells, then the same for buys), stored as its 20 packed bytes.
struct ZqQuoteRec {
    static constexpr std::size_t kSize = 144;
    static constexpr int kSlots = 31;
    static constexpr std::size_t kBigDealSize = 20;
    std::array<std::int32_t, kSlots> slot{};
    std::array<std::uint8_t, kBigDealSize> bigDeal{};

    struct BigDeal {
        std::uint16_t count = 0;
        float amount = 0;
        float volume = 0;
    };
    BigDeal bigSell() const { return readDeal(0); }
    BigDeal bigBuy() const { return readDeal(10); }
    void setBigSell(const BigDeal& d) { writeDeal(0, d); }
    void setBigBuy(const BigDeal& d) { writeDeal(10, d); }

    std::uint16_t serial() const { return static_cast<std::uint16_t>(static_cast<std::uint32_t>(slot[0]) & 0xFFFF); }
    std::uint16_t flags() const { return static_cast<std::uint16_t>(static_cast<std::uint32_t>(slot[0]) >> 16); }
    void setSerial(std::uint16_t s) { slot[0] = static_cast<std::int32_t>((static_cast<std::uint32_t>(flags()) << 16) | s); }
    void setFlags(std::uint16_t f) { slot[0] = static_cast<std::int32_t>((static_cast<std::uint32_t>(f) << 16) | serial()); }

    void encode(ByteWriter& w) const;
    static ZqQuoteRec decode(ByteReader& r);

private:
    BigDeal readDeal(std::size_t off) const;
    void writeDeal(std::size_t off, const BigDeal& d);
};
static_assert(sizeof(ZqQuoteRec) == ZqQuoteRec::kSize);

}  // namespace lq
