#pragma once
// The quote link session: connect and login, the version check, the initial-data exchange with its
// local copies, keep-alive, the initial-data watchdog, disconnect and automatic reconnection, and
// the texts the user sees. Runs on the user-interface thread; the transport reaches it only through
// posted events.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/market_data.h"
#include "platform/bytes.h"
#include "platform/eventloop.h"
#include "platform/quote_transport.h"
#include "quotelink/sender.h"
#include "quotelink/server_list.h"
#include "quotelink/view_registry.h"

namespace lq {

class MessageRouter;
class Prompts;
class RememberedPassword;

constexpr std::uint32_t kClientVersion = 421;

struct LoginRequest {
    std::vector<QuoteServerInfo> servers;
    int current = -1;
    std::string user;  // GBK
};

struct LoginAnswer {
    int server = -1;
    std::string user;      // GBK
    std::string password;  // GBK
    bool forceFull = false;
};

// The session's windows: the login dialog, the progress window and the server message window.
// Texts are UTF-8.
class SessionUi {
public:
    virtual ~SessionUi() = default;
    virtual std::optional<LoginAnswer> askLogin(const LoginRequest& request) = 0;
    virtual void showProgress(const std::string& text) = 0;  // creates the window when there is none
    virtual void setProgressStatus(const std::string& text) = 0;
    virtual void setProgressFraction(double fraction) = 0;
    virtual void closeProgress() = 0;
    virtual bool hasProgress() const = 0;
    virtual void showServerMessage(const std::string& text) = 0;  // "主站消息", replacing any earlier one
    virtual void connectionChanged(bool /*connected*/) {}
    // A newer client exists. The terminal only says so; nothing is downloaded or run.
    virtual void newerVersionAvailable(std::uint32_t /*latest*/) {}
    virtual void closeMainWindow() {}
};

// Frame notices the session raises (window message 1144 of the old frame).
enum class SessionNotice { StartScreen = 1, RefreshViews = 2, NewsCatchUp = 110 };

struct SessionHooks {
    std::function<void(SessionNotice)> notice;
    std::function<void()> sendPushList;                 // 0x0340 after a futures build
    std::function<void()> loggedIn;                     // a new connection passed the version check
    std::function<void(ByteView)> afterHoursChunk;      // an arriving 0xDFFF message
    std::function<ViewHandle()> activeView;             // requester of a deferred request
    MarketDataListener* marketListener = nullptr;       // the frame hears every core event too
};

class QuoteSession : public QuoteLink, public MarketDataListener {
public:
    struct Ports {
        EventLoop& loop;
        QuoteTransport& transport;
        Profile& profile;
        MarketData& market;
        MessageRouter& router;
        ViewRegistry& views;
        Prompts& prompts;
        SessionUi& ui;
        RememberedPassword* password = nullptr;  // none: nothing is remembered
    };
    QuoteSession(Ports ports, SessionHooks hooks = {});
    ~QuoteSession() override;

    QuoteSender& sender() { return m_sender; }

    // The connect command ("连接主站[&C]"), also posted once at start-up.
    void connect();
    // The disconnect command ("断开连接[&D]"): no automatic reconnect follows.
    void disconnect();
    // Once a second from the frame's timer: keep-alive and the initial-data watchdog.
    void tick();
    // A request to send once logged in (the latest one replaces an earlier one).
    void deferRequest(Bytes message, ViewHandle view);
    // A complete 0x0C00 from the server (routed here by the frame).
    void serverMessage(ByteView message);
    // Every transport event comes here.
    void onEvent(const QuoteEvent& event);

    bool connected() const { return m_connected; }
    std::uint32_t handle() const { return m_handle; }
    int reconnectMode() const { return m_reconnectMode; }
    // Whether an automatic reconnect is waiting for its timer.
    bool reconnectPending() const { return m_reconnectTimer != 0; }
    bool serverFlag100() const { return m_serverFlag100; }
    bool useLocalData() const { return m_useLocalData; }
    std::int64_t requestTime() const { return m_requestTime; }

    // QuoteLink
    void sendMessage(ByteView message) override;
    // MarketDataListener: the session's share, then passed on to the frame.
    void stockTablesReplaced() override;
    void futuresTablesReplaced() override;
    void stockDataLoaded(bool hadEarlier) override;
    void futuresDataLoaded(bool first) override;
    void futuresInstrumentsUpdated(std::span<const std::int16_t> indexes) override;
    void fatal(std::string_view text) override;

    static constexpr std::int64_t kKeepAliveSeconds = 70;
    static constexpr std::int64_t kWatchdogSeconds = 80;

private:
    void start(const std::string& user, const std::string& password);
    void reportFailure();
    void loggedIn(const QuoteEvent& e);
    void dataEvent(const QuoteEvent& e);
    void disconnected();
    void initialDataExchange();
    bool incrementalPossible() const;
    void closeProgressWhenDone();
    std::int64_t now() const { return m_ports.loop.wallSeconds(); }

    Ports m_ports;
    SessionHooks m_hooks;
    ServerList m_servers;
    QuoteSender m_sender;
    std::uint32_t m_handle = 0;
    bool m_connected = false;
    int m_reconnectMode = -1;
    bool m_forceFull = false;
    bool m_useLocalData = false;
    bool m_serverFlag100 = false;
    std::int64_t m_requestTime = 0;
    std::optional<std::pair<Bytes, ViewHandle>> m_deferred;
    // Kept for the automatic reconnect, which uses the same values without asking again.
    std::string m_user, m_password;
    EventLoop::TimerId m_reconnectTimer = 0;
    std::uint32_t m_lowest = 0, m_latest = 0;
};

}  // namespace lq
