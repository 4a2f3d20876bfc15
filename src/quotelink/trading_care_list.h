#pragma once
// The instruments the trading side needs priced (orders, positions, triggers). The trading thread
// adds to it while the user-interface thread reads it to build the frame's push list, so every
// access takes the list's own lock; nothing is read after the lock is released.

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "core/instrument_key.h"

namespace lq {

class TradingCareList {
public:
    // Called after an instrument was added that was not on the list, on the adding thread and
    // outside the lock: the frame posts itself its "resend the push list" notice (266).
    using AddedHandler = std::function<void()>;
    void setAddedHandler(AddedHandler handler);

    // True when the instrument is new to the list.
    bool add(const InstrumentKey& key);
    bool remove(const InstrumentKey& key);
    void clear();
    bool contains(const InstrumentKey& key) const;
    std::size_t size() const;
    // A copy taken under the lock, in the order of adding.
    std::vector<InstrumentKey> items() const;
    // Visits every instrument under the lock; `fn` must not call back into the list.
    template <class F>
    void forEach(F&& fn) const {
        std::lock_guard lock(m_mutex);
        for (const auto& k : m_items) fn(k);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<InstrumentKey> m_items;
    AddedHandler m_added;
};

}  // namespace lq
