/*
 * Holds the variety trade parameters of a fixed-size-record file in memory and links instruments
 * of QhTables to them. load reads only whole entries and marks the table damaged when a partial
 * entry trails. save then moves the damaged file aside before rewriting the whole table
 * atomically, while saveEntry overwrites one entry in place. buildAndLink adds missing varieties
 * for product-group instruments and fills m_links, the per-instrument entry index read by
 * linkedIndex and lookup. When an instrument has no link, lookup falls back to the instrument's
 * own variety record.
 */
#include "trading/variety_table.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>

#include "core/qh_tables.h"
#include "platform/paths.h"

namespace lq {

// A missing file is no error: the table just starts empty. With kSize 39, an 80-byte file yields 2
// entries and 2 leftover bytes. The 2 entries are kept, m_damaged is set and a message is
// returned.
std::string VarietyTable::load() {
    m_entries.clear();
    m_damaged = false;
    std::error_code ec;
    if (!std::filesystem::exists(m_file, ec)) return {};
    const auto content = readFile(m_file);
    if (!content) return fmt::format("{}: cannot be read", m_file.string());
    const ByteView bytes = asBytes(*content);
    const std::size_t n = bytes.size() / VarietyTradeParams::kSize;
    // The reader is limited to the whole entries, so the trailing fragment is never decoded.
    ByteReader r(bytes.first(n * VarietyTradeParams::kSize));
    m_entries.reserve(n);
    for (std::size_t i = 0; i < n; ++i) m_entries.push_back(VarietyTradeParams::decode(r));
    if (bytes.size() % VarietyTradeParams::kSize != 0) {
        m_damaged = true;
        return fmt::format("{}: {} bytes is not a whole number of {}-byte entries; {} entries read",
                           m_file.string(), bytes.size(), VarietyTradeParams::kSize, n);
    }
    return {};
}

std::string VarietyTable::save() {
    std::error_code ec;
    // Keeps the damaged file under the first free name among .damaged, .damaged1 and so on, trying
    // at most up to .damaged999. Once it is moved, exists() is false on later saves.
    if (m_damaged && std::filesystem::exists(m_file, ec)) {
        auto aside = m_file;
        aside += ".damaged";
        for (int n = 1; std::filesystem::exists(aside, ec) && n < 1000; ++n) {
            aside = m_file;
            aside += fmt::format(".damaged{}", n);
        }
        std::filesystem::rename(m_file, aside, ec);
        if (ec) return fmt::format("{}: the damaged file could not be moved aside: {}", m_file.string(), ec.message());
    }
    Bytes out;
    ByteWriter w(out);
    for (const auto& e : m_entries) e.encode(w);
    if (auto err = writeFileAtomic(m_file, asChars(out)); !err.empty()) return err;
    // Cleared only after the write succeeds, so a failed write leaves the flag set.
    m_damaged = false;
    return {};
}

std::string VarietyTable::saveEntry(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        return fmt::format("variety entry {} is outside the table of {}", index, m_entries.size());
    std::error_code ec;
    // The entry's bytes start at index*kSize. If the size cannot be read or is too short, the
    // whole table is saved instead.
    const auto size = std::filesystem::file_size(m_file, ec);
    const auto offset = static_cast<std::uintmax_t>(index) * VarietyTradeParams::kSize;
    if (ec || size < offset + VarietyTradeParams::kSize) return save();  // the file is behind the table
    Bytes out;
    ByteWriter w(out);
    m_entries[static_cast<std::size_t>(index)].encode(w);
    std::FILE* f = std::fopen(m_file.c_str(), "r+b");
    if (!f) return fmt::format("{}: cannot be opened for writing", m_file.string());
    // Each step's failure is folded into ok, but fflush and fclose still run, so the file is
    // closed on every path.
    bool ok = std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok ? std::string{} : fmt::format("{}: entry {} could not be written", m_file.string(), index);
}

// Linear scan returning the first entry whose 4-byte prefix matches, or -1. A later entry with the
// same prefix is never linked.
int VarietyTable::firstMatch(std::uint32_t prefix4) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].prefix4() == prefix4) return static_cast<int>(i);
    return -1;
}

int VarietyTable::buildAndLink(const QhTables& tables) {
    // Every instrument starts unlinked (-1). link() sets a slot only for product-group
    // instruments, and it stores -1 again when no entry matches.
    const int count = tables.count();
    m_links.assign(static_cast<std::size_t>(count), -1);
    int made = 0;
    auto link = [&](int i) {
        const QhInfoRec* info = tables.info(i);
        const QhCodeRec* code = tables.code(i);
        if (!info || !code || (info->classByte & kClassProductGroup) == 0) return -1;
        const int at = firstMatch(code->key.prefix4());
        m_links[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(at);
        return at;
    };
    for (int i = 0; i < count; ++i) {
        if (link(i) >= 0) continue;
        const QhInfoRec* info = tables.info(i);
        const QhCodeRec* code = tables.code(i);
        if (!info || !code || (info->classByte & kClassProductGroup) == 0) continue;
        // New entries are made only for product-group instruments outside the second variety list,
        // with a market byte of '5' or lower and a variety of nonzero rank.
        if ((info->kind & kKindSecondVarietyList) != 0 || code->key.market > '5') continue;
        const QhVarietyRec* variety = tables.varietyOf(i);
        if (!variety || variety->rank == 0) continue;
        VarietyTradeParams e;
        std::memcpy(e.prefix.data(), &code->key, 4);
        const std::string_view id = info->idText();
        e.code1 = id.empty() ? 0 : static_cast<std::uint8_t>(id[0]);
        // The second code letter is kept only when it is above '9', so "a2405" gives code "a" and
        // "cu2405" gives "cu".
        e.code2 = id.size() > 1 && static_cast<unsigned char>(id[1]) > '9' ? static_cast<std::uint8_t>(id[1]) : 0;
        // Tick = numerator / denominator, for example 1/5 = 0.2. A zero denominator gives 0.
        e.priceTick = variety->tickDenominator != 0
                          ? static_cast<double>(variety->tickNumerator) / variety->tickDenominator : 0.0;
        e.multiplier = variety->multiplier;
        e.defaultLots = 1;
        // After the last entry of the same market, so each exchange's varieties stay together.
        std::size_t at = m_entries.size();
        // Searches backwards for the last entry of the same market byte. With none found, the new
        // entry is appended at the end.
        for (std::size_t k = m_entries.size(); k-- > 0;)
            if (m_entries[k].prefix[0] == e.prefix[0]) {
                at = k + 1;
                break;
            }
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(at), e);
        ++made;
    }
    if (made > 0) {
        for (int i = 0; i < count; ++i) link(i);  // insertions moved the indexes
        save();
    }
    return made;
}

// Returns -1 for an index out of range or never linked, which includes every index before
// buildAndLink has run.
int VarietyTable::linkedIndex(int instrumentIndex) const {
    if (instrumentIndex < 0 || static_cast<std::size_t>(instrumentIndex) >= m_links.size()) return -1;
    return m_links[static_cast<std::size_t>(instrumentIndex)];
}

// A linked entry with multiplier 0 yields nullopt, with no fallback. An unlinked instrument gets a
// temporary entry built from its variety record (lots 1), which is not added to the table.
std::optional<VarietyTradeParams> VarietyTable::lookup(const QhTables& tables, int instrumentIndex) const {
    const int linked = linkedIndex(instrumentIndex);
    if (linked >= 0 && static_cast<std::size_t>(linked) < m_entries.size()) {
        const auto& e = m_entries[static_cast<std::size_t>(linked)];
        if (e.multiplier == 0) return std::nullopt;
        return e;
    }
    const QhVarietyRec* variety = tables.varietyOf(instrumentIndex);
    const QhCodeRec* code = tables.code(instrumentIndex);
    if (!variety || !code || variety->multiplier == 0) return std::nullopt;
    VarietyTradeParams e;
    std::memcpy(e.prefix.data(), &code->key, 4);
    e.priceTick = variety->tickDenominator != 0 ? static_cast<double>(variety->tickNumerator) / variety->tickDenominator
                                                : 0.0;
    e.multiplier = variety->multiplier;
    e.defaultLots = 1;
    return e;
}

}  // namespace lq
