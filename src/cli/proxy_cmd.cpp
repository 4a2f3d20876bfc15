// luqiao-cli proxy: sets the proxy both links go through ("ProxySet" of the profile), or shows it.
// The proxy password comes from $LUQIAO_PROXY_PASSWORD and goes to the credential store only.

#include <cstdlib>
#include <iostream>

#include "cli/command.h"
#include "platform/credentials.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/proxy_settings.h"

namespace lq::cli {
namespace {

constexpr const char* kName = "proxy";

// With no positional word it shows the saved settings. With TYPE, and HOST:PORT for any type but
// none, it replaces them.
int runProxy(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = Args::parse(argv, {{"home", "user"}, {}}, &error);
    if (!args) return usageError(kName, error);
    const auto homeArg = args->get("home");
    if (!homeArg) return usageError(kName, "--home DIR is required");
    const Installation home(*homeArg);
    if (!fs::exists(home.profilePath())) return fail(kName, home.profilePath().string() + " 不存在!");
    Profile profile(home.profilePath());
    std::string storeError;
    // The credential store is opened up front. Showing works without it by passing null; saving
    // requires it.
    auto store = CredentialStore::open(CredentialStore::defaultKeyFile(), &storeError);
    const auto& words = args->positional();

    if (words.empty()) {  // show
        std::string warning;
        // A warning from loading is printed to stderr, and the settings are still shown.
        const ProxySettings s = loadProxySettings(profile, store ? &*store : nullptr, &warning);
        if (!warning.empty()) std::cerr << "luqiao-cli " << kName << ": " << warning << "\n";
        std::cout << proxyTypeName(s.type);
        if (s.used()) {
            std::cout << " " << s.host << ":" << s.port;
            // Only whether a password is stored is shown, never its text.
            if (!s.user.empty()) std::cout << " user " << s.user << (s.password.empty() ? "" : " (password stored)");
        }
        std::cout << "\n";
        return 0;
    }

    ProxySettings s;
    if (!parseProxyType(words[0], &s.type)) return usageError(kName, "unknown proxy type '" + words[0] + "' (none, socks4, socks5, http10, http11)");
    if (s.type == ProxyType::None) {
        // The type none accepts neither an address nor --user.
        if (words.size() != 1 || args->has("user")) return usageError(kName, "'none' takes no address or user");
    } else {
        if (words.size() != 2) return usageError(kName, std::string("usage: ") + kName + " --home DIR TYPE HOST:PORT [--user U]");
        const std::string& hp = words[1];
        // Splits at the last colon, so the host may itself hold colons: "::1:1080" gives host
        // "::1" and port 1080. A colon at position 0 means an empty host and is refused.
        const auto colon = hp.rfind(':');
        if (colon == std::string::npos || colon == 0) return usageError(kName, "bad proxy address '" + hp + "' (HOST:PORT)");
        s.host = hp.substr(0, colon);
        const std::string portText = hp.substr(colon + 1);
        // The port must be an integer from 1 to 65535.
        const auto port = parseInteger(portText, 1, 65535);
        if (!port) return usageError(kName, "bad proxy port '" + portText + "'");
        if (s.host.find_first_of(" \t\r\n") != std::string::npos) return usageError(kName, "bad proxy host '" + s.host + "'");
        s.port = static_cast<std::uint16_t>(*port);
        s.user = args->get("user", "");
        // The password is read only from the environment. An empty value counts as no password.
        if (const char* pw = std::getenv("LUQIAO_PROXY_PASSWORD")) s.password = pw;
        if (!s.password.empty() && s.user.empty()) return usageError(kName, "a proxy password needs --user");
        // A password already requires a user, so refusing any user for SOCKS4 also rules out a
        // password.
        if (s.type == ProxyType::Socks4 && !s.user.empty()) return usageError(kName, "a SOCKS4 proxy takes no user and password");
    }
    // The store is required even for none, because saveProxySettings always takes it.
    if (!store) return fail(kName, "the credential store cannot be opened: " + storeError);
    if (const std::string e = saveProxySettings(profile, *store, s); !e.empty()) return fail(kName, e);
    std::cout << "proxy " << proxyTypeName(s.type);
    // The confirmation repeats type, address and user but never the password.
    if (s.used()) std::cout << " " << s.host << ":" << s.port << (s.user.empty() ? "" : " user " + s.user);
    std::cout << "\n";
    return 0;
}

LUQIAO_CLI_COMMAND(kName, "set or show the proxy of the quote and trade links",
                   "usage: luqiao-cli proxy --home DIR                    show the proxy settings\n"
                   "       luqiao-cli proxy --home DIR none               connect directly\n"
                   "       luqiao-cli proxy --home DIR TYPE HOST:PORT [--user U]\n"
                   "TYPE is socks4 (SOCKS4, or SOCKS4a for a server given by name), socks5 (with an optional\n"
                   "user and password), http10 or http11 (HTTP CONNECT). The proxy password is taken from\n"
                   "$LUQIAO_PROXY_PASSWORD and kept in the credential store, never in the profile in the clear.\n",
                   runProxy);

}  // namespace
}  // namespace lq::cli
