#pragma once
// The trade store's logged-in accounts as the order ticket lists them: funds, the lots held in the
// ticket's contract, and for the accounts of a logged-in group their group number and weight. The
// trade window decides which accounts a ticket offers (its current account for the single-account
// ticket, every account for the multi-account one).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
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

    // An account's margin rate for the contract comes from its margin-rate list (the CTP query's
    // rows, the gateway's maximum-volume answers, the day's margin-rate file).
    std::vector<TicketAccount> accounts(const InstrumentRef& instrument) const override;
    // Passes the question on at most once per account, contract and slot until it is answered
    // (the rate shows in accounts() and the ticket stops asking) or kAskAgainMs have passed.
    void queryMarginRate(std::int32_t storeIndex, const MarginRateQuestion& question) override;
    // Asked when a margin rate is not known yet (the trade window passes it to the transport).
    std::function<void(std::int32_t storeIndex, const MarginRateQuestion& question)> onMarginRateWanted;
    // The monotonic clock of the pacing, in milliseconds (tests pass a fake one).
    void setClock(std::function<std::int64_t()> nowMs) { m_nowMs = std::move(nowMs); }

    static constexpr std::int64_t kAskAgainMs = 5000;

private:
    std::function<std::int64_t()> m_nowMs;
    // Last question by (store index, instrument key, slot).
    std::map<std::tuple<std::int32_t, std::uint64_t, int>, std::int64_t> m_asked;
    TradeManager& m_store;
    std::vector<std::int32_t> m_offered;
    std::map<std::int32_t, float> m_weights;
    std::vector<std::string> m_brokerNames;
};

}  // namespace lq
