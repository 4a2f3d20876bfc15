#pragma once
// Asks a quote server for its long-term identity without logging in: the first half of a login
// (Hello, then the server's signed Challenge). Used to pin a server's key when an installation is
// made, before any password is known.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/quote_link_frame.h"

namespace lq {

// The server's identity, proven by its signature over this connection's exchange; nullopt with
// `error` (UTF-8) when the server cannot be reached in time or does not answer as ours do.
std::optional<QuoteKey32> probeQuoteServerIdentity(const std::string& host, std::uint16_t port,
                                                   std::int64_t timeoutMs, std::string* error);

}  // namespace lq
