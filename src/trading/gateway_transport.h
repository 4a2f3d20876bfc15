#pragma once
// The account transport over the trade gateway link: one GatewayLink (socket and I/O thread) and
// one GatewayReplyHandler (the store's side) per account, with the session rules: hello, link
// ready, sealed trade login, the lists after each login, the 90-second silence rule, a reconnect
// at most every 60 seconds, and the logout 300 ms before the socket closes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/eventloop.h"
#include "platform/proxy_settings.h"
#include "trading/account_transport.h"
#include "trading/gateway_link.h"
#include "trading/gateway_replies.h"

namespace lq {

struct GatewayTransportOptions {
    std::int64_t reconnectMs = 60'000;  // least time between two connection attempts
    std::int64_t silenceMs = 90'000;    // a link that received nothing for longer is closed
    std::int64_t logoutDelayMs = 300;   // between the logout message and the close
    std::size_t maxQueue = 8000;
    ProxySettings proxy;                // None: direct
    PositionInstrumentLookup lookup;    // instrument references of position rows (may be empty)
    InstrumentIndexLookup instrumentAt; // the instrument of a futures index (maximum volume; may be empty)
};

class GatewayTransport : public AccountTransport {
public:
    GatewayTransport(const TradeLogin& login, TradeManager& store, EventLoop& ui, AccountTransportEvents events,
                     GatewayTransportOptions options);
    ~GatewayTransport() override;

    Transport transport() const override { return Transport::Gateway; }
    std::int32_t accountIndex() const override;
    void start() override;
    void confirmStatement() override {}
    bool linkUp() const override;
    bool sendOrder(std::int32_t orderIndex) override;
    bool cancelOrder(std::int32_t orderIndex) override;
    void query(QueryKind kind) override;
    bool queryMarginRate(const MarginRateQuestion& question) override;
    void tick() override;
    void stop() override;

    const GatewayLink& link() const { return *m_link; }
    const GatewayReplyHandler& replies() const { return *m_replies; }

private:
    struct Shared;
    void connectNow();
    void sendLogin();
    void onLoginResult(bool ok, std::string reason);
    void onDown(std::string reason);
    void settleLostInserts();
    template <class F>
    void toUi(F fn);

    TradeManager& m_store;
    EventLoop& m_ui;
    GatewayTransportOptions m_options;
    std::shared_ptr<Shared> m_shared;
    AccountIdentity m_identity;
    std::string m_password;  // kept for re-logins; wiped by stop()
    std::unique_ptr<GatewayReplyHandler> m_replies;
    std::unique_ptr<GatewayLink> m_link;

    // User-interface thread.
    bool m_wanted = false;
    std::int64_t m_lastAttemptMs = 0;
    std::int64_t m_lastCheckMs = 0;
    std::uint64_t m_lastCount = 0;

    // Both threads.
    std::atomic<bool> m_loggedIn{false};
    std::atomic<bool> m_everLoggedIn{false};
    std::atomic<bool> m_loginRefused{false};
    std::atomic<std::uint32_t> m_session{0};  // logins so far
    std::mutex m_flightMutex;
    std::map<std::int32_t, std::uint32_t> m_inFlight;  // request reference of an unacknowledged insert -> session it went out in
};

}  // namespace lq
