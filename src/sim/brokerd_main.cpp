// luqiao-brokerd: the simulated futures broker, for the demo, the end-to-end tests and anyone who
// wants to try the trading side without a real broker.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/eventloop.h"
#include "platform/paths.h"
#include "platform/quote_link_login.h"
#include "sim/broker_accounts.h"
#include "sim/broker_market.h"
#include "sim/broker_service.h"
#include "sim/ctp_front.h"
#include "sim/ctp_name_server.h"
#include "sim/gateway_front.h"
#include "sim/stdin_control.h"

namespace {

using namespace lq;

// Printed together with the service's control command help for --help and -h.
constexpr const char* kUsage =
    "usage: luqiao-brokerd --accounts FILE --state DIR [options]\n"
    "       luqiao-brokerd add-account FILE ID [--funds AMOUNT]   (password: first line of standard input)\n"
    "\n"
    "A simulated futures broker on 127.0.0.1: an exchange that fills orders at the prices of the same\n"
    "seeded walk luqiao-quoted serves, accounts with funds and positions, a daily settlement, and a\n"
    "journal in the state directory so that nothing accepted is lost when the process dies.\n"
    "Prints \"broker ready\" when it runs; stops on SIGINT or SIGTERM.\n"
    "\n"
    "options:\n"
    "  --accounts FILE         who may trade (make one with add-account); required\n"
    "  --state DIR             journal and snapshots; required\n"
    "  --gateway-port N        serve the trade gateway protocol on 127.0.0.1:N (0 = a free port)\n"
    "  --gateway-key KEY       the gateway's 8-character envelope key (default: the factory key)\n"
    "  --ctp-port N            port of the CTP front (0 = a free one)\n"
    "  --ctp-name-port N       port of a name server that names the CTP front (0 = a free one)\n"
    "  --seed N                seed of the price walk (default 1); the same as luqiao-quoted's\n"
    "  --time-shift S          seconds added to the clock (as luqiao-quoted --time-shift)\n"
    "  --market FILE           market description text (default: the built-in market)\n"
    "  --roll-months           the contract months move on with the (shifted) clock, as\n"
    "                          luqiao-quoted --roll-months: both then list the same contracts\n"
    "  --snapshot-every N      journal records between snapshots (default 100000)\n"
    "  --clock SECONDS         tests: the clock stands still at this epoch second\n"
    "  --stdin-control         read control commands from standard input, one a line; \"quit\" or\n"
    "                          the end of input stops the broker\n"
    "  --quiet                 no log lines on standard error\n"
    "  --help                  this text\n"
    "\n"
    "control commands (answered with \"ok ...\" or \"error: ...\" on standard output):\n"
    "  gateway torn                a damaged frame head to every gateway link (tests)\n";

// Every usage or startup failure goes to standard error with the program prefix and exits with
// code 2.
int fail(const std::string& why) {
    std::cerr << "luqiao-brokerd: " << why << "\n";
    return 2;
}

// The whole text must parse: "12x", "", a value out of range for T, or a minus sign for an
// unsigned T all fail.
template <class T>
bool number(const std::string& text, T& out) {
    const auto* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// At most 24 characters, and strtod must consume all of them. Infinite, NaN, negative and
// above-1e12 values are refused, while e.g. "5e5" is accepted as 500000.
bool amount(const std::string& text, double& out) {
    if (text.empty() || text.size() > 24) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out) && out >= 0 && out <= 1e12;
}

// Options may appear anywhere, but exactly two plain arguments (FILE, then ID) must remain. The
// password is never taken from the command line.
int addAccountCommand(const std::vector<std::string>& args) {
    std::vector<std::string> plain;
    double funds = sim::kDefaultStartingFunds;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--funds") {
            // --funds consumes the next argument, so its value is not counted as a plain argument.
            if (i + 1 >= args.size() || !amount(args[i + 1], funds)) return fail("--funds needs an amount (0..1e12)");
            ++i;
        } else if (args[i].rfind("--", 0) == 0) {
            return fail("unknown option " + args[i]);
        } else {
            plain.push_back(args[i]);
        }
    }
    if (plain.size() != 2) return fail("usage: luqiao-brokerd add-account FILE ID [--funds AMOUNT]");
    std::string password;
    if (!std::getline(std::cin, password)) return fail("no password on standard input");
    // Strips a CR left by CR LF input. A password that is empty after that is refused.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) return fail("empty password");
    const std::string error = sim::addBrokerAccount(plain[0], plain[1], password, funds);
    // Wiped before the result is checked, so the password is cleared on both the success path and
    // the failure path.
    wipeSecret(password);
    if (!error.empty()) return fail(error);
    std::cout << "added " << plain[1] << " to " << plain[0] << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The subcommand is recognised only as the very first argument.
    if (!args.empty() && args[0] == "add-account") return addAccountCommand({args.begin() + 1, args.end()});

    sim::BrokerServiceOptions options;
    std::filesystem::path accountsFile;
    std::optional<sim::MarketDescription> market;
    // -1 means the front is not started at all; 0 asks for a free port.
    int gatewayPort = -1, ctpPort = -1, namePort = -1;
    std::string gatewayKey;
    bool stdinControl = false, quiet = false, rollMonths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage << sim::BrokerService::commandHelp();
            return 0;
        } else if (a == "--stdin-control") {
            stdinControl = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--roll-months") {
            rollMonths = true;
        } else if (a == "--accounts" || a == "--state" || a == "--gateway-port" || a == "--ctp-port" || a == "--ctp-name-port" ||
                   a == "--seed" ||
                   a == "--time-shift" || a == "--market" || a == "--snapshot-every" || a == "--clock" || a == "--gateway-key") {
            // Every option in this group consumes the following argument. A value-taking option
            // given last fails.
            if (i + 1 >= args.size()) return fail(a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--accounts") {
                accountsFile = v;
            } else if (a == "--gateway-key") {
                // Only given keys are checked. Without --gateway-key, gatewayKey stays empty and
                // is passed on as is.
                if (v.empty() || v.size() > 8) return fail("--gateway-key takes 1 to 8 characters");
                gatewayKey = v;
            } else if (a == "--state") {
                options.stateDir = v;
            } else if (a == "--gateway-port" || a == "--ctp-port" || a == "--ctp-name-port") {
                int port = 0;
                // Ports outside 0..65535 and non-numeric text are refused.
                if (!number(v, port) || port < 0 || port > 65535) return fail("bad port: " + v);
                (a == "--gateway-port" ? gatewayPort : a == "--ctp-port" ? ctpPort : namePort) = port;
            } else if (a == "--seed") {
                if (!number(v, options.seed)) return fail("bad seed: " + v);
            } else if (a == "--time-shift") {
                // The shift is limited to 100 × 366 × 86400 = 3,162,240,000 seconds either way.
                if (!number(v, options.timeShift) || std::llabs(options.timeShift) > 100LL * 366 * 86400)
                    return fail("bad time shift (seconds): " + v);
            } else if (a == "--snapshot-every") {
                // 0 is refused: an interval of no records is meaningless.
                if (!number(v, options.snapshotEvery) || options.snapshotEvery == 0) return fail("bad snapshot interval: " + v);
            } else if (a == "--clock") {
                std::int64_t t = 0;
                // Only positive epoch seconds are accepted.
                if (!number(v, t) || t <= 0) return fail("bad clock (epoch seconds): " + v);
                options.fixedClock = t;
            } else {
                // The remaining option is --market: its file is read and parsed at once, and a
                // later --market replaces an earlier one.
                const auto text = readFile(v);
                if (!text) return fail("cannot read market file " + v);
                std::string error;
                market = sim::MarketDescription::parse(*text, &error);
                if (!market) return fail("market file " + v + ": " + error);
            }
        } else {
            return fail("unknown argument " + a + " (see --help)");
        }
    }
    if (accountsFile.empty()) return fail("--accounts FILE is required (make one with add-account; see --help)");
    if (options.stateDir.empty()) return fail("--state DIR is required");
    // The name server advertises the CTP front's address, so it cannot run without that front.
    if (namePort >= 0 && ctpPort < 0) return fail("--ctp-name-port needs --ctp-port");
    std::string why;
    auto accounts = sim::loadBrokerAccounts(accountsFile, &why);
    if (!accounts) return fail(why);
    // Without a log function the service and the fronts stay silent. std::endl flushes each line.
    if (!quiet) options.log = [](const std::string& line) { std::cerr << "luqiao-brokerd: " << line << std::endl; };

    // The mask is set before any other thread exists, so every later thread inherits it. These
    // signals then reach only the sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);  // ends the signal thread at a normal exit
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Rolling uses the fixed test clock when one is given, otherwise the wall clock plus the
    // shift.
    sim::MarketDescription description = market ? *market : sim::MarketDescription::defaultMarket();
    if (rollMonths)
        description = description.rolledTo(options.fixedClock ? *options.fixedClock
                                                               : static_cast<std::int64_t>(std::time(nullptr)) + options.timeShift);
    // The market and the quote walk take the same seed, so fills follow the prices that
    // luqiao-quoted serves for that seed.
    const sim::BrokerMarket brokerMarket(description, options.seed);
    sim::WalkQuoteSource quotes(options.seed);
    quotes.setMarket(&brokerMarket);
    PlainEventLoop loop;
    sim::BrokerService service(loop, brokerMarket, quotes, options);
    // Recovery runs before any front starts, so no link sees the state before the replay.
    if (const auto error = service.open(std::move(*accounts)); !error.empty()) return fail(error);
    // The "broker ready" line goes to standard output only after recovery succeeded.
    std::cout << "broker ready, trading day " << service.core().tradingDay() << std::endl;
    std::optional<sim::CtpFront> ctpFront;
    if (ctpPort >= 0) {
        // The CTP front is given front id 1, which it uses in the session tags of its orders.
        ctpFront.emplace(loop, service, brokerMarket, quotes, sim::CtpFrontOptions{"127.0.0.1", static_cast<std::uint16_t>(ctpPort), 1, options.log});
        if (const auto error = ctpFront->start(); !error.empty()) return fail("ctp front: " + error);
        std::cout << "ctp listening on 127.0.0.1:" << ctpFront->port() << std::endl;
    }
    std::optional<sim::CtpNameServer> nameServer;
    if (namePort >= 0) {
        nameServer.emplace(sim::CtpNameServerOptions{"127.0.0.1", static_cast<std::uint16_t>(namePort),
                                                     "tcp://127.0.0.1:" + std::to_string(ctpFront->port()), options.log});
        if (const auto error = nameServer->start(); !error.empty()) return fail("ctp name server: " + error);
        std::cout << "ctp name server listening on 127.0.0.1:" << nameServer->port() << std::endl;
    }
    std::optional<sim::GatewayFront> gateway;
    if (gatewayPort >= 0) {
        sim::GatewayFrontOptions o;
        o.port = static_cast<std::uint16_t>(gatewayPort);
        o.linkKey = gatewayKey;
        o.log = options.log;
        gateway.emplace(loop, service, brokerMarket, quotes, o);
        if (const auto error = gateway->start(); !error.empty()) return fail("gateway front: " + error);
        std::cout << "gateway listening on 127.0.0.1:" << gateway->port() << std::endl;
    }

    // SIGINT or SIGTERM ends the loop. SIGUSR1 is only sent at the normal exit, just to end this
    // thread.
    std::thread signalThread([&loop, signals] {
        int sig = 0;
        if (sigwait(&signals, &sig) == 0 && sig != SIGUSR1) loop.quit(0);
    });
    std::optional<sim::StdinControl> control;
    if (stdinControl)
        control.emplace(loop, [&loop, &service, &gateway](const std::string& line) {
            // "gateway torn": a torn frame to every gateway link (a fault for the tests).
            if (line == "gateway torn") {
                // Handled here, before the service's own commands, because only main holds the
                // gateway front.
                const int n = gateway ? gateway->sendTorn() : 0;
                std::cout << "ok torn frame to " << n << " links" << std::endl;
                return;
            }
            // The service sets this for "quit". The loop is then stopped after the answer has been
            // written.
            bool quit = false;
            service.command(
                line,
                [](const std::string& answer) {
                    // A newline is added only when the answer lacks one, so each answer ends
                    // exactly one line.
                    std::cout << answer << (answer.empty() || answer.back() != '\n' ? "\n" : "") << std::flush;
                },
                &quit);
            if (quit) loop.quit(0);
        });

    // Runs until a signal, a quit command or the end of standard input stops the loop.
    const int code = loop.run();
    // Shutdown order: first the command source, then the name server and the fronts, so no new
    // requests arrive before the final flush.
    control.reset();
    nameServer.reset();
    ctpFront.reset();
    if (gateway) gateway->stop();
    // Writes and answers any batch still being collected when the loop stopped.
    service.flush();
    // SIGUSR1 is blocked in every thread, so sigwait in the signal thread receives it and the
    // thread returns without touching the loop.
    pthread_kill(signalThread.native_handle(), SIGUSR1);
    signalThread.join();
    return code;
}
