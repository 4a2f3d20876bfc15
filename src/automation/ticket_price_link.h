#pragma once
// The price rules of the ticket's link box ("不联动", "对价联动", "挂价联动", "最新价联动", "对价超价",
// "挂价超价"): which market price a buy or a sell takes, and the extra ticks of the two "超价" modes,
// which never go past the day's limits.

#include <cstdint>
#include <optional>

#include "automation/ticket_market.h"

namespace lq {

struct PriceLinkInputs {
    double divisor = 1;
    double tick = 1;
    int priceMoreDots = 0;   // "PriceMoreDots"
    int guajiaMoreDots = 0;  // "GuajiaMoreDots"
};

// The linked price of mode 1-5 (mode 0 reads as 1), in the contract's units; nullopt when the
// price it follows is not known yet.
std::optional<double> linkedPrice(int mode, bool sell, const TicketQuote& q, const PriceLinkInputs& in);

}  // namespace lq
