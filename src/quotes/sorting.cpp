/*
 * Decides whether a column is sorted by the server, by the terminal or not at all, and sorts rows
 * on the terminal. The sort orders a vector of row indexes and then rebuilds the row vector in
 * that order. sortRows works out each row's column value once, up front, so the comparator only
 * reads a cached array.
 */
#include "quotes/sorting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "quotes/column_value.h"

namespace lq {

SortSide sortSide(int c, int rowCount, bool pageHasServerList) {
    if (c == 0 || c == 3 || c == 30) return SortSide::NotSortable;
    if (c == 31 || c == 35 || c == kCodeColumn || (c >= 54 && c <= 60) || c == kNaturalOrder) return SortSide::Terminal;
    // Short tables, and pages without a server list, fall back to the terminal.
    if (rowCount < kServerSortMinRows || !pageHasServerList) return SortSide::Terminal;
    return SortSide::Server;
}

namespace {

template <class Less>
void permute(std::vector<ReportItem>& rows, Less less) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // stable_sort keeps page order for equal keys; the comparators index into rows, so rows must
    // stay unchanged until the swap.
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<ReportItem> sorted;
    sorted.reserve(rows.size());
    for (auto i : order) sorted.push_back(rows[i]);
    rows.swap(sorted);
}

}  // namespace

void sortRows(std::vector<ReportItem>& rows, const MarketData& md, const ColumnCatalogue& catalogue, int c,
              bool descending) {
    if (c == kCodeColumn || c == kNaturalOrder) {
        const bool byCode = c == kCodeColumn;
        permute(rows, [&](std::size_t a, std::size_t b) {
            const InstrumentKey& ka = rows[a].key;
            const InstrumentKey& kb = rows[b].key;
            int cmp = byCode ? std::memcmp(ka.code.data(), kb.code.data(), ka.code.size()) : 0;
            // Equal codes, and every comparison in natural order, fall through to the whole key
            // bytes, so distinct keys never compare equal.
            if (cmp == 0) cmp = std::memcmp(ka.bytes(), kb.bytes(), InstrumentKey::kSize);
            return descending ? cmp > 0 : cmp < 0;
        });
        return;
    }
    const ColumnDef* col = catalogue.column(c);
    // An unknown catalogue index leaves the rows as they are.
    if (!col) return;
    // Each value once: a comparison sort would otherwise look every row up log N times.
    std::vector<double> values(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) values[i] = columnValue(md, rows[i], *col);
    permute(rows, [&](std::size_t a, std::size_t b) {
        const double va = values[a], vb = values[b];
        const bool na = std::isnan(va), nb = std::isnan(vb);
        // NaN sorts after every number in both directions: a NaN is never less, and a number is
        // less than a NaN; two NaNs compare equal and keep page order.
        if (na || nb) return !na && nb;
        return descending ? va > vb : va < vb;
    });
}

}  // namespace lq
