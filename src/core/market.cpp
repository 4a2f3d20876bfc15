/*
 * Maps the trading API's exchange text to a futures market byte, using its first one or two
 * letters.
 */
#include "core/market.h"

namespace lq {

std::optional<std::uint8_t> exchangeToMarket(std::string_view exchange) {
    if (exchange.empty()) return std::nullopt;
    switch (exchange[0]) {
        case 'S': return kMarketShfe;
        case 'D': return kMarketDce;
        case 'I': return kMarketIne;
        // A 'C' followed by any letter other than Z or F, or standing alone, gives nothing.
        case 'C':
            if (exchange.size() >= 2 && exchange[1] == 'Z') return kMarketCzce;
            if (exchange.size() >= 2 && exchange[1] == 'F') return kMarketCffex;
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace lq
