#pragma once
// A logged-in trading account. Its fixed blocks (identity and funds) have a byte layout, which the
// group files and the gateway link rely on; the rest (transport handles, margin-rate list, group
// fields) is plain in-memory state. The store never holds the trading password: the transport that
// logs the account in keeps it, and the password field of the identity block is always zero.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/instrument_key.h"
#include "platform/bytes.h"
#include "trading/trade_records.h"

namespace lq {

constexpr std::uint8_t kBrokerFlagCtp = 0x80;

struct [[gnu::packed]] AccountIdentity {
    static constexpr std::size_t kSize = 41;

    std::uint8_t brokerKey = 0;           // 0, index of the BrokerEntry
    std::uint16_t ownIndex = 0;           // 1, position in the account array (refreshed by lookups)
    std::int16_t accountNumber = 0;       // 3, stable number within this installation
    std::array<char, 18> accountId{};     // 5
    std::array<char, 17> passwordField{}; // 23, never filled: see above
    std::uint8_t transportFlags = 0;      // 40, copy of the broker flags; bit 7 = CTP

    std::string_view idText() const { return fieldText(accountId); }
    bool isCtp() const { return (transportFlags & kBrokerFlagCtp) != 0; }
    void encode(ByteWriter& w) const;
    static AccountIdentity decode(ByteReader& r);
};
static_assert(sizeof(AccountIdentity) == AccountIdentity::kSize);

// The US-dollar figures of a CTP account (shown by the bank-transfer page).
struct [[gnu::packed]] UsdFunds {
    double preDeposit = 0, deposit = 0, withdraw = 0, available = 0, withdrawQuota = 0;
    double preMortgageIn = 0, preMortgageOut = 0, mortgageIn = 0, mortgageOut = 0;
    double mortgageAvailable = 0, mortgageable = 0;
};
static_assert(sizeof(UsdFunds) == 88);

struct [[gnu::packed]] AccountFunds {
    static constexpr std::size_t kSize = 235;

    double preBalance = 0;                // 0 "上日结存"
    double available = 0;                 // 8 "可用资金"
    double closeProfit = 0;               // 16 "平仓盈亏"
    double positionProfit = 0;            // 24 "持仓盈亏"
    double margin = 0;                    // 32 "保证金"
    double deliveryMargin = 0;            // 40
    double frozenMargin = 0;              // 48
    double otherFrozen = 0;               // 56
    double pledge = 0;                    // 64 "质押金"
    double cashInOut = 0;                 // 72 "出入金"
    double commission = 0;                // 80 "手续费"
    double dynamicEquity = 0;             // 88 "动态权益", derived
    float riskDegree = 0;                 // 96 "风险度", derived
    std::uint8_t reserved100 = 0;         // 100
    double cashDifference = 0;            // 101 "差额"
    double currencyPledgedIn = 0;         // 109 "货币质入"
    UsdFunds usd;                         // 117
    std::uint8_t reserved205 = 0;         // 205
    std::array<char, 9> customerName{};   // 206
    std::int32_t fundsTime = 0;           // 215
    std::array<std::uint8_t, 4> reserved219{};  // 219
    std::array<std::uint8_t, 5> tradingCodes{}; // 223, market code per exchange index once known
    std::array<std::uint8_t, 3> reserved228{};  // 228
    std::array<std::uint8_t, 4> reserved231{};  // 231

    void encode(ByteWriter& w) const;
    static AccountFunds decode(ByteReader& r);
};
static_assert(sizeof(AccountFunds) == AccountFunds::kSize);

struct AccountRecord {
    AccountIdentity identity;
    AccountFunds funds;
    std::int32_t tradingDay = 0;          // yyyymmdd from the login reply
    std::int16_t serverIndex = -1;        // TradeServerEntry used
    std::int16_t groupNumber = 0;         // 1-99, 0 = not in a group
    std::int32_t statusTime = 0;          // latest gateway order-status push
    std::uint8_t statusFlags = 0;         // bit 1: push 0x8500, bit 2: push 0x8600
    // Gateway accounts: the maximum-volume slots (0 and 1, one per asking order panel), each the
    // instrument index asked about and the volume the gateway reported (-1 = to be asked, -2 =
    // asked, no answer yet), and the speculation flag of the last margin-rate question.
    std::array<std::int16_t, 2> maxVolumeIndex{};
    std::array<std::int32_t, 2> maxVolume{};
    bool marginSpeculation = true;
    std::vector<MarginRateEntry> marginRates;

    // True when market code c is among the exchanges the account has a trading code for.
    bool hasTradingCode(std::uint8_t marketCode) const {
        if (marketCode == 0) return false;
        for (std::uint8_t b : funds.tradingCodes)
            if (b == marketCode) return true;
        return false;
    }
    // The margin rate kept for a contract, found by its key (a rate kept before the instrument
    // tables were rebuilt still names the same contract); none when not known or not positive.
    std::optional<double> marginRateOf(const InstrumentKey& key) const {
        for (const MarginRateEntry& e : marginRates) {
            const InstrumentKey k = e.instrument.key;  // copies: the entry is packed
            const double rate = e.rate;
            if (k == key && rate > 0) return rate;
        }
        return std::nullopt;
    }
};

}  // namespace lq
