/*
 * Reads and writes the trade-configuration records field by field through ByteReader and
 * ByteWriter. Each encode writes the fields in the order the record declares them, reserved bytes
 * included. The matching decode reads them back in that same order, so a record one writes is read
 * back whole by the other.
 */
#include "trading/config_records.h"

namespace lq {

void VarietyTradeParams::encode(ByteWriter& w) const {
    w.bytes(prefix).u8(code1).u8(code2).bytes(reserved6).f64(priceTick).i32(multiplier).i32(defaultLots);
    w.i16(defaultStopLoss).i16(defaultTrailingStop).i16(defaultTakeProfit).bytes(reserved37);
}

VarietyTradeParams VarietyTradeParams::decode(ByteReader& r) {
    VarietyTradeParams v;
    // Each fixed-size array is filled through a span of its own size, so it takes exactly its
    // declared width.
    r.bytes(std::span<std::uint8_t>(v.prefix));
    v.code1 = r.u8();
    v.code2 = r.u8();
    r.bytes(std::span<std::uint8_t>(v.reserved6));
    v.priceTick = r.f64();
    v.multiplier = r.i32();
    v.defaultLots = r.i32();
    v.defaultStopLoss = r.i16();
    v.defaultTrailingStop = r.i16();
    v.defaultTakeProfit = r.i16();
    r.bytes(std::span<std::uint8_t>(v.reserved37));
    return v;
}

void BrokerEntry::encode(ByteWriter& w) const { w.u8(flags).chars(brokerId).chars(authCode).bytes(reserved); }

BrokerEntry BrokerEntry::decode(ByteReader& r) {
    BrokerEntry b;
    b.flags = r.u8();
    r.chars(b.brokerId);
    r.chars(b.authCode);
    r.bytes(std::span<std::uint8_t>(b.reserved));
    return b;
}

void TradeServerEntry::encode(ByteWriter& w) const {
    w.chars(name).u8(type).chars(address).i32(port).chars(linkId).chars(linkPassword);
}

TradeServerEntry TradeServerEntry::decode(ByteReader& r) {
    TradeServerEntry s;
    r.chars(s.name);
    s.type = r.u8();
    r.chars(s.address);
    s.port = r.i32();
    r.chars(s.linkId);
    r.chars(s.linkPassword);
    return s;
}

}  // namespace lq
