#pragma once
// Little-endian binary encoding of the broker's records, one io() per type for both directions so
// that what is written and what is read cannot drift apart (journal records and snapshots).

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lq::sim {

// Layout versions of the records: 2 added the front's session tag of an order. Readers of older
// journals and snapshots set the version they read, and the fields added later keep their defaults.
constexpr int kArchiveVersion = 2;

class ArchiveWriter {
public:
    static constexpr bool kReading = false;
    int version = kArchiveVersion;
    std::string& bytes() { return m_out; }

    template <class T>
        requires std::is_arithmetic_v<T> || std::is_enum_v<T>
    void io(const T& v) {
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));  // the machine is little-endian (x86-64, AArch64 Linux)
        m_out.append(raw, sizeof(T));
    }
    void io(const std::string& s) {
        io(static_cast<std::uint32_t>(s.size()));
        m_out.append(s);
    }
    template <class T>
    void io(const std::vector<T>& v) {
        io(static_cast<std::uint32_t>(v.size()));
        for (const T& e : v) io(e);
    }
    template <class T>
    void io(const std::deque<T>& v) {
        io(static_cast<std::uint32_t>(v.size()));
        for (const T& e : v) io(e);
    }
    template <class K, class V>
    void io(const std::map<K, V>& m) {
        io(static_cast<std::uint32_t>(m.size()));
        for (const auto& [k, v] : m) {
            io(k);
            io(v);
        }
    }
    template <class T, std::size_t N>
    void io(const std::array<T, N>& a) {
        for (const T& e : a) io(e);
    }
    template <class T>
        requires requires(T& t, ArchiveWriter& w) { t.visit(w); }
    void io(const T& v) {
        const_cast<T&>(v).visit(*this);  // visit() only reads the fields when writing
    }

private:
    std::string m_out;
};

class ArchiveReader {
public:
    static constexpr bool kReading = true;
    explicit ArchiveReader(std::string_view in) : m_in(in) {}
    int version = kArchiveVersion;
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_in.size(); }
    std::size_t position() const { return m_pos; }

    template <class T>
        requires std::is_arithmetic_v<T> || std::is_enum_v<T>
    void io(T& v) {
        if (!take(sizeof(T))) {
            v = T{};
            return;
        }
        std::memcpy(&v, m_in.data() + m_pos - sizeof(T), sizeof(T));
    }
    void io(std::string& s) {
        std::uint32_t n = 0;
        io(n);
        if (!take(n)) return;
        s.assign(m_in.data() + m_pos - n, n);
    }
    template <class T>
    void io(std::vector<T>& v) {
        std::uint32_t n = 0;
        io(n);
        v.clear();
        for (std::uint32_t i = 0; i < n && m_ok; ++i) io(v.emplace_back());
    }
    template <class T>
    void io(std::deque<T>& v) {
        std::uint32_t n = 0;
        io(n);
        v.clear();
        for (std::uint32_t i = 0; i < n && m_ok; ++i) io(v.emplace_back());
    }
    template <class K, class V>
    void io(std::map<K, V>& m) {
        std::uint32_t n = 0;
        io(n);
        m.clear();
        for (std::uint32_t i = 0; i < n && m_ok; ++i) {
            K k{};
            io(k);
            io(m[k]);
        }
    }
    template <class T, std::size_t N>
    void io(std::array<T, N>& a) {
        for (T& e : a) io(e);
    }
    template <class T>
        requires requires(T& t, ArchiveReader& r) { t.visit(r); }
    void io(T& v) {
        v.visit(*this);
    }

private:
    bool take(std::size_t n) {
        if (!m_ok || n > m_in.size() - m_pos) {
            m_ok = false;
            return false;
        }
        m_pos += n;
        return true;
    }
    std::string_view m_in;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

// CRC-32C (Castagnoli) of a record, the journal's checksum.
std::uint32_t crc32c(std::string_view data, std::uint32_t crc = 0);

}  // namespace lq::sim
