/*
 * Provides builders for account, order and trade records, plus a fixture that owns a TradeManager
 * and logs every notice it emits. makeTrade takes identity, flags, price and order number from a
 * given order, so the trade return it builds belongs to that order. The fixture installs its
 * notifier before adding the two accounts and then clears the log. Each test therefore starts with
 * no notices, and count() tallies later notices by list kind.
 */
#pragma once
// A small trade store with one gateway account (number 1) and one CTP account (number 2), and
// builders of the returns the transports hand to it.

#include <string_view>
#include <vector>

#include "trading/trade_manager.h"

namespace lq::test {

// The ctp flag only chooses between kBrokerFlagCtp and zero in transportFlags; every other
// identity field keeps its default.
inline AccountRecord makeAccount(std::uint8_t broker, std::int16_t number, std::string_view id, bool ctp) {
    AccountRecord a;
    a.identity.brokerKey = broker;
    a.identity.accountNumber = number;
    setField(a.identity.accountId, id);
    a.identity.transportFlags = ctp ? kBrokerFlagCtp : 0;
    return a;
}

inline OrderRecord makeOrder(std::int16_t account, std::string_view code, std::int32_t requestRef) {
    OrderRecord o;
    o.id.instrument.key = InstrumentKey::make('0', code);
    o.id.instrument.index = 1;
    o.id.accountNumber = account;
    o.id.accountHint = 0;  // deliberately stale for account 2: the lookup repairs it
    o.id.market = '0';
    setField(o.id.instrumentId, code);
    o.volume = 5;
    o.remainingVolume = 5;
    o.price = 70000;
    o.requestRef = requestRef;
    o.state = 'g';
    return o;
}

// The order number is copied, so set it on the order before calling. Give each trade its own
// tradeNumber and sequence number.
inline TradeRecord makeTrade(const OrderRecord& o, std::int32_t tradeNumber, std::int32_t volume, std::int32_t seq) {
    TradeRecord t;
    t.id = o.id;
    t.flags = o.flags;
    t.price = o.price;
    t.volume = volume;
    t.tradeNumber = tradeNumber;
    t.orderNumber = o.orderNumber;
    t.sequenceNo = seq;
    return t;
}

struct StoreFixture {
    TradeManager store;
    std::vector<TradeNotice> notices;
    StoreFixture() {
        // The lambda captures this, so a copy of the fixture would still append to the original's
        // vector.
        store.setNotifier([this](const TradeNotice& n) { notices.push_back(n); });
        store.addAccount(makeAccount(0, 1, "880001", false));
        store.addAccount(makeAccount(1, 2, "1200345", true));
        notices.clear();
    }
    // Adds each comparison result as 0 or 1.
    int count(ListKind kind) const {
        int n = 0;
        for (const auto& x : notices) n += x.kind == kind;
        return n;
    }
};

}  // namespace lq::test
