/*
 * Turns a link mode into a price: buys and sells read opposite quote sides, and modes 4 and 5 add
 * extra ticks that stay within the limits.
 */
#include "automation/ticket_price_link.h"

#include <algorithm>

namespace lq {

std::optional<double> linkedPrice(int mode, bool sell, const TicketQuote& q, const PriceLinkInputs& in) {
    // Unknown modes, 0 included, act as mode 1.
    if (mode < 1 || mode > 5) mode = 1;
    std::int32_t raw = 0;
    int extraTicks = 0;
    switch (mode) {
    case 1: raw = sell ? q.bid : q.ask; break;
    case 2: raw = sell ? q.ask : q.bid; break;
    case 3: raw = q.last; break;
    case 4: raw = sell ? q.bid : q.ask; extraTicks = in.priceMoreDots; break;
    case 5: raw = sell ? q.ask : q.bid; extraTicks = in.guajiaMoreDots; break;
    }
    // A side with no quote yet yields nullopt, not 0.
    if (raw == 0 || in.divisor <= 0) return std::nullopt;
    double price = raw / in.divisor;
    if (mode >= 4) {
        // Example: a buy with ask raw 35000, divisor 10, tick 1 and two extra ticks gives 3502,
        // then capped at an upper limit of 3501.
        price += (sell ? -1.0 : 1.0) * extraTicks * in.tick;
        // The extra ticks never take the order past the limits it could not be filled beyond.
        if (q.upperLimit > 0) price = std::min(price, q.upperLimit / in.divisor);
        if (q.lowerLimit > 0) price = std::max(price, q.lowerLimit / in.divisor);
    }
    return price;
}

}  // namespace lq
