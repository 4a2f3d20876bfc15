/*
 * Checks columnValue and cellText, which turn a row's quote slots and a ColumnDef (type, format,
 * scope) into a number and into a formatted cell with a tone. Each table case builds a fresh
 * test::QuotesMarket, writes only the slots it names and compares the result with a hand-worked
 * value, so no case sees another case's data. Futures rows are edited through qh, and stock or
 * index rows through zq. Derived types combine several slots with the reference price, the
 * contract's scale or 600000's finance record. The last tests load the whole shipped catalogue and
 * check texts and up/down tones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "quotes/column_value.h"
#include "quotes_fixture.h"

namespace lq {
namespace {

using test::col;

// Every value rule of the futures side, one quote per case.
TEST(ColumnValues, FuturesEdgeCases) {
    struct Case {
        const char* what;
        const char* id;
        std::vector<std::pair<int, std::int32_t>> slots;
        ColumnDef column;
        double expected;
    };
    // Worked numbers: change is last minus reference, 3550 − 3500 = 50, and amplitude is (3600 −
    // 3500) / 4000 = 0.025. Volume 100 with interest moving from 1000 to 1020 splits into opening
    // (100 + 20) / 2 = 60 and closing (100 − 20) / 2 = 40. When the interest change is 120, more
    // than the volume, both are 0. Hong Kong depth sums three levels per side, 6 − 60 = −54. The
    // 32-bit cases only pass if the sums reach 4e9 without wrapping.
    const std::vector<Case> cases = {
        {"change", "cu2405", {{8, 3550}, {26, 3500}}, col(254), 50},
        {"change ratio", "cu2405", {{8, 3550}, {26, 3500}}, col(253), 50.0 / 3500},
        {"change without a last price", "cu2405", {{8, 0}, {26, 3500}}, col(254), 0},
        {"change ratio without a last price", "cu2405", {{8, 0}, {26, 3500}}, col(253), 0},
        {"no reference: R is the last price", "cu2405", {{8, 3550}, {26, 0}}, col(254), 0},
        {"amplitude", "cu2405", {{6, 3600}, {7, 3500}, {26, 4000}}, col(242), 0.025},
        {"closing volume: |dOI| above volume", "cu2405", {{9, 100}, {23, 1120}, {24, 1000}}, col(250), 0},
        {"opening volume: |dOI| above volume", "cu2405", {{9, 100}, {23, 1120}, {24, 1000}}, col(251), 0},
        {"opening volume", "cu2405", {{9, 100}, {23, 1020}, {24, 1000}}, col(251), 60},
        {"closing volume", "cu2405", {{9, 100}, {23, 1020}, {24, 1000}}, col(250), 40},
        {"interest change", "cu2405", {{23, 900}, {24, 1000}}, col(252), -100},
        {"depth difference", "cu2405", {{12, 30}, {18, 10}}, col(248), 20},
        {"order ratio", "cu2405", {{12, 30}, {18, 10}}, col(249), 0.5},
        {"order ratio of an empty book", "cu2405", {{12, 0}, {18, 0}}, col(249), 0},
        {"Hong Kong depth sums three levels", "00700", {{12, 1}, {14, 2}, {16, 3}, {18, 10}, {20, 20}, {22, 30}}, col(248), -54},
        {"sums beyond 32 bits", "00700", {{12, 2'000'000'000}, {14, 2'000'000'000}, {16, 0}, {18, 0}, {20, 0}, {22, 0}}, col(248), 4e9},
        {"opening volume beyond 32 bits", "cu2405", {{9, 2'000'000'000}, {23, 2'000'000'000}, {24, 0}}, col(251), 2e9},
        {"slot read as stored", "cu2405", {{31, 77}}, col(31), 77},
        {"average is slot 15", "cu2405", {{15, 3512}}, col(246), 3512},
        {"limits", "cu2405", {{19, 3800}, {21, 3200}}, col(198), 3800},
        {"lower limit", "cu2405", {{19, 3800}, {21, 3200}}, col(197), 3200},
        {"price divided by the scale", "au2406", {{8, 48720}}, col(8, 0x10), 487.20},
        {"scope 1 outside the Chinese markets", "00700", {{9, 5}}, col(9, 0, 1), 0},
        {"scope 1 on a Chinese contract", "cu2405", {{9, 5}}, col(9, 0, 1), 5},
        {"scope 2 outside product groups", "00700", {{9, 5}}, col(9, 0, 2), 0},
        {"scope 3 shows 0", "cu2405", {{9, 5}}, col(9, 0, 3), 0},
        {"stock-only column on futures", "cu2405", {{9, 5}}, col(9, 0, 0x80), 0},
        {"kind-flags bit 7", "al2405", {{8, 19000}}, col(8), 0},
        {"unknown type", "cu2405", {{8, 19000}}, col(100), 0},
        {"big-deal type on futures", "cu2405", {{9, 5}}, col(195), 0},
    };
    // A new market per case resets every slot, so a case only has to set the slots it reads.
    for (const auto& c : cases) {
        test::QuotesMarket m;
        const ReportItem r = m.row(c.id);
        for (auto [s, v] : c.slots) m.qh(r).slot[static_cast<std::size_t>(s)] = v;
        EXPECT_NEAR(columnValue(m.md, r, c.column), c.expected, 1e-9) << c.what;
    }
}

// Worked numbers for 600000: change is 720 − 710 = 10 and the ratio is (781 − 710) / 710 = 0.1.
// With slot 1 at 9, the volume ratio compares against 10 minutes at 10 000 a minute, so 100 000
// gives 1.0. Annualised earnings come to 0.5 from E 0.25 with q 2. Return on net assets is 0.5 / 4
// = 0.125, price-earnings is 10.00 / 0.5 = 20 and price-to-book is 8.00 / 4 = 2. Index unchanged
// issues are the listed count less 120 rising and 80 falling: 500 − 200 = 300, or 300 − 200 = 100
// when slot 12's high half is 0.
TEST(ColumnValues, StockAndIndexEdgeCases) {
    struct Case {
        const char* what;
        std::uint8_t market;
        const char* code;
        std::vector<std::pair<int, std::int32_t>> slots;
        ColumnDef column;
        double expected;
    };
    // 600000: reference 7.10 (710 at divisor 100); finance: S 1e6, E 0.25, N 4, q 2.
    const std::vector<Case> cases = {
        {"change", 0x11, "600000", {{8, 720}}, col(254), 10},
        {"change ratio", 0x11, "600000", {{8, 781}}, col(253), 0.1},
        // Volume counts shares, turnover units of 10 000: 100 000 shares for 710 000 trade at 7.10.
        {"average price", 0x11, "600000", {{9, 100'000}, {10, 71}}, col(246), 710},
        {"average price shown", 0x11, "600000", {{9, 100'000}, {10, 71}}, col(246, 0x10), 7.10},
        {"average without volume", 0x11, "600000", {{9, 0}, {10, 71}}, col(246), 0},
        {"volume ratio at the five-day pace", 0x11, "600000", {{9, 100'000}, {1, 9}}, col(247), 1.0},
        {"volume ratio at twice the pace", 0x11, "600000", {{9, 200'000}, {1, 9}}, col(247), 2.0},
        {"volume ratio without an average volume", 0x11, "600519", {{9, 1000}, {1, 10}}, col(247), 0},
        {"five-level depth", 0x11, "600000", {{12, 1}, {14, 1}, {16, 1}, {24, 1}, {26, 1}, {18, 2}, {20, 0}, {22, 0}, {28, 0}, {30, 0}}, col(248), 3},
        {"order ratio", 0x11, "600000", {{12, 3}, {18, 1}}, col(249), 0.5},
        {"depth beyond 32 bits", 0x11, "600000", {{12, 2'000'000'000}, {14, 2'000'000'000}}, col(248), 4e9},
        {"scope 1 on a stock", 0x11, "600000", {{9, 5}}, col(9, 0, 1), 0},
        {"stock-only scope", 0x11, "600000", {{9, 5}}, col(9, 0, 0x80), 5},
        {"slot 31 does not exist", 0x11, "600000", {}, col(31), 0},
        {"code reference", 0x11, "600000", {}, col(32, 0x10), 7.10},
        {"turnover of volume", 0x11, "600000", {{9, 50'000}}, col(209), 0.05},
        {"annualised earnings", 0x11, "600000", {}, col(202), 0.5},
        {"return on net assets", 0x11, "600000", {}, col(206), 0.125},
        {"price-earnings", 0x11, "600000", {{8, 1000}}, col(207), 1000.0 / (100 * 0.5)},
        {"price-to-book", 0x11, "600000", {{8, 800}}, col(208), 800.0 / (4 * 100)},
        {"no finance record", 0x13, "510050", {}, col(201), 0},
        {"index rising issues", 0x10, "000001", {{11, (120 << 16) | 80}, {12, (5 << 16) | 300}}, col(244), 120},
        {"index falling issues", 0x10, "000001", {{11, (120 << 16) | 80}, {12, (5 << 16) | 300}}, col(245), 80},
        {"index unchanged from the listed count at 50", 0x10, "000001", {{11, (120 << 16) | 80}, {12, (500 << 16) | 300}}, col(243), 300},
        {"index listed count at 48 when 50 is 0", 0x10, "000001", {{11, (120 << 16) | 80}, {12, 300}}, col(243), 100},
        {"index type 12 reads slot 14", 0x10, "000001", {{14, 9}}, col(12), 9},
        {"index type 18 reads slot 15", 0x10, "000001", {{15, 4}}, col(18), 4},
        {"index order ratio", 0x10, "000001", {{14, 30}, {15, 10}}, col(249), 0.5},
        {"index type above 10", 0x10, "000001", {{11, 5}}, col(11), 0},
    };
    for (const auto& c : cases) {
        test::QuotesMarket m;
        const ReportItem r = m.row(c.code, c.market);
        // Stock and index rows share ZqQuoteRec, so both are edited through zq.
        for (auto [s, v] : c.slots) m.zq(r).slot[static_cast<std::size_t>(s)] = v;
        EXPECT_NEAR(columnValue(m.md, r, c.column), c.expected, 1e-6) << c.what;
    }
}

TEST(ColumnValues, PriceEarningsWithoutEarningsHasNoValue) {
    // With negative earnings, price-earnings has no value and the cell shows the dash text instead
    // of a number.
    test::QuotesMarket m({0, 1e6, -0.1f, 4.0f, 0, 0, 0});
    const ReportItem r = m.row("600000", 0x11);
    EXPECT_EQ(columnValue(m.md, r, col(207)), kNoValue);
    EXPECT_EQ(cellText(RowContext::of(m.md, r), col(207), 50, 0).text, " －");
}

// Every column type of the shipped catalogue on a futures, a stock and an index row: a finite
// value and a text, and the texts the rules fix.
TEST(ColumnValues, EveryCatalogueTypeOnEveryFamily) {
    test::QuotesMarket m;
    ColumnCatalogue cat;
    {
        // The default catalogue text goes through a temporary file so it is read by
        // ColumnCatalogue::load, and the file is removed afterwards.
        const std::string text = defaultTblColCfg();
        const auto path = std::filesystem::temp_directory_path() / "luqiao_tblcol_test.cfg";
        ASSERT_TRUE(writeFileAtomic(path, text).empty());
        std::string error;
        auto loaded = ColumnCatalogue::load(path, &error);
        ASSERT_TRUE(loaded) << error;
        cat = *loaded;
        std::filesystem::remove(path);
    }
    ASSERT_EQ(cat.size(), 65);
    const ReportItem rows[] = {m.row("cu2405"), m.row("600000", 0x11), m.row("000001", 0x10), m.row("al2405")};
    // Slots are cleared and then filled with distinct values, 1000 + s on the futures row, so a
    // text such as 1008 shows which slot a column read.
    m.qh(rows[0]).slot = {};
    for (int s = 1; s < 31; ++s) m.qh(rows[0]).slot[static_cast<std::size_t>(s)] = 1000 + s;
    for (int s = 1; s < 31; ++s) m.zq(rows[1]).slot[static_cast<std::size_t>(s)] = 700 + s;
    for (int s = 1; s < 31; ++s) m.zq(rows[2]).slot[static_cast<std::size_t>(s)] = 300000 + s;
    // Every column on every row family must give a finite value and some text, including the
    // hidden al2405 row.
    for (int i = 0; i < cat.size(); ++i) {
        for (const auto& r : rows) {
            const RowContext ctx = RowContext::of(m.md, r);
            const double v = columnValue(ctx, *cat.column(i));
            EXPECT_TRUE(std::isfinite(v)) << i;
            EXPECT_FALSE(cellText(ctx, *cat.column(i), i, 0).text.empty()) << i;
        }
    }
    auto text = [&](const ReportItem& r, int catalogueIndex) {
        return cellText(RowContext::of(m.md, r), *cat.column(catalogueIndex), catalogueIndex, 4).text;
    };
    EXPECT_EQ(text(rows[0], kCodeColumn), "cu2405");
    EXPECT_EQ(text(rows[0], 0), "沪铜2405");
    EXPECT_EQ(text(rows[1], kCodeColumn), "600000");
    EXPECT_EQ(text(rows[1], 0), "浦发银行");
    EXPECT_EQ(text(rows[0], kNaturalOrder), "5");
    // al2405 carries kind-flags bit 7, so catalogue column 8 shows the no-permission text and
    // column 9 shows the dash.
    EXPECT_EQ(text(rows[3], 8), " 无权限");
    EXPECT_EQ(text(rows[3], 9), " －");
    EXPECT_EQ(text(rows[0], 45), " －") << "finance types on futures";
    EXPECT_EQ(text(rows[1], 45), "0.250㈡");
    EXPECT_EQ(text(rows[1], 49), "12.50") << "return on net assets as a percentage";
    EXPECT_EQ(text(rows[0], 8), "1008");
    m.zq(rows[1]).setBigBuy({3, 1000.0f, 200.0f});
    m.zq(rows[1]).setBigSell({2, 500.0f, 100.0f});
    EXPECT_EQ(text(rows[1], 42), "3/2:  5");
    // Stock time: grid index 1 of the Shanghai session is 09:31.
    m.zq(rows[1]).slot[1] = 1;
    EXPECT_EQ(text(rows[1], 1), "09:31");
}

TEST(ColumnValues, CellTextsAndTones) {
    test::QuotesMarket m;
    const ReportItem cu = m.row("cu2405");
    auto& q = m.qh(cu);
    q.slot[26] = 3500;
    q.slot[8] = 3550;
    const RowContext ctx = RowContext::of(m.md, cu);
    // 3550 is above the reference 3500, so the tone is Up; format 0x10 leaves cu's price unscaled.
    Cell c = cellText(ctx, col(8, 0x10), 8, 0);
    EXPECT_EQ(c.text, "3550");
    EXPECT_EQ(c.tone, CellTone::Up);
    // 50 / 3500 = 1.4286% is shown signed, with two decimals.
    c = cellText(ctx, col(253, 0x02), 20, 0);
    EXPECT_EQ(c.text, "+1.43%");
    EXPECT_EQ(c.tone, CellTone::Up);
    q.slot[8] = 3400;
    c = cellText(RowContext::of(m.md, cu), col(254, 0x10), 19, 0);
    EXPECT_EQ(c.text, "-100");
    EXPECT_EQ(c.tone, CellTone::Down);
    q.slot[6] = 0;
    EXPECT_EQ(cellText(RowContext::of(m.md, cu), col(6, 0x10), 6, 0).text, " －") << "no high yet";
    const ReportItem au = m.row("au2406");
    m.qh(au).slot[8] = 48720;
    // au2406's scale divides by 100, so the stored 48720 shows as 487.20.
    EXPECT_EQ(cellText(RowContext::of(m.md, au), col(8, 0x10), 8, 0).text, "487.20");
}

}  // namespace
}  // namespace lq
