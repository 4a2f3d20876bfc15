/*
 * Writes a new installation's default files: the client settings, the session files, the
 * quote-table defaults, the server list and user in the profile, and finally the default formulas.
 * Each step returns an error text that is empty on success, and the first failure stops the rest.
 * writeQuoteTableDefaults also runs on its own and only fills in what is missing, so it keeps an
 * existing installation's settings.
 */
#include "setup/installation_setup.h"

#include <charconv>
#include <system_error>

#include "core/default_sessions.h"
#include "formula/default_formulas.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "quotes/column_catalogue.h"
#include "quotes/header_store.h"

namespace lq {
namespace {

// wyClient.cfg must exist for the terminal to start; its sections are filled by the features that
// read them.
constexpr std::string_view kWyClientCfg =
    "; luqiao client settings\r\n"
    "[Setup]\r\n"
    "; the index bar of the status bar: market byte (hex), code, display option\r\n"
    "[InitCarePz]\r\n"
    "0=10 000001 0\r\n"
    "1=20 399001 0\r\n"
    "2=10 000300 0\r\n";

std::string writeDefaults(const Installation& home, const SetupOptions& options) {
    // wyClient.cfg is written before writeQuoteTableDefaults adds the header entries to it; the
    // other order would overwrite those entries.
    if (auto err = writeFileAtomic(home.file("wyClient.cfg"), kWyClientCfg); !err.empty()) return err;
    if (auto err = writeDefaultSessionFiles(home); !err.empty()) return err;
    if (auto err = writeQuoteTableDefaults(home); !err.empty()) return err;
    Profile profile(home.profilePath());
    const std::string servers = gbk("行情主站");
    std::string err = profile.setInt(servers, gbk("可选站数"), static_cast<long long>(options.servers.size()));
    // Server i is stored as Name<i>, Address<i> and Port<i>; the loop stops at the first failed
    // write.
    for (std::size_t i = 0; i < options.servers.size() && err.empty(); ++i) {
        const auto& s = options.servers[i];
        const std::string n = std::to_string(i);
        err = profile.setString(servers, "Name" + n, gbk(s.name));
        if (err.empty()) err = profile.setString(servers, "Address" + n, s.host);
        if (err.empty()) err = profile.setInt(servers, "Port" + n, s.port);
    }
    // The current server is index 0, or -1 when no server was given.
    if (err.empty()) err = profile.setInt(servers, gbk("当前站"), options.servers.empty() ? -1 : 0);
    if (err.empty()) err = profile.setString(servers, "UID", options.user);
    if (err.empty()) err = profile.setInt(servers, "ManualPwd", 1);
    if (err.empty()) err = profile.setInt("SvrRelate", "RelateCnt", 0);
    // The formula store with its configuration files and the default indicator set.
    if (err.empty()) err = formula::importDefaultFormulas(home);
    return err;
}

}  // namespace

std::string writeQuoteTableDefaults(const Installation& home) {
    std::error_code ec;
    // An existing TblCol.cfg is kept; if exists fails it returns false, so the file gets written.
    if (!fs::exists(home.file("TblCol.cfg"), ec)) {
        if (auto err = writeFileAtomic(home.file("TblCol.cfg"), defaultTblColCfg()); !err.empty()) return err;
    }
    // The table headers live in wyClient.cfg beside the other client settings.
    Profile client(home.file("wyClient.cfg"));
    const std::string section = gbk("抬头");
    // The header section is written only when it is wholly absent, so headers the user has edited
    // survive.
    if (!client.hasSection(section)) {
        for (const auto& [name, value] : defaultHeaders())
            if (auto err = client.setString(section, name, value); !err.empty()) return err;
    }
    if (!client.find("Setup", gbk("大单抬头"))) {
        if (auto err = client.setString("Setup", gbk("大单抬头"), defaultBigDealHeader()); !err.empty()) return err;
    }
    return {};
}

bool parseServerEntry(const std::string& text, QuoteServerEntry& out) {
    // rfind takes the last colon, so the host may contain colons itself; a colon at index 0 would
    // leave an empty host. Example: "a:b:8000" gives host "a:b" and port 8000.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    int port = 0;
    const char* b = text.data() + colon + 1;
    const char* e = text.data() + text.size();
    const auto [p, ec] = std::from_chars(b, e, port);
    // from_chars must use every remaining character: "h:80x" and "h:" fail, as does a port outside
    // 1..65535.
    if (ec != std::errc() || p != e || port < 1 || port > 65535) return false;
    // out is written only after every check has passed.
    out.host = text.substr(0, colon);
    out.name = out.host;
    out.port = port;
    return true;
}

SetupResult createInstallation(const std::filesystem::path& root, const SetupOptions& options, std::string* message) {
    std::error_code ec;
    // A missing or empty directory goes ahead; a non-empty one is never touched.
    if (std::filesystem::exists(root, ec) && !std::filesystem::is_empty(root, ec)) {
        if (message) *message = root.string() + " already exists; left as it is";
        return SetupResult::AlreadyExists;
    }
    std::filesystem::create_directories(root, ec);
    if (ec) {
        if (message) *message = root.string() + ": " + ec.message();
        return SetupResult::Failed;
    }
    const std::string err = writeDefaults(Installation(root), options);
    if (!err.empty()) {
        if (message) *message = err;
        return SetupResult::Failed;
    }
    if (message) *message = "created " + root.string();
    return SetupResult::Created;
}

}  // namespace lq
