/*
 * Runs the demo's simulated quote server on a thread and loop of its own and points the
 * installation's server list at it. ensureDemoUser() first makes sure a user "demo" exists with a
 * random password, kept in the users file and in the remembered-password record, so the terminal
 * logs in without asking. demoMarketAt() gives the market that the server and broker both run, and
 * demoTimeShift() picks how far the demo clock is moved so a session is live.
 */
#include "app/demo_market.h"

#include <sodium.h>

#include <future>

#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "quotelink/remembered_password.h"
#include "quotelink/server_list.h"
#include "simlink/quote_link_users.h"

namespace lq {
namespace {

constexpr std::string_view kDemoUser = "demo";

// The demo user's password: random per installation, known only to the users file (as a public
// key) and to the remembered-password record (encrypted).
std::string ensureDemoUser(const Installation& home, const CredentialStore* credentials, std::string* error) {
    const fs::path users = home.file("sim\\users.txt");
    RememberedPassword remembered(home.file("Enter.dat"), credentials);
    auto existing = loadQuoteLinkUsers(users);
    // Nothing is made when the remembered password loads and the users file still lists the demo
    // user; otherwise a fresh password replaces both.
    if (auto pw = remembered.load(); pw && existing && existing->find(kDemoUser)) return {};
    unsigned char raw[8];
    // 8 random bytes as 16 hex characters, as for the demo trading accounts.
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    const std::string password(hex);
    if (std::string err = addUser(users, kDemoUser, password); !err.empty()) {
        *error = err;
        // On failure the message is both stored in *error and returned; the caller checks the
        // return.
        return *error;
    }
    if (!remembered.remember(password)) {
        *error = remembered.error().empty() ? "the demo password cannot be remembered" : remembered.error();
        return *error;
    }
    return {};
}

}  // namespace

DemoMarket::~DemoMarket() { stop(); }

void DemoMarket::stop() {
    if (!m_thread.joinable()) return;
    m_loop.quit();
    m_thread.join();
}

// Blocks until the server's thread has run the command; like DemoBroker::command() it must not be
// called from that thread.
std::string DemoMarket::command(std::string_view line) {
    if (!m_thread.joinable()) return "error: the server has stopped";
    std::promise<std::string> answer;
    auto done = answer.get_future();
    m_loop.post([this, text = std::string(line), &answer] {
        answer.set_value(m_server ? m_server->command(text) : std::string("error: the server has stopped"));
    });
    return done.get();
}

std::unique_ptr<DemoMarket> startDemoMarket(const Installation& home, EventLoop& loop,
                                            const CredentialStore* credentials, std::string* error,
                                            std::int64_t timeShift) {
    // Without a credential store the password could not be remembered, so the demo does not start.
    if (!credentials) {
        *error = "no credential store: the demo cannot log in by itself";
        return nullptr;
    }
    if (!ensureDemoUser(home, credentials, error).empty()) return nullptr;
    sim::QuoteServerOptions options;
    options.usersFile = home.file("sim\\users.txt");
    options.seed = static_cast<std::uint64_t>(loop.wallSeconds() / 86400);  // a new day, a new market
    options.timeShift = timeShift;
    // The contract months move on with the (shifted) clock, so the demo lists this year's
    // contracts; tests and luqiao-quoted keep the description's fixed months.
    options.market = demoMarketAt(loop.wallSeconds() + timeShift);
    auto market = std::make_unique<DemoMarket>();
    std::promise<std::string> started;
    auto result = started.get_future();
    DemoMarket* m = market.get();
    // The server is made, started, run and destroyed on this thread only; a failed start resets it
    // and the thread ends without running the loop.
    m->m_thread = std::thread([m, options, &started] {
        m->m_server = std::make_unique<sim::QuoteServer>(m->m_loop, options);
        std::string err = m->m_server->start();
        if (err.empty()) m->m_port = m->m_server->port();
        else m->m_server.reset();
        started.set_value(err);
        if (!m->m_server) return;
        m->m_loop.run();
        m->m_server->stop();
        m->m_server.reset();
    });
    // The caller waits here, which keeps `started` alive until the thread has set it.
    if (std::string err = result.get(); !err.empty()) {
        market->stop();
        *error = err;
        return nullptr;
    }
    // Rewrites the server list to one entry, the loopback server, made current, with the demo user
    // and a remembered password instead of a typed one.
    Profile profile(home.profilePath());
    const std::string& s = ServerList::section();
    profile.setInt(s, gbk("可选站数"), 1);
    profile.setString(s, "Name0", gbk("模拟行情"));
    profile.setString(s, "Address0", "127.0.0.1");
    profile.setInt(s, "Port0", market->port());
    profile.setInt(s, gbk("当前站"), 0);
    profile.setString(s, "UID", std::string(kDemoUser));
    profile.setInt(s, "ManualPwd", 0);
    return market;
}

sim::MarketDescription demoMarketAt(std::int64_t shiftedNow) {
    return sim::MarketDescription::defaultMarket().rolledTo(shiftedNow);
}

std::int64_t demoTimeShift(std::int64_t now) {
    const ChinaTime t = toChinaTime(now);
    const bool weekday = t.weekday >= 1 && t.weekday <= 5;
    const int hm = t.hhmm();
    // Inside a weekday day session the demo runs on the real clock.
    if (weekday && ((hm >= 900 && hm < 1130) || (hm >= 1330 && hm < 1500))) return 0;
    // Back day by day to a weekday whose 09:30 has passed.
    for (int back = 0; back < 8; ++back) {
        const std::int64_t day = now - std::int64_t{back} * 86400;
        const ChinaTime d = toChinaTime(day);
        const std::int64_t open = fromChinaTime(d.year, d.month, d.day, 9, 30, 0);
        if (d.weekday >= 1 && d.weekday <= 5 && open <= now) return open - now;
    }
    // Reached only if none of the last eight days is a weekday whose 09:30 has passed.
    return 0;
}

}  // namespace lq
