#pragma once
// The identity of an instrument everywhere in the terminal: the 7-byte key (market byte and
// 6-character code) and the 10-byte reference that carries the table index along with it.

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace lq {

struct [[gnu::packed]] InstrumentKey {
    static constexpr std::size_t kSize = 7;

    std::uint8_t market = 0;
    std::array<char, 6> code{};

    // Code text is cut at 6 characters and zero-padded.
    static InstrumentKey make(std::uint8_t market, std::string_view code);

    std::string_view codeText() const;  // up to the first zero
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }
    // The 7 bytes in one integer, for hashing; equal keys give equal values.
    std::uint64_t packed() const {
        std::uint64_t v = 0;
        std::memcpy(&v, this, kSize);
        return v;
    }
    // First four bytes (market byte and three code characters): the product prefix.
    std::uint32_t prefix4() const {
        std::uint32_t v = 0;
        std::memcpy(&v, this, 4);
        return v;
    }
    bool empty() const { return market == 0 && code[0] == 0; }

    void encode(ByteWriter& w) const;
    static InstrumentKey decode(ByteReader& r);

    friend bool operator==(const InstrumentKey& a, const InstrumentKey& b) {
        return std::memcmp(&a, &b, kSize) == 0;
    }
    friend std::strong_ordering operator<=>(const InstrumentKey& a, const InstrumentKey& b) {
        return std::memcmp(&a, &b, kSize) <=> 0;
    }
};
static_assert(sizeof(InstrumentKey) == InstrumentKey::kSize);

// Key, index into the tables of its family, one zero byte. The index is re-checked against the key
// before use: tables may have been rebuilt since the reference was stored.
struct [[gnu::packed]] InstrumentRef {
    static constexpr std::size_t kSize = 10;

    InstrumentKey key;
    std::int16_t index = -1;
    std::uint8_t zero = 0;

    bool valid() const { return !key.empty(); }
    void encode(ByteWriter& w) const;
    static InstrumentRef decode(ByteReader& r);
    friend bool operator==(const InstrumentRef& a, const InstrumentRef& b) {
        return a.key == b.key && a.index == b.index;
    }
};
static_assert(sizeof(InstrumentRef) == InstrumentRef::kSize);

// Printable form for logs and the command line: "0:cu2405" (market byte as character when it is
// printable, else hex).
std::string describe(const InstrumentKey& key);

// Bounded length of a zero-padded text field.
inline std::size_t fieldLength(const char* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    return len;
}
template <std::size_t N>
std::string_view fieldText(const std::array<char, N>& f) {
    return {f.data(), fieldLength(f.data(), N)};
}
template <std::size_t N>
void setField(std::array<char, N>& f, std::string_view text) {
    f.fill(0);
    std::memcpy(f.data(), text.data(), std::min(N, text.size()));
}

}  // namespace lq
