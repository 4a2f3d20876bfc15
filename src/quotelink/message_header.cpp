/*
 * Reads and writes the message header field by field and builds the 7-byte instrument items of
 * request lists, either from stock keys or from a futures market and index.
 */
#include "quotelink/message_header.h"

namespace lq {

// Field order and widths 2+2+4+2+2 give the 12 bytes that decode reads back in the same order.
void MessageHeader::encode(ByteWriter& w) const { w.u16(code).u16(page).u32(tag).u16(sequence).u16(kind); }

MessageHeader MessageHeader::decode(ByteReader& r) {
    MessageHeader h;
    h.code = r.u16();
    h.page = r.u16();
    h.tag = r.u32();
    h.sequence = r.u16();
    h.kind = r.u16();
    return h;
}

std::optional<MessageHeader> MessageHeader::of(ByteView message) {
    if (message.size() < kSize) return std::nullopt;
    ByteReader r(message);
    return decode(r);
}

InstrumentItem InstrumentItem::stock(const InstrumentKey& key) {
    InstrumentItem it;
    std::memcpy(it.bytes, key.bytes(), kSize);
    return it;
}

InstrumentItem InstrumentItem::futures(std::uint8_t market, std::int32_t index, std::uint8_t extra) {
    InstrumentItem it;
    it.bytes[0] = market;
    ByteWriter::toLittle(index, it.bytes + 1);
    // Byte 6 stays zero from the member's initialiser.
    it.bytes[5] = extra;
    return it;
}

InstrumentItem InstrumentItem::of(const InstrumentRef& ref) {
    // Markets from 0x30 up are futures-side, matching isFutures.
    return ref.key.market >= 0x30 ? futures(ref.key.market, ref.index) : stock(ref.key);
}

InstrumentKey InstrumentItem::stockKey() const {
    InstrumentKey k;
    std::memcpy(&k, bytes, kSize);
    return k;
}

}  // namespace lq
