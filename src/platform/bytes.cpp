/*
 * Fixed-width GBK text fields: the longest prefix of whole characters that fits, then zero padding
 * up to the field size.
 */
#include "platform/bytes.h"

namespace lq {

std::size_t gbkPrefixLength(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        // A byte 0x81-0xFE starts a two-byte pair unless it is the last byte, which then counts
        // alone.
        const std::size_t width = (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) ? 2 : 1;
        if (i + width > n) break;
        i += width;
    }
    return i;
}

ByteWriter& ByteWriter::fixedText(std::string_view text, std::size_t n) {
    const std::size_t len = gbkPrefixLength(text, n);
    bytes(asBytes(text.substr(0, len)));
    return zeros(n - len);
}

}  // namespace lq
