// luqiao-cli servers: runs the speed test over the profile's quote servers and prints each
// server's delay, load and capacity, and the server the terminal would preselect.

#include <cstdio>
#include <iostream>

#include "cli/command.h"
#include "platform/eventloop.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/udp_speed_test.h"
#include "quotelink/best_server.h"
#include "quotelink/server_list.h"

namespace lq::cli {
namespace {

// Loads the quote servers of the profile under --home, probes them with a UDP speed test and
// prints one row per server, then the one the terminal would preselect. The servers' order is kept
// end to end: targets are built in list order, results are read back with the same index, and
// chooseBestServer answers with an index into both. The event loop runs until the done callback
// fills finished or 60 s pass. With --select the chosen index is written back as the list's
// current server.
constexpr const char* kName = "servers";

int runServers(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = Args::parse(argv, {{"home"}, {"select"}}, &error);
    if (!args) return usageError(kName, error);
    if (!args->positional().empty()) return usageError(kName, "unexpected argument '" + args->positional()[0] + "'");
    const auto homeArg = args->get("home");
    if (!homeArg) return usageError(kName, "--home DIR is required");
    const Installation home(*homeArg);
    if (!fs::exists(home.profilePath())) return fail(kName, home.profilePath().string() + " 不存在!");
    Profile profile(home.profilePath());
    ServerList list(profile);
    list.reload();
    if (list.servers().empty()) return fail(kName, "the profile lists no quote servers");

    std::vector<SpeedTestServer> targets;
    for (const auto& s : list.servers()) targets.push_back({s.address, s.port});
    PlainEventLoop loop;
    // Presized to one default result per target, so the table still has a row per server if the
    // result callback never fires; the callback replaces the whole vector.
    std::vector<SpeedTestResult> results(targets.size());
    std::optional<bool> finished;
    UdpSpeedTest test(loop, {nullptr, [&](const std::vector<SpeedTestResult>& r) { results = r; },
                             [&](bool success) { finished = success; }});
    test.start(targets);
    // The optional separates "ended" (set, true or false) from "never ended within 60000 ms"
    // (still empty).
    loop.runUntil([&] { return finished.has_value(); }, 60000);
    if (!finished) return fail(kName, "the speed test did not end");
    if (!*finished)
        return fail(kName, "“找最快主站”失败! 请检查您的防火墙设置: 本系统测速还需使用比主站端口大1的UDP端口");

    // A negative index means no server qualified; otherwise it indexes results and list.servers()
    // alike.
    const int chosen = chooseBestServer(results);
    std::printf("%3s  %-16s %-22s %10s %7s %8s %8s  %s\n", "#", "name", "address", "delay_ms", "replies", "load",
                "capacity", "chosen");
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& s = list.servers()[i];
        const auto& r = results[i];
        const std::string address = s.address + ":" + std::to_string(s.port);
        char delay[32] = "-";
        // A server with no replies prints '-' in place of its delay; others show four decimals.
        if (r.replies > 0) std::snprintf(delay, sizeof delay, "%.4f", r.delay);
        // Rows are numbered from 1, and server names are converted from GBK for the terminal.
        std::printf("%3zu  %-16s %-22s %10s %7d %8d %8d  %s\n", i + 1, gbkToUtf8(s.name).c_str(), address.c_str(), delay,
                    r.replies, r.load, r.capacity, static_cast<int>(i) == chosen ? "*" : "");
    }
    // The table is printed before this failure, so the probes stay visible even when nothing is
    // chosen.
    if (chosen < 0) {
        std::printf("chosen: none\n");
        return fail(kName, "no server answered with room for another user");
    }
    std::printf("chosen: %d %s\n", chosen + 1, gbkToUtf8(list.servers()[static_cast<std::size_t>(chosen)].name).c_str());
    // The profile is written only with --select and only when the choice differs from the current
    // server.
    if (args->has("select") && chosen != list.current()) list.setCurrent(chosen);
    return 0;
}

LUQIAO_CLI_COMMAND(kName, "speed-test the quote servers and pick the best",
                   "usage: luqiao-cli servers --home DIR [--select]\n"
                   "Probes every quote server of the profile (UDP, its port + 1, ten rounds) and prints its\n"
                   "delay in milliseconds, the answers received, its load and capacity, and the server the\n"
                   "terminal would choose: the quickest with room, or one with fewer users that is less than\n"
                   "5 % slower. --select makes the chosen server the current one.\n",
                   runServers);

}  // namespace
}  // namespace lq::cli
