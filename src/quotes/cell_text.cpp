// The text and tone of a quote-table cell.
#include <cmath>
#include <cstdio>

#include "core/session_grid.h"
#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "quotes/column_value.h"

namespace lq {
namespace {

// Placeholder text shown in place of a missing or unavailable value.
constexpr const char* kNone = " －";

// Price types are coloured against the row's reference price. Both quote-slot and derived limit
// constants are listed, so either kind of column is caught.
bool isPriceType(int t) {
    switch (t) {
        case slot::kOpen: case slot::kHigh: case slot::kLow: case slot::kLast: case slot::kBid: case slot::kAsk:
        case coltype::kAverage: case slot::kReferencePrice: case coltype::kLowerLimit: case coltype::kUpperLimit:
        case slot::kUpperLimit: case slot::kLowerLimit: case coltype::kCodeReference:
            return true;
        default: return false;
    }
}

// Signed types are coloured by sign and get a leading plus when positive.
bool isSignedType(int t) {
    return t == coltype::kChange || t == coltype::kChangeRatio || t == coltype::kDepthDiff ||
           t == coltype::kOrderRatio || t == coltype::kInterestChange;
}

// Volume types get the Volume tone whatever their value.
bool isVolumeType(int t) {
    return t == slot::kCurrentVolume || t == slot::kVolume || t == slot::kBidVolume || t == slot::kAskVolume ||
           t == slot::kOpenInterest || t == coltype::kOpeningVolume || t == coltype::kClosingVolume;
}

// Fixed-point text with the given decimals; snprintf truncates anything over 63 characters.
std::string number(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Converts a fixed-size GBK field to UTF-8, cut to the length fieldLength reports.
std::string gbkField(const char* p, std::size_t n) { return gbkToUtf8(std::string_view(p, fieldLength(p, n))); }

// Futures use the code record's name, falling back to the info record's ID text. Stocks use their
// code record's name.
std::string nameOf(const RowContext& r) {
    if (r.futures) {
        std::string name = gbkField(r.qhCode->name.data(), r.qhCode->name.size());
        if (name.empty()) name = gbkToUtf8(r.qhInfo->idText());  // options and combinations have no name
        return name;
    }
    return gbkField(r.zqCode->name.data(), r.zqCode->name.size());
}

// On futures markets with their own exchange IDs, the exchange ID is shown in preference to the
// key's code text, unless it is empty.
std::string codeOf(const RowContext& r) {
    if (r.futures && hasOwnExchangeId(r.item.key.market)) {
        const std::string id = gbkToUtf8(r.qhInfo->idText());
        if (!id.empty()) return id;
    }
    return gbkToUtf8(r.item.key.codeText());
}

// For futures the time slot holds a timestamp, converted to China time. For stocks it holds an
// index into the trading session, which stockIndexToMinute turns into a minute of the day.
std::string timeOf(const RowContext& r) {
    const std::int64_t t = r.slot(slot::kTime);
    char buf[16];
    if (r.futures) {
        if (t <= 0) return kNone;
        const ChinaTime c = toChinaTime(t);
        std::snprintf(buf, sizeof buf, "%02d:%02d", c.hour, c.minute);
        return buf;
    }
    const ZqCategoryEntry* cat = r.market->stocks().category(r.item.key.market);
    // A missing market category, or an index outside 0–1440, shows the placeholder before any
    // conversion.
    if (!cat || t < 0 || t > 24 * 60) return kNone;
    const int minute = stockIndexToMinute(static_cast<int>(t), StockSession::of(*cat));
    // A conversion result outside one day also shows the placeholder.
    if (minute < 0 || minute >= 24 * 60) return kNone;
    std::snprintf(buf, sizeof buf, "%02d:%02d", minute / 60, minute % 60);
    return buf;
}

}  // namespace

// Returns empty unless the row was found and its records are present: futures need both code and
// info records, stocks need the code record.
std::string instrumentName(const MarketData& md, const ReportItem& row) {
    const RowContext r = RowContext::of(md, row);
    if (!r.found || (r.futures ? !r.qhCode || !r.qhInfo : !r.zqCode)) return {};
    return nameOf(r);
}

// The order of checks matters. The row-number column is filled even for unfound rows. Code and
// name come before the rights check, so a user without rights still sees which instrument the row
// is.
Cell cellText(const RowContext& r, const ColumnDef& col, int catalogueIndex, int rowNumber) {
    const int t = col.type;
    // rowNumber counts from 0, so row 0 shows "1".
    if (catalogueIndex == kNaturalOrder) return {std::to_string(rowNumber + 1), CellTone::Plain};
    if (!r.found) return {catalogueIndex == kCodeColumn ? gbkToUtf8(r.item.key.codeText()) : kNone, CellTone::Muted};
    if (catalogueIndex == kCodeColumn || t == coltype::kInstrumentId) return {codeOf(r), CellTone::Text};
    // Type 0 is the name column.
    if (t == 0) return {nameOf(r), CellTone::Text};
    // Without rights, only the last-price column shows a notice; every other column shows the
    // placeholder.
    if (r.noRights) return {t == slot::kLast ? " 无权限" : kNone, CellTone::Muted};
    if (t == slot::kTime) return {timeOf(r), CellTone::Plain};
    if (coltype::isStockExtra(t)) {
        // Futures and index rows have no extra record, so these columns stay empty for them.
        if (r.futures || r.index) return {kNone, CellTone::Muted};
        return *stockExtraCell(r, t);
    }

    // For price-format columns this value is already divided by the price scale.
    const double v = columnValue(r, col);
    Cell c;
    if (isPriceType(t)) {
        // A zero price means no quote yet.
        if (v == 0) return {kNone, CellTone::Muted};
        // Multiplying back by the divisor returns the value to the integer units of r.reference.
        // Example: 3512.5 with divisor 10 gives 35125; against a reference of 35120 the cell is
        // Up.
        const double raw = col.isPrice() ? v * r.divisor : v;
        const auto rounded = static_cast<std::int64_t>(std::llround(raw));
        // With no reference price (0), every price shows as Level.
        c.tone = r.reference == 0 || rounded == r.reference ? CellTone::Level
                 : rounded > r.reference                  ? CellTone::Up
                                                          : CellTone::Down;
    } else if (isSignedType(t)) {
        c.tone = v > 0 ? CellTone::Up : v < 0 ? CellTone::Down : CellTone::Level;
    } else if (isVolumeType(t)) {
        c.tone = CellTone::Volume;
    }
    // The detail nibble picks the format: 2 is a percentage (0.0123 becomes "1.23%"), 1 is two
    // decimals, 3 is three decimals.
    if (col.detail() == 2) {
        c.text = number(v * 100, 2) + "%";
    } else if (col.detail() == 1) {
        c.text = number(v, 2);
    } else if (col.detail() == 3) {
        c.text = number(v, 3);
    } else if (col.isPrice()) {
        // Prices use the instrument's decimals; a zero divisor falls back to whole numbers.
        c.text = number(v, r.divisor != 0 ? r.decimals : 0);
    } else {
        // Other values are truncated toward zero: −2.7 shows as "-2".
        c.text = number(std::trunc(v), 0);
    }
    // Only positive signed values gain a "+"; negatives already carry their minus and zero stays
    // bare.
    if (isSignedType(t) && v > 0) c.text = "+" + c.text;
    return c;
}

}  // namespace lq
