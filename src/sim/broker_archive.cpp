/*
 * Builds the CRC-32C lookup table at compile time, then checksums data one table step per byte.
 */
#include "sim/broker_archive.h"

namespace lq::sim {

namespace {

struct Crc32cTable {
    std::array<std::uint32_t, 256> t{};
    constexpr Crc32cTable() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            t[i] = c;
        }
    }
};
constexpr Crc32cTable kTable;

}  // namespace

std::uint32_t crc32c(std::string_view data, std::uint32_t crc) {
    // Inverting on entry and exit means a previous result passed as crc continues the checksum
    // over more data.
    crc = ~crc;
    for (const char ch : data) crc = (crc >> 8) ^ kTable.t[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFF];
    return ~crc;
}

}  // namespace lq::sim
