/*
 * Maps code-list row ids back to rows. An id is first turned into an index within its family's id
 * range. Stock rows are then read at that index directly, while futures rows are reached through
 * the m_futuresPos position table.
 */
#include "core/code_list.h"

namespace lq {

std::optional<int> CodeList::indexOfRow(std::uint32_t id, Family family) {
    const std::uint32_t base = family == Family::Stock ? kStockRowBase : kFuturesRowBase;
    // Each family owns 0x10000 ids above its base. For example, 0x20005 with Futures gives index
    // 5, while 0x10005 with Futures gives nothing.
    if (id < base || id >= base + 0x10000) return std::nullopt;
    return static_cast<int>(id - base);
}

const CodeListRow* CodeList::row(std::uint32_t id) const {
    if (auto i = indexOfRow(id, Family::Stock)) {
        // A stock row counts only when the row at its index carries this very id.
        if (static_cast<std::size_t>(*i) < m_stock.size() && m_stock[static_cast<std::size_t>(*i)].id == id)
            return &m_stock[static_cast<std::size_t>(*i)];
        return nullptr;
    }
    if (auto i = indexOfRow(id, Family::Futures)) {
        if (static_cast<std::size_t>(*i) < m_futuresPos.size()) {
            const auto pos = m_futuresPos[static_cast<std::size_t>(*i)];
            if (pos >= 0) return &m_futures[static_cast<std::size_t>(pos)];
        }
    }
    return nullptr;
}

}  // namespace lq
