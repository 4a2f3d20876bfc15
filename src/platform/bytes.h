#pragma once
// Bounds-checked little-endian reading and writing of packed records.
//
// Every record that crosses a file, the wire or shared memory goes through these two classes.
// A read past the end never touches memory outside the input: it returns an error value and
// leaves the reader failed, so a decoder can read a whole record and test ok() once.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lq {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view asChars(ByteView b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}
// The value of a hexadecimal digit (either case), -1 for any other character.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

template <class T>
concept PackedScalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(ByteView data) : m_data(data) {}

    bool ok() const { return !m_failed; }
    std::size_t position() const { return m_pos; }
    std::size_t size() const { return m_data.size(); }
    std::size_t remaining() const { return m_failed ? 0 : m_data.size() - m_pos; }
    bool atEnd() const { return remaining() == 0; }

    // True when n more bytes can be read; does not fail the reader.
    bool has(std::size_t n) const { return !m_failed && n <= m_data.size() - m_pos; }

    template <PackedScalar T>
    std::optional<T> get() {
        T v{};
        if (!read(v)) return std::nullopt;
        return v;
    }

    // Reads one scalar; on an over-read the target is zeroed, the reader fails and false returns.
    template <PackedScalar T>
    bool read(T& out) {
        std::uint8_t raw[sizeof(T)];
        if (!take(raw, sizeof(T))) {
            out = T{};
            return false;
        }
        out = fromLittle<T>(raw);
        return true;
    }

    std::uint8_t u8() { return value<std::uint8_t>(); }
    std::uint16_t u16() { return value<std::uint16_t>(); }
    std::uint32_t u32() { return value<std::uint32_t>(); }
    std::uint64_t u64() { return value<std::uint64_t>(); }
    std::int8_t i8() { return value<std::int8_t>(); }
    std::int16_t i16() { return value<std::int16_t>(); }
    std::int32_t i32() { return value<std::int32_t>(); }
    std::int64_t i64() { return value<std::int64_t>(); }
    float f32() { return value<float>(); }
    double f64() { return value<double>(); }

    // Copies exactly out.size() bytes, or fails and zero-fills out.
    bool bytes(std::span<std::uint8_t> out) {
        if (!take(out.data(), out.size())) {
            std::memset(out.data(), 0, out.size());
            return false;
        }
        return true;
    }
    template <std::size_t N>
    bool bytes(std::uint8_t (&out)[N]) { return bytes(std::span<std::uint8_t>(out, N)); }
    template <std::size_t N>
    bool bytes(char (&out)[N]) {
        return bytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out), N));
    }
    // A fixed field read into a character array, as stored.
    template <std::size_t N>
    bool chars(std::array<char, N>& out) {
        return bytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), N));
    }

    // A view of the next n bytes (empty and failed when they are not there).
    ByteView view(std::size_t n) {
        if (!has(n)) {
            m_failed = true;
            return {};
        }
        ByteView v = m_data.subspan(m_pos, n);
        m_pos += n;
        return v;
    }
    // A reader over the next n bytes; this reader moves past them.
    ByteReader sub(std::size_t n) {
        ByteView v = view(n);
        ByteReader r(v);
        r.m_failed = m_failed;
        return r;
    }
    // Text of a fixed zero-padded field of n bytes, up to the first zero (bytes as stored).
    std::string fixedText(std::size_t n) {
        ByteView v = view(n);
        std::size_t len = 0;
        while (len < v.size() && v[len] != 0) ++len;
        return std::string(asChars(v.first(len)));
    }
    bool skip(std::size_t n) { return !view(n).empty() || (n == 0 && ok()); }
    bool seek(std::size_t pos) {
        if (m_failed || pos > m_data.size()) {
            m_failed = true;
            return false;
        }
        m_pos = pos;
        return true;
    }
    ByteView rest() const { return m_failed ? ByteView{} : m_data.subspan(m_pos); }

    // Marks the input as unusable (a decoder found a count that does not fit, say).
    void fail() { m_failed = true; }

    template <PackedScalar T>
    static T fromLittle(const std::uint8_t* raw) {
        if constexpr (std::is_enum_v<T>) {
            return static_cast<T>(fromLittle<std::underlying_type_t<T>>(raw));
        } else {
            T v;
            std::memcpy(&v, raw, sizeof(T));
            if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
                auto* p = reinterpret_cast<std::uint8_t*>(&v);
                for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(p[i], p[sizeof(T) - 1 - i]);
            }
            return v;
        }
    }

private:
    template <PackedScalar T>
    T value() {
        T v{};
        read(v);
        return v;
    }
    bool take(void* out, std::size_t n) {
        if (!has(n)) {
            m_failed = true;
            return false;
        }
        if (n) std::memcpy(out, m_data.data() + m_pos, n);
        m_pos += n;
        return true;
    }

    ByteView m_data;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(Bytes& target) : m_out(&target) {}
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    template <PackedScalar T>
    ByteWriter& put(T v) {
        std::uint8_t raw[sizeof(T)];
        toLittle(v, raw);
        m_out->insert(m_out->end(), raw, raw + sizeof(T));
        return *this;
    }
    ByteWriter& u8(std::uint8_t v) { return put(v); }
    ByteWriter& u16(std::uint16_t v) { return put(v); }
    ByteWriter& u32(std::uint32_t v) { return put(v); }
    ByteWriter& u64(std::uint64_t v) { return put(v); }
    ByteWriter& i8(std::int8_t v) { return put(v); }
    ByteWriter& i16(std::int16_t v) { return put(v); }
    ByteWriter& i32(std::int32_t v) { return put(v); }
    ByteWriter& i64(std::int64_t v) { return put(v); }
    ByteWriter& f32(float v) { return put(v); }
    ByteWriter& f64(double v) { return put(v); }

    ByteWriter& bytes(ByteView b) {
        m_out->insert(m_out->end(), b.begin(), b.end());
        return *this;
    }
    template <std::size_t N>
    ByteWriter& chars(const std::array<char, N>& a) {
        return bytes(ByteView(reinterpret_cast<const std::uint8_t*>(a.data()), N));
    }
    ByteWriter& zeros(std::size_t n) {
        m_out->insert(m_out->end(), n, 0);
        return *this;
    }
    // A fixed field of n bytes: the text (stored bytes, cut at n) then zero padding.
    // A GBK double-byte character is never cut in half.
    ByteWriter& fixedText(std::string_view text, std::size_t n);

    // Overwrites an already written scalar (a length known only at the end, say).
    template <PackedScalar T>
    void patch(std::size_t offset, T v) {
        std::uint8_t raw[sizeof(T)];
        toLittle(v, raw);
        std::memcpy(m_out->data() + offset, raw, sizeof(T));
    }

    std::size_t size() const { return m_out->size(); }
    const Bytes& data() const { return *m_out; }
    Bytes take() { return std::move(*m_out); }

    template <PackedScalar T>
    static void toLittle(T v, std::uint8_t* raw) {
        if constexpr (std::is_enum_v<T>) {
            toLittle(static_cast<std::underlying_type_t<T>>(v), raw);
        } else {
            std::memcpy(raw, &v, sizeof(T));
            if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
                for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
            }
        }
    }

private:
    Bytes m_own;
    Bytes* m_out = &m_own;
};

// Length of the longest prefix of GBK text that fits in n bytes without splitting a character.
std::size_t gbkPrefixLength(std::string_view text, std::size_t n);

}  // namespace lq
