#pragma once
// The store's own estimate of a CTP account's positions and funds between two queries: an order
// that becomes active reserves margin (opening) or freezes lots (closing), one that ends with lots
// left gives them back, and every live trade moves the position and the funds. The next query
// replaces the estimate with the broker's figures.
//
// Only accounts with a margin rate for the instrument are estimated, and only orders with a price;
// for the others nothing is estimated and the caller asks the broker for the funds instead.
//
// Threads: the store calls it from the transports' threads (after each live return); its own
// bookkeeping has a lock, and it changes the store only through the store's locked updates.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "trading/trade_manager.h"

namespace lq {

class LocalEstimate {
public:
    // Units per lot of an order's or trade's instrument; 0 when unknown.
    using Multiplier = std::function<std::int32_t(const TradeIdentity&)>;
    enum class Outcome {
        None,        // nothing to estimate (not a CTP account, no change that counts)
        Estimated,   // positions and funds moved
        QueryFunds,  // no margin rate or no price: ask the broker for the funds
    };

    LocalEstimate(TradeManager& store, Multiplier multiplier);

    // An order return changed the order at `orderIndex` (result of applyOrderReturn).
    Outcome orderChanged(const OrderReturnResult& result);
    // A live trade return (the trade as applied, with its result from applyTradeReturn).
    Outcome traded(const TradeRecord& trade, const TradeReturnResult& result);
    // A new trading day or a fresh start: the reservations are forgotten.
    void clear();

private:
    struct Reservation {
        double frozen = 0;        // opening orders: the margin reserved
        bool active = false;      // reserved once
        bool ended = false;       // given back once
        bool todayFrozen = false; // closing orders: today's frozen lots were counted too
    };
    using Key = std::tuple<std::int16_t, std::int32_t, std::int32_t, std::int32_t>;
    // Copies first: the record is packed, and the tuple would bind references to its fields.
    static Key keyOf(const OrderRecord& o) {
        return {std::int16_t{o.id.accountNumber}, std::int32_t{o.frontId}, std::int32_t{o.sessionId}, std::int32_t{o.requestRef}};
    }
    // The account's index and margin rate for the order's instrument; none when not estimated.
    std::optional<std::pair<std::int32_t, double>> rateFor(const TradeIdentity& id) const;

    TradeManager& m_store;
    Multiplier m_multiplier;
    std::mutex m_mutex;
    std::map<Key, Reservation> m_orders;
};

}  // namespace lq
