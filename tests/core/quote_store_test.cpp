#include <gtest/gtest.h>

#include "core/market_data.h"
#include "test_market.h"

namespace lq {
namespace {

TEST(QuoteStore, SerialWrapsToOneNeverZero) {
    QuoteStore q;
    EXPECT_EQ(q.serial(), 1);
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
    EXPECT_EQ(static_cast<std::uint32_t>(r.slot[0]), 0x0021FFFFu);
}

struct Quotes : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(md.ProcQhInitData(sim::encodeFuturesInitData(test::defaultFutures())).ok());
        ASSERT_TRUE(md.ProcZqInitData(sim::encodeStockInitData(test::defaultStocks())).ok());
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
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::New), 488.50);
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::Amount), 120000.0);
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::Vol), 300.0);
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::Sell), 488.60);
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::PreClose), md.futures().code(i)->referencePrice / 100.0);
    EXPECT_DOUBLE_EQ(md.realValue(au, RealValue::AverPrice), 0.0);
    EXPECT_DOUBLE_EQ(md.realValue(InstrumentKey::make('0', "xx0000"), RealValue::New), 0.0);
}

TEST_F(Quotes, ReferencePriceOfChineseFuturesComesFromTheQuote) {
    md.quotes().futuresQuote(i)->slot[slot::kReferencePrice] = 48000;
    EXPECT_EQ(md.referencePrice(au), 48000);
    const auto hk = InstrumentKey::make('P', "00700");
    EXPECT_EQ(md.referencePrice(hk), 29860);  // code record
    EXPECT_EQ(md.referencePrice(InstrumentKey::make(0x11, "600000")), 710);
    EXPECT_EQ(md.referencePrice(InstrumentKey::make('0', "xx0000")), 0);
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
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Buy, false), 102);
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Sell, false), 100);
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Buy, true), 110);
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Sell, true), 90);
    q.slot[slot::kAsk] = 0;
    q.slot[slot::kLow] = 0;
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Buy, false), 100);
    EXPECT_EQ(md.orderPanelPrice(au, OrderSide::Sell, true), 0);  // falls back to the empty ask
    EXPECT_EQ(md.upperLimitPrice(au), 120);
    EXPECT_EQ(md.lowerLimitPrice(au), 80);
}

}  // namespace
}  // namespace lq
