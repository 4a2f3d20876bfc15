#include "automation/ticket_order_entry.h"

namespace lq {

namespace {

// The batch counter skips 0 and -1, which mean "no batch" in the lists and the cancel commands.
std::int32_t nextBatch(std::int32_t b) {
    ++b;
    while (b == 0 || b == -1) ++b;
    return b;
}

}  // namespace

OrderTicket toOrderTicket(const TicketState& s, bool batch) {
    OrderTicket t;
    t.instrument = s.instrument;
    t.market = s.instrument.key.market;
    t.instrumentId = s.instrumentId;
    t.price = s.price;
    t.sell = s.sell();
    t.speculation = s.speculation != 0;
    t.offset = s.offset;
    t.orderType = static_cast<TicketOrderType>(s.orderType > 2 ? 0 : s.orderType);
    t.decimals = s.decimals;
    t.exitFlags = s.exitFlags;
    t.stopLossPrice = s.stopLossPrice;
    t.takeProfitPrice = s.takeProfitPrice;
    t.trailingDistance = s.trailingDistance;
    t.entryMode = s.entryMode;
    t.reverse = s.reverse != 0;
    t.batch = batch;
    return t;
}

void OrderEntryTicketSink::beginGroupOrder(bool closeTodayParts) {
    std::int32_t b = nextBatch(m_entry.batchNumber());
    // The close-today parts of a split close take the number before the group's own.
    if (closeTodayParts) b = nextBatch(b);
    m_entry.setBatchNumber(b);
    m_batch = true;
}

std::string OrderEntryTicketSink::place(const TicketState& ticket, std::int32_t accountIndex, std::int32_t volume,
                                        std::uint32_t extraFlags) {
    const bool batch = m_batch || (ticket.kind & 0x80) != 0;
    const PlaceResult r = m_entry.place(toOrderTicket(ticket, batch), accountIndex, volume, static_cast<int>(extraFlags));
    return r.error;
}

}  // namespace lq
