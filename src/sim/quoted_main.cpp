// luqiao-quoted: the simulated quote server, for the demo, the end-to-end tests and anyone who
// wants to try the terminal without a real server.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <ctime>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/chinatime.h"
#include "platform/eventloop.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "simlink/probe_responder.h"
#include "simlink/quote_link_users.h"
#include "sim/quote_server.h"
#include "sim/stdin_control.h"

namespace {

using namespace lq;

// The text ends at the heading of the control commands; --help prints it followed at once by
// QuoteServer::commandHelp().
constexpr const char* kUsage =
    "usage: luqiao-quoted --users FILE [options]\n"
    "       luqiao-quoted add-user FILE NAME      (password: first line of standard input)\n"
    "\n"
    "A simulated quote server on 127.0.0.1: serves the initial data of a market, pushes quotes of a\n"
    "seeded random walk for the instruments terminals ask for, answers chart requests of every period\n"
    "with bars of the same walk over each instrument's trading hours, and plays faults on request.\n"
    "Prints \"listening on 127.0.0.1:PORT\" when ready; stops on SIGINT or SIGTERM.\n"
    "\n"
    "options:\n"
    "  --users FILE            users who may log in (make one with add-user); required. The\n"
    "                          server's identity key is kept in FILE.key (made on first start,\n"
    "                          0600); terminals pin it at their first login\n"
    "  --port N                port to listen on; 0 (default) picks a free one\n"
    "  --seed N                seed of the price walk (default 1); equal seeds give equal prices\n"
    "  --rate R                push rounds per second (default 2; 0 pushes only on \"push\")\n"
    "  --market FILE           market description text (default: the built-in market)\n"
    "  --time-shift SECONDS    run the market that many seconds ahead of the clock (negative: behind),\n"
    "                          so a server started outside trading hours serves a session; pushes and\n"
    "                          chart history both follow the shifted clock\n"
    "  --clock DATETIME        the same, as the China time to start at: \"YYYY-MM-DD hh:mm[:ss]\"\n"
    "                          (the clock runs on from there)\n"
    "  --roll-months           the contract months move on with the (shifted) clock from the market's\n"
    "                          data time, so the nearest listed months are the current ones (as\n"
    "                          luqiao-brokerd --roll-months and luqiao --demo)\n"
    "  --latest-version N      newest client version offered (default 421)\n"
    "  --lowest-version N      oldest client version accepted (default 421)\n"
    "  --load N                users the speed-test answers report (default 0)\n"
    "  --capacity N            users the speed-test answers report as the most the server takes\n"
    "                          (default 0: unlimited). Speed-test probes are answered on UDP, the\n"
    "                          listening port + 1.\n"
    "  --stdin-control         read control commands from standard input, one a line; \"quit\" or\n"
    "                          the end of input stops the server. Without it standard input is\n"
    "                          not read, so the server can run in the background.\n"
    "  --quiet                 no log lines on standard error\n"
    "  --help                  this text\n"
    "\n"
    "control commands (answered with a line \"ok ...\" or \"error: ...\" on standard output):\n";

// Every argument or start-up error leaves main through here: the reason goes to standard error
// after the program's name, and the exit status is 2.
int fail(const std::string& why) {
    std::cerr << "luqiao-quoted: " << why << "\n";
    return 2;
}

// True only when from_chars reads the whole text and the value fits T: "80x" stops at the x, an
// out-of-range number fails, and an empty text, a leading '+' or a space fail too.
template <class T>
bool number(const std::string& text, T& out) {
    const auto* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// Adds NAME to FILE with the password from the first line of standard input, so the password is
// not among the arguments; status 0 on success, 2 otherwise.
int addUserCommand(const std::vector<std::string>& args) {
    if (args.size() != 2) return fail("usage: luqiao-quoted add-user FILE NAME");
    std::string password;
    if (!std::getline(std::cin, password)) return fail("no password on standard input");
    // One trailing carriage return is dropped, so a password piped from a CRLF file does not end
    // in '\r'.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) return fail("empty password");
    // Names and passwords travel and are hashed as GBK bytes, as the terminal sends them; the
    // command line and standard input hold UTF-8.
    const auto name = utf8ToGbkExact(args[1]);
    auto gbkPassword = utf8ToGbkExact(password);
    // The UTF-8 copy is wiped as soon as it is converted, before the checks below can return.
    wipeSecret(password);
    if (!name) return fail("the user name has a character that GBK cannot hold (or is not UTF-8)");
    if (!gbkPassword) return fail("the password has a character that GBK cannot hold (or is not UTF-8)");
    const std::string error = addUser(args[0], *name, *gbkPassword);
    wipeSecret(*gbkPassword);
    if (!error.empty()) return fail(error);
    std::cout << "added " << args[1] << " to " << args[0] << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // add-user counts only as the very first argument; every argument after it goes to that
    // command and no server starts.
    if (!args.empty() && args[0] == "add-user") return addUserCommand({args.begin() + 1, args.end()});

    sim::QuoteServerOptions options;
    bool stdinControl = false, quiet = false;
    std::int32_t load = 0, capacity = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value and moves i past it, so the loop does not
        // read it as an option; an option given last has none.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        // Arguments are handled in order, so an error before --help is reported instead of the
        // help, and arguments after it are not looked at.
        if (a == "--help" || a == "-h") {
            std::cout << kUsage << sim::QuoteServer::commandHelp();
            return 0;
        } else if (a == "--stdin-control") {
            stdinControl = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--roll-months") {
            options.monthsFollowClock = true;
        } else if (a == "--users" || a == "--port" || a == "--seed" || a == "--rate" || a == "--market" ||
                   a == "--latest-version" || a == "--lowest-version" || a == "--time-shift" || a == "--clock" ||
                   a == "--load" || a == "--capacity") {
            const auto v = value();
            if (!v) return fail(a + " needs a value");
            if (a == "--users") {
                options.usersFile = *v;
            } else if (a == "--port") {
                if (!number(*v, options.port)) return fail("bad port: " + *v);
            } else if (a == "--seed") {
                if (!number(*v, options.seed)) return fail("bad seed: " + *v);
            } else if (a == "--rate") {
                // stod must use every character and the rate must lie in 0..1000: "1e3" passes,
                // "2x" and "-1" fail, and NaN fails because !(rate >= 0) is true for it.
                try {
                    std::size_t used = 0;
                    options.rate = std::stod(*v, &used);
                    if (used != v->size() || !(options.rate >= 0) || options.rate > 1000) throw std::invalid_argument(*v);
                } catch (const std::exception&) {
                    return fail("bad rate (0..1000 per second): " + *v);
                }
            } else if (a == "--market") {
                const auto text = readFile(*v);
                if (!text) return fail("cannot read market file " + *v);
                std::string error;
                options.market = sim::MarketDescription::parse(*text, &error);
                if (!options.market) return fail("market file " + *v + ": " + error);
            } else if (a == "--load" || a == "--capacity") {
                std::int32_t& target = a == "--load" ? load : capacity;
                if (!number(*v, target) || target < 0) return fail("bad " + a.substr(2) + " (a count of users): " + *v);
            } else if (a == "--time-shift") {
                // Ten years either way is more than any session calendar needs.
                constexpr std::int64_t kMostShift = 10ll * 366 * 86400;
                // The bound is 10 × 366 × 86400 = 316,224,000 seconds; -3600 runs the market an
                // hour behind the clock.
                std::int64_t shift = 0;
                if (!number(*v, shift) || shift < -kMostShift || shift > kMostShift)
                    return fail("bad time shift (whole seconds, at most ten years either way): " + *v);
                options.timeShift = shift;
            } else if (a == "--clock") {
                // Epoch seconds are refused: a number here is more likely a mistaken shift.
                const auto at = v->find('-', 1) != std::string::npos ? parseDateTime(*v) : std::nullopt;
                if (!at) return fail("bad clock (YYYY-MM-DD hh:mm[:ss], China time): " + *v);
                // The clock becomes a shift from now: a start time one hour ahead of the current
                // time gives a shift of 3600.
                options.timeShift = *at - static_cast<std::int64_t>(std::time(nullptr));
            } else if (a == "--latest-version") {
                if (!number(*v, options.latestVersion)) return fail("bad version: " + *v);
            } else {
                if (!number(*v, options.lowestVersion)) return fail("bad version: " + *v);
            }
        } else {
            return fail("unknown argument " + a + " (see --help)");
        }
    }
    if (options.usersFile.empty()) return fail("--users FILE is required (make one with add-user; see --help)");
    // Without --quiet each log line goes to standard error and is flushed by endl.
    if (!quiet) options.log = [](const std::string& line) { std::cerr << "luqiao-quoted: " << line << std::endl; };

    // SIGINT and SIGTERM are taken by a thread of their own (every later thread inherits the mask).
    sigset_t signals;
    // The mask is set before any thread is started here, so each inherits it and these signals
    // reach only the sigwait below.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);  // ends the signal thread at a normal exit
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    PlainEventLoop loop;
    sim::QuoteServer server(loop, options);
    // An error from starting the server ends the program with status 2, before anything is printed
    // on standard output.
    if (const auto error = server.start(); !error.empty()) return fail(error);
    // Speed-test probes come to the port after the quote port. A server that cannot take them
    // still serves quotes; the terminals' speed test then finds it silent.
    ProbeResponder probes;
    probes.setLoad(load);
    probes.setCapacity(capacity);
    // At port 65535 the next port would not fit in 16 bits, so no probe responder starts; a
    // failure to bind is logged, unless --quiet, and is not fatal.
    if (server.port() < 65535) {
        if (const auto error = probes.start("127.0.0.1", static_cast<std::uint16_t>(server.port() + 1));
            !error.empty() && !quiet)
            std::cerr << "luqiao-quoted: " << error << std::endl;
    }
    // Printed and flushed only once the quote port is bound, so a script waiting for this line can
    // connect at once; with --port 0 it carries the chosen port.
    std::cout << "listening on 127.0.0.1:" << server.port() << std::endl;

    // Waits for one signal of the set: SIGINT or SIGTERM make the loop quit with code 0; SIGUSR1,
    // sent at exit, just lets the thread end.
    std::thread signalThread([&loop, signals] {
        int sig = 0;
        if (sigwait(&signals, &sig) == 0 && sig != SIGUSR1) loop.quit(0);
    });
    std::optional<sim::StdinControl> control;
    if (stdinControl)
        control.emplace(loop, [&loop, &server](const std::string& line) {
            bool quit = false;
            const std::string answer = server.command(line, &quit);
            if (!answer.empty()) std::cout << answer << (answer.back() == '\n' ? "" : "\n") << std::flush;
            if (quit) loop.quit(0);
        });

    const int code = loop.run();
    // The stdin reader stops first, joining its thread, so no line reaches a stopped server;
    // SIGUSR1 then wakes the signal thread so join returns. The probe responder stops in its
    // destructor as main returns.
    control.reset();
    server.stop();
    pthread_kill(signalThread.native_handle(), SIGUSR1);
    signalThread.join();
    return code;
}
