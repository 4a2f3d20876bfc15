#pragma once
// The instruments an account may meet in its broker's rows (positions, order and trade returns)
// and in the trade window's order line: exchange instrument ID → the terminal's reference, market,
// decimals and lot multiplier. Built once from a set of futures tables and never changed after,
// so the transports' I/O threads may look up while the window does.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/instrument_key.h"

namespace lq {

class MarketData;

struct TradeInstrumentInfo {
    InstrumentRef ref;
    std::uint8_t market = 0;
    std::uint8_t decimals = 0;
    std::int32_t multiplier = 0;  // units per lot; 0 when the tables do not say
};
// An instrument by its exchange ID; may be called on any thread.
using TradeInstrumentTable = std::function<std::optional<TradeInstrumentInfo>(std::string_view instrumentId)>;
// An instrument by its futures instrument index (the gateway names some by it); any thread.
using TradeInstrumentIndexTable = std::function<std::optional<TradeInstrumentInfo>(std::int16_t index)>;

class TradeInstruments {
public:
    // The futures contracts (options included) of the tables' futures side.
    static std::shared_ptr<const TradeInstruments> fromTables(const MarketData& tables);

    std::optional<TradeInstrumentInfo> find(std::string_view instrumentId) const;
    // By the terminal's key (what the trade records carry).
    std::optional<TradeInstrumentInfo> find(const InstrumentKey& key) const;
    // By the futures tables' instrument index.
    std::optional<TradeInstrumentInfo> findIndex(std::int16_t index) const;
    std::size_t size() const { return m_byId.size(); }
    // A lookup that keeps the index alive.
    static TradeInstrumentTable lookup(std::shared_ptr<const TradeInstruments> index);
    static TradeInstrumentIndexTable indexLookup(std::shared_ptr<const TradeInstruments> index);

private:
    std::unordered_map<std::string, TradeInstrumentInfo> m_byId;
    std::unordered_map<std::string, std::string> m_idByKey;  // key bytes → instrument ID
    std::unordered_map<std::int16_t, std::string> m_idByIndex;
};

}  // namespace lq
