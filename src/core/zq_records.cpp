/*
 * Serialises the stock-side records field by field through ByteWriter and ByteReader, in the same
 * order as the packed layouts they mirror, so each encode and decode pair reads exactly what the
 * other writes. ZqCategoryTable writes its trading date and then its six entries, each through
 * ZqCategoryEntry's own pair.
 */
#include "core/zq_records.h"

namespace lq {

void ZqCodeRec::encode(ByteWriter& w) const {
    key.encode(w);
    w.chars(name);
    w.i16(carried15).i32(referencePrice).i16(extraIndex);
    w.chars(shortText);
    w.i32(carried27);
}

ZqCodeRec ZqCodeRec::decode(ByteReader& r) {
    ZqCodeRec z;
    z.key = InstrumentKey::decode(r);
    r.chars(z.name);
    z.carried15 = r.i16();
    z.referencePrice = r.i32();
    z.extraIndex = r.i16();
    r.chars(z.shortText);
    z.carried27 = r.i32();
    return z;
}

void ZqCategoryEntry::encode(ByteWriter& w) const {
    w.bytes(carried0).i16(count).i16(start).u16(divisor).i16(minutesPerDay).bytes(carried10);
    w.i16(open1).i16(close1).i16(open2).i16(close2);
}

ZqCategoryEntry ZqCategoryEntry::decode(ByteReader& r) {
    ZqCategoryEntry e;
    // The carried byte pairs are copied as raw runs and never interpreted, so they round-trip
    // unchanged.
    r.bytes(std::span<std::uint8_t>(e.carried0));
    e.count = r.i16();
    e.start = r.i16();
    e.divisor = r.u16();
    e.minutesPerDay = r.i16();
    r.bytes(std::span<std::uint8_t>(e.carried10));
    e.open1 = r.i16();
    e.close1 = r.i16();
    e.open2 = r.i16();
    e.close2 = r.i16();
    return e;
}

void ZqCategoryTable::encode(ByteWriter& w) const {
    w.u32(tradingDate);
    for (const auto& e : entries) e.encode(w);
}

ZqCategoryTable ZqCategoryTable::decode(ByteReader& r) {
    ZqCategoryTable t;
    t.tradingDate = r.u32();
    // Exactly six entries are read every time, whichever categories the market uses.
    for (auto& e : t.entries) e = ZqCategoryEntry::decode(r);
    return t;
}

}  // namespace lq
