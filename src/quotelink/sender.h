#pragma once
// Sending requests: page and tag come from the requesting view, the send time feeds the
// keep-alive rule, and nothing goes out while no connection is open or while after-hours data is
// being transferred (the message is then dropped without a word, as the user asked for nothing
// that could be answered).

#include <cstdint>
#include <functional>

#include "platform/bytes.h"
#include "quotelink/view_registry.h"

namespace lq {

class QuoteLink {
public:
    virtual ~QuoteLink() = default;
    virtual void sendMessage(ByteView message) = 0;
};

class QuoteSender {
public:
    using Clock = std::function<std::int64_t()>;  // seconds
    QuoteSender(QuoteLink& link, const ViewRegistry& views, Clock clock)
        : m_link(link), m_views(views), m_clock(std::move(clock)) {}

    void setConnected(bool v) { m_connected = v; }
    void setTransferring(bool v) { m_transferring = v; }
    std::int64_t lastSend() const { return m_lastSend; }
    void touch() { m_lastSend = m_clock(); }

    // Stamps page and tag from the view (0 and 0 for none) and sends. False when dropped, also
    // when the view is no longer open.
    bool send(Bytes message, ViewHandle view = 0);
    // The caller has set page and tag.
    bool sendRaw(ByteView message);

private:
    QuoteLink& m_link;
    const ViewRegistry& m_views;
    Clock m_clock;
    bool m_connected = false;
    bool m_transferring = false;
    std::int64_t m_lastSend = 0;
};

}  // namespace lq
