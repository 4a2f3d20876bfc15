#pragma once
// What the order ticket needs of the market and of the trade store, behind two small interfaces so
// that the model runs headless: the desktop binds them to the quote store and the trade store,
// tests to a fake.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/ticket_state.h"
#include "core/instrument_key.h"
#include "trading/account_transport.h"
#include "trading/config_records.h"

namespace lq {

struct QhQuoteRec;

// A contract the ticket can trade.
struct TicketContract {
    InstrumentRef instrument;
    std::string instrumentId;      // exchange instrument ID ("cu2405")
    std::uint8_t decimals = 0;
    std::int32_t divisor = 1;
    VarietyTradeParams variety;    // made from the instrument table when the variety has no record
    bool negativePrices = false;   // varieties whose prices may go below 0
};

// The prices the ticket shows, in raw units (scaled by the contract's divisor); 0 = none yet.
struct TicketQuote {
    std::int32_t last = 0, high = 0, low = 0;
    std::int32_t bid = 0, bidVolume = 0, ask = 0, askVolume = 0;
    std::int32_t upperLimit = 0, lowerLimit = 0;

    // From a futures quote record: last 8, high 6, low 7, bid 11/12, ask 17/18, limits 19 and 21.
    static TicketQuote fromQh(const QhQuoteRec& q);
};

class TicketMarket {
public:
    virtual ~TicketMarket() = default;
    // The contract a code typed into the contract field names; nullopt when unknown.
    virtual std::optional<TicketContract> contract(std::string_view codeText) const = 0;
    virtual std::optional<TicketQuote> quote(const InstrumentRef& instrument) const = 0;
    // Puts the contract on the trading care list so that its quotes are pushed.
    virtual void care(const InstrumentRef& instrument) = 0;
};

// A logged-in account as the ticket lists it.
struct TicketAccount {
    std::string label;                 // account, "-", customer name, "@", broker name (GBK)
    std::int32_t storeIndex = -1;      // index in the trade store
    std::int16_t accountNumber = 0;
    double available = 0;              // available funds
    double marginRate = 0;             // for the ticket's contract; 0 until known
    ClosableLots closable;             // in the ticket's contract
    float weight = 0;                  // group weight ("权数")
    std::int16_t groupNumber = 0;
};

// The trade store as the ticket sees it: refreshed by the binding on the estimates notification.
class TicketAccounts {
public:
    virtual ~TicketAccounts() = default;
    virtual std::vector<TicketAccount> accounts(const InstrumentRef& instrument) const = 0;
    // Asks for the margin rate of a contract whose rate is not known yet. Called on each refresh
    // while the rate is missing: the implementation paces its questions.
    virtual void queryMarginRate(std::int32_t storeIndex, const MarginRateQuestion& question) = 0;
};

}  // namespace lq
