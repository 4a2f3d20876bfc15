// Golden bytes of every record of the trade store, written from the layout tables.
#include <gtest/gtest.h>

#include "golden.h"
#include "trading/account_record.h"
#include "trading/config_records.h"
#include "trading/trade_records.h"

namespace lq {
namespace {

using test::Golden;

// Sets every identity field to a distinct, non-default value so that a field written at the wrong
// offset fails the golden comparison. The values match what goldenIdentity writes, and the
// negative account number checks that the 16-bit field keeps its sign.
TradeIdentity identity(std::string_view code, std::string_view id) {
    TradeIdentity t;
    t.instrument.key = InstrumentKey::make('0', code);
    t.instrument.index = 0x0102;
    t.accountHint = 3;
    t.accountNumber = -2;
    t.market = '0';
    setField(t.instrumentId, id);
    return t;
}

// Writes the 46-byte identity head that order, trade and position records start with. The layout
// is: market byte at 0, key text from 1, index at 7, a zero byte at 9, hint at 10, account number
// at 12, market at 14, and the instrument id text from 15 up to byte 45.
void goldenIdentity(Golden& g) {
    g.u8(0, '0').text(1, "cu2405").i16(7, 0x0102).u8(9, 0);
    g.i16(10, 3).i16(12, -2).u8(14, '0').text(15, "cu2405");
}

// Checks a record against its golden bytes both ways. The encoding must be exactly kSize bytes and
// equal the golden. Decoding the golden must succeed and use every byte. Re-encoding the decoded
// record must give the golden again, which catches a field that decode skips.
template <class R>
void expectRoundTrip(const R& rec, const Bytes& golden) {
    const Bytes bytes = encodeRecord(rec);
    ASSERT_EQ(bytes.size(), R::kSize);
    EXPECT_EQ(bytes, golden);
    ByteReader r(golden);
    const R back = R::decode(r);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(encodeRecord(back), golden);
    // With one byte fewer than kSize, decoding must leave the reader in its failed state, so a cut
    // record can never pass as complete.
    ByteReader shortInput(ByteView(golden).first(R::kSize - 1));
    R::decode(shortInput);
    EXPECT_FALSE(shortInput.ok());
}

// Fields are packed with no alignment, so doubles fall at odd offsets such as 47 and 107. Bytes
// 147 to 154 and 162 to 170 are not set by anything here. The last field, orderType at 199, is one
// byte long, which gives kSize 200.
TEST(TradeRecordsTest, OrderRecordLayout) {
    OrderRecord o;
    o.id = identity("cu2405", "cu2405");
    o.flags = 0x0B;
    o.price = 70120.5;
    o.volume = 7;
    o.orderNumber = 123456;
    o.state = 'p';
    o.orderTime = 1710470000;
    o.tradePrice = 70110;
    o.tradedVolume = 3;
    o.remainingVolume = 4;
    o.systemNumber = 98765;
    o.statusTime = 1710470001;
    o.cancelTime = 1710470002;
    o.requestRef = 0x1234;
    o.decimals = 1;
    o.openWaitMarker = 'h';
    o.sendTime = 1710469999;
    o.exitFlags = 0x17;
    o.stopLossPrice = 69000;
    o.takeProfitPrice = 72000;
    o.trailingDistance = 50;
    o.stopLossDistance = 120;
    o.takeProfitDistance = 300;
    o.originMarks = 0x21;
    o.arbitrageLeg = 1;
    o.pendingAction = 128;
    o.triggerIndex = -1;
    o.senderIndex = 9;
    o.frontId = 7;
    o.sessionId = -559038737;
    o.sequenceNo = 42;
    o.orderMarks = 0x91;
    o.automationMarks = 0x13;
    o.batchNumber = 55;
    o.repricePrice = 70130;
    o.rollTarget = 17;
    o.orderType = 2;

    Golden g(200);
    goldenIdentity(g);
    g.u8(46, 0x0B).f64(47, 70120.5).i32(55, 7).i32(59, 123456).u8(63, 'p').i32(64, 1710470000);
    g.f64(68, 70110).i32(76, 3).i32(80, 4).i32(84, 98765).i32(88, 1710470001).i32(92, 1710470002);
    g.i32(96, 0x1234).u8(100, 1).u8(101, 'h').i32(102, 1710469999).u8(106, 0x17);
    g.f64(107, 69000).f64(115, 72000).f64(123, 50).f64(131, 120).f64(139, 300);
    g.u8(155, 0x21).u8(156, 1).u8(157, 128).i16(158, -1).i16(160, 9);
    g.i32(171, 7).i32(175, -559038737).i32(179, 42).u8(183, 0x91).u8(184, 0x13).i32(185, 55);
    g.f64(189, 70130).i16(197, 17).u8(199, 2);
    expectRoundTrip(o, g.b);
}

TEST(TradeRecordsTest, FreshOrderHasNoTriggerRecord) {
    // New slots carry -1 at offset 158 (no trigger record made from the order).
    const Bytes bytes = encodeRecord(OrderRecord{});
    // -1 as a 16-bit value is 0xFFFF, so both bytes are 0xFF whatever the byte order.
    EXPECT_EQ(bytes[158], 0xFF);
    EXPECT_EQ(bytes[159], 0xFF);
}

// After the identity head come flags at 46, price at 47, and then six 32-bit integers from 55. The
// byte at 79 has no field set and stays zero, and the sequence number at 80 ends the record at 84.
TEST(TradeRecordsTest, TradeRecordLayout) {
    TradeRecord t;
    t.id = identity("cu2405", "cu2405");
    t.flags = 0x01;
    t.price = 70115.25;
    t.volume = 2;
    t.tradeTime = 1710470100;
    t.tradeNumber = 777;
    t.systemNumber = 98765;
    t.orderNumber = 123456;
    t.remainingAfter = -1;
    t.sequenceNo = 31;

    Golden g(84);
    goldenIdentity(g);
    g.u8(46, 0x01).f64(47, 70115.25).i32(55, 2).i32(59, 1710470100).i32(63, 777).i32(67, 98765);
    g.i32(71, 123456).i32(75, -1).u8(79, 0).i32(80, 31);
    expectRoundTrip(t, g.b);
}

// Each side is a 32-byte block holding volume, three doubles and today volume: long starts at 46,
// short at 78. The eight bytes 127 to 134 after totalProfit are not written. abandonFrozen at 287
// ends the record at 291.
TEST(TradeRecordsTest, PositionRecordLayout) {
    PositionRecord p;
    p.id = identity("cu2405", "cu2405");
    p.longVolume = 5;
    p.longPositionAverage = 70000.5;
    p.longOpenAverage = 69990.25;
    p.longMarkToMarket = 1250;
    p.longTodayVolume = 2;
    p.shortVolume = 3;
    p.shortPositionAverage = 70200;
    p.shortOpenAverage = 70210;
    p.shortMarkToMarket = -450;
    p.shortTodayVolume = 1;
    p.lastPrice = 70100;
    p.hedgeCode = 16;
    p.totalProfit = 800;
    p.longFrozen = 1;
    p.shortFrozen = 2;
    p.longTodayFrozen = 3;
    p.shortTodayFrozen = 4;
    p.longYesterdayAverage = 11;
    p.shortYesterdayAverage = 12;
    p.longTodayAverage = 13;
    p.shortTodayAverage = 14;
    p.longClosable = 5;
    p.shortClosable = 6;
    p.longSecond = 7;
    p.shortSecond = 8;
    p.longYesterdayCost = 21;
    p.shortYesterdayCost = 22;
    p.longYesterdayOpenCost = 23;
    p.shortYesterdayOpenCost = 24;
    p.longTodayOpenCost = 25;
    p.shortTodayOpenCost = 26;
    p.longMargin = 27;
    p.shortMargin = 28;
    p.longFloating = 29;
    p.shortFloating = 30;
    p.longTriggerLink = 31;
    p.shortTriggerLink = -32;
    p.strikeFrozen = 33;
    p.abandonFrozen = 34;

    Golden g(291);
    goldenIdentity(g);
    g.i32(46, 5).f64(50, 70000.5).f64(58, 69990.25).f64(66, 1250).i32(74, 2);
    g.i32(78, 3).f64(82, 70200).f64(90, 70210).f64(98, -450).i32(106, 1);
    g.f64(110, 70100).u8(118, 16).f64(119, 800);
    g.i32(135, 1).i32(139, 2).i32(143, 3).i32(147, 4);
    g.f64(151, 11).f64(159, 12).f64(167, 13).f64(175, 14);
    g.i32(183, 5).i32(187, 6).i32(191, 7).i32(195, 8);
    g.f64(199, 21).f64(207, 22).f64(215, 23).f64(223, 24).f64(231, 25).f64(239, 26);
    g.f64(247, 27).f64(255, 28).f64(263, 29).f64(271, 30);
    g.i16(279, 31).i16(281, -32).i32(283, 33).i32(287, 34);
    expectRoundTrip(p, g.b);
}

// The instrument reference alone takes bytes 0 to 9, the same as the start of the identity head,
// so the rate begins at 10.
TEST(TradeRecordsTest, MarginRateEntryLayout) {
    MarginRateEntry e;
    e.instrument.key = InstrumentKey::make('0', "cu2405");
    e.instrument.index = 0x0102;
    e.rate = 0.12;
    e.availableFunds = 1e6;
    Golden g(26);
    g.u8(0, '0').text(1, "cu2405").i16(7, 0x0102).f64(10, 0.12).f64(18, 1e6);
    expectRoundTrip(e, g.b);
}

// The golden is spelled out byte by byte instead of built with Golden, so this layout is checked
// without relying on the helper.
TEST(ConfigRecordsTest, VarietyTradeParamsLayout) {
    VarietyTradeParams v;
    v.prefix = {'0', 'c', 'u', '2'};
    v.code1 = 'c';
    v.code2 = 'u';
    v.priceTick = 10;
    v.multiplier = 5;
    v.defaultLots = 2;
    v.defaultStopLoss = 30;
    v.defaultTrailingStop = 20;
    v.defaultTakeProfit = 60;
    // 39 bytes, spelled out: prefix, codes, 9 reserved, tick 10.0, 5, 2, 30, 20, 60, 2 reserved.
    const Bytes golden = {'0', 'c', 'u', '2', 'c', 'u', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0x24, 0x40,  // 10.0
                          5, 0, 0, 0, 2, 0, 0, 0, 30, 0, 20, 0, 60, 0, 0, 0};
    expectRoundTrip(v, golden);
}

TEST(ConfigRecordsTest, BrokerEntryLayout) {
    BrokerEntry b;
    b.flags = 0x80;
    setField(b.brokerId, "9999");
    setField(b.authCode, "0000000000000000");
    Golden g(42);
    g.u8(0, 0x80).text(1, "9999").text(12, "0000000000000000");
    expectRoundTrip(b, g.b);
}

// Text fields of 20, 40, 20 and 20 bytes surround a type byte at 20 and a port at 61. The link
// password fills bytes 85 to 104 with no room for a terminator, and the decode check below still
// expects the full text back.
TEST(ConfigRecordsTest, TradeServerEntryLayout) {
    TradeServerEntry s;
    setField(s.name, "电信1");
    s.type = 2;
    setField(s.address, "180.168.146.187");
    s.port = 10130;
    setField(s.linkId, "link01");
    setField(s.linkPassword, "12345678901234567890");  // all 20 characters kept
    Golden g(105);
    g.text(0, "电信1").u8(20, 2).text(21, "180.168.146.187").i32(61, 10130).text(65, "link01");
    g.text(85, "12345678901234567890");
    expectRoundTrip(s, g.b);
    ByteReader r(g.b);
    EXPECT_EQ(fieldText(TradeServerEntry::decode(r).linkPassword), "12345678901234567890");
}

TEST(AccountRecordTest, FixedBlockLayouts) {
    AccountIdentity a;
    a.brokerKey = 2;
    a.ownIndex = 5;
    a.accountNumber = 12;
    setField(a.accountId, "880001");
    setField(a.passwordField, "secret");  // never leaves memory
    a.transportFlags = 0x80;
    // The golden writes nothing between the account id at 5 and the flags at 40, so the password
    // set above must not appear in the encoding. Only encoding is compared for this block.
    Golden gi(41);
    gi.u8(0, 2).i16(1, 5).i16(3, 12).text(5, "880001").u8(40, 0x80);
    const Bytes bytes = encodeRecord(a);
    EXPECT_EQ(bytes, gi.b);

    AccountFunds f;
    f.preBalance = 1;
    f.available = 2;
    f.closeProfit = 3;
    f.positionProfit = 4;
    f.margin = 5;
    f.deliveryMargin = 6;
    f.frozenMargin = 7;
    f.otherFrozen = 8;
    f.pledge = 9;
    f.cashInOut = 10;
    f.commission = 11;
    f.dynamicEquity = 12;
    f.riskDegree = 13.5F;
    f.cashDifference = 14;
    f.currencyPledgedIn = 15;
    f.usd.preDeposit = 16;
    f.usd.mortgageable = 26;
    setField(f.customerName, "ZHANG");
    f.fundsTime = 1710470000;
    f.tradingCodes = {'0', '1', 0, '5', 0};
    Golden gf(235);
    // The twelve leading doubles hold 1 to 12 in declaration order, so k writes k + 1 at offset
    // 8k. For example, k = 11 puts 12 at 88, ending at 96 where the float risk degree begins.
    for (int k = 0; k < 12; ++k) gf.f64(static_cast<std::size_t>(8 * k), k + 1);
    // After the four-byte float, byte 100 is not written and the doubles resume at 101. The usd
    // block starts at 117, and its mortgageable value at 197 is its eleventh double.
    gf.f32(96, 13.5F).f64(101, 14).f64(109, 15).f64(117, 16).f64(197, 26);
    // The trading codes take five bytes from 223, so the zeros expected at 225 and 227 come from
    // the zero entries in the record itself.
    gf.text(206, "ZHANG").i32(215, 1710470000).u8(223, '0').u8(224, '1').u8(226, '5');
    expectRoundTrip(f, gf.b);
}

}  // namespace
}  // namespace lq
