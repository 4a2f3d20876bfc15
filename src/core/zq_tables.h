#pragma once
// The stock side: Shanghai stocks at indexes 0..S−1, Shenzhen stocks after them, each category a
// key-sorted range given by the category tables.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/instrument_key.h"
#include "core/zq_records.h"

namespace lq {

class ZqTables {
public:
    bool loaded() const { return m_loaded; }
    int total() const { return static_cast<int>(m_records.size()); }
    std::span<const ZqCodeRec> records() const { return m_records; }
    const ZqCodeRec* record(int index) const {
        return index >= 0 && index < total() ? &m_records[static_cast<std::size_t>(index)] : nullptr;
    }

    // Shenzhen starts are already moved behind the Shanghai stocks.
    const ZqCategoryTable& shanghai() const { return m_shanghai; }
    const ZqCategoryTable& shenzhen() const { return m_shenzhen; }
    // The category entry of a market byte; nothing for a low nibble of 6 or more or a non-stock byte.
    const ZqCategoryEntry* category(std::uint8_t market) const;
    int categoryCount(std::uint8_t market) const;
    int categoryStart(std::uint8_t market) const;
    int marketCount(std::uint8_t market) const;  // whole Shanghai or Shenzhen part of the table
    // Shanghai owns indexes 0..shanghaiCount()−1, Shenzhen the rest (0 while nothing is loaded).
    int shanghaiCount() const;
    std::int32_t priceDivisor(std::uint8_t market) const;

    // Binary search inside the key's category.
    std::optional<std::int16_t> find(const InstrumentKey& key) const;

    // Carried for the chart code, which reads them by index.
    std::span<const ZqExtraRec12> extra12() const { return m_extra12; }
    std::span<const ZqExtraRec33> extra33(bool shanghai) const { return shanghai ? m_extraSh : m_extraSz; }
    // Extra-record index → stock index (−1 = none).
    std::span<const std::int16_t> extraMap(bool shanghai) const { return shanghai ? m_mapSh : m_mapSz; }

    std::uint32_t dataTime() const { return m_dataTime; }
    const std::string& dataTimeText() const { return m_dataTimeText; }

private:
    friend class MarketData;
    bool m_loaded = false;
    ZqCategoryTable m_shanghai, m_shenzhen;
    std::vector<ZqCodeRec> m_records;
    std::vector<ZqExtraRec12> m_extra12;
    std::vector<ZqExtraRec33> m_extraSh, m_extraSz;
    std::vector<std::int16_t> m_mapSh, m_mapSz;
    std::uint32_t m_dataTime = 0;
    std::string m_dataTimeText;
};

}  // namespace lq
