#pragma once
// Derived figures of the trade store: dynamic equity and risk degree of an account, the averages
// of a position built from the broker's position rows, and the floating and mark-to-market profit
// recomputed from a live price. Plain functions over records, so the store, the lists and the
// benchmarks share one formulation.

#include <cstdint>
#include <string>

#include "trading/account_record.h"
#include "trading/trade_records.h"

namespace lq {

// "风险度算法" of the trade settings.
enum class RiskSetting : std::uint8_t {
    MarginOverEquity = 0,  // "保证金/权益*100% " (the default)
    EquityOverMargin = 1,  // "权益/保证金"
};

// The fields of a CTP trading-account row the store reads.
struct CtpFundsRow {
    std::string currencyId;  // "USD" fills the US-dollar block only
    double preBalance = 0, available = 0, closeProfit = 0, positionProfit = 0, currMargin = 0;
    double cashDifference = 0;  // the field that follows CurrMargin
    double deliveryMargin = 0, frozenMargin = 0, deposit = 0, withdraw = 0, commission = 0;
    double fundMortgageIn = 0;
    // US-dollar rows.
    double preDeposit = 0, withdrawQuota = 0, preFundMortgageIn = 0, preFundMortgageOut = 0;
    double fundMortgageOut = 0, fundMortgageAvailable = 0, mortgageableFund = 0;
};

// E = cash in/out + position profit + pre-balance + close profit - commission + cash difference.
double dynamicEquity(const AccountFunds& f);
double riskDegree(double equity, double marginInUse, RiskSetting setting);
// Fills the funds from a row (the US-dollar block only for a "USD" row) and derives the equity
// and risk degree.
void applyCtpFunds(AccountFunds& f, const CtpFundsRow& row, RiskSetting setting);

// The fields of a CTP investor-position row the store reads.
struct CtpPositionRow {
    std::string instrumentId;
    char posiDirection = '2';  // '1' net, '2' long, '3' short
    char hedgeFlag = '1';
    std::int32_t position = 0, ydPosition = 0, todayPosition = 0;
    std::int32_t longFrozen = 0, shortFrozen = 0, strikeFrozen = 0, abandonFrozen = 0;
    double positionProfit = 0, positionCost = 0, openCost = 0, useMargin = 0;
};

// Adds one long or short row to a position (the averages are recomputed from the running costs).
void accumulatePositionRow(PositionRecord& p, const CtpPositionRow& row, int multiplier);

// Recomputes the mark-to-market and floating profit of both sides at last price L; nothing changes
// when L <= 0 or the multiplier is not positive. True when a stored value changed.
bool recomputeProfit(PositionRecord& p, double last, int multiplier);

}  // namespace lq
