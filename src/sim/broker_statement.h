#pragma once
// The daily settlement statement of an account, as a Chinese futures broker prints it: the
// account, the funds, the day's trades and the positions carried into the next day. GBK text with
// CR LF line ends, as the trade window shows it.

#include <string>
#include <utility>
#include <vector>

#include "sim/exchange_core.h"

namespace lq::sim {

struct StatementInput {
    int tradingDay = 0;
    std::string account;
    Funds funds;                                       // before the roll, position profit at settlement
    const std::vector<Trade>* trades = nullptr;
    std::vector<std::pair<Position, double>> positions;  // with the settlement price
    const BrokerMarket* market = nullptr;
};

std::string settlementStatement(const StatementInput& in);

}  // namespace lq::sim
