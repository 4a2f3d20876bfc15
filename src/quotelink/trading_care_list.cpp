/*
 * Keeps an ordered, duplicate-free list of instrument keys behind one mutex. add() reports only
 * new keys and then runs the added handler.
 */
#include "quotelink/trading_care_list.h"

#include <algorithm>

namespace lq {

void TradingCareList::setAddedHandler(AddedHandler handler) {
    std::lock_guard lock(m_mutex);
    m_added = std::move(handler);
}

bool TradingCareList::add(const InstrumentKey& key) {
    AddedHandler tell;
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_items.begin(), m_items.end(), key) != m_items.end()) return false;
        m_items.push_back(key);
        // The handler is copied under the lock and run after it is released. It may therefore call
        // back into the list, and a concurrent setAddedHandler cannot change it in the middle of
        // the call.
        tell = m_added;
    }
    if (tell) tell();
    return true;
}

bool TradingCareList::remove(const InstrumentKey& key) {
    std::lock_guard lock(m_mutex);
    const auto it = std::find(m_items.begin(), m_items.end(), key);
    // Because add() refuses duplicates, erasing the first match removes the key entirely.
    if (it == m_items.end()) return false;
    m_items.erase(it);
    return true;
}

void TradingCareList::clear() {
    std::lock_guard lock(m_mutex);
    m_items.clear();
}

bool TradingCareList::contains(const InstrumentKey& key) const {
    std::lock_guard lock(m_mutex);
    return std::find(m_items.begin(), m_items.end(), key) != m_items.end();
}

std::size_t TradingCareList::size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

std::vector<InstrumentKey> TradingCareList::items() const {
    std::lock_guard lock(m_mutex);
    return m_items;
}

}  // namespace lq
