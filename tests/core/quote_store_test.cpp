/*
 * Tests the quote store's serial counter, how a futures quote record packs serial and flags into
 * slot 0, how MarketData turns raw quote slots into real values, reference prices and order-panel
 * prices, and how bulk vectors grow across the huge-page threshold. The Quotes fixture builds
 * MarketData from the default futures and stock initial data, then keeps the futures index of
 * au0406. Each fixture test writes raw slots into that instrument's quote and reads them back
 * through MarketData, so SetUp must succeed first.
 */
#include <gtest/gtest.h>

#include "core/market_data.h"
#include "test_market.h"

namespace lq {
namespace {

TEST(QuoteStore, SerialWrapsToOneNeverZero) {
    QuoteStore q;
    EXPECT_EQ(q.serial(), 1);
    // Starting from 1, 65534 advances reach 65535, the largest 16-bit value; the next advance
    // wraps to 1, never to 0.
    for (int i = 0; i < 65534; ++i) q.advanceSerial();
    EXPECT_EQ(q.serial(), 65535);
    q.advanceSerial();
    EXPECT_EQ(q.serial(), 1);
}

TEST(QuoteRecords, SerialAndFlagsShareSlotZero) {
    QhQuoteRec r;
    r.setSerial(65535);
    r.setFlags(kQuoteChanged | kQuoteAtAsk);
    EXPECT_EQ(r.serial(), 65535);
    EXPECT_EQ(r.flags(), 0x0021);
    // The serial takes the low 16 bits and the flags the high 16, so serial 65535 with flags
    // 0x0021 reads back from the slot as 0x0021FFFF.
    EXPECT_EQ(static_cast<std::uint32_t>(r.slot[0]), 0x0021FFFFu);
}

struct Quotes : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(md.ProcQhInitData(sim::encodeFuturesInitData(test::defaultFutures())).ok());
        ASSERT_TRUE(md.ProcZqInitData(sim::encodeStockInitData(test::defaultStocks())).ok());
        // find returns an optional that is dereferenced at once, so the fixture relies on au0406
        // being among the default futures.
        i = *md.futures().find(au);
    }
    MarketData md;
    InstrumentKey au = InstrumentKey::make('0', "au0406");
    int i = 0;
};

TEST_F(Quotes, RealValuesScaleByTheInstrumentsDivisor) {
    auto& q = *md.quotes().futuresQuote(i);
    q.slot[slot::kLast] = 48850;
    q.slot[slot::kTurnover] = 12;
    q.slot[slot::kVolume] = 300;
    q.slot[slot::kAsk] = 48860;
    // With a divisor of 100, last 48850 reads as 488.50 and ask 48860 as 488.60; turnover 12 reads
    // as 120000 while volume stays unscaled.
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::New), 488.50);
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::Amount), 120000.0);
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::Vol), 300.0);
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::Sell), 488.60);
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::PreClose), md.futures().code(i)->referencePrice / 100.0);
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::AverPrice), 0.0);
    // A key that is not in the futures table yields 0.0 rather than failing.
    EXPECT_DOUBLE_EQ(md.realValue(InstrumentKey::make('0', "xx0000"), RealValue::New), 0.0);
}

TEST_F(Quotes, ReferencePriceOfChineseFuturesComesFromTheQuote) {
    md.quotes().futuresQuote(i)->slot[slot::kReferencePrice] = 48000;
    // For this Chinese futures key the reference price comes from the quote slot; the Hong Kong
    // key 'P' reads it from its code record instead.
    EXPECT_EQ(md.referencePrice(au), 48000);
    const auto hk = InstrumentKey::make('P', "00700");
    EXPECT_EQ(md.referencePrice(hk), 29860);  // code record
    EXPECT_EQ(md.referencePrice(InstrumentKey::make(0x11, "600000")), 710);
    // An unknown key gives 0.
    EXPECT_EQ(md.referencePrice(InstrumentKey::make('0', "xx0000")), 0);
    // setFuturesReferencePrice writes the code record, which codeReferencePrice reads back; the
    // quote slot set above is a separate value.
    md.setFuturesReferencePrice(i, 47000);
    EXPECT_EQ(*md.codeReferencePrice(au), 47000);
}

TEST_F(Quotes, OrderPanelPricesFallBackWhenTheChosenSideIsEmpty) {
    auto& q = *md.quotes().futuresQuote(i);
    q.slot[slot::kBid] = 100;
    q.slot[slot::kAsk] = 102;
    q.slot[slot::kHigh] = 110;
    q.slot[slot::kLow] = 90;
    q.slot[slot::kUpperLimit] = 120;
    q.slot[slot::kLowerLimit] = 80;
    // Without the flag, a buy takes the ask (102) and a sell the bid (100); with it, a buy takes
    // the high (110) and a sell the low (90).
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Buy, false), 102);
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Sell, false), 100);
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Buy, true), 110);
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Sell, true), 90);
    q.slot[slot::kAsk] = 0;
    q.slot[slot::kLow] = 0;
    // With the ask emptied, a plain buy falls back to the bid, 100.
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Buy, false), 100);
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Sell, true), 0);  // falls back to the empty ask
    EXPECT_EQ(md.upperLimitPrice(au), 120);
    EXPECT_EQ(md.lowerLimitPrice(au), 80);
}

}  // namespace
}  // namespace lq

namespace lq {
namespace {

// The large arrays live in their own huge-page mappings: growing across the threshold keeps the
// contents, fresh records start zeroed, and every mapping is released with the size it was made
// with (a wrong size would unmap a neighbour and fault later in this test or under ASan).
TEST(BulkAllocator, GrowsAcrossTheThresholdKeepingContents) {
    BulkVector<QhQuoteRec> v(100);
    v[99].slot[5] = 7;
    // 1000 records past the threshold, so the resize moves the vector from an ordinary allocation
    // into a huge-page mapping.
    const std::size_t big = bulk::kThreshold / sizeof(QhQuoteRec) + 1000;
    v.resize(big);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % bulk::kHugePage, 0u);
    EXPECT_EQ(v[99].slot[5], 7);
    EXPECT_EQ(v[big - 1].slot[31], 0);
    v[big - 1].slot[31] = 9;
    // The copy gets its own mapping, so releasing v below must leave w's records intact.
    BulkVector<QhQuoteRec> w = v;  // a second mapping beside the first
    v.resize(big * 3);
    EXPECT_EQ(v[big - 1].slot[31], 9);
    EXPECT_EQ(v[big * 3 - 1].slot[0], 0);
    v.clear();
    v.shrink_to_fit();
    EXPECT_EQ(w[99].slot[5], 7);
    EXPECT_EQ(w[big - 1].slot[31], 9);
}

}  // namespace
}  // namespace lq
