/*
 * Runs the quote link on the user-interface thread. connect gathers credentials from the
 * remembered password or the login dialog, and start opens a transport handle. Every transport
 * event then enters through onEvent, which drops events of other handles. A login runs the version
 * check and then either sends the deferred request or starts the initial-data exchange; tick keeps
 * the link alive and arms a watchdog over that exchange. A disconnect the user did not ask for
 * starts a timed reconnect with the same credentials, and market-data events are passed on to the
 * frame's hooks and listener.
 */
#include "quotelink/quote_session.h"

#include <random>

#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "quotelink/message_codes.h"
#include "quotelink/message_header.h"
#include "quotelink/remembered_password.h"
#include "quotelink/replies.h"
#include "quotelink/router.h"

namespace lq {
namespace {

// The caption of every prompt this session shows.
constexpr const char* kTitle = "连接主站";

// 0x0101 / 0x0111 / 0x8101: a header and 7 body bytes, the held data time at offset 13.
Bytes initialDataRequest(std::uint16_t code, std::uint32_t heldTime) {
    Bytes out;
    ByteWriter w(out);
    MessageHeader h;
    h.code = code;
    h.encode(w);
    // The full stock request passes 0 here; the other requests pass the time of the data already
    // held.
    w.u8(0).u32(heldTime).zeros(2);
    return out;
}

}  // namespace

// m_sender reads the clock through now(). The server list is reloaded so that the first connect
// already sees it.
QuoteSession::QuoteSession(Ports ports, SessionHooks hooks)
    : m_ports(ports),
      m_hooks(std::move(hooks)),
      m_servers(ports.profile),
      m_sender(*this, ports.views, [this] { return now(); }) {
    m_servers.reload();
}

QuoteSession::~QuoteSession() {
    // The pending reconnect callback captures this, so it must not outlive the session.
    if (m_reconnectTimer) m_ports.loop.stopTimer(m_reconnectTimer);
}

void QuoteSession::connect() {
    // A nonzero handle means a link is open or being opened, so a second connect is ignored.
    if (m_handle) return;
    m_servers.reload();
    std::string user = m_servers.user();
    std::optional<std::string> remembered = m_ports.password ? m_ports.password->load() : std::nullopt;
    // A load error is only shown as information; connecting goes on, with the dialog if nothing
    // was loaded.
    if (m_ports.password && !m_ports.password->error().empty())
        m_ports.prompts.message(m_ports.password->error(), kTitle, Prompts::Icon::Information);
    std::string password;
    if (!m_servers.manualPassword() && remembered) {
        password = *remembered;
    } else {
        auto answer = m_ports.ui.askLogin({m_servers.servers(), m_servers.current(), user});
        // A cancelled dialog ends the connect with no link and no message.
        if (!answer) return;
        user = answer->user;
        password = answer->password;
        m_servers.setUser(user);
        if (answer->server >= 0 && answer->server != m_servers.current()) m_servers.setCurrent(answer->server);
        // A missing remembered password counts as empty. A new one longer than kMaxBytes is used
        // for this login but never stored.
        if (m_ports.password && password != remembered.value_or(std::string()) &&
            password.size() <= RememberedPassword::kMaxBytes) {
            if (!m_ports.password->remember(password) && !m_ports.password->error().empty())
                m_ports.prompts.message(m_ports.password->error(), kTitle, Prompts::Icon::Information);
        }
        // Only the dialog path sets forceFull; a login with the remembered password keeps the
        // previous choice.
        m_forceFull = answer->forceFull;
    }
    start(user, password);
}

void QuoteSession::start(const std::string& user, const std::string& password) {
    m_user = user;
    m_password = password;
    m_ports.ui.closeProgress();
    m_handle = m_ports.transport.connect({ServerList::section(), user, password, kClientVersion});
    // A zero handle means the transport refused at once, with no ConnectFailed event to report it.
    if (!m_handle) {
        m_ports.ui.closeProgress();
        reportFailure();
    }
}

void QuoteSession::disconnect() {
    if (!m_handle) return;
    // This is set before the disconnect so that disconnected() sees mode 1 and schedules no
    // reconnect.
    m_reconnectMode = 1;
    m_ports.transport.disconnect(m_handle);
}

void QuoteSession::reportFailure() {
    // Mode 100 means an automatic reconnect failed. Resetting to 1 makes a further failure show
    // the plain error. The manual connect is posted so it runs from the loop, not inside this
    // prompt.
    if (m_reconnectMode == 100) {
        m_reconnectMode = 1;
        if (m_ports.prompts.yesNo("断线后自动重连失败,想手动连接吗?", kTitle)) m_ports.loop.post([this] { connect(); });
        return;
    }
    m_ports.prompts.message("连接主站失败!", kTitle, Prompts::Icon::Error);
}

void QuoteSession::onEvent(const QuoteEvent& e) {
    // Events of an earlier connection are stale, whatever their kind: a late disconnect or data of
    // a connection already replaced must not touch the current one. Without a connection every
    // event is stale.
    if (e.kind != QuoteEvent::Close && (e.handle == 0 || e.handle != m_handle)) return;
    switch (e.kind) {
        case QuoteEvent::Connecting: m_ports.ui.showProgress("正在连接主站..."); break;
        case QuoteEvent::Status: m_ports.ui.setProgressStatus(gbkToUtf8(e.text)); break;
        case QuoteEvent::ConnectFailed:
            m_ports.ui.closeProgress();
            // Clearing the handle lets a later connect start again.
            m_handle = 0;
            if (!e.text.empty()) m_ports.prompts.message(gbkToUtf8(e.text), kTitle, Prompts::Icon::Error);
            else reportFailure();
            break;
        case QuoteEvent::LoggedIn: loggedIn(e); break;
        case QuoteEvent::Data: dataEvent(e); break;
        case QuoteEvent::Disconnected: disconnected(); break;
        case QuoteEvent::Close: m_ports.ui.closeMainWindow(); break;
        default: break;
    }
}

void QuoteSession::loggedIn(const QuoteEvent& e) {
    m_connected = true;
    m_sender.setConnected(true);
    m_sender.touch();
    m_latest = e.latestVersion;
    m_lowest = e.lowestVersion;
    m_ports.ui.connectionChanged(true);
    if (m_latest > kClientVersion) m_ports.ui.newerVersionAvailable(m_latest);
    // A client below the lowest version keeps the link and the progress text but runs no hook and
    // asks for no data.
    if (m_lowest > kClientVersion) {
        m_ports.ui.showProgress("版本太旧, 升级完成后您才能使用...");
        return;
    }
    // Mode 1 or 100 means this login follows a disconnect, so views are refreshed. The first
    // login, with mode -1, skips this.
    if (m_reconnectMode > 0) {
        if (m_hooks.notice) m_hooks.notice(SessionNotice::RefreshViews);
        m_reconnectMode = 0;
    }
    if (m_hooks.loggedIn) m_hooks.loggedIn();
    if (m_hooks.notice) m_ports.loop.post([this] { m_hooks.notice(SessionNotice::NewsCatchUp); });
    // A deferred request takes the place of the initial-data exchange, answered to the active view
    // when that hook exists.
    if (m_deferred) {
        auto [message, view] = std::move(*m_deferred);
        m_deferred.reset();
        m_sender.send(std::move(message), m_hooks.activeView ? m_hooks.activeView() : view);
        m_ports.ui.closeProgress();
    } else {
        initialDataExchange();
    }
}

bool QuoteSession::incrementalPossible() const {
    const ZqTables& zq = m_ports.market.stocks();
    // For example, a held stock time from the previous trading day gives a different China date,
    // so the exchange is full.
    if (!zq.loaded() || zq.shanghai().tradingDate != zq.shenzhen().tradingDate) return false;
    const std::uint32_t held = m_ports.market.stockDataTime();
    return held != 0 && static_cast<std::uint32_t>(chinaYmd(held)) == zq.shanghai().tradingDate;
}

void QuoteSession::initialDataExchange() {
    // After the watchdog replayed saved copies, m_useLocalData outweighs both forceFull and a
    // failed incremental check.
    const bool full = !m_useLocalData && (m_forceFull || !incrementalPossible());
    MarketData& md = m_ports.market;
    // The watchdog is armed only for a full stock request or expected futures data; an incremental
    // stock request alone leaves it off.
    if (full || md.futuresExpected()) m_requestTime = now();
    if (full) {
        md.setStockExpected(true);
        m_ports.ui.showProgress("正在传输初始化数据...");
        m_sender.send(initialDataRequest(msg::kStockInitFull, 0));
    } else {
        m_sender.send(initialDataRequest(msg::kStockInitSince, md.stockDataTime()));
        m_ports.ui.closeProgress();
    }
    if (md.futuresExpected()) m_sender.send(initialDataRequest(msg::kFuturesInitData, md.futuresDataTime()));
}

void QuoteSession::dataEvent(const QuoteEvent& e) {
    // For example, 30000 of 120000 bytes received sets the fraction to 0.25.
    if (m_ports.ui.hasProgress() && e.totalLength > 0) {
        m_ports.ui.setProgressFraction(static_cast<double>(e.received) / e.totalLength);
    }
    if (!e.complete()) {
        if (e.message.size() >= 2) {
            // The code is the first two bytes, low byte first: bytes 0x00 0x05 give 0x0500.
            const auto code = static_cast<std::uint16_t>(e.message[0] | (e.message[1] << 8));
            if (code == msg::kAfterHoursStream && m_hooks.afterHoursChunk) m_hooks.afterHoursChunk(e.message);
            if (code == msg::kFuturesInitData && !m_ports.ui.hasProgress())
                m_ports.ui.showProgress("正在传输财经初始化数据...");
        }
        return;
    }
    m_ports.router.route(e.message);
}

void QuoteSession::disconnected() {
    m_connected = false;
    m_sender.setConnected(false);
    m_ports.ui.closeProgress();
    m_ports.ui.connectionChanged(false);
    m_handle = 0;
    // Only a disconnect the user asked for ends here without a reconnect.
    if (m_reconnectMode == 1) return;
    m_reconnectMode = 100;
    m_servers.reload();
    const int partner = m_servers.partner(m_servers.current());
    if (partner >= 0) m_servers.setCurrent(partner);
    // A random pause below one second spreads the reconnects of many terminals after a server
    // restart; it is a timer, the user-interface thread never sleeps.
    static thread_local std::mt19937 random{std::random_device{}()};
    const int delay = std::uniform_int_distribution<int>(0, 999)(random);
    // An earlier pending reconnect is stopped, so only one timer is ever waiting.
    if (m_reconnectTimer) m_ports.loop.stopTimer(m_reconnectTimer);
    m_reconnectTimer = m_ports.loop.singleShot(delay, [this] {
        m_reconnectTimer = 0;
        // If the user connected while the timer waited, the handle is set and the timer does
        // nothing.
        if (!m_handle) start(m_user, m_password);
    });
}

void QuoteSession::tick() {
    if (!m_connected) return;
    const std::int64_t t = now();
    // The alive sign goes out only after more than 70 seconds without a send, and touch restarts
    // that count.
    if (t - m_sender.lastSend() > kKeepAliveSeconds) {
        m_ports.transport.sendAliveSign();
        m_sender.touch();
    }
    if (!m_requestTime) return;
    MarketData& md = m_ports.market;
    // Both expectations cleared means the initial data arrived, so the watchdog is disarmed.
    if (!md.stockExpected() && !md.futuresExpected()) {
        m_requestTime = 0;
        return;
    }
    // For example, a request at 1000 fires the watchdog on the first tick at 1081 or later.
    if (t - m_requestTime <= kWatchdogSeconds) return;
    // The server has not delivered the initial data: carry on with the copies saved last time and
    // try the link again.
    bool allReplayed = true;
    // replaySaved is called before the && is tested, so the futures copy is replayed even when the
    // stock replay failed.
    if (md.stockExpected()) allReplayed = md.replaySaved(Family::Stock).ok() && allReplayed;
    if (md.futuresExpected()) allReplayed = md.replaySaved(Family::Futures).ok() && allReplayed;
    if (allReplayed) m_useLocalData = true;
    m_requestTime = 0;
    // m_reconnectMode is left unchanged, so disconnected() schedules an automatic reconnect.
    m_ports.transport.disconnect(m_handle);
}

void QuoteSession::deferRequest(Bytes message, ViewHandle view) { m_deferred.emplace(std::move(message), view); }

void QuoteSession::serverMessage(ByteView message) {
    const auto m = decodeServerMessage(message);
    if (!m) return;
    // The flag stays set until the next stock data load clears it.
    if (m->kind == 100) m_serverFlag100 = true;
    m_ports.ui.showServerMessage(gbkToUtf8(m->text));
}

void QuoteSession::sendMessage(ByteView message) {
    // Without a handle the message is dropped silently.
    if (m_handle) m_ports.transport.send(m_handle, message);
}

void QuoteSession::closeProgressWhenDone() {
    if (!m_ports.market.stockExpected() && !m_ports.market.futuresExpected()) m_ports.ui.closeProgress();
}

void QuoteSession::stockTablesReplaced() {
    if (m_hooks.marketListener) m_hooks.marketListener->stockTablesReplaced();
}

void QuoteSession::futuresTablesReplaced() {
    if (m_hooks.marketListener) m_hooks.marketListener->futuresTablesReplaced();
}

void QuoteSession::stockDataLoaded(bool hadEarlier) {
    m_serverFlag100 = false;
    closeProgressWhenDone();
    if (hadEarlier && m_hooks.notice) m_hooks.notice(SessionNotice::RefreshViews);
    if (m_hooks.marketListener) m_hooks.marketListener->stockDataLoaded(hadEarlier);
}

void QuoteSession::futuresDataLoaded(bool first) {
    closeProgressWhenDone();
    // Futures indexes may have moved: the server gets the list again in the new numbering.
    if (m_hooks.sendPushList) m_hooks.sendPushList();
    if (m_hooks.notice) m_hooks.notice(first ? SessionNotice::StartScreen : SessionNotice::RefreshViews);
    if (m_hooks.marketListener) m_hooks.marketListener->futuresDataLoaded(first);
}

void QuoteSession::futuresInstrumentsUpdated(std::span<const std::int16_t> indexes) {
    if (m_hooks.marketListener) m_hooks.marketListener->futuresInstrumentsUpdated(indexes);
}

void QuoteSession::fatal(std::string_view text) {
    if (m_hooks.marketListener) m_hooks.marketListener->fatal(text);
}

}  // namespace lq
