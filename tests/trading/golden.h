#pragma once
// Expected record bytes written field by field at the offsets of the record tables, with each
// value spelled out little-endian by hand (no memcpy of a struct), so a test compares the encoder
// against the layout, not against itself.

#include <bit>
#include <cstdint>
#include <string_view>

#include "platform/bytes.h"

namespace lq::test {

struct Golden {
    Bytes b;
    explicit Golden(std::size_t n) : b(n, 0) {}

    Golden& le(std::size_t off, std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) b.at(off + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }
    Golden& u8(std::size_t off, std::uint8_t v) { return le(off, v, 1); }
    Golden& i16(std::size_t off, std::int16_t v) { return le(off, static_cast<std::uint16_t>(v), 2); }
    Golden& i32(std::size_t off, std::int32_t v) { return le(off, static_cast<std::uint32_t>(v), 4); }
    Golden& f32(std::size_t off, float v) { return le(off, std::bit_cast<std::uint32_t>(v), 4); }
    Golden& f64(std::size_t off, double v) { return le(off, std::bit_cast<std::uint64_t>(v), 8); }
    Golden& text(std::size_t off, std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) b.at(off + i) = static_cast<std::uint8_t>(s[i]);
        return *this;
    }
};

}  // namespace lq::test
