#pragma once
// luqiao --demo: the simulated quote server runs inside the terminal on loopback, and the demo
// installation is pointed at it with a demo user whose password is remembered, so the terminal
// logs in by itself.
//
// The server has a thread and loop of its own, as a real server is another process: making a long
// history or a day's initial data never holds up the window.

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/credentials.h"
#include "platform/eventloop.h"
#include "platform/paths.h"
#include "sim/quote_server.h"

namespace lq {

// The simulated quote server on its own thread.
class DemoMarket {
public:
    DemoMarket() = default;
    ~DemoMarket();
    DemoMarket(const DemoMarket&) = delete;
    DemoMarket& operator=(const DemoMarket&) = delete;

    std::uint16_t port() const { return m_port; }
    // Runs a control command (luqiao-quoted's commands) on the server's thread and waits for its
    // answer.
    std::string command(std::string_view line);
    // Stops the server and ends its thread; again is harmless.
    void stop();

private:
    friend std::unique_ptr<DemoMarket> startDemoMarket(const Installation&, EventLoop&, const CredentialStore*,
                                                       std::string*, std::int64_t);
    PlainEventLoop m_loop;
    std::unique_ptr<sim::QuoteServer> m_server;  // made, used and ended on m_thread
    std::thread m_thread;
    std::uint16_t m_port = 0;
};

// Starts the server and writes its address into the installation's server list. nullptr with
// *error when it cannot start. `timeShift` runs the market that many seconds ahead of the clock.
// `loop` is the caller's (its clock picks the day's market); the server runs on a loop of its own.
std::unique_ptr<DemoMarket> startDemoMarket(const Installation& home, EventLoop& loop,
                                            const CredentialStore* credentials, std::string* error,
                                            std::int64_t timeShift = 0);

// The market the demo runs at `shiftedNow` (the clock plus the demo's time shift): the built-in
// market with its contract months moved on to that month. The quote server, the broker and the
// trade window's instruments are all made from it, so every contract the quote table lists
// trades at the broker.
sim::MarketDescription demoMarketAt(std::int64_t shiftedNow);

// The shift that lets the demo run live at any hour: 0 during the day sessions of a weekday
// (09:00-11:30, 13:30-15:00 China time), else the seconds to the last weekday's 09:30 before
// `now`, so the simulated market trades from there on. The table and chart then show that day.
std::int64_t demoTimeShift(std::int64_t now);

}  // namespace lq
