/*
 * Builds and wires the frame's market-data parts: the router, push list and push handler share
 * m_market, the session is made last with hooks that reach back into the frame, and transport
 * events go to the session. Core events reach the views through m_relay, whatever listener is set
 * at the time.
 */
#include "quotelink/market_frame.h"

namespace lq {

MarketFrame::MarketFrame(Ports ports)
    : m_ports(ports),
      m_market({&ports.home, ports.messages, nullptr}),
      m_router(m_views, &m_market, this),
      m_pushList(m_market, m_care),
      m_pushes(m_market, [&loop = ports.loop] { return loop.wallSeconds(); }),
      m_clientSettings(ports.home.file("wyClient.cfg")) {
    m_pushList.loadIndexBar(m_clientSettings);
    // The trading side adds instruments from its own thread: the list goes out again from ours.
    m_care.setAddedHandler([this, &loop = ports.loop] { loop.post([this] { sendPushList(); }); });
    m_relay.frame = this;
    if (ports.credentials) m_password.emplace(ports.home.file("Enter.dat"), ports.credentials);
    SessionHooks hooks;
    hooks.notice = [this](SessionNotice n) {
        if (onNotice) onNotice(n);
    };
    hooks.sendPushList = [this] { sendPushList(); };
    hooks.loggedIn = [this] {
        // A new connection's server holds no list of ours.
        m_pushList.forgetSent();
        // Sent only when futures tables already hold instruments.
        if (m_market.futures().count() > 0) sendPushList();
    };
    hooks.marketListener = &m_relay;
    m_session = std::make_unique<QuoteSession>(
        QuoteSession::Ports{ports.loop, ports.transport, ports.profile, m_market, m_router, m_views, ports.prompts,
                            ports.ui, m_password ? &*m_password : nullptr},
        std::move(hooks));
    // The core tells the session first; the session passes everything on to the relay.
    m_market = MarketData({&ports.home, ports.messages, m_session.get()});
    // Set last, once the session exists to take events; the destructor clears it so the transport
    // cannot call into a frame being destroyed.
    ports.transport.setEventHandler([this](const QuoteEvent& e) { m_session->onEvent(e); });
}

MarketFrame::~MarketFrame() { m_ports.transport.setEventHandler({}); }

void MarketFrame::serverMessage(ByteView message) { m_session->serverMessage(message); }

void MarketFrame::push(ByteView message) {
    const PushResult r = m_pushes.apply(message);
    if (onPushApplied) onPushApplied(r);
}

void MarketFrame::sendPushList(int mode) {
    // Without a connection nothing is sent; after a login the loggedIn hook sends the list again
    // when futures are loaded.
    if (!m_session->connected()) return;
    m_session->sender().send(m_pushList.build(mode));
}

void MarketFrame::ListenerRelay::stockTablesReplaced() {
    // Each relay method drops the event while no view listener is set.
    if (frame->viewListener) frame->viewListener->stockTablesReplaced();
}
void MarketFrame::ListenerRelay::futuresTablesReplaced() {
    if (frame->viewListener) frame->viewListener->futuresTablesReplaced();
}
void MarketFrame::ListenerRelay::stockDataLoaded(bool hadEarlier) {
    if (frame->viewListener) frame->viewListener->stockDataLoaded(hadEarlier);
}
void MarketFrame::ListenerRelay::futuresDataLoaded(bool first) {
    if (frame->viewListener) frame->viewListener->futuresDataLoaded(first);
}
void MarketFrame::ListenerRelay::futuresInstrumentsUpdated(std::span<const std::int16_t> indexes) {
    if (frame->viewListener) frame->viewListener->futuresInstrumentsUpdated(indexes);
}
void MarketFrame::ListenerRelay::fatal(std::string_view text) {
    if (frame->viewListener) frame->viewListener->fatal(text);
}

}  // namespace lq
