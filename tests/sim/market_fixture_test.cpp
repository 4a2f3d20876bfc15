/*
 * Tests for the simulated market description and the fixtures built from it. The default
 * description is built into futures and stock fixtures, encoded as initial data and fed through
 * MarketData, and the resulting tables are then counted by market and kind. The text parser is
 * checked on one valid description and on a table of bad inputs, each with its exact error
 * message. The contract and option ID helpers are checked too, along with a synthetic market of a
 * requested size and a description rolled forward to a later clock time.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/market_data.h"
#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "sim/market_fixture.h"

#pragma GCC diagnostic ignored "-Wnull-dereference"

namespace lq::sim {
namespace {

TEST(MarketDescription, DefaultMarketCoversEveryKindTheTerminalKnows) {
    const auto d = MarketDescription::defaultMarket();
    ASSERT_FALSE(d.products.empty());
    MarketData md;
    // Both initial-data messages must come back Built before the futures and stock tables are read
    // below.
    ASSERT_EQ(md.ProcQhInitData(encodeFuturesInitData(buildFuturesFixture(d))).outcome, InitDataOutcome::Built);
    ASSERT_EQ(md.ProcZqInitData(encodeStockInitData(buildStockFixture(d))).outcome, InitDataOutcome::Built);
    const auto& t = md.futures();

    std::set<std::uint8_t> exchanges, hongKong, foreign;
    int options = 0, linked = 0, combinations = 0, secondLegs = 0;
    for (int i = 0; i < t.count(); ++i) {
        const auto m = t.code(i)->key.market;
        const auto& inf = *t.info(i);
        // Futures on markets up to '5' fill the exchange set, and the check below expects '0' to
        // '3' and '5', with no '4'.
        if (m <= '5' && (inf.kind & kKindFutures)) exchanges.insert(m);
        if (isHongKongMarket(m)) hongKong.insert(m);
        if (m > '5' && !isHongKongMarket(m)) foreign.insert(m);
        if (inf.isOption()) {
            ++options;
            linked += inf.link >= 0;
        }
        if (inf.kind & kKindCombination) {
            ++combinations;
            // A combination counts as having a second leg when byte 24 of its exchange ID is set.
            secondLegs += t.exchangeId(i)[24] != 0;
        }
    }
    EXPECT_EQ(exchanges, (std::set<std::uint8_t>{'0', '1', '2', '3', '5'}));
    EXPECT_FALSE(hongKong.empty());
    EXPECT_FALSE(foreign.empty());
    EXPECT_GT(options, 100);
    EXPECT_GT(linked, options / 2);  // all but the index options
    EXPECT_EQ(combinations, 4);
    EXPECT_EQ(secondLegs, 2);
    EXPECT_FALSE(t.futuresVarieties().empty());
    EXPECT_FALSE(t.optionVarieties().empty());
    // The categories run over bytes 0x10..0x15 and 0x20..0x25, the same ranges the stock parser
    // accepts.
    for (std::uint8_t market : {0x10, 0x20})
        for (int c = 0; c < 6; ++c)
            EXPECT_GT(md.stocks().categoryCount(static_cast<std::uint8_t>(market + c)), 0) << market + c;
    // Names arrive as GBK.
    const auto cu = t.find(InstrumentKey::make('0', "117405"));
    ASSERT_TRUE(cu);
    // fieldText cuts the fixed name field at its used length before it is converted from GBK.
    EXPECT_EQ(gbkToUtf8(fieldText(t.code(*cu)->name)), "沪铜2405");
}

TEST(MarketDescription, TextFormatAndItsErrors) {
    // A null error pointer is passed, which is allowed when the text is expected to parse.
    const auto d = MarketDescription::parse(
        "time 2024-03-15 15:30:00\n"
        "market 1 大商所 shift=60   # comment\n"
        "product 1 m 豆粕 months=2411-2502 price=3300\n"
        "options 1 m months=2501 strikes=3000-3100/50\n"
        "combination 1 \"SP m2501&m2505\" leg=m2505\n"
        "other 0x50 00700 腾讯 price=300\n"
        "stock 0x11 600000 浦发银行 price=7.1 short=PF\n",
        nullptr);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->markets.at(0).dayBarShift, 60);
    // A month range crosses the year end by month, so 2411-2502 gives 2411, 2412, 2501 and 2502.
    EXPECT_EQ(d->products.at(0).months, (std::vector<int>{2411, 2412, 2501, 2502}));
    EXPECT_DOUBLE_EQ(d->options.at(0).strikeStep, 50);
    EXPECT_EQ(d->combinations.at(0).id, "SP m2501&m2505");
    // The market token 0x50 is read as the byte value, which is the character 'P'.
    EXPECT_EQ(d->others.at(0).market, 'P');
    EXPECT_EQ(d->stocks.at(0).market, 0x11);

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"product 1 m x\n", "line 1: product needs months="},
        {"\nstock 0x16 1 x\n", "line 2: stock market byte is 0x10..0x15 or 0x20..0x25"},
        {"widget 1\n", "line 1: unknown line kind 'widget'"},
        {"product 1 m x months=2413\n", "line 1: bad month '2413'"},
        {"other 1 X y\n", "line 1: other instruments belong to markets above '5'"},
        {"product 1 m x months=2401 colour=red\n", "line 1: unknown option 'colour'"},
        // Strikes that would take millions of records or never reach their end.
        {"options 1 m months=2405 strikes=2800-3800066666666666666666/100\n", "line 1: a chain holds at most 10000 strikes"},
        {"options 1 m months=2405 strikes=1e20-1e20/1\n", "line 1: a chain holds at most 10000 strikes"},
        {"options 1 m months=2405 strikes=0-inf/1\n", "line 1: a chain holds at most 10000 strikes"},
        {"options 1 m months=2405 strikes=0-nan/1\n", "line 1: a chain holds at most 10000 strikes"},
        {"options 1 m months=2405 strikes=0-1/nan\n", "line 1: bad strike range"},
        {"options 1 m months=0101-9912 strikes=0-9000/1\n", "line 1: the market holds at most 200000 options"},
        {"options 1 m months=2401-2412 strikes=0-8000/1\noptions 1 n months=2401-2412 strikes=0-8000/1\n",
         "line 2: the market holds at most 200000 options"},
    };
    for (const auto& b : bad) {
        std::string error;
        EXPECT_FALSE(MarketDescription::parse(b.text, &error)) << b.text;
        EXPECT_EQ(error, b.error);
    }
}

TEST(MarketFixture, ExchangeIdsFollowEachExchangesStyle) {
    EXPECT_EQ(contractId('0', "cu", 2405), "cu2405");
    // Market '2' writes only the last digit of the year, so SR with 2405 gives "SR405".
    EXPECT_EQ(contractId('2', "SR", 2405), "SR405");
    // The option ID style also depends on the market: '1' separates with dashes, '0' joins the
    // parts, and '2' also uses the three-digit month.
    EXPECT_EQ(optionId('1', "m", 1909, true, "2800"), "m1909-C-2800");
    EXPECT_EQ(optionId('0', "cu", 2405, false, "70000"), "cu2405P70000");
    EXPECT_EQ(optionId('2', "SR", 2409, true, "6000"), "SR409C6000");
}

TEST(MarketFixture, SyntheticMarketReachesTheAskedSize) {
    const auto f = buildFuturesFixture(MarketDescription::synthetic(30000));
    EXPECT_GT(f.records.size(), 29000u);
    // A synthetic market asked for 30000 records lands between 29000 and 32767, and all of them go
    // into the built table.
    EXPECT_LT(f.records.size(), 32767u);
    MarketData md;
    ASSERT_EQ(md.ProcQhInitData(encodeFuturesInitData(f)).outcome, InitDataOutcome::Built);
    EXPECT_EQ(md.futures().count(), static_cast<int>(f.records.size()));
}

// Contract names are the product's short name and the whole month within the 8-byte field (no
// "沪深3002" for IF2403, no two contracts of one name), and the listed months follow the clock.
TEST(MarketFixture, ContractNamesAndMonthsFollowTheClock) {
    const std::int64_t december = fromChinaTime(2026, 12, 9, 10, 0, 0);
    // Rolling the default description to December 2026 drops the expired months and lists new
    // ones.
    const MarketDescription d = MarketDescription::defaultMarket().rolledTo(december);
    const auto f = buildFuturesFixture(d);
    std::set<std::string> names;
    int contracts = 0;
    for (const auto& r : f.records) {
        if (!(r.kind() & kKindFutures) || r.market() > kMarketCffex) continue;
        ++contracts;
        // fieldLength gives the used part of the 14-byte short ID, and the 8-byte name is trimmed
        // the same way.
        const std::string id(r.shortId().substr(0, fieldLength(r.shortId().data(), 14)));
        const std::string name = gbkToUtf8(std::string(r.name().substr(0, fieldLength(r.name().data(), 8))));
        const std::string month = id.substr(id.size() - 3);  // CZCE writes three digits
        EXPECT_EQ(name.substr(name.size() - 3), month) << id << " " << name;
        EXPECT_TRUE(names.insert(name).second) << "two contracts named " << name;
        // No month before the current one (December 2026) is still listed.
        const int digits = std::stoi(id.substr(id.find_first_of("0123456789")));
        // A three-digit month becomes four digits, so SR702 gives 702 and then 2702, while cu2701
        // stays 2701. The check below compares it with 2612.
        const int yymm = digits < 1000 ? 2000 + digits : digits;
        EXPECT_GE(yymm, 2612) << id;
    }
    EXPECT_GT(contracts, 50);
    const auto cu = f.indexOf("cu2701");
    ASSERT_TRUE(cu) << "copper from 2701 on";
    EXPECT_EQ(gbkToUtf8(std::string(f.records[static_cast<std::size_t>(*cu)].name().substr(0, 8))), "沪铜2701");
    const auto index = f.indexOf("IF2612");
    ASSERT_TRUE(index);
    EXPECT_EQ(gbkToUtf8(std::string(f.records[static_cast<std::size_t>(*index)].name().substr(0, 8))), "沪深2612");
    bool spread = false;
    // The default spread's ID is expected to have moved with its legs to SR702 and SR706.
    for (const auto& c : d.combinations) spread |= c.id == "SPD SR702&SR706";
    EXPECT_TRUE(spread) << "combination IDs move with their legs";
    // Within the description's own month nothing moves.
    EXPECT_EQ(MarketDescription::defaultMarket().rolledTo(MarketDescription::defaultMarket().dataTime).products[0].months,
              MarketDescription::defaultMarket().products[0].months);
}

}  // namespace
}  // namespace lq::sim
