#pragma once
// luqiao --demo: the simulated quote server runs inside the terminal on loopback, and the demo
// installation is pointed at it with a demo user whose password is remembered, so the terminal
// logs in by itself.

#include <memory>
#include <string>

#include "platform/credentials.h"
#include "platform/eventloop.h"
#include "platform/paths.h"
#include "sim/quote_server.h"

namespace lq {

// Starts the server and writes its address into the installation's server list. nullptr with
// *error when it cannot start. `timeShift` runs the market that many seconds ahead of the clock.
std::unique_ptr<sim::QuoteServer> startDemoMarket(const Installation& home, EventLoop& loop,
                                                  const CredentialStore* credentials, std::string* error,
                                                  std::int64_t timeShift = 0);

// The shift that lets the demo run live at any hour: 0 during the day sessions of a weekday
// (09:00-11:30, 13:30-15:00 China time), else the seconds to the last weekday's 09:30 before
// `now`, so the simulated market trades from there on. The table and chart then show that day.
std::int64_t demoTimeShift(std::int64_t now);

}  // namespace lq
