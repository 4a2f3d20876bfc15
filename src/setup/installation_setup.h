#pragma once
// A new installation directory with the default configuration files of every part of the
// terminal. `luqiao-cli init` and `luqiao --demo` both come here; each feature adds the defaults
// of the files it reads.

#include <filesystem>
#include <string>
#include <vector>

namespace lq {

struct QuoteServerEntry {
    std::string name;  // UTF-8
    std::string host;
    int port = 0;
};

struct SetupOptions {
    std::vector<QuoteServerEntry> servers;
    std::string user;  // quote user name
};

enum class SetupResult { Created, AlreadyExists, Failed };

// Creates `root` and its files. An existing non-empty directory is left exactly as it is.
SetupResult createInstallation(const std::filesystem::path& root, const SetupOptions& options, std::string* message);

// The quote-table files (TblCol.cfg, the headers in wyClient.cfg) where they are missing; empty on
// success, else why. Part of every new installation; an older one gets them when it starts.
class Installation;
std::string writeQuoteTableDefaults(const Installation& home);

// Parses "HOST:PORT" (the name is the host); false on a bad port.
bool parseServerEntry(const std::string& text, QuoteServerEntry& out);

}  // namespace lq
