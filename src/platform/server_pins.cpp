/*
 * Reads and rewrites the text file of pinned server keys. parseLine splits one line into an
 * address and a key, or marks it as a comment or a blank. lookupServerPin scans the whole file for
 * host:port, and pinServerKey rewrites the file with the new entry appended. Both refuse the whole
 * file when any line that is not skipped fails to parse, so a damaged file neither reads as
 * unpinned nor loses entries when it is rewritten.
 */
#include "platform/server_pins.h"

#include <system_error>

#include "platform/paths.h"
#include "platform/quote_link_login.h"

namespace lq {
namespace {

constexpr std::string_view kPinsHeader = "# quote servers' public keys, pinned at first login: HOST:PORT KEY\n";

std::string addressOf(std::string_view host, std::uint16_t port) {
    return std::string(host) + ":" + std::to_string(port);
}

struct Line {
    std::string address;
    QuoteKey32 key{};
};

// nullopt on a line that is not ours; `skip` for comments and blanks.
std::optional<Line> parseLine(std::string_view line, bool& skip) {
    // A trailing carriage return is dropped so that files with CRLF line ends still parse.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    skip = line.empty() || line.front() == '#';
    if (skip) return std::nullopt;
    const auto space = line.find(' ');
    // The address is everything before the first space; it must not be empty and is not checked
    // any further.
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    auto key = parseQuoteKeyHex(line.substr(space + 1));
    if (!key) return std::nullopt;
    return Line{std::string(line.substr(0, space)), *key};
}

}  // namespace

std::filesystem::path serverPinsFile(const std::filesystem::path& profilePath) {
    return profilePath.parent_path() / "server_keys";
}

ServerPinLookup lookupServerPin(const std::filesystem::path& file, std::string_view host, std::uint16_t port) {
    ServerPinLookup out;
    std::error_code ec;
    // A missing file means nothing is pinned yet; if existence cannot be determined, the read
    // below decides.
    if (!std::filesystem::exists(file, ec) && !ec) return out;
    const auto text = readFile(file);
    if (!text) {
        out.error = "cannot read " + file.string();
        return out;
    }
    const std::string address = addressOf(host, port);
    std::string_view rest = *text;
    // Every line is counted, blanks and comments included, so the number in the error points at
    // the right line of the file.
    std::size_t lineNo = 0;
    while (!rest.empty()) {
        ++lineNo;
        const auto nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        bool skip = false;
        const auto parsed = parseLine(line, skip);
        if (skip) continue;
        if (!parsed) {
            out.key.reset();
            out.error = file.string() + " line " + std::to_string(lineNo) + " is damaged";
            return out;
        }
        // If an address appears more than once, its last line wins.
        if (parsed->address == address) out.key = parsed->key;
    }
    return out;
}

std::string pinServerKey(const std::filesystem::path& file, std::string_view host, std::uint16_t port,
                         const QuoteKey32& key) {
    // The file is rebuilt from scratch: this header, then the other servers' lines, then the new
    // entry. Comments and blank lines, the previous header among them, are dropped.
    std::string kept(kPinsHeader);
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        const auto text = readFile(file);
        if (!text) return "cannot read " + file.string();
        const std::string address = addressOf(host, port);
        std::string_view rest = *text;
        while (!rest.empty()) {
            const auto nl = rest.find('\n');
            const std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
            bool skip = false;
            const auto parsed = parseLine(line, skip);
            if (skip) continue;
            if (!parsed) return file.string() + " is damaged; it was left as it is";
            // Every line for this address is left out, so the new key replaces all earlier ones.
            if (parsed->address != address) kept += std::string(line) + "\n";
        }
    }
    kept += addressOf(host, port) + " " + quoteKeyHex(key) + "\n";
    return writeFileAtomic(file, kept);
}

}  // namespace lq
