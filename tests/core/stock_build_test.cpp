/*
 * Builds the stock tables from the default stock initial data and checks that every record is
 * found by key at its own index, along with category and market counts and price formats. An
 * identical resend returns Unchanged and leaves record storage, quotes and listener views as they
 * were. A changed record rebuilds the tables, zeroes the quotes and tells the listener its tables
 * were replaced before the load is reported again.
 */
#include <gtest/gtest.h>

#include "core/market_data.h"
#include "test_market.h"

namespace lq {
namespace {

TEST(StockBuild, EveryCategoryOfBothMarketsIsFoundByKey) {
    const auto s = test::defaultStocks();
    MarketData md;
    ASSERT_EQ(md.ProcZqInitData(sim::encodeStockInitData(s)).outcome, InitDataOutcome::Built);
    const auto& z = md.stocks();
    ASSERT_EQ(z.total(), static_cast<int>(s.records.size()));
    for (std::size_t i = 0; i < s.records.size(); ++i)
        EXPECT_EQ(z.find(s.records[i].key), std::optional<std::int16_t>(static_cast<std::int16_t>(i)))
            << describe(s.records[i].key);
    // Same code in both markets are different stocks.
    EXPECT_NE(*z.find(InstrumentKey::make(0x10, "000001")), *z.find(InstrumentKey::make(0x21, "000001")));
    EXPECT_FALSE(z.find(InstrumentKey::make(0x11, "000001")));  // wrong category
    EXPECT_FALSE(z.find(InstrumentKey::make(0x16, "600000")));  // no category 6
    EXPECT_EQ(z.marketCount(0x10) + z.marketCount(0x20), z.total());
    EXPECT_EQ(z.categoryCount(0x11), 3);
    // Shenzhen categories start after all Shanghai records.
    EXPECT_EQ(z.categoryStart(0x20), z.marketCount(0x10));
    // Category 0x12 shows three decimals; 0x11 divides by 100 and 0x23 by 1000.
    EXPECT_EQ(md.priceFormat(InstrumentKey::make(0x12, "900901"))->decimals, 3);
    EXPECT_EQ(md.priceFormat(InstrumentKey::make(0x11, "600000"))->divisor, 100);
    EXPECT_EQ(md.priceFormat(InstrumentKey::make(0x23, "159915"))->divisor, 1000);
}

TEST(StockBuild, IdenticalResendKeepsTablesQuotesAndViews) {
    const auto msg = sim::encodeStockInitData(test::defaultStocks());
    test::RecordingListener listener;
    MarketData md({nullptr, nullptr, &listener});
    ASSERT_TRUE(md.ProcZqInitData(msg).ok());
    md.quotes().stockQuote(3)->slot[slot::kLast] = 777;
    const auto* before = md.stocks().records().data();
    EXPECT_EQ(md.ProcZqInitData(msg).outcome, InitDataOutcome::Unchanged);
    // The same data pointer shows the records were not reallocated.
    EXPECT_EQ(md.stocks().records().data(), before);
    EXPECT_EQ(md.quotes().stockQuote(3)->slot[slot::kLast], 777);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"stockLoaded", "stockLoaded again"}));
}

TEST(StockBuild, ChangedStockRebuildsAndDropsViewReferences) {
    auto s = test::defaultStocks();
    test::RecordingListener listener;
    MarketData md({nullptr, nullptr, &listener});
    ASSERT_TRUE(md.ProcZqInitData(sim::encodeStockInitData(s)).ok());
    md.quotes().stockQuote(3)->slot[slot::kLast] = 777;
    // Changing one carried field is enough for the message to count as changed.
    s.records[3].carried27 = 1;
    EXPECT_EQ(md.ProcZqInitData(sim::encodeStockInitData(s)).outcome, InitDataOutcome::Built);
    // The rebuild resets quote 3, so the 777 written above is gone.
    EXPECT_EQ(md.quotes().stockQuote(3)->slot[slot::kLast], 0);
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"stockLoaded", "stockTablesReplaced", "stockLoaded again"}));
}

}  // namespace
}  // namespace lq
