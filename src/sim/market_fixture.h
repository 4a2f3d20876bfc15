#pragma once
// Turns a market description into the quote server's initial-data messages: stock initial data
// (0x0102), futures initial data (0x8101) and futures single updates (0x8106).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/qh_records.h"
#include "core/zq_records.h"
#include "platform/bytes.h"
#include "sim/market_description.h"

namespace lq::sim {

// The futures side as the server holds it: records in futures-index order (fixed instruments
// first: other markets, then futures contracts; then options and combinations).
struct FuturesFixture {
    std::uint32_t dataTime = 0;
    std::vector<QhInstrumentRecord> records;
    std::vector<QhMarketRec> markets;
    std::vector<QhProductRec> products;
    std::vector<QhVarietyRec> varieties;  // futures varieties first
    int firstListCount = 0;
    int fixedCount = 0;

    // Index of the instrument with this exchange ID (or code, for markets above '5').
    std::optional<int> indexOf(std::string_view idOrCode) const;
};

struct StockFixture {
    std::uint32_t dataTime = 0;
    ZqCategoryTable shanghai, shenzhen;   // starts relative to each market
    std::vector<ZqCodeRec> records;       // Shanghai first, key-sorted inside each category
    int shanghaiMapSize = 0, shenzhenMapSize = 0;
};

FuturesFixture buildFuturesFixture(const MarketDescription& d);
StockFixture buildStockFixture(const MarketDescription& d);

Bytes encodeFuturesInitData(const FuturesFixture& f, std::uint16_t page = 0);
Bytes encodeStockInitData(const StockFixture& s, std::uint16_t page = 0);
Bytes encodeFuturesSingleUpdate(std::uint32_t dataTime, std::span<const QhInstrumentRecord> records);

// Exchange ID of a futures contract: CZCE writes one year digit (SR405), the others two (cu2405).
std::string contractId(std::uint8_t market, std::string_view letters, int yymm);
// Option ID: DCE and CFFEX separate with dashes (m2405-C-2800), the others do not (cu2405C70000).
std::string optionId(std::uint8_t market, std::string_view letters, int yymm, bool call, std::string_view strike);

}  // namespace lq::sim
