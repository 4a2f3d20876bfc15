/*
 * Encodes and decodes the packed trade-store records field by field through ByteWriter and
 * ByteReader, in the order of their declared offsets. Each order, trade and position record starts
 * with the 46-byte TradeIdentity, so its codec runs first, and TradeIdentity in turn starts with
 * the InstrumentRef codec. Each encode and decode pair must list the same fields in the same order
 * and widths: a field added to one side only shifts every later field of the record.
 * MarginRateEntry has no identity and begins directly with the instrument.
 */
#include "trading/trade_records.h"

namespace lq {

// Identity layout: instrument (10 bytes by the header offsets), then hint 2, number 2, market 1
// and the 31 ID chars, so 10+2+2+1+31 = 46 = kSize.
void TradeIdentity::encode(ByteWriter& w) const {
    instrument.encode(w);
    w.u16(accountHint).i16(accountNumber).u8(market).chars(instrumentId);
}

// Mirrors encode field for field. The record's own fields begin right after it, at offset 46.
TradeIdentity TradeIdentity::decode(ByteReader& r) {
    TradeIdentity t;
    t.instrument = InstrumentRef::decode(r);
    t.accountHint = r.u16();
    t.accountNumber = r.i16();
    t.market = r.u8();
    r.chars(t.instrumentId);
    return t;
}

// The fields go out in offset order. For example, takeProfitDistance at 139 plus 8 bytes ends at
// 147, where the 8 reserved bytes go, and originMarks follows at 155. Reserved arrays are written
// as they are held, so their bytes survive a decode-encode round trip.
void OrderRecord::encode(ByteWriter& w) const {
    id.encode(w);
    w.u8(flags).f64(price).i32(volume).i32(orderNumber).u8(state).i32(orderTime);
    w.f64(tradePrice).i32(tradedVolume).i32(remainingVolume).i32(systemNumber).i32(statusTime);
    w.i32(cancelTime).i32(requestRef).u8(decimals).u8(openWaitMarker).i32(sendTime).u8(exitFlags);
    w.f64(stopLossPrice).f64(takeProfitPrice).f64(trailingDistance).f64(stopLossDistance).f64(takeProfitDistance);
    w.bytes(reserved147).u8(originMarks).u8(arbitrageLeg).u8(pendingAction).i16(triggerIndex).i16(senderIndex);
    w.bytes(reserved162).i32(frontId).i32(sessionId).i32(sequenceNo).u8(orderMarks).u8(automationMarks);
    w.i32(batchNumber).f64(repricePrice).i16(rollTarget).u8(orderType);
}

// Every field is overwritten from the reader, so the struct defaults, such as triggerIndex -1,
// never survive a decode. A stored 0 reads back as 0.
OrderRecord OrderRecord::decode(ByteReader& r) {
    OrderRecord o;
    o.id = TradeIdentity::decode(r);
    o.flags = r.u8();
    o.price = r.f64();
    o.volume = r.i32();
    o.orderNumber = r.i32();
    o.state = r.u8();
    o.orderTime = r.i32();
    o.tradePrice = r.f64();
    o.tradedVolume = r.i32();
    o.remainingVolume = r.i32();
    o.systemNumber = r.i32();
    o.statusTime = r.i32();
    o.cancelTime = r.i32();
    o.requestRef = r.i32();
    o.decimals = r.u8();
    o.openWaitMarker = r.u8();
    o.sendTime = r.i32();
    o.exitFlags = r.u8();
    o.stopLossPrice = r.f64();
    o.takeProfitPrice = r.f64();
    o.trailingDistance = r.f64();
    o.stopLossDistance = r.f64();
    o.takeProfitDistance = r.f64();
    // The span covers the whole 8-byte array, so exactly 8 bytes are consumed and originMarks is
    // read from offset 155.
    r.bytes(std::span<std::uint8_t>(o.reserved147));
    o.originMarks = r.u8();
    o.arbitrageLeg = r.u8();
    o.pendingAction = r.u8();
    o.triggerIndex = r.i16();
    o.senderIndex = r.i16();
    // The same holds for the 9 bytes at 162, after which frontId is read from offset 171.
    r.bytes(std::span<std::uint8_t>(o.reserved162));
    o.frontId = r.i32();
    o.sessionId = r.i32();
    o.sequenceNo = r.i32();
    o.orderMarks = r.u8();
    o.automationMarks = r.u8();
    o.batchNumber = r.i32();
    o.repricePrice = r.f64();
    o.rollTarget = r.i16();
    o.orderType = r.u8();
    return o;
}

// Trade layout: identity 46 + flags 1 + price 8 + six i32 fields (24) = 79, then reserved79 takes
// 1 and sequenceNo 4, for 84 bytes.
void TradeRecord::encode(ByteWriter& w) const {
    id.encode(w);
    w.u8(flags).f64(price).i32(volume).i32(tradeTime).i32(tradeNumber).i32(systemNumber).i32(orderNumber);
    w.i32(remainingAfter).u8(reserved79).i32(sequenceNo);
}

// remainingAfter comes back as stored. Its -1 default applies only to records built in memory.
TradeRecord TradeRecord::decode(ByteReader& r) {
    TradeRecord t;
    t.id = TradeIdentity::decode(r);
    t.flags = r.u8();
    t.price = r.f64();
    t.volume = r.i32();
    t.tradeTime = r.i32();
    t.tradeNumber = r.i32();
    t.systemNumber = r.i32();
    t.orderNumber = r.i32();
    t.remainingAfter = r.i32();
    t.reserved79 = r.u8();
    t.sequenceNo = r.i32();
    return t;
}

// Position layout, both sides in one record. totalProfit at 119 is followed by the 8 reserved
// bytes at 127, and the two i32 frozen counts at 283 and 287 end the record at 291.
void PositionRecord::encode(ByteWriter& w) const {
    id.encode(w);
    w.i32(longVolume).f64(longPositionAverage).f64(longOpenAverage).f64(longMarkToMarket).i32(longTodayVolume);
    w.i32(shortVolume).f64(shortPositionAverage).f64(shortOpenAverage).f64(shortMarkToMarket).i32(shortTodayVolume);
    w.f64(lastPrice).u8(hedgeCode).f64(totalProfit).bytes(reserved127);
    w.i32(longFrozen).i32(shortFrozen).i32(longTodayFrozen).i32(shortTodayFrozen);
    w.f64(longYesterdayAverage).f64(shortYesterdayAverage).f64(longTodayAverage).f64(shortTodayAverage);
    w.i32(longClosable).i32(shortClosable).i32(longSecond).i32(shortSecond);
    w.f64(longYesterdayCost).f64(shortYesterdayCost).f64(longYesterdayOpenCost).f64(shortYesterdayOpenCost);
    w.f64(longTodayOpenCost).f64(shortTodayOpenCost).f64(longMargin).f64(shortMargin);
    w.f64(longFloating).f64(shortFloating).i16(longTriggerLink).i16(shortTriggerLink);
    w.i32(strikeFrozen).i32(abandonFrozen);
}

// Mirrors encode in the same order. The i16 trigger links at 279 and 281 sit between the f64
// floating values and the final i32 counts.
PositionRecord PositionRecord::decode(ByteReader& r) {
    PositionRecord p;
    p.id = TradeIdentity::decode(r);
    p.longVolume = r.i32();
    p.longPositionAverage = r.f64();
    p.longOpenAverage = r.f64();
    p.longMarkToMarket = r.f64();
    p.longTodayVolume = r.i32();
    p.shortVolume = r.i32();
    p.shortPositionAverage = r.f64();
    p.shortOpenAverage = r.f64();
    p.shortMarkToMarket = r.f64();
    p.shortTodayVolume = r.i32();
    p.lastPrice = r.f64();
    p.hedgeCode = r.u8();
    p.totalProfit = r.f64();
    r.bytes(std::span<std::uint8_t>(p.reserved127));
    p.longFrozen = r.i32();
    p.shortFrozen = r.i32();
    p.longTodayFrozen = r.i32();
    p.shortTodayFrozen = r.i32();
    p.longYesterdayAverage = r.f64();
    p.shortYesterdayAverage = r.f64();
    p.longTodayAverage = r.f64();
    p.shortTodayAverage = r.f64();
    p.longClosable = r.i32();
    p.shortClosable = r.i32();
    p.longSecond = r.i32();
    p.shortSecond = r.i32();
    p.longYesterdayCost = r.f64();
    p.shortYesterdayCost = r.f64();
    p.longYesterdayOpenCost = r.f64();
    p.shortYesterdayOpenCost = r.f64();
    p.longTodayOpenCost = r.f64();
    p.shortTodayOpenCost = r.f64();
    p.longMargin = r.f64();
    p.shortMargin = r.f64();
    p.longFloating = r.f64();
    p.shortFloating = r.f64();
    p.longTriggerLink = r.i16();
    p.shortTriggerLink = r.i16();
    p.strikeFrozen = r.i32();
    p.abandonFrozen = r.i32();
    return p;
}

// Margin-rate entry: instrument 10 + rate 8 + available funds 8 = 26 bytes.
void MarginRateEntry::encode(ByteWriter& w) const {
    instrument.encode(w);
    w.f64(rate).f64(availableFunds);
}

MarginRateEntry MarginRateEntry::decode(ByteReader& r) {
    MarginRateEntry e;
    e.instrument = InstrumentRef::decode(r);
    e.rate = r.f64();
    e.availableFunds = r.f64();
    return e;
}

}  // namespace lq
