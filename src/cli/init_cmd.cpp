#include "cli/command.h"
#include "platform/paths.h"
#include "setup/installation_setup.h"

#include <iostream>

namespace lq::cli {
namespace {

int runInit(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = Args::parse(argv, {{"home", "user", "server"}, {}}, &error);
    if (!args) return usageError("init", error);
    if (!args->positional().empty()) return usageError("init", "unexpected argument '" + args->positional()[0] + "'");
    const auto home = args->get("home");
    if (!home) return usageError("init", "--home DIR is required");
    SetupOptions options;
    options.user = args->get("user", "");
    for (const auto& s : args->all("server")) {
        QuoteServerEntry entry;
        if (!parseServerEntry(s, entry)) return usageError("init", "bad --server '" + s + "' (HOST:PORT)");
        options.servers.push_back(entry);
    }
    std::string message;
    switch (createInstallation(*home, options, &message)) {
        case SetupResult::Created: std::cout << message << "\n"; return 0;
        case SetupResult::AlreadyExists: std::cout << message << "\n"; return 0;
        case SetupResult::Failed: return fail("init", message);
    }
    return 1;
}

LUQIAO_CLI_COMMAND("init", "create a new installation directory",
                   "usage: luqiao-cli init --home DIR [--server HOST:PORT ...] [--user NAME]\n"
                   "Creates DIR with the default configuration files; the given quote servers form the\n"
                   "server list. An existing directory is left as it is.\n",
                   runInit);

}  // namespace
}  // namespace lq::cli
