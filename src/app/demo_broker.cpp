/*
 * Sets up the demo's simulated broker and its logins. ensureDemoTradeAccount() gives each demo
 * account a random password, kept in the broker's account file and, protected, in a per-account
 * file. startDemoBroker() builds the market, quotes, service and both fronts on a thread of the
 * broker's own, then writes the fronts into LqTrade.ini. demoTradeLogins() reads that
 * configuration back and pairs each account with its server and remembered password. The accounts
 * must exist before the broker starts, because the broker loads the account file once at start.
 */
#include "app/demo_broker.h"

#include <sodium.h>

#include <future>

#include "app/demo_market.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "sim/broker_accounts.h"
#include "sim/broker_market.h"
#include "sim/broker_service.h"
#include "sim/ctp_front.h"
#include "sim/gateway_front.h"
#include "sim/market_description.h"
#include "trading/trade_config.h"

namespace lq {
namespace {

// The single account file shared by both demo accounts.
fs::path accountsFile(const Installation& home) { return home.file("sim\\broker_accounts.txt"); }

// Each demo account's password, protected by the credential store.
struct DemoAccount {
    std::string_view id;
    const char* passwordFile;
    // true for the account reached through the CTP front; it picks the broker name, the transport
    // and the address form.
    bool ctp;
};
constexpr DemoAccount kDemoAccounts[] = {
    {kDemoTradeAccount, "sim\\trade_demo.dat", false},
    {kDemoCtpAccount, "sim\\trade_demo_ctp.dat", true},
};

const std::string& gatewayBrokerName() {
    static const std::string name = gbk("模拟网关");
    return name;
}
const std::string& ctpBrokerName() {
    static const std::string name = gbk("模拟CTP");
    return name;
}

}  // namespace

std::string ensureDemoTradeAccount(const Installation& home, const CredentialStore& credentials) {
    std::error_code ec;
    fs::create_directories(accountsFile(home).parent_path(), ec);
    for (const DemoAccount& a : kDemoAccounts) {
        // Reloaded on each pass so the second account sees the file as the first pass left it.
        const auto accounts = sim::loadBrokerAccounts(accountsFile(home));
        if (const auto blob = readFile(home.file(a.passwordFile)))
            if (credentials.unprotect(asBytes(*blob)) && accounts && accounts->find(a.id)) continue;
        unsigned char raw[8];
        // 8 random bytes give a 16-character hex password; hex holds 17 chars for the terminating
        // zero.
        randombytes_buf(raw, sizeof raw);
        char hex[sizeof raw * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
        std::string password(hex);
        if (auto err = sim::addBrokerAccount(accountsFile(home), a.id, password); !err.empty()) return err;
        const Bytes blob = credentials.protect(password);
        // The plaintext is wiped once it has been added to the account file and protected.
        sodium_memzero(password.data(), password.size());
        if (auto err = writeFileAtomic(home.file(a.passwordFile), asChars(blob), kSecretFileMode); !err.empty())
            return err;
    }
    return {};
}

std::vector<TradeLogin> demoTradeLogins(const Installation& home, const CredentialStore& credentials,
                                        std::string* error) {
    TradeConfig config(home.root());
    config.load();
    std::vector<TradeLogin> out;
    for (const DemoAccount& a : kDemoAccounts) {
        const auto blob = readFile(home.file(a.passwordFile));
        auto password = blob ? credentials.unprotect(asBytes(*blob)) : std::nullopt;
        if (!password) {
            *error = "the demo trading password of " + std::string(a.id) + " cannot be read back";
            return {};
        }
        const std::string& brokerName = a.ctp ? ctpBrokerName() : gatewayBrokerName();
        for (const auto& server : config.servers()) {
            // A server's type is its broker key, an index into brokers(); an index past the end is
            // skipped.
            if (server.type >= config.brokers().size()) continue;
            const auto& broker = config.brokers()[server.type];
            // Both the name and the kind of front must match, so a gateway server never serves the
            // CTP account or the reverse.
            if (broker.name != brokerName || broker.entry.isCtp() != a.ctp) continue;
            TradeLogin l;
            l.transport = a.ctp ? Transport::Ctp : Transport::Gateway;
            l.brokerKey = server.type;
            l.brokerName = broker.name;
            l.broker = broker.entry;
            l.server = server;
            // A CTP login takes the front addresses listed under the server's name; a gateway
            // login takes a single "address:port".
            if (a.ctp) l.addresses = config.frontAddresses(fieldText(server.name));
            else l.addresses.push_back(std::string(fieldText(server.address)) + ":" + std::to_string(server.port));
            l.accountId = std::string(a.id);
            l.password = *password;
            l.builtIns = config.builtIns();
            l.home = home.root();
            out.push_back(std::move(l));
            // Only the first matching server is used for each account.
            break;
        }
        // The password has been copied into the login, so the local copy is wiped.
        sodium_memzero(password->data(), password->size());
    }
    // Every account must have found a server, or no login is returned.
    if (out.size() != std::size(kDemoAccounts)) {
        *error = "LqTrade.ini names no demo gateway or no demo CTP front";
        return {};
    }
    return out;
}

DemoBroker::DemoBroker() = default;

DemoBroker::~DemoBroker() { stop(); }

// Quitting the loop lets the thread leave run() and tear down its fronts and service before join()
// returns; a second call finds no joinable thread and does nothing.
void DemoBroker::stop() {
    if (!m_thread.joinable()) return;
    m_loop.quit();
    m_thread.join();
}

// Blocks the caller until the broker answers, so it must not be called from the broker's own
// thread, where done.get() would stop the loop from running the posted task.
std::string DemoBroker::command(std::string_view line) {
    if (!m_thread.joinable()) return "error: the broker has stopped";
    std::promise<std::string> answer;
    auto done = answer.get_future();
    m_loop.post([this, text = std::string(line), &answer] {
        if (!m_service) {
            answer.set_value("error: the broker has stopped");
            return;
        }
        // The answer may come later (after the journal sync): hand it over when it does.
        auto shared = std::make_shared<std::promise<std::string>*>(&answer);
        m_service->command(text, [shared](const std::string& a) {
            if (*shared) {
                (*shared)->set_value(a);
                *shared = nullptr;
            }
        });
    });
    return done.get();
}

std::unique_ptr<DemoBroker> startDemoBroker(const Installation& home, EventLoop& loop, std::string* error,
                                            std::int64_t timeShift) {
    std::string why;
    auto accounts = sim::loadBrokerAccounts(accountsFile(home), &why);
    if (!accounts) {
        *error = "demo broker accounts: " + why;
        return nullptr;
    }
    sim::BrokerServiceOptions options;
    options.stateDir = home.file("sim\\broker");
    // Days since the epoch, the same value startDemoMarket() computes, so the broker's market and
    // quotes follow the quote server's for the day.
    options.seed = static_cast<std::uint64_t>(loop.wallSeconds() / 86400);  // the demo quote server's seed
    options.timeShift = timeShift;
    auto broker = std::make_unique<DemoBroker>();
    // A raw pointer for the thread, which the unique_ptr outlives because every return path below
    // either hands the broker out or stops it first.
    DemoBroker* b = broker.get();
    // The demo quote server's market, rolled by the same shifted clock.
    b->m_market = std::make_unique<sim::BrokerMarket>(demoMarketAt(loop.wallSeconds() + timeShift), options.seed);
    b->m_quotes = std::make_unique<sim::WalkQuoteSource>(options.seed);
    b->m_quotes->setMarket(b->m_market.get());
    std::promise<std::string> started;
    auto result = started.get_future();
    // The service and both fronts are made on the broker's thread and only there; each step runs
    // only if the previous one succeeded.
    b->m_thread = std::thread([b, options, list = std::move(*accounts), &started]() mutable {
        b->m_service = std::make_unique<sim::BrokerService>(b->m_loop, *b->m_market, *b->m_quotes, options);
        std::string err = b->m_service->open(std::move(list));
        if (err.empty()) {
            b->m_gateway = std::make_unique<sim::GatewayFront>(b->m_loop, *b->m_service, *b->m_market, *b->m_quotes,
                                                               sim::GatewayFrontOptions{});
            err = b->m_gateway->start();
            if (err.empty()) b->m_gatewayPort = b->m_gateway->port();
        }
        if (err.empty()) {
            b->m_ctp = std::make_unique<sim::CtpFront>(b->m_loop, *b->m_service, *b->m_market, *b->m_quotes,
                                                       sim::CtpFrontOptions{});
            err = b->m_ctp->start();
            if (err.empty()) b->m_ctpPort = b->m_ctp->port();
        }
        // Reported before the loop runs; the calling thread waits on it, so `started` stays alive
        // until this point.
        started.set_value(err);
        // On failure the loop is skipped and whatever was made is torn down at once.
        if (err.empty()) b->m_loop.run();
        // Torn down in reverse order of making: fronts first, then the service after a final
        // flush.
        if (b->m_ctp) b->m_ctp->stop();
        b->m_ctp.reset();
        if (b->m_gateway) b->m_gateway->stop();
        b->m_gateway.reset();
        if (b->m_service) b->m_service->flush();
        b->m_service.reset();
    });
    // Any start error stops the thread and yields nullptr.
    if (std::string startErr = result.get(); !startErr.empty()) {
        broker->stop();
        *error = "demo broker: " + startErr;
        return nullptr;
    }
    // The demo installation's trading configuration names the broker's fronts: the gateway, and the
    // CTP front in the section of its server. A server names its broker by the broker's key, its
    // place in "TradeBroke", so the keys are read back once both brokers are there.
    Profile ini(home.file("LqTrade.ini"));
    // Both brokers are written to "TradeBroke" before their keys are read, since a key is the
    // broker's position in that section.
    std::string err = ini.setString("TradeBroke", gatewayBrokerName(), "0 0001");
    if (err.empty()) err = ini.setString("TradeBroke", ctpBrokerName(), "80 9999");
    int gatewayKey = -1, ctpKey = -1;
    if (err.empty()) {
        TradeConfig config(home.root());
        config.load();
        // If a name appears more than once, the last position wins.
        for (std::size_t k = 0; k < config.brokers().size(); ++k) {
            if (config.brokers()[k].name == gatewayBrokerName()) gatewayKey = static_cast<int>(k);
            if (config.brokers()[k].name == ctpBrokerName()) ctpKey = static_cast<int>(k);
        }
        if (gatewayKey < 0 || ctpKey < 0) err = "the demo brokers cannot be read back";
    }
    const std::string ctpAddress = "tcp://127.0.0.1:" + std::to_string(broker->ctpPort());
    // A server line is "key address port", here loopback with the port the front was given.
    if (err.empty())
        err = ini.setString("TradeServers", gatewayBrokerName(),
                            std::to_string(gatewayKey) + " 127.0.0.1 " + std::to_string(broker->gatewayPort()));
    if (err.empty())
        err = ini.setString("TradeServers", ctpBrokerName(),
                            std::to_string(ctpKey) + " 127.0.0.1 " + std::to_string(broker->ctpPort()));
    // The CTP front's address also goes under the CTP broker's own section, where frontAddresses()
    // finds it.
    if (err.empty()) err = ini.setString(ctpBrokerName(), "Front1", ctpAddress);
    if (!err.empty()) {
        broker->stop();
        *error = "LqTrade.ini: " + err;
        return nullptr;
    }
    return broker;
}

}  // namespace lq
