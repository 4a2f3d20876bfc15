/*
 * Computes the table CRC one byte at a time, using a 256-entry table built at compile time.
 */
#include "trading/table_crc.h"

#include <array>

namespace lq {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB08320U;

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t v = i;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1U) ? (v >> 1) ^ kPolynomial : v >> 1;
        t[i] = v;
    }
    return t;
}
constexpr auto kTable = makeTable();

}  // namespace

std::uint32_t tableCrc(ByteView data, std::uint32_t crc) {
    // The running value is the only state, so tableCrc(b, tableCrc(a)) equals the CRC of a
    // followed by b.
    for (std::uint8_t b : data) crc = (crc >> 8) ^ kTable[(crc ^ b) & 0xFFU];
    return crc;
}

}  // namespace lq
