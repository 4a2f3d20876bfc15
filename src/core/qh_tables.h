#pragma once
// The futures side: futures, options, combinations and the instruments of Hong Kong and foreign
// markets, indexed by a 16-bit futures index. Indexes below the fixed count are fixed instruments,
// the rest extended ones (options and combinations).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/bulk_allocator.h"
#include "core/flat_index.h"
#include "core/instrument_key.h"
#include "core/qh_records.h"

namespace lq {

class QhTables {
public:
    bool loaded() const { return m_loaded; }
    int count() const { return static_cast<int>(m_codes.size()); }
    int fixedCount() const { return m_fixedCount; }
    bool validIndex(int i) const { return i >= 0 && i < count(); }

    std::span<const QhCodeRec> codes() const { return m_codes; }
    std::span<const QhInfoRec> infos() const { return m_infos; }
    const QhCodeRec* code(int i) const { return validIndex(i) ? &m_codes[static_cast<std::size_t>(i)] : nullptr; }
    const QhInfoRec* info(int i) const { return validIndex(i) ? &m_infos[static_cast<std::size_t>(i)] : nullptr; }

    std::span<const QhMarketRec> markets() const { return m_markets; }
    const QhMarketRec* marketOf(int i) const;  // by the instrument's market index
    std::span<const QhVarietyRec> futuresVarieties() const;
    std::span<const QhVarietyRec> optionVarieties() const;
    // The variety record of an instrument: first or second list by kind flag 0x40.
    const QhVarietyRec* varietyOf(int i) const;

    std::span<const QhProductRec> products() const { return m_products; }
    std::span<const QhProductMembers> productMembers() const { return m_members; }
    std::optional<int> findProduct(std::uint32_t prefix4) const;

    // Sort arrays: one buffer, in this order: markets above CFFEX, FixPzSortArray, then
    // ExtPzSortArray (options, then combinations).
    std::span<const std::int16_t> otherMarketsSorted() const { return part(0, m_fixBegin); }
    std::span<const std::int16_t> FixPzSortArray() const { return part(m_fixBegin, m_extBegin); }
    std::span<const std::int16_t> ExtPzSortArray() const { return part(m_extBegin, m_sorted.size()); }
    std::span<const std::int16_t> extOptionsSorted() const { return part(m_extBegin, m_combBegin); }
    std::span<const std::int16_t> extCombinationsSorted() const { return part(m_combBegin, m_sorted.size()); }

    // By key: the first instrument with this key (hash, no allocation).
    std::optional<std::int16_t> find(const InstrumentKey& key) const;
    // By exchange instrument ID: a stored ID matches when its text equals the given one; an ID of
    // exactly 30 characters fills the field and is compared over all 30 bytes.
    std::optional<InstrumentRef> findByExchangeId(std::string_view id) const;
    // The 30-byte field (zero-padded) of an index; empty for an invalid index.
    std::string_view exchangeId(int i) const;

    std::uint32_t dataTime() const { return m_dataTime; }

    // One byte per index, non-zero for an instrument without volume of its own (class flag 0x10).
    // Kept beside the info records so that the push handler, which asks for every record it
    // applies, reads 1 byte per instrument instead of a whole info record.
    std::span<const std::uint8_t> noVolumeFlags() const { return m_noVolume; }

private:
    friend class MarketData;
    std::span<const std::int16_t> part(std::size_t b, std::size_t e) const {
        return std::span<const std::int16_t>(m_sorted).subspan(b, e - b);
    }
    void rebuildIndexes();

    bool m_loaded = false;
    int m_fixedCount = 0;
    BulkVector<QhCodeRec> m_codes;
    BulkVector<QhInfoRec> m_infos;
    std::vector<QhMarketRec> m_markets;
    std::vector<QhVarietyRec> m_varieties;  // futures varieties first
    int m_firstListCount = 0;
    std::vector<QhProductRec> m_products;
    std::vector<QhProductMembers> m_members;
    std::vector<std::int16_t> m_sorted;
    std::vector<std::uint8_t> m_noVolume;  // parallel to m_infos, refreshed with the indexes
    std::size_t m_fixBegin = 0, m_extBegin = 0, m_combBegin = 0;
    FlatIndex m_byKey, m_byId;
    std::uint32_t m_dataTime = 0;
};

}  // namespace lq
