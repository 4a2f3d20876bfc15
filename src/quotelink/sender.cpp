#include "quotelink/sender.h"

namespace lq {

bool QuoteSender::send(Bytes message, ViewHandle view) {
    if (message.size() < 8) return false;
    // A request of a view closed meanwhile has no one to answer to.
    if (view != 0 && m_views.find(view) == nullptr) return false;
    ByteWriter::toLittle(view ? m_views.page(view) : std::uint16_t{0}, message.data() + 2);
    ByteWriter::toLittle(view, message.data() + 4);
    return sendRaw(message);
}

bool QuoteSender::sendRaw(ByteView message) {
    if (!m_connected || m_transferring) return false;
    m_lastSend = m_clock();
    m_link.sendMessage(message);
    return true;
}

}  // namespace lq
