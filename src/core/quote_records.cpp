/*
 * Moves quote records to and from their byte form: the slots go out as 32-bit values in order, and
 * a stock record then adds its 20 big-deal bytes unchanged.
 */
#include "core/quote_records.h"

namespace lq {

void QhQuoteRec::encode(ByteWriter& w) const {
    for (auto v : slot) w.i32(v);
}

QhQuoteRec QhQuoteRec::decode(ByteReader& r) {
    QhQuoteRec q;
    for (auto& v : q.slot) v = r.i32();
    return q;
}

void ZqQuoteRec::encode(ByteWriter& w) const {
    for (auto v : slot) w.i32(v);
    w.bytes(bigDeal);
}

ZqQuoteRec ZqQuoteRec::decode(ByteReader& r) {
    ZqQuoteRec q;
    for (auto& v : q.slot) v = r.i32();
    r.bytes(std::span<std::uint8_t>(q.bigDeal));
    return q;
}

// A deal sits at offset 0 for sells or 10 for buys: a u16 count at +0, then the f32 amount at +2
// and the f32 volume at +6, all little-endian.
ZqQuoteRec::BigDeal ZqQuoteRec::readDeal(std::size_t off) const {
    BigDeal d;
    d.count = ByteReader::fromLittle<std::uint16_t>(bigDeal.data() + off);
    d.amount = ByteReader::fromLittle<float>(bigDeal.data() + off + 2);
    d.volume = ByteReader::fromLittle<float>(bigDeal.data() + off + 6);
    return d;
}

void ZqQuoteRec::writeDeal(std::size_t off, const BigDeal& d) {
    ByteWriter::toLittle(d.count, bigDeal.data() + off);
    ByteWriter::toLittle(d.amount, bigDeal.data() + off + 2);
    ByteWriter::toLittle(d.volume, bigDeal.data() + off + 6);
}

}  // namespace lq
