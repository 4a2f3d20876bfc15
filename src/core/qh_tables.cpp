/*
 * Lookups over the futures tables, whose code and info arrays run parallel under one futures
 * index. Markets and varieties are reached through indexes kept in the info record, and product
 * groups by binary search over their prefix bytes. Instruments are found by key or exchange ID
 * through two hash indexes. rebuildIndexes fills those indexes and the no-volume bytes, so it must
 * run after any change to the code or info arrays before the hash lookups reflect it.
 */
#include "core/qh_tables.h"

#include <algorithm>

namespace lq {

// Null for an invalid index, or when the stored market index lies past the market list.
const QhMarketRec* QhTables::marketOf(int i) const {
    const auto* inf = info(i);
    if (!inf || inf->marketIndex >= m_markets.size()) return nullptr;
    return &m_markets[inf->marketIndex];
}

// The futures list is the first m_firstListCount entries of the shared array and the option list
// is the rest, so m_firstListCount must not exceed its size.
std::span<const QhVarietyRec> QhTables::futuresVarieties() const {
    return std::span<const QhVarietyRec>(m_varieties).first(static_cast<std::size_t>(m_firstListCount));
}

std::span<const QhVarietyRec> QhTables::optionVarieties() const {
    return std::span<const QhVarietyRec>(m_varieties).subspan(static_cast<std::size_t>(m_firstListCount));
}

const QhVarietyRec* QhTables::varietyOf(int i) const {
    const auto* inf = info(i);
    if (!inf || inf->varietyIndex < 0) return nullptr;
    // A variety index of 3 with kind 0x40 gives m_varieties[m_firstListCount + 3]; an index past
    // the chosen list, or the default -1, gives null.
    const auto list = (inf->kind & kKindSecondVarietyList) ? optionVarieties() : futuresVarieties();
    const auto v = static_cast<std::size_t>(inf->varietyIndex);
    return v < list.size() ? &list[v] : nullptr;
}

std::optional<int> QhTables::findProduct(std::uint32_t prefix4) const {
    // Sorted by the four prefix bytes in memory order, as the server's own sort does.
    const auto it = std::lower_bound(m_products.begin(), m_products.end(), prefix4,
                                     [](const QhProductRec& p, std::uint32_t k) {
                                         // The key goes back to its bytes so records compare byte
                                         // by byte in memory order, not as numbers, which is the
                                         // order m_products must already be in.
                                         std::uint8_t kb[4];
                                         std::memcpy(kb, &k, 4);
                                         return std::memcmp(p.prefix.data(), kb, 4) < 0;
                                     });
    if (it == m_products.end() || it->prefix4() != prefix4) return std::nullopt;
    return static_cast<int>(it - m_products.begin());
}

std::optional<std::int16_t> QhTables::find(const InstrumentKey& key) const {
    const int i = m_byKey.find(FlatIndex::mix(key.packed()),
                               [&](int idx) { return m_codes[static_cast<std::size_t>(idx)].key == key; });
    if (i < 0) return std::nullopt;
    return static_cast<std::int16_t>(i);
}

std::optional<InstrumentRef> QhTables::findByExchangeId(std::string_view id) const {
    if (id.size() > kExchangeIdSize) return std::nullopt;
    // A 30-character query is hashed like the stored field: up to its first zero.
    const std::string_view hashed = id.substr(0, fieldLength(id.data(), id.size()));
    const int i = m_byId.find(FlatIndex::hashText(hashed), [&](int idx) {
        const auto& field = m_infos[static_cast<std::size_t>(idx)].exchangeId;
        if (id.size() == kExchangeIdSize) return std::memcmp(field.data(), id.data(), kExchangeIdSize) == 0;
        return fieldText(field) == id;
    });
    if (i < 0) return std::nullopt;
    InstrumentRef ref;
    ref.key = m_codes[static_cast<std::size_t>(i)].key;
    ref.index = static_cast<std::int16_t>(i);
    return ref;
}

std::string_view QhTables::exchangeId(int i) const {
    const auto* inf = info(i);
    if (!inf) return {};
    // All 30 bytes are returned, padding and any bytes after the first zero included.
    return {inf->exchangeId.data(), kExchangeIdSize};
}

void QhTables::rebuildIndexes() {
    m_byKey.reset(m_codes.size());
    m_byId.reset(m_codes.size());
    // Every change of an info record (build, resend, single update) ends here.
    m_noVolume.resize(m_infos.size());
    for (std::size_t i = 0; i < m_infos.size(); ++i)
        m_noVolume[i] = static_cast<std::uint8_t>(m_infos[i].classByte & kClassNoVolume);
    // The loop goes by count() but reads m_infos[i], so the info array must be at least as long as
    // the code array.
    for (int i = 0; i < count(); ++i) {
        const auto& key = m_codes[static_cast<std::size_t>(i)].key;
        const auto kh = FlatIndex::mix(key.packed());
        // Only the first index of a repeated key is inserted, so find returns the lowest index
        // among duplicates.
        if (m_byKey.find(kh, [&](int idx) { return m_codes[static_cast<std::size_t>(idx)].key == key; }) < 0)
            m_byKey.insert(kh, i);
        const auto id = m_infos[static_cast<std::size_t>(i)].idText();
        // An empty ID is never indexed, so findByExchangeId cannot find it.
        if (id.empty()) continue;
        const auto ih = FlatIndex::hashText(id);
        const auto& field = m_infos[static_cast<std::size_t>(i)].exchangeId;
        // Duplicates are judged over the whole 30-byte field, so two records with the same text
        // but different bytes after the zero are both indexed.
        if (m_byId.find(ih, [&](int idx) {
                return std::memcmp(m_infos[static_cast<std::size_t>(idx)].exchangeId.data(), field.data(),
                                   kExchangeIdSize) == 0;
            }) < 0)
            m_byId.insert(ih, i);
    }
}

}  // namespace lq
