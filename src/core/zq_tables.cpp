/*
 * Answers lookups on the stock tables that MarketData fills. category() maps a market byte's low
 * nibble to an entry of the Shanghai or Shenzhen category table, and the count, start, divisor and
 * find queries all go through it. Each query therefore returns its neutral value (0, 1 or nothing)
 * while nothing is loaded or for a byte outside the stock markets.
 */
#include "core/zq_tables.h"

#include <algorithm>

#include "core/market.h"

namespace lq {

const ZqCategoryEntry* ZqTables::category(std::uint8_t market) const {
    if (!m_loaded || !isStockMarket(market)) return nullptr;
    const int c = market & 0x0F;
    if (c >= kStockCategories) return nullptr;
    if (isShanghaiMarket(market)) return &m_shanghai.entries[static_cast<std::size_t>(c)];
    if (isShenzhenMarket(market)) return &m_shenzhen.entries[static_cast<std::size_t>(c)];
    return nullptr;
}

int ZqTables::categoryCount(std::uint8_t market) const {
    const auto* e = category(market);
    return e ? e->count : 0;
}

int ZqTables::categoryStart(std::uint8_t market) const {
    const auto* e = category(market);
    return e ? e->start : 0;
}

// Clamped to the record count so that a category table whose end is negative or lies past the
// loaded records cannot put the Shanghai/Shenzhen split outside the table.
int ZqTables::shanghaiCount() const { return m_loaded ? std::clamp(lq::shanghaiCount(m_shanghai), 0, total()) : 0; }

int ZqTables::marketCount(std::uint8_t market) const {
    if (!m_loaded) return 0;
    if (isShanghaiMarket(market)) return shanghaiCount();
    if (isShenzhenMarket(market)) return total() - shanghaiCount();
    return 0;
}

std::int32_t ZqTables::priceDivisor(std::uint8_t market) const {
    const auto* e = category(market);
    // A zero divisor is reported as 1, so callers can divide by the result without a check.
    return e && e->divisor ? e->divisor : 1;
}

std::optional<std::int16_t> ZqTables::find(const InstrumentKey& key) const {
    const auto* e = category(key.market);
    if (!e || e->count <= 0) return std::nullopt;
    // The search runs only over the category's range, which must be sorted by key for lower_bound
    // to find the record.
    const auto first = m_records.begin() + e->start;
    const auto last = first + e->count;
    const auto it = std::lower_bound(first, last, key, [](const ZqCodeRec& r, const InstrumentKey& k) { return r.key < k; });
    if (it == last || !(it->key == key)) return std::nullopt;
    // The result is an index into the whole stock table, not an offset within the category.
    return static_cast<std::int16_t>(it - m_records.begin());
}

}  // namespace lq
