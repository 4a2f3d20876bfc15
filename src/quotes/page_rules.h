#pragma once
// The rows of a quote-table page: a list of rules, each a letter and a parameter, whose rows are
// appended in order. The exchange pages use 'J' (all current contracts of a market, in key order)
// and the stock pages 'b' (all stocks of a market byte).

#include <cstdint>
#include <string>
#include <vector>

#include "core/market_data.h"
#include "quotes/report_item.h"

namespace lq {

struct PageRule {
    char letter = 0;
    std::string parameter;
};

struct TablePage {
    std::int32_t id = 0;
    std::string title;        // UTF-8, the page switcher's text
    std::vector<PageRule> rules;
    int defaultHeader = 0;    // when BlkAttr.cfg names none for the page
    bool serverList = false;  // the quote server keeps the page's list (and may order it)
    char key = 0;             // the page switcher's accelerator
};

// Applies the rules; a rule whose parameter cannot be read selects nothing.
std::vector<ReportItem> buildRows(const MarketData& md, const TablePage& page);

// The pages the desktop offers: one per futures exchange, then the stock and index pages.
std::vector<TablePage> standardPages();

}  // namespace lq
