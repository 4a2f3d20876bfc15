/*
 * Turns a page's rules into table rows. Each rule's parameter is read as a hex market byte: 'J' on
 * a non-stock market appends every futures contract of that market, and 'b' on a stock market
 * appends that market's stocks. Rows of successive rules are appended in order, so one page can
 * combine several markets. standardPages builds the nine pages the desktop offers, with the rules
 * of the Hong Kong and foreign pages generated from the market letters '@' to 'Z'.
 */
#include "quotes/page_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace lq {
namespace {

// Leading blanks are skipped and the rest is read as hex, so "30" gives 0x30. Text after the
// digits is ignored. No digits, or a value above 0xFF (e.g. "1A2"), gives nothing.
std::optional<std::uint8_t> marketByte(const std::string& text) {
    unsigned v = 0;
    const auto* b = text.data();
    const auto* e = b + text.size();
    while (b < e && *b == ' ') ++b;
    const auto [p, ec] = std::from_chars(b, e, v, 16);
    if (ec != std::errc() || v > 0xFF || p == b) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

// Only the rows this call appended (from start) are sorted, so rows of earlier rules keep their
// place; stable_sort keeps table order among equal keys.
void allContracts(const MarketData& md, std::uint8_t market, std::vector<ReportItem>& out) {
    const QhTables& t = md.futures();
    const std::size_t start = out.size();
    const bool hongKong = isHongKongMarket(market);
    for (int i = 0; i < t.count(); ++i) {
        const QhCodeRec* c = t.code(i);
        const QhInfoRec* info = t.info(i);
        if (!c || !info || c->key.market != market) continue;
        // Options and combinations have pages of their own; Hong Kong pages show every instrument.
        if (!hongKong && i >= t.fixedCount()) continue;
        out.push_back(ReportItem{c->key, static_cast<std::int16_t>(i), kRelativeNone});
    }
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                     [](const ReportItem& a, const ReportItem& b) { return a.key < b.key; });
}

// Walks only the market's category slice of the stock tables and keeps records whose own market
// byte matches; a market without a category adds no rows.
void allStocks(const MarketData& md, std::uint8_t market, std::vector<ReportItem>& out) {
    const ZqTables& z = md.stocks();
    if (!z.category(market)) return;
    const int start = z.categoryStart(market);
    const int n = z.categoryCount(market);
    for (int i = start; i < start + n; ++i) {
        if (const ZqCodeRec* r = z.record(i); r && r->key.market == market)
            out.push_back(ReportItem{r->key, static_cast<std::int16_t>(i), kRelativeNone});
    }
}

}  // namespace

std::vector<ReportItem> buildRows(const MarketData& md, const TablePage& page) {
    std::vector<ReportItem> out;
    for (const auto& rule : page.rules) {
        const auto market = marketByte(rule.parameter);
        if (!market) continue;
        // A letter on the wrong kind of market, or any other letter, adds nothing.
        if (rule.letter == 'J' && !isStockMarket(*market)) allContracts(md, *market, out);
        if (rule.letter == 'b' && isStockMarket(*market)) allStocks(md, *market, out);
    }
    return out;
}

std::vector<TablePage> standardPages() {
    // Hong Kong markets are 'P'..'S'; foreign markets are the other letters above the Chinese
    // futures markets (the server names them by letter, e.g. 'G' New York metals, 'L' London).
    std::vector<PageRule> hongKong, foreign;
    // Each letter from '@' (0x40) to 'Z' becomes a 'J' rule holding its code as two hex digits,
    // e.g. 'G' gives "47", which marketByte reads back as 0x47.
    for (unsigned m = '@'; m <= 'Z'; ++m) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", m);
        (isHongKongMarket(static_cast<std::uint8_t>(m)) ? hongKong : foreign).push_back({'J', hex});
    }
    // Headers by number: 0 futures, 1 stocks, 2 indexes (the system headers of a new installation).
    return {
        {1, "上期所", {{'J', "30"}}, 0, false, '1'},
        {2, "大商所", {{'J', "31"}}, 0, false, '2'},
        {3, "郑商所", {{'J', "32"}}, 0, false, '3'},
        {4, "上海能源", {{'J', "33"}}, 0, false, '4'},
        {5, "中金所", {{'J', "35"}}, 0, false, '5'},
        {6, "沪深A股", {{'b', "11"}, {'b', "21"}}, 1, false, '6'},
        {7, "沪深指数", {{'b', "10"}, {'b', "20"}}, 2, false, '7'},
        {8, "香港市场", std::move(hongKong), 0, false, '8'},
        {9, "外盘期货", std::move(foreign), 0, false, '9'},
    };
}

}  // namespace lq
