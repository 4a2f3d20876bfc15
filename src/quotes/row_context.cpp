/*
 * Builds a RowContext for one report item by resolving its table index and picking up its futures
 * or stock quote records, reference price and price format. columnValue then hands the column to
 * the futures, index or stock function and divides price columns by the row's divisor. The
 * three-argument columnValue builds a fresh context on every call.
 */
#include "quotes/column_value.h"

namespace lq {

RowContext RowContext::of(const MarketData& md, const ReportItem& item) {
    RowContext r;
    r.market = &md;
    r.item = item;
    r.futures = item.futures();
    const auto idx = md.resolve(item.ref());
    // An unresolved reference leaves found false, so columnValue gives 0 for every column of this
    // row.
    if (!idx) return r;
    r.tableIndex = *idx;
    if (r.futures) {
        r.qh = md.quotes().futuresQuote(*idx);
        r.qhCode = md.futures().code(*idx);
        r.qhInfo = md.futures().info(*idx);
        // A missing quote, code or info record returns with found still false.
        if (!r.qh || !r.qhCode || !r.qhInfo) return r;
        r.noRights = (r.qhInfo->kind & 0x80) != 0;
        r.reference = md.referencePrice(item.key);
    } else {
        r.zq = md.quotes().stockQuote(*idx);
        r.zqCode = md.stocks().record(*idx);
        if (!r.zq || !r.zqCode) return r;
        r.index = (item.key.market & 0x0F) == 0;
        r.reference = r.zqCode->referencePrice;
    }
    r.found = true;
    // With no reference price the last price stands in, so change columns come out as 0 instead of
    // the whole price.
    if (r.reference == 0) r.reference = r.slot(slot::kLast);
    if (const auto fmt = md.priceFormat(item.key)) {
        r.divisor = fmt->divisor;
        r.decimals = fmt->decimals;
    }
    return r;
}

std::int64_t RowContext::slot(int s) const {
    // A slot out of range, or a row with no quote record, reads as 0.
    if (qh && s >= 0 && s < QhQuoteRec::kSlots) return qh->slot[static_cast<std::size_t>(s)];
    if (zq && s >= 0 && s < ZqQuoteRec::kSlots) return zq->slot[static_cast<std::size_t>(s)];
    return 0;
}

double columnValue(const RowContext& row, const ColumnDef& col) {
    if (!row.found) return 0;
    double v = row.futures ? futuresColumnValue(row, col) : row.index ? indexColumnValue(row, col) : stockColumnValue(row, col);
    if (col.isPrice() && row.divisor != 0 && v != kNoValue) v /= row.divisor;
    return v;
}

double columnValue(const MarketData& md, const ReportItem& row, const ColumnDef& col) {
    return columnValue(RowContext::of(md, row), col);
}

}  // namespace lq
