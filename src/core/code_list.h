#pragma once
// Rows of the code list used for keyboard lookup of instruments. Row ids: 0x10000 + stock index,
// 0x20000 + futures index. Texts are GBK, as in the records.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bulk_allocator.h"
#include "core/market.h"

namespace lq {

constexpr std::uint32_t kStockRowBase = 0x10000;
constexpr std::uint32_t kFuturesRowBase = 0x20000;

struct CodeListRow {
    std::uint32_t id = 0;
    std::string code;   // code, exchange ID, or the kind label of an extended instrument
    std::string name;   // name, or the exchange ID of an extended instrument
    std::string extra;  // short text
};

class CodeList {
public:
    std::span<const CodeListRow> stockRows() const { return m_stock; }
    std::span<const CodeListRow> futuresRows() const { return m_futures; }
    std::size_t size() const { return m_stock.size() + m_futures.size(); }
    // The row with this id, or nothing.
    const CodeListRow* row(std::uint32_t id) const;

    static Family familyOfRow(std::uint32_t id) { return id < kFuturesRowBase ? Family::Stock : Family::Futures; }
    static std::optional<int> indexOfRow(std::uint32_t id, Family family);

private:
    friend class MarketData;
    BulkVector<CodeListRow>& rows(Family f) { return f == Family::Stock ? m_stock : m_futures; }
    BulkVector<CodeListRow> m_stock, m_futures;
    std::vector<std::int32_t> m_futuresPos;  // futures index → position in m_futures, −1 = none
};

}  // namespace lq
