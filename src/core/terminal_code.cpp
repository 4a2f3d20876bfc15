/*
 * Builds a terminal futures code from an exchange ID. The product letters pick a fixed part from
 * kFixedParts for that market, or else are padded with '0' to three characters, and the ID's last
 * three characters follow. On market '0', "cu2409" gives "117409" and "rb2410" gives "rb0410".
 */
#include "core/terminal_code.h"

#include <cctype>

namespace lq {

namespace {
struct ProductPart {
    std::uint8_t market;
    std::string_view letters;
    std::string_view part;
};
constexpr ProductPart kFixedParts[] = {
    {'0', "cu", "117"}, {'0', "ru", "217"}, {'0', "al", "317"}, {'0', "fu", "517"},
    {'0', "zn", "ZN0"}, {'1', "a", "322"},  {'1', "m", "282"},  {'2', "CF", "771"},
};
}  // namespace

std::optional<std::string> terminalFuturesCode(std::uint8_t market, std::string_view id) {
    std::size_t letters = 0;
    while (letters < id.size() && !std::isdigit(static_cast<unsigned char>(id[letters]))) ++letters;
    // "ag24" fails here: two letters need at least five characters.
    if (letters == 0 || letters > 2 || id.size() < letters + 3) return std::nullopt;
    const std::string_view product = id.substr(0, letters);
    std::string code;
    for (const auto& p : kFixedParts) {
        if (p.market == market && p.letters == product) {
            code = p.part;
            break;
        }
    }
    if (code.empty()) {
        code = product;
        code.resize(3, '0');
    }
    code += id.substr(id.size() - 3);
    return code;
}

std::optional<InstrumentKey> terminalFuturesKey(std::uint8_t market, std::string_view id) {
    auto code = terminalFuturesCode(market, id);
    if (!code) return std::nullopt;
    return InstrumentKey::make(market, *code);
}

}  // namespace lq
