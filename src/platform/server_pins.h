#pragma once
// The quote servers' identities this installation has seen (trust on first use): the first
// login to a host:port pins the server's long-term public key; a later login to that address
// with another key is refused, as a man in the middle would present one.
//
// Text file "server_keys" beside the profile, one server a line: "HOST:PORT<space>64 hex digits".
// Lines starting with '#' and empty lines are ignored; any other line that does not parse makes
// the file unusable (an error, never "no pin").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/quote_link_frame.h"

namespace lq {

struct ServerPinLookup {
    std::optional<QuoteKey32> key;  // none: not pinned yet
    std::string error;              // the file cannot be read or parsed (UTF-8)
};

std::filesystem::path serverPinsFile(const std::filesystem::path& profilePath);
ServerPinLookup lookupServerPin(const std::filesystem::path& file, std::string_view host, std::uint16_t port);
// Records (or replaces) the key of host:port. Error text (UTF-8), empty on success.
std::string pinServerKey(const std::filesystem::path& file, std::string_view host, std::uint16_t port,
                         const QuoteKey32& key);

}  // namespace lq
