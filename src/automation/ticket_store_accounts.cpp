/*
 * Builds the order ticket's account rows from the trade store and paces the margin-rate questions
 * the ticket asks. accounts() turns each offered store index into a row with a label, funds,
 * margin rate, group number, weight and the lots held in the ticket's contract. queryMarginRate()
 * remembers when each (account, contract, slot) was last asked, so the callback fires again only
 * after kAskAgainMs.
 */
#include "automation/ticket_store_accounts.h"

#include <chrono>

namespace lq {

std::vector<TicketAccount> StoreTicketAccounts::accounts(const InstrumentRef& instrument) const {
    std::vector<TicketAccount> out;
    // With nothing offered, the store's positions are never read.
    if (m_offered.empty()) return out;
    const auto positions = m_store.positions();
    for (const std::int32_t index : m_offered) {
        const auto account = m_store.account(index);
        // An offered index with no account in the store is skipped, so the list can be shorter
        // than m_offered.
        if (!account) continue;
        TicketAccount t;
        const std::string id(account->identity.idText());
        t.label = id;
        const std::string customer(fieldText(account->funds.customerName));
        // The label is "id-customer@broker", each part after the ID added only when known: an
        // empty customer name and a broker key past m_brokerNames leave just the ID.
        if (!customer.empty()) t.label += "-" + customer;
        const std::size_t broker = account->identity.brokerKey;
        if (broker < m_brokerNames.size()) t.label += "@" + m_brokerNames[broker];
        t.storeIndex = index;
        t.accountNumber = account->identity.accountNumber;
        t.available = account->funds.available;
        if (const auto rate = account->marginRateOf(instrument.key)) t.marginRate = *rate;
        t.groupNumber = account->groupNumber;
        if (const auto w = m_weights.find(index); w != m_weights.end()) t.weight = w->second;
        // The lots held in the contract: its key, or its instrument ID where the position came
        // without one (lists read before the instrument tables).
        const std::int16_t number = account->identity.accountNumber;
        for (const PositionRecord& p : positions) {
            const std::int16_t owner = p.id.accountNumber;
            const InstrumentKey key = p.id.instrument.key;
            // Every account's positions are scanned and filtered by account number.
            const bool same = key.empty() ? p.id.idText() == instrument.key.codeText() : key == instrument.key;
            if (owner != number || !same) continue;
            // The lots are summed, so several position rows for one account and contract give one
            // total.
            t.closable.longTotal += p.longVolume;
            t.closable.longToday += p.longTodayVolume;
            t.closable.shortTotal += p.shortVolume;
            t.closable.shortToday += p.shortTodayVolume;
        }
        out.push_back(std::move(t));
    }
    return out;
}

void StoreTicketAccounts::queryMarginRate(std::int32_t storeIndex, const MarginRateQuestion& question) {
    if (!onMarginRateWanted) return;
    // An injected clock wins; without one, steady_clock supplies monotonic milliseconds.
    const std::int64_t now = m_nowMs ? m_nowMs()
                                     : std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count();
    const InstrumentKey key = question.instrument.key;
    const auto id = std::make_tuple(storeIndex, key.packed(), question.slot);
    // Example: asked at 1000 ms, a repeat at 5999 ms is dropped (4999 < 5000), while one at 6000
    // ms goes out and restarts the wait.
    if (const auto it = m_asked.find(id); it != m_asked.end() && now - it->second < kAskAgainMs) return;
    // The time is stored before the callback runs, so a callback that asks again at once is
    // dropped.
    m_asked[id] = now;
    onMarginRateWanted(storeIndex, question);
}

}  // namespace lq
