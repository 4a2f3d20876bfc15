#pragma once
// The value of a column for a table row, and the text and tone of its cell. The value is a real
// number (sorting, rankings and alerts use it); prices are divided by the instrument's price scale
// when the column's value format says so. Every sum and product is formed in 64 bits: a day's
// volume or turnover times a factor overflows 32 bits on busy instruments.

#include <cstdint>
#include <limits>
#include <string>

#include "core/market_data.h"
#include "quotes/column_catalogue.h"
#include "quotes/report_item.h"

namespace lq {

// "No value" of a column (price-earnings without earnings): the largest finite 32-bit float.
constexpr double kNoValue = static_cast<double>(std::numeric_limits<float>::max());

// Column types with a meaning of their own (below 32 the type is a quote slot).
namespace coltype {
constexpr int kCodeReference = 32;
constexpr int kBigSellShare = 187, kBigBuyShare = 188, kBigDealDiff = 189, kBigDealTurnover = 190;
constexpr int kBigSellAmount = 191, kBigSellVolume = 192, kBigBuyAmount = 193, kBigBuyVolume = 194;
constexpr int kBigDealVolume = 195, kBigDealCounts = 196;
constexpr int kLowerLimit = 197, kUpperLimit = 198, kInstrumentId = 199;
constexpr int kFinanceFirst = 200, kFinanceLast = 209;
constexpr int kPriceEarnings = 207;
constexpr int kAmplitude = 242, kIndexUnchanged = 243, kIndexRising = 244, kIndexFalling = 245;
constexpr int kAverage = 246, kVolumeRatio = 247, kDepthDiff = 248, kOrderRatio = 249;
constexpr int kClosingVolume = 250, kOpeningVolume = 251, kInterestChange = 252;
constexpr int kChangeRatio = 253, kChange = 254;
constexpr bool isStockExtra(int t) { return (t >= kBigSellShare && t <= kBigDealCounts) || (t >= kFinanceFirst && t <= kFinanceLast); }
}  // namespace coltype

// How a cell is coloured: against the reference price, by sign, or by what it shows.
enum class CellTone { Plain, Up, Down, Level, Volume, Text, Muted };

struct Cell {
    std::string text;  // UTF-8
    CellTone tone = CellTone::Plain;
};

// Everything a row's columns read, found once per row.
struct RowContext {
    const MarketData* market = nullptr;
    ReportItem item;
    bool found = false;
    bool futures = false;
    bool index = false;        // stock-market index instrument (market byte low nibble 0)
    bool noRights = false;     // kind-flags bit 7: the user may not see this instrument
    int tableIndex = -1;
    const QhQuoteRec* qh = nullptr;
    const ZqQuoteRec* zq = nullptr;
    const QhCodeRec* qhCode = nullptr;
    const QhInfoRec* qhInfo = nullptr;
    const ZqCodeRec* zqCode = nullptr;
    std::int64_t reference = 0;  // R: the reference price, or the last price when it is 0
    std::int32_t divisor = 1;
    int decimals = 0;

    static RowContext of(const MarketData& md, const ReportItem& row);
    std::int64_t slot(int s) const;  // the row's quote slot, 0 when out of range
};

double columnValue(const RowContext& row, const ColumnDef& col);
double columnValue(const MarketData& md, const ReportItem& row, const ColumnDef& col);
// `catalogueIndex` picks the roles of the code (40) and row-number (64) columns; `rowNumber` is the
// row's position (from 0) for the latter.
Cell cellText(const RowContext& row, const ColumnDef& col, int catalogueIndex, int rowNumber);
// The instrument's name as the tables show it (UTF-8); empty when the tables do not hold it.
std::string instrumentName(const MarketData& md, const ReportItem& row);

// Per family (one file each); they return the unscaled value.
double futuresColumnValue(const RowContext& row, const ColumnDef& col);
double stockColumnValue(const RowContext& row, const ColumnDef& col);
double indexColumnValue(const RowContext& row, const ColumnDef& col);
// Big-deal and finance types of a stock row; nothing when the stock has no extra record.
std::optional<double> stockExtraValue(const RowContext& row, int type);
std::optional<Cell> stockExtraCell(const RowContext& row, int type);

}  // namespace lq
