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

}  // namespace lq
