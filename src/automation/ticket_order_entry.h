#pragma once
// The order ticket bound to order entry: the collected ticket becomes order entry's OrderTicket and
// is placed for each account; a group order takes its batch numbers first, so that "本批号撤单"
// cancels the whole group order (and its close-today parts with the batch number before it).

#include "automation/ticket_record_link.h"
#include "trading/order_entry.h"
#include "trading/order_ticket.h"

namespace lq {

// The ticket's fields in order entry's form. `batch`: the orders get the current batch number.
OrderTicket toOrderTicket(const TicketState& ticket, bool batch);

class OrderEntryTicketSink : public TicketOrderSink {
public:
    explicit OrderEntryTicketSink(OrderEntry& entry) : m_entry(entry) {}
    std::string place(const TicketState& ticket, std::int32_t accountIndex, std::int32_t volume,
                      std::uint32_t extraFlags) override;
    void beginGroupOrder(bool closeTodayParts) override;

private:
    OrderEntry& m_entry;
    bool m_batch = false;
};

}  // namespace lq
