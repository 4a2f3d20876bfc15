#pragma once
// The trade store's logged-in accounts as the order ticket lists them: funds, the lots held in the
// ticket's contract, and for the accounts of a logged-in group their group number and weight. The
// trade window decides which accounts a ticket offers (its current account for the single-account
// ticket, every account for the multi-account one).

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "automation/ticket_market.h"
#include "trading/trade_manager.h"

namespace lq {

class StoreTicketAccounts : public TicketAccounts {
public:
    explicit StoreTicketAccounts(TradeManager& store) : m_store(store) {}

    // The store indexes the ticket offers, in this order; empty = none.
    void setOffered(std::vector<std::int32_t> storeIndexes) { m_offered = std::move(storeIndexes); }
    const std::vector<std::int32_t>& offered() const { return m_offered; }
    // A group account's weight ("权数"), from its group file.
    void setWeight(std::int32_t storeIndex, float weight) { m_weights[storeIndex] = weight; }
    // The broker names by broker key, for the account labels (GBK).
    void setBrokerNames(std::vector<std::string> names) { m_brokerNames = std::move(names); }

    std::vector<TicketAccount> accounts(const InstrumentRef& instrument) const override;
    void queryMarginRate(std::int32_t storeIndex, const InstrumentRef& instrument) override;
    // Asked when a margin rate is not known yet (the trade window passes it to the transport).
    std::function<void(std::int32_t storeIndex, const InstrumentRef& instrument)> onMarginRateWanted;

private:
    TradeManager& m_store;
    std::vector<std::int32_t> m_offered;
    std::map<std::int32_t, float> m_weights;
    std::vector<std::string> m_brokerNames;
};

}  // namespace lq
