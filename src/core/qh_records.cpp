/*
 * Converts the futures table records to and from byte streams, field by field, through ByteWriter
 * and ByteReader. Each decode reads exactly the fields and order its encode writes, so changing
 * one side means changing the other. It also reads and writes fields inside the raw server
 * instrument record, and maps kind bits to display labels.
 */
#include "core/qh_records.h"

#include <algorithm>

#include "platform/gbk.h"

namespace lq {

// The field order is key, name, one, reference price, own index, short text and tail; decode below
// mirrors it.
void QhCodeRec::encode(ByteWriter& w) const {
    key.encode(w);
    w.chars(name);
    w.i16(one).i32(referencePrice).i16(ownIndex);
    w.chars(shortText);
    w.i32(tail);
}

QhCodeRec QhCodeRec::decode(ByteReader& r) {
    QhCodeRec c;
    c.key = InstrumentKey::decode(r);
    r.chars(c.name);
    c.one = r.i16();
    c.referencePrice = r.i32();
    c.ownIndex = r.i16();
    r.chars(c.shortText);
    c.tail = r.i32();
    return c;
}

// link and tradeParamIndex are written too, so a decoded record keeps both its group or underlying
// link and its trade-parameter slot.
void QhInfoRec::encode(ByteWriter& w) const {
    w.u8(marketIndex);
    w.chars(exchangeId);
    w.u8(classByte).u8(kind).u8(decimals).i16(varietyIndex).i16(link).i16(tradeParamIndex);
}

QhInfoRec QhInfoRec::decode(ByteReader& r) {
    QhInfoRec q;
    q.marketIndex = r.u8();
    r.chars(q.exchangeId);
    q.classByte = r.u8();
    q.kind = r.u8();
    q.decimals = r.u8();
    q.varietyIndex = r.i16();
    q.link = r.i16();
    q.tradeParamIndex = r.i16();
    return q;
}

// The first matching bit wins: option, then combination, then EFP, then futures. For example, a
// kind with both the option and combination bits is labelled as an option. No matching bit yields
// an empty label. The GBK texts are static, so the returned views stay valid.
std::string_view kindLabel(std::uint8_t kind) {
    static const std::string option = gbk("期权");
    static const std::string combination = gbk("组合");
    static const std::string futures = gbk("期货");
    if (kind & kKindOption) return option;
    if (kind & kKindCombination) return combination;
    if (kind & kKindEfp) return "EFP";
    if (kind & kKindFutures) return futures;
    return {};
}

void QhMarketRec::encode(ByteWriter& w) const {
    w.u8(market);
    w.chars(name);
    // The carried bytes pass through unchanged, at their fixed width.
    w.i32(dayBarShift).bytes(carried);
}

QhMarketRec QhMarketRec::decode(ByteReader& r) {
    QhMarketRec m;
    m.market = r.u8();
    r.chars(m.name);
    m.dayBarShift = r.i32();
    r.bytes(std::span<std::uint8_t>(m.carried));
    return m;
}

void QhVarietyRec::encode(ByteWriter& w) const {
    // tickDenominator comes after carried12, and rank after tickDenominator; decode must follow
    // the same order.
    w.i32(tickNumerator).i32(groupKey).i32(multiplier).bytes(carried12).i32(tickDenominator).u8(rank).bytes(carried31);
}

QhVarietyRec QhVarietyRec::decode(ByteReader& r) {
    QhVarietyRec v;
    v.tickNumerator = r.i32();
    v.groupKey = r.i32();
    v.multiplier = r.i32();
    r.bytes(std::span<std::uint8_t>(v.carried12));
    v.tickDenominator = r.i32();
    v.rank = r.u8();
    r.bytes(std::span<std::uint8_t>(v.carried31));
    return v;
}

void QhProductRec::encode(ByteWriter& w) const { w.bytes(prefix).bytes(carried); }

QhProductRec QhProductRec::decode(ByteReader& r) {
    QhProductRec p;
    r.bytes(std::span<std::uint8_t>(p.prefix));
    r.bytes(std::span<std::uint8_t>(p.carried));
    return p;
}

// All kMax slots are written whatever the count, followed by the count as one byte, so the encoded
// size is fixed.
void QhProductMembers::encode(ByteWriter& w) const {
    for (int k = 0; k < kMax; ++k) w.i16(index[k]);
    w.u8(count);
}

QhProductMembers QhProductMembers::decode(ByteReader& r) {
    QhProductMembers m;
    for (int k = 0; k < kMax; ++k) m.index[k] = r.i16();
    m.count = r.u8();
    return m;
}

// The key is the first InstrumentKey::kSize bytes of the raw record, copied bytewise.
InstrumentKey QhInstrumentRecord::key() const {
    InstrumentKey k;
    std::memcpy(&k, raw.data(), InstrumentKey::kSize);
    return k;
}

// The second leg's text starts at byte 41 and runs as far as fieldLength measures within the
// remaining kSize - 41 bytes. applyRecord uses it only when it is 1 to 6 bytes long.
std::string_view QhInstrumentRecord::secondLegText() const {
    const char* p = reinterpret_cast<const char*>(raw.data() + 41);
    return {p, fieldLength(p, kSize - 41)};
}

void QhInstrumentRecord::setKey(const InstrumentKey& k) { std::memcpy(raw.data(), &k, InstrumentKey::kSize); }

// The whole width is zeroed first, so shorter text is zero-padded and longer text is cut at width.
void QhInstrumentRecord::setBytes(std::size_t offset, std::string_view text, std::size_t width) {
    std::fill_n(raw.begin() + static_cast<std::ptrdiff_t>(offset), width, 0);
    std::memcpy(raw.data() + offset, text.data(), std::min(width, text.size()));
}

// Both setters store little-endian through ByteWriter::toLittle, whatever the host byte order.
void QhInstrumentRecord::setI16(std::size_t offset, std::int16_t v) { ByteWriter::toLittle(v, raw.data() + offset); }
void QhInstrumentRecord::setI32(std::size_t offset, std::int32_t v) { ByteWriter::toLittle(v, raw.data() + offset); }

}  // namespace lq
