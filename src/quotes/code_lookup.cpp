/*
 * Finds instruments whose code or extra text begins with what the user typed. The typed UTF-8 text
 * is converted to GBK so it can be compared byte by byte with the code list. Futures rows are
 * scanned before stock rows. Exact code matches and prefix matches are gathered apart, then the
 * exact ones are placed first and the result is cut to the limit.
 */
#include "quotes/code_lookup.h"

#include <algorithm>
#include <cctype>

#include "platform/gbk.h"

namespace lq {
namespace {

// ASCII bytes are compared case-insensitively, while bytes of 0x80 and above (parts of GBK
// double-byte characters) must match exactly, so they are never case-folded.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
        if (a < 0x80 && b < 0x80 ? std::tolower(a) != std::tolower(b) : a != b) return false;
    }
    return true;
}

}  // namespace

std::vector<CodeMatch> findInstruments(const MarketData& md, std::string_view typedUtf8, std::size_t limit) {
    std::vector<CodeMatch> exact, prefix;
    // Empty text or a zero limit returns no matches.
    if (typedUtf8.empty() || limit == 0) return {};
    const std::string typed = utf8ToGbk(typedUtf8);
    auto scan = [&](std::span<const CodeListRow> rows) {
        for (const auto& row : rows) {
            // Same length plus a matching prefix means the code equals the typed text, ignoring
            // ASCII case.
            const bool isExact = row.code.size() == typed.size() && startsWithNoCase(row.code, typed);
            if (!isExact && !startsWithNoCase(row.code, typed) && !startsWithNoCase(row.extra, typed)) continue;
            // Prefix matches stop being gathered once the limit is reached, but exact matches are
            // always kept, since they go first and may push prefix matches out.
            if (!isExact && prefix.size() >= limit) continue;
            const auto ref = md.instrumentOfRow(row.id);
            // Rows that the market data cannot map to an instrument are skipped.
            if (!ref) continue;
            CodeMatch m{*ref, gbkToUtf8(row.code), gbkToUtf8(row.name), gbkToUtf8(row.extra)};
            (isExact ? exact : prefix).push_back(std::move(m));
        }
    };
    scan(md.codeList().futuresRows());
    scan(md.codeList().stockRows());
    exact.insert(exact.end(), prefix.begin(), prefix.end());
    // Example: with limit 20, 3 exact matches and 20 prefix matches merge to 23 entries, and the
    // last 3 prefix matches are dropped.
    if (exact.size() > limit) exact.resize(limit);
    return exact;
}

}  // namespace lq
