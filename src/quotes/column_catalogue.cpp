/*
 * Reads the quote-table column catalogue from the profile section. Each entry gives a title and
 * seven blank-separated numbers. parseEntry checks the range of each number and packs them into a
 * ColumnDef. load requires the entries to be numbered 0, 1, 2… in file order, so that a column's
 * position equals its declared index. A single bad entry rejects the whole file.
 */
#include "quotes/column_catalogue.h"

#include <charconv>
#include <system_error>

#include "platform/gbk.h"
#include "platform/profile.h"

namespace lq {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Takes the next blank-separated token from rest. Base-16 tokens may carry a 0x prefix. Tokens
// longer than 10 characters are refused, so every accepted value fits in a long long.
std::optional<long long> number(std::string_view& rest, int base) {
    std::size_t b = 0;
    while (b < rest.size() && isBlank(rest[b])) ++b;
    std::size_t e = b;
    while (e < rest.size() && !isBlank(rest[e])) ++e;
    std::string_view tok = rest.substr(b, e - b);
    // The token is consumed before it is checked, so a failed token still advances rest.
    rest.remove_prefix(e);
    if (base == 16 && tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) tok.remove_prefix(2);
    if (tok.empty() || tok.size() > 10) return std::nullopt;
    long long v = 0;
    const auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v, base);
    // The whole token must parse: "12ab" gives nothing rather than 12.
    if (ec != std::errc() || p != tok.data() + tok.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::pair<int, ColumnDef>> ColumnCatalogue::parseEntry(std::string_view title, std::string_view value) {
    std::string_view rest = value;
    const auto index = number(rest, 10);
    const auto type = number(rest, 10);
    const auto format = number(rest, 16);
    const auto scope = number(rest, 16);
    const auto text = number(rest, 16);
    const auto width = number(rest, 10);
    const auto extra = number(rest, 16);
    // All seven numbers are required; any text after the seventh is ignored.
    if (!index || !type || !format || !scope || !text || !width || !extra) return std::nullopt;
    // The bounds match the widths of the ColumnDef fields that the values are stored into.
    if (*type < INT16_MIN || *type > INT16_MAX || *format < 0 || *format > 0xFF || *scope < 0 || *scope > 0xFF ||
        *text < 0 || *text > 0xFFFF || *width < 0 || *width > 10000 || *extra < 0 || *extra > 0xFFFFFFFFLL)
        return std::nullopt;
    ColumnDef d;
    d.type = static_cast<std::int16_t>(*type);
    d.format = static_cast<std::uint8_t>(*format);
    d.scope = static_cast<std::uint8_t>(*scope);
    // The text-format number is split into bytes: 0x802 gives align 2 and flags 8, which sets bit
    // 3.
    d.align = static_cast<std::uint8_t>(*text & 0xFF);
    d.flags = static_cast<std::uint8_t>(*text >> 8);
    d.width = static_cast<int>(*width);
    // Zero reads as −1. Larger values go through uint32 and wrap, so 0xFFFFFFFF also becomes −1.
    d.extra = *extra == 0 ? -1 : static_cast<std::int32_t>(static_cast<std::uint32_t>(*extra));
    d.title = std::string(title);
    return std::make_pair(static_cast<int>(*index), std::move(d));
}

std::optional<ColumnCatalogue> ColumnCatalogue::load(const std::filesystem::path& tblColCfg, std::string* error) {
    ColumnCatalogue cat;
    std::error_code ec;
    // A missing file gives an empty catalogue, not an error. A failed existence check also counts
    // as missing.
    if (!std::filesystem::exists(tblColCfg, ec)) return cat;
    const Profile file(tblColCfg);
    int position = 0;
    for (const auto& [title, value] : file.entries(gbk("报价表列"))) {
        auto entry = parseEntry(title, value);
        // An entry must carry its own position as its index: an entry numbered 2 in second place
        // fails the load.
        if (!entry || entry->first != position) {
            if (error) {
                *error = std::string(kMalformed) + " (" + tblColCfg.filename().string() + ": " + gbkToUtf8(title) +
                         (entry ? ": 序号应为 " + std::to_string(position) : ": 数值不全") + ")";
            }
            return std::nullopt;
        }
        cat.add(std::move(entry->second));
        ++position;
    }
    return cat;
}

}  // namespace lq
