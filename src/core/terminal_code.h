#pragma once
// The terminal's 6-character code of a Chinese exchange contract: a 3-character product part and
// the last three characters of the exchange ID (year digit and month). A few products keep the
// numeric product parts of the terminal's early days (cu → 117, m → 282, ...), so codes stored in
// users' blocks and history folders stay valid.

#include <optional>
#include <string>
#include <string_view>

#include "core/instrument_key.h"

namespace lq {

// Nothing when the ID has no leading product letters, more than two, or fewer than three
// characters after them.
std::optional<std::string> terminalFuturesCode(std::uint8_t market, std::string_view exchangeId);
std::optional<InstrumentKey> terminalFuturesKey(std::uint8_t market, std::string_view exchangeId);

}  // namespace lq
