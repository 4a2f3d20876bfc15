#pragma once
// The market-data side of the desktop: the quote transport, the windowless market frame and the
// session's windows, bound to the main window's commands, timer and status bar.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/session_windows.h"
#include "platform/asio_quote_transport.h"
#include "platform/credentials.h"
#include "quotelink/link_status.h"
#include "quotelink/market_frame.h"

namespace lq {

class HistoryServices;

class MarketDesk : public PushListener {
public:
    // `batch`: no windows for the session (see BatchSessionUi).
    MarketDesk(MainWindow& window, bool batch);
    ~MarketDesk();

    // Starts the transport; false (with the reason) when the terminal cannot run.
    bool init(std::string* error);
    MarketFrame& frame() { return *m_frame; }
    HistoryServices& history() { return *m_history; }
    SessionUi& ui() { return *m_ui; }
    const CredentialStore* credentials() const { return m_credentials ? &*m_credentials : nullptr; }

    // PushListener: the status bar's index panes follow every push.
    void redrawIndexBar() override;
    void quotesChanged() override;
    // Text of an index pane: name, last price and change against the reference price.
    static QString indexPaneText(const MarketData& market, const InstrumentKey& key, QColor* colour);

    // The status bar's link panes from the session's state now (the one-second timer, connection
    // changes, the disconnect command and pushes call it).
    void refreshLinkStatus();
    const LinkStatus& linkStatus() const { return m_link; }

    // Quote tables: after every applied push, and on the start-screen / refresh-views notices.
    std::function<void()> onQuotesChanged;
    std::function<void(SessionNotice)> onViewNotice;
    // The instrument tables of a family were rebuilt with new indexes: views drop what they hold
    // of that family (stocks: 0x10000–0x1FFFF, futures: 0x20000–0x2FFFF) before they refresh.
    std::function<void(bool stocks)> onTablesReplaced;

private:
    // What the market-data core tells the frame's views. A build that ran out of memory leaves the
    // terminal unusable: the message is shown and the main window closes.
    struct CoreEvents : MarketDataListener {
        MarketDesk* desk = nullptr;
        void stockTablesReplaced() override;
        void futuresTablesReplaced() override;
        void fatal(std::string_view text) override;
    } m_coreEvents;
    void showLinkState(LinkState state);

    MainWindow& m_window;
    std::unique_ptr<AsioQuoteTransport> m_transport;
    std::optional<CredentialStore> m_credentials;
    std::unique_ptr<SessionUi> m_ui;
    std::unique_ptr<MarketFrame> m_frame;
    std::unique_ptr<HistoryServices> m_history;  // custom periods written back when it goes
    LinkStatus m_link{QuoteSession::kKeepAliveSeconds};
    bool m_closing = false;
};

}  // namespace lq
