#pragma once
// The record a ticket edits instead of placing a new order: a trigger order being modified or
// closed by hand, or an arbitrage order being modified. The record's owner (the trigger or
// arbitrage list) fills the ticket from it and takes the collected ticket back.

#include <cstdint>
#include <string>

#include "automation/ticket_state.h"

namespace lq {

enum class TicketMode {
    Order,               // a new order
    TriggerManualClose,  // "触发单手动平仓"
    TriggerModify,       // "触发单修改"
    ArbitrageModify,     // "套利单修改"
};

class TicketRecordLink {
public:
    virtual ~TicketRecordLink() = default;
    // Writes the record's contract, side, offset, prices, lots and exit instructions into the ticket.
    virtual void fill(TicketState& ticket) const = 0;
    // Takes the collected ticket; empty on success, else the reason to show.
    virtual std::string apply(const TicketState& ticket) = 0;
};

// Order entry as the ticket sees it: Place order for one account of the filled-in ticket.
class TicketOrderSink {
public:
    virtual ~TicketOrderSink() = default;
    // accountIndex: the trade store's index; extraFlags: 64 = the close-today part of a group close.
    // Returns empty when the order was placed, else order entry's message.
    virtual std::string place(const TicketState& ticket, std::int32_t accountIndex, std::int32_t volume,
                              std::uint32_t extraFlags) = 0;
    // A group order starts: order entry takes its batch numbers (two for a close that may split
    // into close-today parts).
    virtual void beginGroupOrder(bool closeTodayParts) { (void)closeTodayParts; }
};

}  // namespace lq
