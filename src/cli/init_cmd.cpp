/*
 * Creates an installation directory for the init command, then pins the identity key of each
 * server given by --server. runInit parses the options and calls createInstallation. On Created or
 * AlreadyExists it prints the setup message and runs pinServers over the same server list; Failed
 * ends the command. pinServers probes each server and compares the answer with any pin already in
 * the server_keys file of the profile. It writes a pin only where none exists, so a mismatch stops
 * the command before later servers are reached.
 */
#include "cli/command.h"
#include "platform/paths.h"
#include "platform/quote_link_login.h"
#include "platform/quote_link_probe.h"
#include "platform/server_pins.h"
#include "setup/installation_setup.h"

#include <iostream>

namespace lq::cli {
namespace {

// Pins the key of every listed server that answers now (trust on first use, at the moment the
// user names the server); one that does not answer is pinned at its first login instead.
int pinServers(const fs::path& home, const std::vector<QuoteServerEntry>& servers) {
    const fs::path file = serverPinsFile(Installation(home).profilePath());
    for (const auto& s : servers) {
        // The port is narrowed to 16 bits for the probe and the pin file. The address text keeps
        // the parsed value.
        const auto port = static_cast<std::uint16_t>(s.port);
        const std::string address = s.host + ":" + std::to_string(s.port);
        std::string error;
        const auto key = probeQuoteServerIdentity(s.host, port, 5000, &error);
        // An unreachable server is reported and skipped without failing the command.
        if (!key) {
            std::cout << "server " << address << " not reachable now (" << error
                      << "); its key will be pinned at the first login\n";
            continue;
        }
        const auto pinned = lookupServerPin(file, s.host, port);
        // A pin file that cannot be read ends the command, even when earlier servers in the list
        // were already pinned.
        if (!pinned.error.empty()) return fail("init", pinned.error);
        // A key that differs from the stored pin refuses the server. The message names the file
        // line to remove when the key was really replaced.
        if (pinned.key && *pinned.key != *key)
            return fail("init", "server " + address + " presents key " + quoteKeyHex(*key) +
                                    ", not the pinned " + quoteKeyHex(*pinned.key) +
                                    "; remove its line from " + file.string() + " if the server's key was replaced");
        // An equal pin is left untouched but still reported as pinned below.
        if (!pinned.key) {
            if (auto err = pinServerKey(file, s.host, port, *key); !err.empty()) return fail("init", err);
        }
        std::cout << "server " << address << " key " << quoteKeyHex(*key) << " pinned\n";
    }
    return 0;
}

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
        case SetupResult::Created:
        // An existing directory also goes on to pinning. Running init again with the same --server
        // list checks each answering server against its earlier pin.
        case SetupResult::AlreadyExists: std::cout << message << "\n"; return pinServers(*home, options.servers);
        case SetupResult::Failed: return fail("init", message);
    }
    // Reached only when createInstallation returns a value outside the three handled cases.
    return 1;
}

LUQIAO_CLI_COMMAND("init", "create a new installation directory",
                   "usage: luqiao-cli init --home DIR [--server HOST:PORT ...] [--user NAME]\n"
                   "Creates DIR with the default configuration files; the given quote servers form the\n"
                   "server list. An existing directory is left as it is. Each server that answers has\n"
                   "its identity key pinned (DIR/server_keys): a later login to a server presenting\n"
                   "another key is refused.\n",
                   runInit);

}  // namespace
}  // namespace lq::cli
