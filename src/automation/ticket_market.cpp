/*
 * Builds the ticket's quote from a futures quote record by slot position, keeping raw unscaled
 * values, so an empty slot stays 0.
 */
#include "automation/ticket_market.h"

#include "core/quote_records.h"

namespace lq {

TicketQuote TicketQuote::fromQh(const QhQuoteRec& q) {
    TicketQuote t;
    t.high = q.slot[6];
    t.low = q.slot[7];
    t.last = q.slot[8];
    t.bid = q.slot[11];
    t.bidVolume = q.slot[12];
    t.ask = q.slot[17];
    t.askVolume = q.slot[18];
    t.upperLimit = q.slot[19];
    t.lowerLimit = q.slot[21];
    return t;
}

}  // namespace lq
