/*
 * Works out which slice of a table's rows to ask the server for and encodes those rows as a rows
 * request.
 */
#include "quotes/table_requests.h"

#include <algorithm>
#include <vector>

#include "quotelink/message_codes.h"
#include "quotelink/requests.h"

namespace lq {

RowRange requestRange(int first, int pageRows, int count, int direction) {
    // A page size under 1 counts as 1. Example: first 10, 30 page rows, 100 rows gives [10, 40);
    // direction +1 makes it [10, 56), direction −1 makes it [0, 40).
    RowRange r{std::max(first, 0), std::min(count, std::max(first, 0) + std::max(pageRows, 1))};
    if (direction < 0) r.begin = std::max(0, r.begin - kRequestLookAhead);
    if (direction > 0) r.end = std::min(count, r.end + kRequestLookAhead);
    // A first row past the row count would put begin after end; the range then collapses to empty.
    if (r.begin > r.end) r.begin = r.end;
    return r;
}

Bytes encodeRowsRequest(std::span<const ReportItem> rows, RowRange range, std::uint16_t sequence, RowsRequestKind kind) {
    std::vector<InstrumentItem> items;
    const int end = std::min<int>(range.end, static_cast<int>(rows.size()));
    for (int i = std::max(range.begin, 0); i < end; ++i) items.push_back(InstrumentItem::of(rows[static_cast<std::size_t>(i)].ref()));
    std::uint16_t code = kind.ranking ? msg::kTableRowsRanking : msg::kTableRows;
    // Big-deal adds 0x08 to either code.
    if (kind.bigDeal) code = static_cast<std::uint16_t>(code + 0x08);
    return encodeTableRows(code, sequence, items);
}

}  // namespace lq
