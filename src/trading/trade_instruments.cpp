/*
 * Builds a fixed index of futures instruments from the market tables and answers lookups by
 * exchange ID, by the terminal's key or by futures index. fromTables walks the futures side once.
 * It stores each instrument's info under its ID, and fills two side maps from key bytes and from
 * index to that ID. The key and index lookups therefore resolve to an ID first and then go through
 * the ID lookup. lookup and indexLookup capture the shared pointer, so the index lives as long as
 * any returned function.
 */
#include "trading/trade_instruments.h"

#include "core/market_data.h"

namespace lq {
namespace {

std::string keyBytes(const InstrumentKey& key) {
    // The explicit length keeps all kSize bytes, including zero bytes, as the map key.
    return std::string(reinterpret_cast<const char*>(key.bytes()), InstrumentKey::kSize);
}

}  // namespace

std::shared_ptr<const TradeInstruments> TradeInstruments::fromTables(const MarketData& tables) {
    auto out = std::make_shared<TradeInstruments>();
    const auto& f = tables.futures();
    for (int i = 0; i < f.count(); ++i) {
        const auto* info = f.info(i);
        const auto* code = f.code(i);
        // A row is left out of all three maps if it has no info or code, an empty ID, or a key
        // that tables.find does not know.
        if (!info || !code) continue;
        const InstrumentKey key = code->key;
        // Chinese futures exchanges only ('0'..'5'); the markets above them trade nowhere here.
        if (key.market < '0' || key.market > '5') continue;
        const std::string id(info->idText());
        if (id.empty()) continue;
        const auto ref = tables.find(key);
        if (!ref) continue;
        TradeInstrumentInfo t;
        t.ref = *ref;
        t.market = key.market;
        t.decimals = info->decimals;
        if (const auto* v = f.varietyOf(i); v && v->multiplier > 0) t.multiplier = v->multiplier;
        // emplace keeps the first entry for a repeated ID, key or index. A later key that repeats
        // an ID therefore maps to the earlier row's info.
        out->m_byId.emplace(id, t);
        out->m_idByKey.emplace(keyBytes(key), id);
        out->m_idByIndex.emplace(static_cast<std::int16_t>(i), id);
    }
    return out;
}

std::optional<TradeInstrumentInfo> TradeInstruments::find(std::string_view instrumentId) const {
    const auto it = m_byId.find(std::string(instrumentId));
    if (it == m_byId.end()) return std::nullopt;
    return it->second;
}

std::optional<TradeInstrumentInfo> TradeInstruments::find(const InstrumentKey& key) const {
    const auto it = m_idByKey.find(keyBytes(key));
    if (it == m_idByKey.end()) return std::nullopt;
    return find(it->second);
}

std::optional<TradeInstrumentInfo> TradeInstruments::findIndex(std::int16_t index) const {
    const auto it = m_idByIndex.find(index);
    if (it == m_idByIndex.end()) return std::nullopt;
    return find(it->second);
}

TradeInstrumentIndexTable TradeInstruments::indexLookup(std::shared_ptr<const TradeInstruments> index) {
    // A null index gives a function that answers nullopt for every index.
    return [index = std::move(index)](std::int16_t i) { return index ? index->findIndex(i) : std::nullopt; };
}

TradeInstrumentTable TradeInstruments::lookup(std::shared_ptr<const TradeInstruments> index) {
    return [index = std::move(index)](std::string_view id) { return index ? index->find(id) : std::nullopt; };
}

}  // namespace lq
