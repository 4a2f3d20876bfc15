#pragma once
// Sorting a quote table ("排序↓", "排序↑") by the terminal, and which columns the quote server
// orders instead.

#include <vector>

#include "core/market_data.h"
#include "quotes/column_catalogue.h"
#include "quotes/report_item.h"

namespace lq {

enum class SortSide { Terminal, Server, NotSortable };

// Tables shorter than this are always sorted by the terminal.
constexpr int kServerSortMinRows = 26;

// 0, 3 and 30 cannot be sorted; 31, 35, 40, 54–60 and 64 are always sorted by the terminal; other
// columns by the server when the page has a server-side list and at least 26 rows.
SortSide sortSide(int catalogueIndex, int rowCount, bool pageHasServerList);

struct SortState {
    int column = kNaturalOrder;  // catalogue index; 40 code text, 64 natural order
    bool descending = false;
    bool byServer = false;
    bool active = false;
};

// A stable sort under a total order: the code column compares code bytes, the natural order the
// 7-byte keys, any other column the column values; rows without a number (NaN from a corrupt
// record) come last in either direction, and equal values keep their page order.
void sortRows(std::vector<ReportItem>& rows, const MarketData& md, const ColumnCatalogue& catalogue, int catalogueIndex,
              bool descending);

}  // namespace lq
