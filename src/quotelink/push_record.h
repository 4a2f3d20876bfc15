#pragma once
// The real-time push 0x0500: the message layout, the instrument record inside it and the maps from
// mask bits to quote slots of both families. The terminal decodes it (push handler), the simulated
// quote server encodes it.
//
// Message: u16 code 0x0500, i16 number of stock records, i16 number of futures records, then the
// stock records and the futures records. No common header: a push is addressed to nobody.
//
// Record: u8 flags, u8 market byte, i16 index in the family's table, u32 mask, then one i32 for
// every set mask bit that the family and record kind use, in ascending bit order; stock snapshots
// then carry the big-sell block (flag 0x40) and the big-buy block (flag 0x80), 10 bytes each.
// A set bit that the family or kind does not use carries no value.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/bytes.h"

namespace lq {

// Record flags.
constexpr std::uint8_t kPushSnapshot = 0x01;  // absent slots become 0; otherwise absent slots keep their value
constexpr std::uint8_t kPushUpTick = 0x02;
constexpr std::uint8_t kPushDownTick = 0x04;
constexpr std::uint8_t kPushAtBid = 0x10;     // last trade at the bid (a sell)
constexpr std::uint8_t kPushAtAsk = 0x20;     // at the ask (a buy)
constexpr std::uint8_t kPushBigSell = 0x40;   // stock snapshots: big-sell block follows
constexpr std::uint8_t kPushBigBuy = 0x80;    // stock snapshots: big-buy block follows

enum class PushFamily : std::uint8_t { Stock, Futures };

// Mask bit numbers with a meaning of their own.
namespace pushbit {
constexpr int kReferencePrice = 0;  // futures: the code record's reference price
constexpr int kOuterVolume = 27;    // slot 2
constexpr int kInnerVolume = 28;    // slot 3
constexpr int kCurrentVolume = 29;  // slot 4
constexpr int kFuturesLast = 30;    // futures: slot 31
constexpr int kTime = 31;           // slot 1
}  // namespace pushbit

// What a mask bit writes: a quote slot (0..31), the code record's reference price, or nothing.
constexpr int kPushToReferencePrice = -2;
constexpr int kPushUnused = -1;

namespace detail {
constexpr std::array<std::int8_t, 32> makeStockSlots(bool snapshot) {
    std::array<std::int8_t, 32> m{};
    for (auto& v : m) v = kPushUnused;
    for (int b = 1; b <= 26; ++b) m[static_cast<std::size_t>(b)] = static_cast<std::int8_t>(b + 4);
    if (snapshot) {
        m[27] = 2;
        m[28] = 3;
        m[29] = 4;
    }
    m[31] = 1;
    return m;
}
constexpr std::array<std::int8_t, 32> makeFuturesSlots() {
    std::array<std::int8_t, 32> m{};
    m[0] = kPushToReferencePrice;
    for (int b = 1; b <= 26; ++b) m[static_cast<std::size_t>(b)] = static_cast<std::int8_t>(b + 4);
    m[27] = 2;
    m[28] = 3;
    m[29] = 4;
    m[30] = 31;
    m[31] = 1;
    return m;
}
constexpr std::uint32_t usedBits(const std::array<std::int8_t, 32>& m) {
    std::uint32_t bits = 0;
    for (int b = 0; b < 32; ++b)
        if (m[static_cast<std::size_t>(b)] != kPushUnused) bits |= 1u << b;
    return bits;
}
inline constexpr auto kStockIncrementSlots = makeStockSlots(false);
inline constexpr auto kStockSnapshotSlots = makeStockSlots(true);
inline constexpr auto kFuturesSlots = makeFuturesSlots();
// Worked out here once: every record of a push asks for them, twice.
inline constexpr std::uint32_t kStockIncrementBits = usedBits(kStockIncrementSlots);
inline constexpr std::uint32_t kStockSnapshotBits = usedBits(kStockSnapshotSlots);
inline constexpr std::uint32_t kFuturesBits = usedBits(kFuturesSlots);
}  // namespace detail

// The slot map of a family and record kind: entry b is what mask bit b writes.
constexpr const std::array<std::int8_t, 32>& pushSlotMap(PushFamily family, bool snapshot) {
    if (family == PushFamily::Futures) return detail::kFuturesSlots;
    return snapshot ? detail::kStockSnapshotSlots : detail::kStockIncrementSlots;
}
// The mask bits that carry a value for a family and record kind.
constexpr std::uint32_t pushUsedBits(PushFamily family, bool snapshot) {
    if (family == PushFamily::Futures) return detail::kFuturesBits;
    return snapshot ? detail::kStockSnapshotBits : detail::kStockIncrementBits;
}
// The mask bit that writes a slot (−1 when no bit does, as for slot 0 or stock slots 2..4 in an
// increment).
int pushBitOfSlot(PushFamily family, bool snapshot, int slot);

// A big-deal block of a stock snapshot: count, amount, volume.
struct [[gnu::packed]] PushBigDealBlock {
    static constexpr std::size_t kSize = 10;
    std::uint16_t count = 0;
    float amount = 0;
    float volume = 0;

    void encode(ByteWriter& w) const { w.u16(count).f32(amount).f32(volume); }
    static PushBigDealBlock decode(ByteReader& r) {
        PushBigDealBlock b;
        b.count = r.u16();
        b.amount = r.f32();
        b.volume = r.f32();
        return b;
    }
};
static_assert(sizeof(PushBigDealBlock) == PushBigDealBlock::kSize);

struct PushRecord {
    static constexpr std::size_t kHeadSize = 8;

    std::uint8_t flags = 0;
    std::uint8_t market = 0;
    std::int16_t index = 0;
    std::uint32_t mask = 0;
    // Values by mask bit number (value[b] belongs to bit b); only the bits that carry a value count.
    std::array<std::int32_t, 32> value{};
    PushBigDealBlock bigSell, bigBuy;  // stock snapshots with flag 0x40 / 0x80

    bool snapshot() const { return (flags & kPushSnapshot) != 0; }
    // The set bits that carry a value.
    std::uint32_t valueBits(PushFamily family) const { return mask & pushUsedBits(family, snapshot()); }
    bool hasBigBlocks(PushFamily family) const { return family == PushFamily::Stock && snapshot(); }

    void setBit(int bit, std::int32_t v) {
        mask |= 1u << bit;
        value[static_cast<std::size_t>(bit)] = v;
    }
    // Sets the value of a quote slot through its bit; false when no bit of this kind writes it.
    bool setSlot(PushFamily family, int slot, std::int32_t v);

    std::size_t encodedSize(PushFamily family) const;
    void encode(ByteWriter& w, PushFamily family) const;
    // Reads one record; false (and the reader failed) when it is not all there. Allocates nothing.
    static bool decode(ByteReader& r, PushFamily family, PushRecord& out);
};

namespace detail {
// Bit count without a library call (the build targets CPUs that may lack a popcount instruction):
// four table look-ups that do not wait on one another. Walking a push, the next record's place
// waits on this count, record after record.
inline constexpr auto kByteBits = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 1; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i & 1) + t[static_cast<std::size_t>(i >> 1)]);
    return t;
}();
constexpr int countBits(std::uint32_t v) {
    return (kByteBits[v & 0xFF] + kByteBits[(v >> 8) & 0xFF]) + (kByteBits[(v >> 16) & 0xFF] + kByteBits[v >> 24]);
}
static_assert(countBits(0xFFFFFFFFu) == 32 && countBits(0x90000011u) == 4 && countBits(0) == 0);

// The two ways of counting a record's value bits when walking a push: the table above, and the
// CPU's popcount instruction where the CPU has one (code that uses it is built for it apart and
// chosen at run time by cpuHasPopcount).
struct TableBitCount {
    static int count(std::uint32_t v) { return countBits(v); }
};
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
#define LQ_PUSH_POPCNT_DISPATCH 1
struct PopcntBitCount {
    [[gnu::always_inline]] static int count(std::uint32_t v) { return __builtin_popcount(v); }
};
bool cpuHasPopcount();
#endif
}  // namespace detail

// A record read where it lies in a message that checkPush accepted: the head decoded, the values
// left in the message. The push handler applies records this way, without copying every value
// into a PushRecord first.
struct PushRecordView {
    std::uint8_t flags = 0;
    std::uint8_t market = 0;
    std::int16_t index = 0;
    std::uint32_t mask = 0;
    std::uint32_t bits = 0;                // the set bits that carry a value
    const std::uint8_t* values = nullptr;  // one little-endian i32 per bit of `bits`, ascending
    std::size_t size = 0;                  // bytes of the whole record

    bool snapshot() const { return (flags & kPushSnapshot) != 0; }
    // The k-th value carried (k counts the bits of `bits` below the wanted one).
    std::int32_t valueAt(int k) const { return ByteReader::fromLittle<std::int32_t>(values + 4 * k); }
    // The big-deal blocks of a stock snapshot, behind the values.
    PushBigDealBlock bigSell() const { return block(0); }
    PushBigDealBlock bigBuy() const { return block((flags & kPushBigSell) ? PushBigDealBlock::kSize : 0); }

    // Reads the record at p. Only for a message checkPush accepted: nothing is bounds-checked.
    template <class Count = detail::TableBitCount>
    [[gnu::always_inline]] static PushRecordView at(const std::uint8_t* p, PushFamily family) {
        PushRecordView v;
        v.flags = p[0];
        v.market = p[1];
        v.index = ByteReader::fromLittle<std::int16_t>(p + 2);
        v.mask = ByteReader::fromLittle<std::uint32_t>(p + 4);
        v.bits = v.mask & pushUsedBits(family, v.snapshot());
        v.values = p + PushRecord::kHeadSize;
        // The fixed part from the flags, beside the bit count; the count unsigned, widened for free.
        std::size_t fixed = PushRecord::kHeadSize;
        if (family == PushFamily::Stock && v.snapshot())
            fixed += static_cast<std::size_t>(((v.flags >> 6) & 1) + (v.flags >> 7)) * PushBigDealBlock::kSize;
        v.size = fixed + 4u * static_cast<unsigned>(Count::count(v.bits));
        return v;
    }

private:
    PushBigDealBlock block(std::size_t offset) const {
        ByteReader r(ByteView(values + 4u * static_cast<std::size_t>(detail::countBits(bits)) + offset,
                              PushBigDealBlock::kSize));
        return PushBigDealBlock::decode(r);
    }
};

// A whole push message.
Bytes encodePush(std::span<const PushRecord> stocks, std::span<const PushRecord> futures);

// The two counts of a push message, after checking that the code is 0x0500, that neither count is
// negative and that every record the counts announce is complete. Bytes after the last record are
// ignored. Allocates nothing.
struct PushLayout {
    int stockCount = 0;
    int futuresCount = 0;
    ByteView records;  // from the first record to the end of the message
};
struct PushCheck {
    bool ok = false;
    PushLayout layout;
    std::string_view error;  // English, static text, when not ok
};
PushCheck checkPush(ByteView message);

}  // namespace lq
