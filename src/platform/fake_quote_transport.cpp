/*
 * Plays the quote link for session tests: each inject function builds an event stamped with the
 * current handle through make(), updates the fake's connection state and hands the event straight
 * to the handler. connect() numbers handles from 1 and clears the login flag, so send() succeeds
 * only after the test calls loggedIn() for the latest handle; connectFailed() and dropped() zero
 * the handle, after which send and disconnect refuse it.
 */
#include "platform/fake_quote_transport.h"

namespace lq {

bool FakeQuoteTransport::init(const std::filesystem::path&) {
    initialised = true;
    return true;
}

std::uint32_t FakeQuoteTransport::connect(const QuoteConnectRequest& request) {
    // The failure is one-shot, is not recorded in connects, and leaves the current handle
    // unchanged.
    if (failNextConnect) {
        failNextConnect = false;
        return 0;
    }
    connects.push_back(request);
    current = ++m_lastHandle;
    m_loggedIn = false;
    // Connecting reaches the handler inside connect(), before the caller has the returned handle.
    deliver(make(QuoteEvent::Connecting));
    return current;
}

bool FakeQuoteTransport::send(std::uint32_t handle, ByteView message) {
    if (handle == 0 || handle != current || !m_loggedIn) return false;
    sent.emplace_back(handle, Bytes(message.begin(), message.end()));
    return true;
}

bool FakeQuoteTransport::disconnect(std::uint32_t handle) {
    // Every call is recorded, refused ones included, so tests can see disconnects of stale
    // handles.
    disconnects.push_back(handle);
    if (handle == 0 || handle != current) return false;
    // With answerDisconnect cleared, the handle stays current and logged in until the test calls
    // dropped().
    if (answerDisconnect) dropped();
    return true;
}

QuoteEvent FakeQuoteTransport::make(std::uint32_t kind) const {
    QuoteEvent ev;
    ev.kind = kind;
    // connectFailed() and dropped() build their event before zeroing current, so it carries the
    // handle that ended.
    ev.handle = current;
    return ev;
}

QuoteEvent FakeQuoteTransport::loggedIn(std::uint32_t latestVersion, std::uint32_t lowestVersion) {
    QuoteEvent ev = make(QuoteEvent::LoggedIn);
    ev.latestVersion = latestVersion;
    ev.lowestVersion = lowestVersion;
    m_loggedIn = true;
    deliver(ev);
    return ev;
}

QuoteEvent FakeQuoteTransport::connectFailed(std::string text) {
    QuoteEvent ev = make(QuoteEvent::ConnectFailed);
    ev.text = std::move(text);
    current = 0;
    m_loggedIn = false;
    deliver(ev);
    return ev;
}

QuoteEvent FakeQuoteTransport::dropped() {
    QuoteEvent ev = make(QuoteEvent::Disconnected);
    current = 0;
    m_loggedIn = false;
    deliver(ev);
    return ev;
}

QuoteEvent FakeQuoteTransport::status(std::string text) {
    QuoteEvent ev = make(QuoteEvent::Status);
    ev.text = std::move(text);
    deliver(ev);
    return ev;
}

QuoteEvent FakeQuoteTransport::message(Bytes bytes) {
    QuoteEvent ev = make(QuoteEvent::Data);
    ev.state = QuoteEvent::kComplete;
    ev.totalLength = ev.received = static_cast<std::uint32_t>(bytes.size());
    ev.message = std::move(bytes);
    deliver(ev);
    return ev;
}

QuoteEvent FakeQuoteTransport::progress(Bytes head, std::uint32_t total, std::uint32_t received) {
    QuoteEvent ev = make(QuoteEvent::Data);
    ev.totalLength = total;
    ev.received = received;
    ev.message = std::move(head);
    deliver(ev);
    return ev;
}

void FakeQuoteTransport::deliver(const QuoteEvent& ev) {
    // Without a handler the event is lost, but the state changes above still happen.
    if (m_handler) m_handler(ev);
}

}  // namespace lq
