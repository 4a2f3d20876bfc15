#pragma once
// The market-data side of the frame, without windows: the instrument tables and quotes, the view
// registry and routing, the request counter and the quote session, wired together. The desktop and
// luqiao-cli each own one and add their windows or output around it.

#include <functional>
#include <memory>
#include <optional>

#include "core/market_data.h"
#include "platform/credentials.h"
#include "platform/eventloop.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/quote_transport.h"
#include "quotelink/message_header.h"
#include "quotelink/push_handler.h"
#include "quotelink/push_list.h"
#include "quotelink/quote_session.h"
#include "quotelink/remembered_password.h"
#include "quotelink/router.h"
#include "quotelink/trading_care_list.h"
#include "quotelink/view_registry.h"

namespace lq {

class Prompts;
class SystemMessages;

class MarketFrame : public FrameMessageSink {
public:
    struct Ports {
        EventLoop& loop;
        QuoteTransport& transport;
        const Installation& home;
        Profile& profile;
        Prompts& prompts;
        SessionUi& ui;
        SystemMessages* messages = nullptr;
        const CredentialStore* credentials = nullptr;  // none: no password is remembered
    };
    explicit MarketFrame(Ports ports);
    ~MarketFrame() override;

    MarketData& market() { return m_market; }
    ViewRegistry& views() { return m_views; }
    RequestCounter& counter() { return m_counter; }
    QuoteSession& session() { return *m_session; }
    MessageRouter& router() { return m_router; }
    PushHandler& pushes() { return m_pushes; }
    PushList& pushList() { return m_pushList; }
    TradingCareList& careList() { return m_care; }

    // Sends the frame's push list (0x0340); mode 1 reloads the index bar from wyClient.cfg first.
    void sendPushList(int mode = 0);

    // Frame notices raised by the session (start screen, refresh views, news catch-up).
    std::function<void(SessionNotice)> onNotice;
    // Every push message, after it was applied (or refused).
    std::function<void(const PushResult&)> onPushApplied;
    // Core events for the views (tables replaced, data loaded).
    MarketDataListener* viewListener = nullptr;

    // FrameMessageSink
    void serverMessage(ByteView message) override;
    void push(ByteView message) override;

private:
    Ports m_ports;
    MarketData m_market;
    ViewRegistry m_views;
    RequestCounter m_counter;
    MessageRouter m_router;
    std::optional<RememberedPassword> m_password;
    TradingCareList m_care;
    PushList m_pushList;
    PushHandler m_pushes;
    Profile m_clientSettings;  // wyClient.cfg: the index bar
    std::unique_ptr<QuoteSession> m_session;
    // Passes core events on to whoever listens now (the views may come later than the frame).
    struct ListenerRelay : MarketDataListener {
        MarketFrame* frame;
        void stockTablesReplaced() override;
        void futuresTablesReplaced() override;
        void stockDataLoaded(bool hadEarlier) override;
        void futuresDataLoaded(bool first) override;
        void futuresInstrumentsUpdated(std::span<const std::int16_t> indexes) override;
        void fatal(std::string_view text) override;
    } m_relay;
};

}  // namespace lq
