// Ahead of Qt, whose "slots" keyword would otherwise meet a member of that name.
#include "history/history_services.h"

#include "app/market_desk.h"

#include "platform/gbk.h"
#include "platform/proxy_settings.h"
#include "app/proxy_dialog.h"

#include <QPointer>

namespace lq {

// The order of steps matters. The credential store is opened first because the proxy settings, the
// comm-settings hook and the frame all take a pointer into m_credentials, or null when it failed
// to open. The session UI is built before the frame because the frame is given a reference to
// *m_ui.
MarketDesk::MarketDesk(MainWindow& window, bool batch) : m_window(window) {
    FrameServices& s = window.services();
    m_transport = std::make_unique<AsioQuoteTransport>(s.loop);
    std::string error;
    m_credentials = CredentialStore::open(CredentialStore::defaultKeyFile(), &error);
    if (!m_credentials) s.log.write("credential store: " + error);  // passwords are then not remembered
    // The proxy both links go through, read once at start-up; the proxy dialog updates it.
    std::string proxyWarning;
    // When the store did not open, the settings are read without it. Any warning from reading them
    // goes to the log and start-up carries on.
    setProcessProxy(loadProxySettings(s.profile, m_credentials ? &*m_credentials : nullptr, &proxyWarning));
    if (!proxyWarning.empty()) s.log.write(proxyWarning);

    // Both kinds of session UI share this callback. The main window always hears of the change.
    // The link panes are left alone while m_frame is still null during construction, and once the
    // desk is closing.
    auto onConnection = [this](bool connected) {
        m_window.setConnected(connected);
        if (!m_frame || m_closing) return;
        // Told before the session has settled what follows a lost link: an automatic reconnect
        // unless the user disconnected (reconnect mode 1).
        showLinkState(connected                                      ? LinkState::Connected
                      : m_frame->session().reconnectMode() == 1 ? LinkState::Disconnected
                                                                : LinkState::Reconnecting);
    };
    // Only the windowed UI gets the comm-settings hook, so a batch session can never open the
    // proxy dialog.
    if (batch) {
        auto ui = std::make_unique<BatchSessionUi>();
        ui->onConnectionChanged = onConnection;
        m_ui = std::move(ui);
    } else {
        auto ui = std::make_unique<QtSessionUi>(&window);
        ui->onConnectionChanged = onConnection;
        ui->onCommSettings = [this](QWidget* over) {
            editProxySettings(over, m_window.services().profile, m_credentials ? &*m_credentials : nullptr);
        };
        m_ui = std::move(ui);
    }
    // The frame keeps references to the loop, the transport, the UI and the services. Members are
    // destroyed in reverse declaration order, so the frame goes before the UI and the transport it
    // refers to.
    m_frame = std::make_unique<MarketFrame>(MarketFrame::Ports{s.loop, *m_transport, s.home, s.profile, s.prompts,
                                                               *m_ui, &s.systemMessages,
                                                               m_credentials ? &*m_credentials : nullptr});
    m_history = std::make_unique<HistoryServices>(s.home, s.profile);
    m_history->start();
    // Each of these window hooks captures this. The destructor clears all three so the window
    // cannot call into a destroyed desk.
    window.onConnect = [this] { m_frame->session().connect(); };
    window.onDisconnect = [this] {
        m_frame->session().disconnect();
        // A disconnect redraws the link panes at once instead of waiting for the next one-second
        // tick.
        refreshLinkStatus();
    };
    // The one-second timer ticks the session and then redraws the panes. The clock and alarm text
    // therefore advance even when no pushes arrive.
    window.onSecond = [this](std::int64_t) {
        m_frame->session().tick();
        refreshLinkStatus();
    };
    // CoreEvents reaches the desk through this back pointer, so the pointer is set before the
    // frame is given the listener.
    m_coreEvents.desk = this;
    m_frame->viewListener = &m_coreEvents;
    m_frame->pushes().setListener(this);
    m_frame->onNotice = [this](SessionNotice n) {
        // The index bar is redrawn on both notices before the quote tables hear of them.
        if (n == SessionNotice::StartScreen || n == SessionNotice::RefreshViews) redrawIndexBar();
        if (onViewNotice) onViewNotice(n);  // quote tables
    };
}

// Returns, for example, "NAME  12.34  +0.56  +4.75%". With last 1234, reference 1178, divisor 100
// and 2 decimals, the price is 12.34, the change is (1234−1178)/100 = 0.56, and the percentage is
// 100×56/1178 ≈ 4.75.
QString MarketDesk::indexPaneText(const MarketData& market, const InstrumentKey& key, QColor* colour) {
    // An empty key gives only "--" and leaves *colour untouched.
    if (key.empty()) return QStringLiteral("--");
    // The code text is the fallback name when no record is found or the record's name field is
    // empty.
    QString name = QString::fromStdString(gbkToUtf8(std::string(key.codeText())));
    if (const auto ref = market.find(key)) {
        std::string_view raw;
        // Keys whose market byte is below 0x30 are looked up among the stock records, and all
        // others among the futures codes. Both name fields are fixed size and are cut at the first
        // NUL.
        if (key.market < 0x30) {
            if (const ZqCodeRec* rec = market.stocks().record(ref->index)) raw = {rec->name.data(), rec->name.size()};
        } else if (const QhCodeRec* rec = market.futures().code(ref->index)) {
            raw = {rec->name.data(), rec->name.size()};
        }
        raw = raw.substr(0, raw.find('\0'));
        if (!raw.empty()) name = QString::fromStdString(gbkToUtf8(raw));
    }
    const auto fmt = market.priceFormat(key);
    const std::int32_t last = market.quoteSlot(key, slot::kLast).value_or(0);
    // A missing price format, or a last price of zero, shows the name followed by "--". A missing
    // last slot also becomes zero.
    if (!fmt || last == 0) return name + QStringLiteral("  --");
    // A divisor that is not positive is taken as 1, so the price is never divided by zero.
    const double divisor = fmt->divisor > 0 ? fmt->divisor : 1;
    const std::int32_t base = market.referencePrice(key);
    QString text = name + QStringLiteral("  ") + QString::number(last / divisor, 'f', fmt->decimals);
    // Without a positive reference price there is no change text, and the colour stays as the
    // caller set it.
    if (base > 0) {
        const double change = (last - base) / divisor;
        const double pct = 100.0 * (last - base) / base;
        text += QStringLiteral("  %1%2  %3%4%").arg(change > 0 ? "+" : "").arg(change, 0, 'f', fmt->decimals)
                    .arg(pct > 0 ? "+" : "").arg(pct, 0, 'f', 2);
        // Above the reference is red, below is green, and equal is black.
        if (colour) *colour = last > base ? QColor(220, 40, 40) : last < base ? QColor(0, 150, 60) : QColor(0, 0, 0);
    }
    return text;
}

// There is one pane per index-bar entry, in order. Each pane's style sheet is set to the colour
// indexPaneText chose, or black when it chose none.
void MarketDesk::redrawIndexBar() {
    const auto& bar = m_frame->pushList().indexBar();
    for (int i = 0; i < static_cast<int>(bar.size()); ++i) {
        QColor colour(0, 0, 0);
        m_window.setIndexPane(i, indexPaneText(m_frame->market(), bar[static_cast<std::size_t>(i)].key, &colour));
        m_window.indexPane(i)->setStyleSheet(QStringLiteral("color:%1").arg(colour.name()));
    }
}

void MarketDesk::quotesChanged() {
    // Each applied push stamps its arrival time for the last-push pane and the alarm before the
    // panes are redrawn.
    m_link.pushArrived(m_window.services().loop.wallSeconds());
    refreshLinkStatus();
    if (onQuotesChanged) onQuotesChanged();  // quote tables
}

void MarketDesk::CoreEvents::stockTablesReplaced() {
    if (desk->onTablesReplaced) desk->onTablesReplaced(true);
}

void MarketDesk::CoreEvents::futuresTablesReplaced() {
    if (desk->onTablesReplaced) desk->onTablesReplaced(false);
}

void MarketDesk::CoreEvents::fatal(std::string_view text) {
    MainWindow& window = desk->m_window;
    window.services().prompts.message(text, "鹭桥", Prompts::Icon::Error);
    // Closed from the loop, not from inside the build that failed.
    window.services().loop.post([w = QPointer<MainWindow>(&window)] {
        if (w) w->close();
    });
}

void MarketDesk::refreshLinkStatus() {
    // The panes are not touched while the frame is being built or torn down.
    if (!m_frame || m_closing) return;  // a connection change while the frame is built or torn down
    const QuoteSession& session = m_frame->session();
    // Reconnect mode 1 on an open link: the user asked to disconnect and the link is closing.
    // Mode 100: an automatic reconnect is under way; a pending timer: one is coming. A handle
    // without a login is a connection being opened.
    LinkState state = LinkState::Disconnected;
    if (session.connected()) state = session.reconnectMode() == 1 ? LinkState::Disconnected : LinkState::Connected;
    else if (session.reconnectPending() || session.reconnectMode() == 100) state = LinkState::Reconnecting;
    else if (session.handle() != 0) state = LinkState::Connecting;
    showLinkState(state);
}

void MarketDesk::showLinkState(LinkState state) {
    FrameServices& s = m_window.services();
    const std::int64_t now = s.loop.wallSeconds();
    // The server name is read again only when the state differs from the one last shown. The panes
    // themselves are set on every call, so the clock keeps moving.
    if (state != m_link.state()) {
        // The login dialog may have chosen another server: its name is read again on every change.
        ServerList servers(s.profile);
        servers.reload();
        const int current = servers.current();
        const auto& list = servers.servers();
        // An out-of-range current index, such as a negative one, leaves the server name empty.
        m_link.setServer(current >= 0 && current < static_cast<int>(list.size())
                             ? gbkToUtf8(list[static_cast<std::size_t>(current)].name)
                             : std::string());
    }
    m_link.setState(state, now);
    m_window.setLinkPanes(QString::fromStdString(LinkStatus::clockText(now)), QString::fromStdString(m_link.linkText(now)),
                          QString::fromStdString(m_link.lastPushText()), m_link.alarm(now));
}

MarketDesk::~MarketDesk() {
    // m_closing is set first, so the connection callback and refreshLinkStatus return early while
    // the links close. The frame stops reporting to the desk's views before teardown begins.
    m_closing = true;
    if (m_frame) m_frame->viewListener = nullptr;
    m_window.onConnect = nullptr;
    m_window.onDisconnect = nullptr;
    m_window.onSecond = nullptr;
    // The links are closed while the frame and UI still exist. Any connection callback that
    // closing raises returns at the m_closing check.
    if (m_transport) m_transport->closeAll();
}

bool MarketDesk::init(std::string* error) {
    // The transport starts with the profile path. On failure the reason goes to *error when a
    // pointer is given.
    if (m_transport->init(m_window.services().home.profilePath())) return true;
    if (error) *error = "quote transport could not start";
    return false;
}

}  // namespace lq
