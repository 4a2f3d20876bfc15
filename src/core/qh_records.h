#pragma once
// Futures-side records: the per-instrument code and detail records, markets, varieties and product
// groups, and the 49-byte instrument record of the initial data and single updates.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/instrument_key.h"
#include "platform/bytes.h"

namespace lq {

// Same fields, order and widths as ZqCodeRec, so the code list treats both families alike.
struct [[gnu::packed]] QhCodeRec {
    static constexpr std::size_t kSize = 31;

    InstrumentKey key;                 // 0
    std::array<char, 8> name{};        // 7, GBK; empty for options and combinations
    std::int16_t one = 1;              // 15, always 1
    std::int32_t referencePrice = 0;   // 17, refreshed by pushes
    std::int16_t ownIndex = 0;         // 21
    std::array<char, 4> shortText{};   // 23
    std::int32_t tail = 0;             // 27, 0 at load

    void encode(ByteWriter& w) const;
    static QhCodeRec decode(ByteReader& r);
};
static_assert(sizeof(QhCodeRec) == QhCodeRec::kSize);

// Kind flags of QhInfoRec.
constexpr std::uint8_t kKindFutures = 0x01;
constexpr std::uint8_t kKindOption = 0x02;
constexpr std::uint8_t kKindCombination = 0x04;
constexpr std::uint8_t kKindEfp = 0x10;
constexpr std::uint8_t kKindSecondVarietyList = 0x40;
// Class byte bits.
constexpr std::uint8_t kClassProductGroup = 0x02;
constexpr std::uint8_t kClassNoVolume = 0x10;

constexpr std::size_t kExchangeIdSize = 30;

struct [[gnu::packed]] QhInfoRec {
    static constexpr std::size_t kSize = 40;

    std::uint8_t marketIndex = 0;                  // into the market records
    std::array<char, kExchangeIdSize> exchangeId{};  // zero-padded; 25..30 may hold a second leg
    std::uint8_t classByte = 0;
    std::uint8_t kind = 0;
    std::uint8_t decimals = 0;
    std::int16_t varietyIndex = -1;                // first or second list by kind 0x40
    std::int16_t link = -1;                        // option: underlying; group member: group index
    std::int16_t tradeParamIndex = -1;             // set by the trading side

    std::string_view idText() const { return fieldText(exchangeId); }
    bool isOption() const { return (kind & kKindOption) != 0; }
    bool inProductGroup() const { return (classByte & kClassProductGroup) != 0 && !isOption(); }

    void encode(ByteWriter& w) const;
    static QhInfoRec decode(ByteReader& r);
};
static_assert(sizeof(QhInfoRec) == QhInfoRec::kSize);

// Label of an extended instrument in the code list ("期权", "组合", "EFP", "期货"); GBK.
std::string_view kindLabel(std::uint8_t kind);

struct [[gnu::packed]] QhMarketRec {
    static constexpr std::size_t kSize = 18;

    std::uint8_t market = 0;
    std::array<char, 8> name{};                    // GBK
    std::int32_t dayBarShift = 0;                  // seconds added to day-based bar times
    std::array<std::uint8_t, 5> carried{};

    void encode(ByteWriter& w) const;
    static QhMarketRec decode(ByteReader& r);
};
static_assert(sizeof(QhMarketRec) == QhMarketRec::kSize);

struct [[gnu::packed]] QhVarietyRec {
    static constexpr std::size_t kSize = 46;

    std::int32_t tickNumerator = 0;                // 0
    std::int32_t groupKey = 0;                     // 4, option varieties with equal keys belong together
    std::int32_t multiplier = 0;                   // 8, units per lot
    std::array<std::uint8_t, 14> carried12{};      // 12
    std::int32_t tickDenominator = 0;              // 26
    std::uint8_t rank = 0;                         // 30, 0 = not offered in contract-choice lists
    std::array<std::uint8_t, 15> carried31{};      // 31

    double tick() const {
        return tickDenominator != 0 ? static_cast<double>(tickNumerator) / tickDenominator : 0.0;
    }
    void encode(ByteWriter& w) const;
    static QhVarietyRec decode(ByteReader& r);
};
static_assert(sizeof(QhVarietyRec) == QhVarietyRec::kSize);

// A product group: the contract months of one product, found by the first four key bytes.
struct [[gnu::packed]] QhProductRec {
    static constexpr std::size_t kSize = 10;

    std::array<std::uint8_t, 4> prefix{};          // market byte + three code characters
    std::array<std::uint8_t, 6> carried{};

    std::uint32_t prefix4() const {
        std::uint32_t v = 0;
        std::memcpy(&v, prefix.data(), 4);
        return v;
    }
    void encode(ByteWriter& w) const;
    static QhProductRec decode(ByteReader& r);
};
static_assert(sizeof(QhProductRec) == QhProductRec::kSize);

// Kept aligned in memory (the tables index into its array a lot); only its encoded form is packed.
struct QhProductMembers {
    static constexpr std::size_t kSize = 49;  // encoded
    static constexpr int kMax = 24;

    std::array<std::int16_t, kMax> index{};
    std::uint8_t count = 0;

    bool contains(std::int16_t i) const {
        for (int k = 0; k < count && k < kMax; ++k)
            if (index[k] == i) return true;
        return false;
    }
    void encode(ByteWriter& w) const;
    static QhProductMembers decode(ByteReader& r);
};
static_assert(QhProductMembers::kMax * sizeof(std::int16_t) + 1 == QhProductMembers::kSize);

// The 49-byte instrument record of the futures initial data and of single updates. Several fields
// overlap and mean something only for the kinds named, so the record is kept as its bytes and
// read through accessors.
struct QhInstrumentRecord {
    static constexpr std::size_t kSize = 49;
    std::array<std::uint8_t, kSize> raw{};

    std::uint8_t market() const { return raw[0]; }
    InstrumentKey key() const;
    std::uint8_t marketIndex() const { return raw[7]; }
    std::string_view shortId() const { return chars(8, 16); }  // futures and markets above '5'
    std::string_view longId() const { return chars(8, 24); }   // kind 0x40
    std::int16_t futuresVarietyIndex() const { return i16(22); }
    std::string_view name() const { return chars(24, 8); }
    bool hasSecondLeg() const { return raw[31] != 0; }
    std::uint8_t classByte() const { return raw[32]; }
    std::int16_t futuresIndex() const { return i16(33); }
    std::uint8_t kind() const { return raw[35]; }
    std::uint8_t decimals() const { return raw[36]; }
    std::int32_t referencePrice() const { return i32(37); }
    std::int32_t openInterest() const { return i32(41); }
    std::string_view secondLegText() const;  // zero-terminated text at 41, at most 8 bytes
    std::string_view shortText() const { return chars(45, 4); }
    std::int16_t optionVarietyIndex() const { return i16(47); }

    // Writers for building messages (the simulated server and tests).
    void setKey(const InstrumentKey& k);
    void setMarketIndex(std::uint8_t v) { raw[7] = v; }
    void setBytes(std::size_t offset, std::string_view text, std::size_t width);
    void setI16(std::size_t offset, std::int16_t v);
    void setI32(std::size_t offset, std::int32_t v);

    void encode(ByteWriter& w) const { w.bytes(raw); }
    static QhInstrumentRecord decode(ByteReader& r) {
        QhInstrumentRecord rec;
        r.bytes(std::span<std::uint8_t>(rec.raw));
        return rec;
    }

private:
    std::string_view chars(std::size_t off, std::size_t n) const {
        return {reinterpret_cast<const char*>(raw.data() + off), n};
    }
    std::int16_t i16(std::size_t off) const { return ByteReader::fromLittle<std::int16_t>(raw.data() + off); }
    std::int32_t i32(std::size_t off) const { return ByteReader::fromLittle<std::int32_t>(raw.data() + off); }
};

}  // namespace lq
