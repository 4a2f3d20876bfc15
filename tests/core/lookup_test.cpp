/*
 * Checks the lookups MarketData offers once data is loaded: exchange-ID search, key search,
 * re-resolving a stored reference, price formats, exchange-name mapping and code-list rows. The
 * Loaded fixture loads the default futures and then the default stocks before each test; the other
 * tests build their own MarketData, one from a patched fixture.
 */
#include <gtest/gtest.h>

#include "core/market_data.h"
#include "platform/messages.h"
#include "test_market.h"

namespace lq {
namespace {

struct Loaded : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(md.ProcQhInitData(sim::encodeFuturesInitData(test::defaultFutures())).ok());
        ASSERT_TRUE(md.ProcZqInitData(sim::encodeStockInitData(test::defaultStocks())).ok());
    }
    MarketData md;
};

TEST_F(Loaded, ExchangeIdLookupTurnsTradingIdsIntoReferences) {
    const auto ref = md.findByExchangeId("m2405");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->key, InstrumentKey::make('1', "282405"));
    // exchangeId returns the whole 30-byte field, padded with NULs after the ID, which is why the
    // comparison includes the zero after "m2405".
    EXPECT_EQ(md.exchangeId(ref->index).substr(0, 6), std::string_view("m2405\0", 6));
    EXPECT_EQ(md.exchangeId(ref->index).size(), 30u);
    EXPECT_TRUE(md.findByExchangeId("SR405C6000"));
    EXPECT_FALSE(md.findByExchangeId("m240"));    // a prefix is not the ID
    // A longer text does not match either: the stored ID must end exactly where the query ends.
    EXPECT_FALSE(md.findByExchangeId("m24050"));
    EXPECT_FALSE(md.findByExchangeId(""));
    // An index of -1 gives an empty view.
    EXPECT_EQ(md.exchangeId(-1), "");
}

TEST(ExchangeIdLookup, ThirtyCharactersCompareTheWholeField) {
    // A combination whose 24-character ID runs into the second-leg text fills all 30 characters.
    sim::MarketDescription d;
    d.combinations.push_back({'1', "SP m2405&m2409&m2411&xx", "abcdef", 0});
    auto f = sim::buildFuturesFixture(d);
    // The 23-character text fills bytes 8 to 30; byte 31 becomes the 24th character, followed by
    // the six-character second leg, 30 in all.
    f.records[0].raw[31] = 'Z';  // the flag byte is the 24th ID character
    MarketData md;
    ASSERT_TRUE(md.ProcQhInitData(sim::encodeFuturesInitData(f)).ok());
    const std::string full = std::string("SP m2405&m2409&m2411&xx") + "Z" + "abcdef";
    ASSERT_EQ(full.size(), 30u);
    EXPECT_EQ(md.findByExchangeId(full)->index, 0);
    std::string other = full;
    // Changing only the last character shows that all 30 are compared.
    other[29] = 'g';
    EXPECT_FALSE(md.findByExchangeId(other));
    EXPECT_FALSE(md.findByExchangeId(full + "x"));

    // A 30-character query never matches a shorter stored ID, even when it starts with it.
    MarketData md2;
    ASSERT_TRUE(md2.ProcQhInitData(sim::encodeFuturesInitData(test::defaultFutures())).ok());
    EXPECT_FALSE(md2.findByExchangeId(std::string("m2405") + std::string(25, 'x')));
}

TEST_F(Loaded, KeyLookupsAndReferencesAcrossFamilies) {
    const auto cu = md.find(InstrumentKey::make('0', "117405"));
    ASSERT_TRUE(cu);
    EXPECT_EQ(md.futures().code(cu->index)->key, cu->key);
    const auto st = md.find(InstrumentKey::make(0x11, "600519"));
    ASSERT_TRUE(st);
    EXPECT_FALSE(md.find(InstrumentKey::make('0', "999999")));
    // A stale index is re-checked against its key.
    InstrumentRef stale = *cu;
    stale.index = 0;
    // resolve does not trust the wrong index 0: it finds the key and returns its true index; with
    // an unknown key it returns nothing.
    EXPECT_EQ(md.resolve(stale), cu->index);
    stale.key = InstrumentKey::make('0', "nonexi");
    EXPECT_FALSE(md.resolve(stale));

    const auto pf = md.priceFormat(InstrumentKey::make('1', "i00405"));
    ASSERT_TRUE(pf);
    EXPECT_EQ(pf->divisor, 10);
    EXPECT_EQ(pf->decimals, 1);
    EXPECT_EQ(pf->classByte, kClassProductGroup);
    EXPECT_EQ(md.priceFormat(InstrumentKey::make('5', "T00406"))->divisor, 1000);
}

TEST(ExchangeField, FirstLettersNameTheMarket) {
    EXPECT_EQ(exchangeToMarket("SHFE"), '0');
    EXPECT_EQ(exchangeToMarket("DCE"), '1');
    EXPECT_EQ(exchangeToMarket("INE"), '3');
    EXPECT_EQ(exchangeToMarket("CZCE"), '2');
    EXPECT_EQ(exchangeToMarket("CFFEX"), '5');
    // A single "C" is rejected: both CZCE and CFFEX begin with it.
    EXPECT_FALSE(exchangeToMarket("C"));
    EXPECT_FALSE(exchangeToMarket("GFEX"));
    EXPECT_FALSE(exchangeToMarket(""));
}

TEST_F(Loaded, CodeListRowsResolveAndBadIdsAreReported) {
    RecordingMessageWindows windows;
    SystemMessages messages(windows);
    // A separate instance with a messages sink and futures only, so a lookup into the stock rows
    // fails and is reported.
    MarketData reporting({nullptr, &messages, nullptr});
    ASSERT_TRUE(reporting.ProcQhInitData(sim::encodeFuturesInitData(test::defaultFutures())).ok());
    EXPECT_EQ(reporting.instrumentOfRow(0x20000 + 3)->index, 3);
    EXPECT_FALSE(reporting.instrumentOfRow(0x20000 + 30000));
    EXPECT_FALSE(reporting.instrumentOfRow(0x10000));  // no stocks loaded here
    // The last notice comes from the failing row lookups just above.
    EXPECT_EQ(windows.opened.back(), "CodeList Error");
}

}  // namespace
}  // namespace lq
