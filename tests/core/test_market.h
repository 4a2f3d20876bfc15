#pragma once
// Tests dereference lookups they have just asserted on.
#pragma GCC diagnostic ignored "-Wnull-dereference"
// The shipped default market as initial-data messages, and a listener that records what the core
// told the frame.

#include <string>
#include <vector>

#include "core/market_data.h"
#include "sim/market_fixture.h"

namespace lq::test {

inline const sim::MarketDescription& defaultMarket() {
    static const auto d = sim::MarketDescription::defaultMarket();
    return d;
}
inline sim::FuturesFixture defaultFutures() { return sim::buildFuturesFixture(defaultMarket()); }
inline sim::StockFixture defaultStocks() { return sim::buildStockFixture(defaultMarket()); }

struct RecordingListener : MarketDataListener {
    std::vector<std::string> events;
    void stockTablesReplaced() override { events.push_back("stockTablesReplaced"); }
    void futuresTablesReplaced() override { events.push_back("futuresTablesReplaced"); }
    void stockDataLoaded(bool hadEarlier) override { events.push_back(hadEarlier ? "stockLoaded again" : "stockLoaded"); }
    void futuresDataLoaded(bool first) override { events.push_back(first ? "futuresLoaded first" : "futuresLoaded"); }
    void futuresInstrumentsUpdated(std::span<const std::int16_t> idx) override {
        events.push_back("updated " + std::to_string(idx.size()));
    }
};

// Offset of the variety block head of a futures initial-data message.
inline std::size_t varietyHeadOffset(const sim::FuturesFixture& f) {
    return 22 + 49 * f.records.size() + 18 * f.markets.size() + 10 * f.products.size();
}

}  // namespace lq::test
