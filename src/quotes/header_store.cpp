/*
 * Keeps the column headers. HeaderStore mirrors the client profile's header section: each key is a
 * name and each value a list of catalogue indices. A header's number is its position in that
 * section, so removing one shifts every later number down. The first kSystemHeaders headers cannot
 * be saved over or removed, and the big-deal list comes from a separate Setup key that is only
 * read here. PageHeaders maps page IDs to header numbers in BlkTitle. Every change is written to
 * the file first, and the memory copy is updated only when the write succeeds.
 */
#include "quotes/header_store.h"

#include <algorithm>
#include <charconv>

#include "platform/gbk.h"

namespace lq {
namespace {

// The GBK section name is converted once and kept for later calls.
const std::string& headerSection() {
    static const std::string s = gbk("抬头");
    return s;
}

bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Tokens that parse fully as integers and name an existing catalogue index are kept in order,
// duplicates included; others are dropped silently. With 65 columns, "0, 8 x 999" gives {0, 8}.
std::vector<int> parseColumnList(std::string_view text, const ColumnCatalogue& catalogue) {
    std::vector<int> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) ++i;
        std::size_t e = i;
        while (e < text.size() && !isSeparator(text[e])) ++e;
        if (e > i) {
            int v = -1;
            const auto [p, ec] = std::from_chars(text.data() + i, text.data() + e, v);
            if (ec == std::errc() && p == text.data() + e && catalogue.contains(v)) out.push_back(v);
        }
        // Moving to the end of the token ensures the loop always advances.
        i = e;
    }
    return out;
}

// The code column comes first, then the list with any further code entries removed. A push happens
// only while the size is at most kMaxHeaderColumns, so the result holds at most kMaxHeaderColumns
// + 1 entries.
std::vector<int> tableColumns(std::string_view list, const ColumnCatalogue& catalogue) {
    std::vector<int> out;
    if (catalogue.contains(kCodeColumn)) out.push_back(kCodeColumn);
    for (int c : parseColumnList(list, catalogue)) {
        if (c == kCodeColumn) continue;  // already first
        if (static_cast<int>(out.size()) > kMaxHeaderColumns) break;
        out.push_back(c);
    }
    return out;
}

// The inverse of parseColumnList, space-separated. It leaves out the code column because
// tableColumns always puts it back.
std::string columnListText(const std::vector<int>& columns) {
    std::string out;
    for (int c : columns) {
        if (c == kCodeColumn) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(c);
    }
    return out;
}

HeaderStore::HeaderStore(std::filesystem::path wyClientCfg) : m_file(std::move(wyClientCfg)) { reload(); }

// The order of the section's entries becomes the header numbers.
void HeaderStore::reload() {
    m_headers.clear();
    for (auto& [name, value] : m_file.entries(headerSection())) m_headers.push_back({name, value});
}

const Header* HeaderStore::header(int number) const {
    return number >= 0 && number < count() ? &m_headers[static_cast<std::size_t>(number)] : nullptr;
}

std::optional<int> HeaderStore::find(std::string_view gbkName) const {
    for (int i = 0; i < count(); ++i)
        if (Profile::sameName(m_headers[static_cast<std::size_t>(i)].name, gbkName)) return i;
    return std::nullopt;
}

std::string HeaderStore::bigDealList() const { return m_file.getString("Setup", gbk("大单抬头")); }

// An unknown number falls back to header 0's list, or to empty when there are no headers.
std::string HeaderStore::listOf(int number) const {
    if (number == kBigDealHeader) return bigDealList();
    if (const Header* h = header(number)) return h->value;
    if (const Header* h = header(0)) return h->value;
    return {};
}

HeaderSave HeaderStore::save(int number, const std::vector<int>& columns) {
    if (number == kBigDealHeader) return HeaderSave::BigDealHeader;
    if (number >= 0 && number < kSystemHeaders) return HeaderSave::SystemHeader;
    const Header* h = header(number);
    if (!h) return HeaderSave::NoSuchHeader;
    const std::string value = columnListText(columns);
    // setString returns error text; anything non-empty leaves the memory copy unchanged.
    if (!m_file.setString(headerSection(), h->name, value).empty()) return HeaderSave::Failed;
    m_headers[static_cast<std::size_t>(number)].value = value;
    return HeaderSave::Saved;
}

std::optional<int> HeaderStore::add(std::string_view gbkName, const std::vector<int>& columns, std::string* error) {
    auto fail = [&](std::string text) -> std::optional<int> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    // Only spaces are trimmed, from both ends.
    std::string name(gbkName);
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return fail("请输入抬头名。");
    // The limit is in GBK bytes, where a Chinese character takes two.
    if (name.size() > kMaxHeaderName) return fail("抬头名最多8个字节(4个汉字)。");
    // The name becomes a key of an INI section: characters that would end or split it are refused.
    if (name.find_first_of("=[]\r\n;") != std::string::npos) return fail("抬头名不能含有 = [ ] ; 等字符。");
    // Refused when the profile treats the name as the same as an existing header's.
    if (find(name)) return fail(std::string(header_text::kNameExists));
    // The limit counts the code column, which columnListText then drops.
    if (static_cast<int>(columns.size()) > kMaxHeaderColumns + 1) return fail(std::string(header_text::kTooManyColumns));
    const std::string value = columnListText(columns);
    if (auto err = m_file.setString(headerSection(), name, value); !err.empty()) return fail(err);
    m_headers.push_back({name, value});
    // A new header takes the next number after the existing ones.
    return count() - 1;
}

bool HeaderStore::remove(int number, std::string* error) {
    if (number >= 0 && number < kSystemHeaders) {
        if (error) *error = std::string(header_text::kSystemHeader);
        return false;
    }
    const Header* h = header(number);
    if (!h) return false;
    if (auto err = m_file.removeKey(headerSection(), h->name); !err.empty()) {
        if (error) *error = err;
        return false;
    }
    // Every header after the removed one moves down one number.
    m_headers.erase(m_headers.begin() + number);
    return true;
}

PageHeaders::PageHeaders(std::filesystem::path blkAttrCfg) : m_file(std::move(blkAttrCfg)) { load(); }

// Only a leading number is needed in each key and value. Values outside the int16 range are
// skipped, and so are entries that do not start with a number.
void PageHeaders::load() {
    m_pairs.clear();
    for (const auto& [key, value] : m_file.entries("BlkTitle")) {
        int page = 0, number = 0;
        const auto [p1, e1] = std::from_chars(key.data(), key.data() + key.size(), page);
        const auto [p2, e2] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (e1 != std::errc() || e2 != std::errc() || number < INT16_MIN || number > INT16_MAX) continue;
        m_pairs.emplace_back(page, static_cast<std::int16_t>(number));
    }
}

// Returns the first pair stored for the page, or the caller's fallback when none is stored.
int PageHeaders::headerOf(std::int32_t pageId, int fallback) const {
    for (const auto& [page, number] : m_pairs)
        if (page == pageId) return number;
    return fallback;
}

// Once the file is written, an existing pair for the page is updated; otherwise a new pair is
// added.
std::string PageHeaders::assign(std::int32_t pageId, int headerNumber) {
    if (auto err = m_file.setInt("BlkTitle", std::to_string(pageId), headerNumber); !err.empty()) return err;
    for (auto& [page, number] : m_pairs) {
        if (page == pageId) {
            number = static_cast<std::int16_t>(headerNumber);
            return {};
        }
    }
    m_pairs.emplace_back(pageId, static_cast<std::int16_t>(headerNumber));
    return {};
}

std::string PageHeaders::restoreDefault(std::int32_t pageId) {
    if (auto err = m_file.removeKey("BlkTitle", std::to_string(pageId)); !err.empty()) return err;
    // With the key and pairs gone, headerOf gives the caller's fallback for this page.
    std::erase_if(m_pairs, [&](const auto& p) { return p.first == pageId; });
    return {};
}

}  // namespace lq
