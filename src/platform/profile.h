#pragma once
// INI-form profile files with the private-profile semantics the terminal was built on.
//
// Section and key names compare ASCII-case-insensitively (a GBK double-byte character compares
// exactly, so a trail byte that happens to be a letter is never folded). Values are returned with
// surrounding blanks and one pair of quotes removed. A write changes only the line it concerns,
// keeps every other byte of the file as it was, and replaces the file atomically. Names and values
// are stored bytes (GBK); use gbk("…") for names written in the source.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lq {

class Profile {
public:
    explicit Profile(std::filesystem::path path);

    const std::filesystem::path& path() const { return m_path; }

    // The value of a key, or `def` when the section or key is missing.
    std::string getString(std::string_view section, std::string_view key, std::string_view def = {}) const;
    // The value as an integer (leading sign and digits, as the platform did), or `def` when missing.
    long long getInt(std::string_view section, std::string_view key, long long def = 0) const;
    std::optional<std::string> find(std::string_view section, std::string_view key) const;

    // Writes a key (creating the section at the end when missing). Empty string on success, else why.
    std::string setString(std::string_view section, std::string_view key, std::string_view value);
    std::string setInt(std::string_view section, std::string_view key, long long value);
    std::string removeKey(std::string_view section, std::string_view key);
    std::string removeSection(std::string_view section);

    // Key names of a section, in file order; key/value pairs likewise; section names.
    std::vector<std::string> keys(std::string_view section) const;
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;
    std::vector<std::string> sections() const;
    bool hasSection(std::string_view section) const;

    // Name comparison used for sections and keys.
    static bool sameName(std::string_view a, std::string_view b);

private:
    struct Line {
        std::string text;  // without its line ending
        std::string eol;   // "\r\n", "\n" or "" for a last line without one
    };
    void refresh() const;
    std::string save();
    // [first, last) line range of a section's body, or nullopt; header index in *header.
    std::optional<std::pair<std::size_t, std::size_t>> sectionBody(std::string_view section,
                                                                   std::size_t* header = nullptr) const;
    std::optional<std::size_t> keyLine(std::size_t first, std::size_t last, std::string_view key) const;

    std::filesystem::path m_path;
    mutable std::vector<Line> m_lines;
    mutable std::string m_newline = "\r\n";
    mutable std::int64_t m_stamp = -1;  // file time and size seen at the last read
    mutable std::uintmax_t m_size = 0;
};

}  // namespace lq
