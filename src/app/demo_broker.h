#pragma once
// luqiao --demo, trading side: the simulated broker runs inside the terminal on loopback with its
// gateway front, and the demo installation's LqTrade.ini names it. The demo account's password is
// random per installation, kept by the broker only as a hash and by the terminal in the credential
// store, so the trade window logs the account in by itself.
//
// The broker has a thread and loop of its own, as the real one is another process.

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/credentials.h"
#include "platform/eventloop.h"
#include "platform/paths.h"
#include "trading/account_transport.h"

namespace lq {

namespace sim {
class BrokerMarket;
class BrokerService;
class CtpFront;
class GatewayFront;
class WalkQuoteSource;
}  // namespace sim

class DemoBroker {
public:
    DemoBroker();
    ~DemoBroker();
    DemoBroker(const DemoBroker&) = delete;
    DemoBroker& operator=(const DemoBroker&) = delete;

    std::uint16_t gatewayPort() const { return m_gatewayPort; }
    std::uint16_t ctpPort() const { return m_ctpPort; }
    // A broker control command (luqiao-brokerd's), run on the broker's thread; its answer.
    std::string command(std::string_view line);
    void stop();

private:
    friend std::unique_ptr<DemoBroker> startDemoBroker(const Installation&, EventLoop&, std::string*, std::int64_t);
    PlainEventLoop m_loop;
    std::unique_ptr<sim::BrokerMarket> m_market;
    std::unique_ptr<sim::WalkQuoteSource> m_quotes;
    std::unique_ptr<sim::BrokerService> m_service;  // made, used and ended on m_thread
    std::unique_ptr<sim::GatewayFront> m_gateway;
    std::unique_ptr<sim::CtpFront> m_ctp;
    std::thread m_thread;
    std::uint16_t m_gatewayPort = 0, m_ctpPort = 0;
};

// The demo's accounts: one reached through the gateway front, one through the CTP front.
constexpr std::string_view kDemoTradeAccount = "880001";
constexpr std::string_view kDemoCtpAccount = "880002";

// Starts the broker (the demo accounts are made on first use) and writes its two fronts into the
// installation's LqTrade.ini ("模拟网关" through the gateway, "模拟CTP" through CTP). nullptr with *error when it cannot start. `timeShift` as the demo
// quote server's, so both run the same market.
std::unique_ptr<DemoBroker> startDemoBroker(const Installation& home, EventLoop& loop, std::string* error,
                                            std::int64_t timeShift = 0);

// The logins of the demo accounts with their remembered passwords (from the credential store);
// empty when a password cannot be read back.
std::vector<TradeLogin> demoTradeLogins(const Installation& home, const CredentialStore& credentials,
                                        std::string* error);
// Makes the demo accounts' passwords where there are none (remembered in the credential store, hashed
// into the broker's account file). Empty on success.
std::string ensureDemoTradeAccount(const Installation& home, const CredentialStore& credentials);

}  // namespace lq
