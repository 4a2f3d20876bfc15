/*
 * Feeds hand-built golden initial-data messages for futures and stocks into MarketData and checks
 * that each field lands in the expected table, quote slot, code-list row or time. It also checks
 * that a single-instrument futures update rewrites one record in place, and that record encoders
 * write fields at fixed byte offsets. Every golden test requires the Built outcome before reading
 * tables, and the update test needs the futures tables built first.
 */
#include <gtest/gtest.h>

#include "core/market_data.h"
#include "golden_bytes.h"
#include "platform/gbk.h"

namespace lq {
namespace {

TEST(GoldenFuturesInitData, EveryFieldLandsWhereTheServerPutIt) {
    MarketData md;
    const auto result = md.ProcQhInitData(golden::futuresInitData());
    // ASSERT rather than EXPECT, because every later check dereferences table entries; the parse
    // error is printed when the build fails.
    ASSERT_EQ(result.outcome, InitDataOutcome::Built) << result.error;
    const auto& t = md.futures();
    ASSERT_EQ(t.count(), 3);
    // Of the three instruments only the first is fixed; the option and the combination are
    // extended, as the two sort arrays below show.
    EXPECT_EQ(t.fixedCount(), 1);

    const auto& c0 = *t.code(0);
    EXPECT_EQ(c0.key, InstrumentKey::make('0', "117405"));
    EXPECT_EQ(fieldText(c0.name), "CU2405");
    EXPECT_EQ(c0.referencePrice, 70000);
    EXPECT_EQ(c0.one, 1);
    EXPECT_EQ(c0.ownIndex, 0);
    EXPECT_EQ(fieldText(c0.shortText), "ab");
    const auto& i0 = *t.info(0);
    // The code record's key holds the terminal code 117405 while the info record keeps the
    // exchange ID cu2405.
    EXPECT_EQ(i0.idText(), "cu2405");
    EXPECT_EQ(i0.classByte, 0x02);
    EXPECT_EQ(i0.kind, 0x01);
    EXPECT_EQ(i0.varietyIndex, 0);
    EXPECT_EQ(i0.link, 0);  // product group 0
    EXPECT_EQ(md.quotes().futuresQuote(0)->slot[slot::kOpenInterest], 12345);
    ASSERT_NE(t.varietyOf(0), nullptr);
    EXPECT_EQ(t.varietyOf(0)->multiplier, 5);
    EXPECT_DOUBLE_EQ(t.varietyOf(0)->tick(), 10.0);

    // Option: long ID, variety from the second list, linked to its underlying.
    EXPECT_EQ(t.info(1)->idText(), "cu2405C70000");
    EXPECT_EQ(t.info(1)->link, 0);
    ASSERT_NE(t.varietyOf(1), nullptr);
    EXPECT_EQ(t.varietyOf(1)->groupKey, 77);
    EXPECT_DOUBLE_EQ(t.varietyOf(1)->tick(), 0.1);
    EXPECT_EQ(md.quotes().futuresQuote(1)->slot[slot::kOpenInterest], 77);

    // Combination: the second leg's text sits at characters 25..30, open interest is cleared.
    const auto id2 = t.exchangeId(2);
    EXPECT_EQ(t.info(2)->idText(), "SP cu2405&cu2406");
    // substr is zero-based, so characters 25..30 counted from one are positions 24..29.
    EXPECT_EQ(id2.substr(24, 6), "cu2406");
    EXPECT_EQ(md.quotes().futuresQuote(2)->slot[slot::kOpenInterest], 0);

    ASSERT_EQ(t.markets().size(), 1u);
    EXPECT_EQ(t.markets()[0].market, '0');
    EXPECT_EQ(fieldText(t.markets()[0].name), "SHFE");
    EXPECT_EQ(t.markets()[0].dayBarShift, 3600);
    ASSERT_EQ(t.products().size(), 1u);
    EXPECT_EQ(t.productMembers()[0].count, 1);

    EXPECT_EQ(std::vector<std::int16_t>(t.FixPzSortArray().begin(), t.FixPzSortArray().end()),
              (std::vector<std::int16_t>{0}));
    EXPECT_EQ(std::vector<std::int16_t>(t.ExtPzSortArray().begin(), t.ExtPzSortArray().end()),
              (std::vector<std::int16_t>{1, 2}));

    // Code list: fixed instruments by exchange ID, extended ones by kind label and ID.
    const auto* row0 = md.codeList().row(0x20000);
    ASSERT_NE(row0, nullptr);
    EXPECT_EQ(row0->code, "cu2405");
    EXPECT_EQ(row0->name, "CU2405");
    EXPECT_EQ(row0->extra, "ab");
    const auto* row1 = md.codeList().row(0x20001);
    ASSERT_NE(row1, nullptr);
    // For an extended instrument the code column holds its kind label in GBK and the name column
    // holds its exchange ID.
    EXPECT_EQ(row1->code, gbk("期权"));
    EXPECT_EQ(row1->name, "cu2405C70000");
    EXPECT_EQ(md.futuresDataTime(), 1710487800u);
}

TEST(GoldenStockInitData, ShanghaiFirstThenShenzhenWithShiftedStarts) {
    MarketData md;
    const auto result = md.ProcZqInitData(golden::stockInitData());
    ASSERT_EQ(result.outcome, InitDataOutcome::Built) << result.error;
    const auto& z = md.stocks();
    ASSERT_EQ(z.total(), 2);
    // Shanghai records come first, so 600000 gets index 0 and Shenzhen's 000001 index 1;
    // Shenzhen's category start is shifted by the Shanghai count, giving 1.
    EXPECT_EQ(z.find(InstrumentKey::make(0x11, "600000")), std::optional<std::int16_t>(0));
    EXPECT_EQ(z.find(InstrumentKey::make(0x21, "000001")), std::optional<std::int16_t>(1));
    EXPECT_EQ(z.shenzhen().entries[1].start, 1);
    EXPECT_EQ(z.shanghai().tradingDate, 20240315u);
    const auto& r0 = *z.record(0);
    EXPECT_EQ(fieldText(r0.name), "PFYH");
    EXPECT_EQ(r0.carried15, 3);
    EXPECT_EQ(r0.referencePrice, 710);
    EXPECT_EQ(r0.extraIndex, 0);
    EXPECT_EQ(fieldText(r0.shortText), "pf");
    EXPECT_EQ(r0.carried27, 9);
    ASSERT_EQ(z.extraMap(true).size(), 1u);
    EXPECT_EQ(z.extraMap(true)[0], 0);
    ASSERT_EQ(z.extra12().size(), 1u);
    EXPECT_EQ(z.extra12()[0][0], 0xAB);
    ASSERT_EQ(z.extra33(true).size(), 1u);
    EXPECT_EQ(z.extra33(true)[0][0], 0xCD);
    // The data time text has two spaces between the date and the time.
    EXPECT_EQ(z.dataTimeText(), "2024-03-15  15:30:00");
    EXPECT_EQ(md.codeList().row(0x10001)->code, "000001");
    EXPECT_EQ(z.priceDivisor(0x13), 1000);
}

TEST(GoldenStockInitData, TablesThatDifferLandOnTheirOwnMarkets) {
    MarketData md;
    // When the two markets' tables differ, each market keeps its own trading date and its own
    // categories.
    ASSERT_EQ(md.ProcZqInitData(golden::stockInitDataDistinctTables()).outcome, InitDataOutcome::Built);
    const auto& z = md.stocks();
    ASSERT_EQ(z.total(), 4);
    EXPECT_EQ(z.shanghaiCount(), 2);
    EXPECT_EQ(z.marketCount(0x10), 2);
    EXPECT_EQ(z.marketCount(0x20), 2);
    EXPECT_EQ(z.shanghai().tradingDate, 20240315u);
    EXPECT_EQ(z.shenzhen().tradingDate, 20240314u);
    const std::pair<std::uint8_t, const char*> keys[] = {{0x11, "600000"}, {0x11, "600036"}, {0x21, "000001"}, {0x22, "200002"}};
    for (std::int16_t i = 0; i < 4; ++i)
        EXPECT_EQ(z.find(InstrumentKey::make(keys[i].first, keys[i].second)), std::optional<std::int16_t>(i)) << keys[i].second;
    // Indexes run through Shanghai's two records, then Shenzhen's 0x21 record, so category 0x22
    // starts at 3.
    EXPECT_EQ(z.categoryStart(0x22), 3);
    EXPECT_EQ(z.priceDivisor(0x22), 1000);
    EXPECT_EQ(z.priceDivisor(0x12), 100);
}

TEST(GoldenSingleUpdate, RewritesTheIndexAtOffset33) {
    MarketData md;
    ASSERT_TRUE(md.ProcQhInitData(golden::futuresInitData()).ok());
    // The update is a 22-byte header followed by one 49-byte futures record.
    golden::Buf m(22 + 49);
    m.i16(0, static_cast<std::int16_t>(0x8106));
    m.i32(10, 1710490000);
    m.i16(14, 1);
    m.text(22, "0117405");
    m.text(22 + 8, "cu2405");
    m.u8(22 + 32, 0x02);
    // The index at record offset 33 is 0, which directs the update to futures record 0; its
    // reference price (offset 37) and open interest (offset 41) are checked below.
    m.i16(22 + 33, 0);
    m.u8(22 + 35, 0x01);
    m.i32(22 + 37, 71000);
    m.i32(22 + 41, 999);
    EXPECT_EQ(md.ProcQhSingleUpdate(m.b).outcome, InitDataOutcome::Updated);
    EXPECT_EQ(md.futures().code(0)->referencePrice, 71000);
    EXPECT_EQ(md.quotes().futuresQuote(0)->slot[slot::kOpenInterest], 999);
    EXPECT_EQ(md.futuresDataTime(), 1710490000u);
}

TEST(RecordLayout, EncodersWriteDocumentedOffsets) {
    QhVarietyRec v;
    v.tickNumerator = 0x01020304;
    v.tickDenominator = 7;
    v.rank = 9;
    Bytes out;
    ByteWriter w(out);
    v.encode(w);
    // The variety record is 46 bytes, written little-endian: the numerator's low byte 0x04 comes
    // first, the denominator sits at 26 and the rank at 30.
    ASSERT_EQ(out.size(), 46u);
    EXPECT_EQ(out[0], 0x04);
    EXPECT_EQ(out[26], 7);
    EXPECT_EQ(out[30], 9);

    ZqCategoryEntry e;
    e.count = 5;
    e.start = 6;
    e.divisor = 1000;
    e.close2 = 900;
    out.clear();
    ByteWriter w2(out);
    e.encode(w2);
    // The category entry is 20 bytes: count at 2, start at 4, a 16-bit little-endian divisor at 6
    // and close2 at 18.
    ASSERT_EQ(out.size(), 20u);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(out[4], 6);
    EXPECT_EQ(out[6] | (out[7] << 8), 1000);
    EXPECT_EQ(out[18] | (out[19] << 8), 900);

    QhProductMembers pm;
    pm.index[23] = 0x0102;
    pm.count = 24;
    out.clear();
    ByteWriter w3(out);
    pm.encode(w3);
    // Product members are 24 16-bit indexes followed by a count byte: index 23's low byte lands at
    // 46 and the count at 48.
    ASSERT_EQ(out.size(), 49u);
    EXPECT_EQ(out[46], 0x02);
    EXPECT_EQ(out[48], 24);

    ZqQuoteRec q;
    q.slot[30] = 5;
    q.setBigBuy({3, 1.5f, 700.0f});
    out.clear();
    ByteWriter w4(out);
    q.encode(w4);
    // 144 bytes with four-byte slots, so slot 30 starts at 120; decoding the same bytes must give
    // back the big-buy volume.
    ASSERT_EQ(out.size(), 144u);
    EXPECT_EQ(out[120], 5);
    EXPECT_EQ(out[124 + 10], 3);  // big-buy count follows the 10-byte big-sell block
    ByteReader r(out);
    EXPECT_EQ(ZqQuoteRec::decode(r).bigBuy().volume, 700.0f);
}

}  // namespace
}  // namespace lq
