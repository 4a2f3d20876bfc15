/*
 * Holds a profile file as a list of lines, each with its own line ending, and serves lookups and
 * edits by section and key. Every public call first runs refresh, which rereads the file only when
 * its time or size differs from the last one seen. sectionBody finds the first section whose
 * header matches, and keyLine finds the first matching key within it. Edits change m_lines in
 * place, and save writes all lines back atomically and then records the new stamp, so the object's
 * own write does not cause a reread.
 */
#include "platform/profile.h"

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"

namespace lq {
namespace {

constexpr std::string_view kBlanks = " \t";

// Trims only spaces and tabs; a line of blanks becomes empty.
std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Name of a section header line "[name]", or nullopt.
std::optional<std::string_view> headerName(std::string_view line) {
    std::string_view t = trim(line);
    // Text after the closing bracket is ignored: "[Main] ; note" gives "Main".
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// Key and raw value of a "key=value" line, or nullopt for comments and other lines.
std::optional<std::pair<std::string_view, std::string_view>> keyValue(std::string_view line) {
    std::string_view t = trim(line);
    // Lines starting with ';' are comments and lines starting with '[' are never keys, so a line
    // like "[a=1" counts as neither header nor key.
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Only the first '=' splits, so "url=a=b" has key "url" and value "a=b".
    return std::make_pair(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
}

std::string unquote(std::string_view v) {
    // Only one matching pair is removed: 'x' in single quotes gives x, while a double quote at the
    // front with a single quote at the end is left as it is.
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

std::int64_t fileStamp(const std::filesystem::path& p, std::uintmax_t& size) {
    std::error_code ec;
    // A missing or unreadable file gives stamp -2, which differs from the initial -1, so the first
    // refresh still clears the lines; later calls see -2 and size 0 again and skip the reread.
    const auto t = std::filesystem::last_write_time(p, ec);
    if (ec) {
        size = 0;
        return -2;
    }
    size = std::filesystem::file_size(p, ec);
    // The raw tick count of the file clock is enough, because it is only compared for equality.
    return static_cast<std::int64_t>(t.time_since_epoch().count());
}

}  // namespace

Profile::Profile(std::filesystem::path path) : m_path(std::move(path)) {}

bool Profile::sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        // A lead byte in 0x81–0xFE with a byte after it starts a double-byte character; a lead
        // byte in the last position falls through to the ASCII comparison.
        if (x >= 0x81 && x <= 0xFE && i + 1 < a.size()) {
            // A GBK character: both bytes must match exactly.
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        // Only ASCII A–Z are folded, so "Ab" equals "aB".
        const auto fx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
        const auto fy = (y >= 'A' && y <= 'Z') ? y + 32 : y;
        if (fx != fy) return false;
    }
    return true;
}

void Profile::refresh() const {
    std::uintmax_t size = 0;
    const std::int64_t stamp = fileStamp(m_path, size);
    // When both time and size are unchanged, the parsed lines, including edits this object saved,
    // are taken as current.
    if (stamp == m_stamp && size == m_size) return;
    m_stamp = stamp;
    m_size = size;
    m_lines.clear();
    const auto content = readFile(m_path);
    // An unreadable file leaves no lines, so lookups miss and a later save writes only what was
    // set after that.
    if (!content) return;
    std::string_view rest = *content;
    bool sawNewline = false;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        Line line;
        // A last line without a newline keeps an empty eol, so save writes the file back byte for
        // byte.
        if (nl == std::string_view::npos) {
            line.text = std::string(rest);
            rest = {};
        } else {
            std::string_view body = rest.substr(0, nl);
            line.eol = "\n";
            // A CR before the LF belongs to the line ending, not to the text.
            if (!body.empty() && body.back() == '\r') {
                body.remove_suffix(1);
                line.eol = "\r\n";
            }
            // The first line ending found is used for lines this object adds; a file without any
            // keeps the "\r\n" default.
            if (!sawNewline) m_newline = line.eol;
            sawNewline = true;
            line.text = std::string(body);
            rest.remove_prefix(nl + 1);
        }
        m_lines.push_back(std::move(line));
    }
}

std::optional<std::pair<std::size_t, std::size_t>> Profile::sectionBody(std::string_view section,
                                                                        std::size_t* header) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = headerName(m_lines[i].text);
        // Only the first section with a matching name is used; later duplicates are never read or
        // changed.
        if (!name || !sameName(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < m_lines.size() && !headerName(m_lines[end].text)) ++end;
        if (header) *header = i;
        return std::make_pair(i + 1, end);
    }
    return std::nullopt;
}

std::optional<std::size_t> Profile::keyLine(std::size_t first, std::size_t last, std::string_view key) const {
    for (std::size_t i = first; i < last; ++i) {
        const auto kv = keyValue(m_lines[i].text);
        // The first match in the body wins, so a repeated key reads as its first occurrence.
        if (kv && sameName(kv->first, key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> Profile::find(std::string_view section, std::string_view key) const {
    refresh();
    const auto body = sectionBody(section);
    if (!body) return std::nullopt;
    const auto at = keyLine(body->first, body->second, key);
    if (!at) return std::nullopt;
    // keyLine matched this line through keyValue, so the optional cannot be empty here.
    return unquote(keyValue(m_lines[*at].text)->second);
}

std::string Profile::getString(std::string_view section, std::string_view key, std::string_view def) const {
    auto v = find(section, key);
    return v ? std::move(*v) : std::string(def);
}

long long Profile::getInt(std::string_view section, std::string_view key, long long def) const {
    const auto v = find(section, key);
    if (!v) return def;
    // Like the platform: an optional sign and the leading digits; anything else reads as 0.
    std::size_t i = 0;
    bool negative = false;
    // Example: "-12ab" reads as -12, "+7" as 7 and "x5" as 0.
    if (i < v->size() && ((*v)[i] == '-' || (*v)[i] == '+')) negative = (*v)[i++] == '-';
    long long n = 0;
    for (; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i) {
        // Stops taking digits once n passes 2^62/10, so n*10 plus one digit stays within long
        // long.
        if (n > (1LL << 62) / 10) break;
        n = n * 10 + ((*v)[i] - '0');
    }
    return negative ? -n : n;
}

std::string Profile::save() {
    std::string out;
    for (const Line& l : m_lines) {
        out += l.text;
        out += l.eol;
    }
    std::string err = writeFileAtomic(m_path, out);
    // Records the stamp of the file just written, so the next refresh keeps these lines instead of
    // parsing them again.
    m_stamp = fileStamp(m_path, m_size);
    return err;
}

std::string Profile::setString(std::string_view section, std::string_view key, std::string_view value) {
    refresh();
    // The value is written bare, without quotes, and replaces the whole line, so any text after
    // the value on that line is lost.
    const std::string text = std::string(key) + "=" + std::string(value);
    std::size_t header = 0;
    if (const auto body = sectionBody(section, &header)) {
        if (const auto at = keyLine(body->first, body->second, key)) {
            // An identical line means nothing changes, so no write happens and success is
            // returned.
            if (m_lines[*at].text == text) return {};
            m_lines[*at].text = text;
        } else {
            // New keys go after the section's last non-blank line.
            std::size_t pos = body->second;
            while (pos > body->first && trim(m_lines[pos - 1].text).empty()) --pos;
            // If the line before the insertion point was the last line and had no ending, it gets
            // one, so the new key starts on its own line.
            if (pos > 0 && m_lines[pos - 1].eol.empty()) m_lines[pos - 1].eol = m_newline;
            m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(pos), Line{text, m_newline});
        }
    } else {
        // A missing section is appended at the end of the file, with its header spelled as given.
        if (!m_lines.empty() && m_lines.back().eol.empty()) m_lines.back().eol = m_newline;
        m_lines.push_back(Line{"[" + std::string(section) + "]", m_newline});
        m_lines.push_back(Line{text, m_newline});
    }
    return save();
}

std::string Profile::setInt(std::string_view section, std::string_view key, long long value) {
    // to_string gives plain decimal, which getInt reads back unchanged.
    return setString(section, key, std::to_string(value));
}

std::string Profile::removeKey(std::string_view section, std::string_view key) {
    refresh();
    const auto body = sectionBody(section);
    if (!body) return {};
    const auto at = keyLine(body->first, body->second, key);
    if (!at) return {};
    // Only that line is removed; the section stays even if it becomes empty.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return save();
}

std::string Profile::removeSection(std::string_view section) {
    refresh();
    std::size_t header = 0;
    const auto body = sectionBody(section, &header);
    if (!body) return {};
    // Erases from the header up to the next header, taking the section's comments and blank lines
    // with it.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(body->second));
    return save();
}

std::vector<std::string> Profile::keys(std::string_view section) const {
    std::vector<std::string> out;
    // entries already runs refresh, so the key names come from a single parse.
    for (auto& kv : entries(section)) out.push_back(std::move(kv.first));
    return out;
}

std::vector<std::pair<std::string, std::string>> Profile::entries(std::string_view section) const {
    refresh();
    std::vector<std::pair<std::string, std::string>> out;
    const auto body = sectionBody(section);
    if (!body) return out;
    for (std::size_t i = body->first; i < body->second; ++i) {
        if (const auto kv = keyValue(m_lines[i].text)) out.emplace_back(std::string(kv->first), unquote(kv->second));
    }
    return out;
}

std::vector<std::string> Profile::sections() const {
    refresh();
    std::vector<std::string> out;
    for (const Line& l : m_lines) {
        // Every header is listed in file order, duplicates included.
        if (const auto name = headerName(l.text)) out.emplace_back(*name);
    }
    return out;
}

bool Profile::hasSection(std::string_view section) const {
    refresh();
    return sectionBody(section).has_value();
}

}  // namespace lq
