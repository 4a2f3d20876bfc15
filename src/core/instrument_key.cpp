/*
 * Builds, prints and serializes instrument keys and references. Encoding writes the fields in
 * declaration order: 7 bytes for a key, and the key plus index and zero byte for a reference.
 * Decoding reads them back the same way.
 */
#include "core/instrument_key.h"

#include <cstdio>

namespace lq {

InstrumentKey InstrumentKey::make(std::uint8_t market, std::string_view code) {
    InstrumentKey k;
    k.market = market;
    setField(k.code, code);
    return k;
}

std::string_view InstrumentKey::codeText() const {
    return {code.data(), fieldLength(code.data(), code.size())};
}

void InstrumentKey::encode(ByteWriter& w) const {
    // All six code bytes are written, zero padding included, so decode reads back a fixed width.
    w.u8(market).bytes(asBytes(std::string_view(code.data(), code.size())));
}

InstrumentKey InstrumentKey::decode(ByteReader& r) {
    InstrumentKey k;
    k.market = r.u8();
    r.bytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(k.code.data()), k.code.size()));
    return k;
}

void InstrumentRef::encode(ByteWriter& w) const {
    key.encode(w);
    w.i16(index).u8(zero);
}

InstrumentRef InstrumentRef::decode(ByteReader& r) {
    InstrumentRef ref;
    ref.key = InstrumentKey::decode(r);
    ref.index = r.i16();
    ref.zero = r.u8();
    return ref;
}

std::string describe(const InstrumentKey& key) {
    char m[8];
    // Bytes 0x30 to 0x7E print as a character, so SHFE shows as '0'. Stock markets such as 0x21
    // print as the two hex digits "21".
    if (key.market >= 0x30 && key.market < 0x7F)
        std::snprintf(m, sizeof m, "%c", key.market);
    else
        std::snprintf(m, sizeof m, "%02x", key.market);
    return std::string(m) + ":" + std::string(key.codeText());
}

}  // namespace lq
