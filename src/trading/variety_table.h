#pragma once
// The variety trade parameters (FutVarityCli.dat): price tick, lots multiplier and the order
// defaults of each futures variety, and their link to the futures instruments.
//
// The link (instrument index -> entry index) is kept here, beside the instrument tables, rather
// than in the quote side's detail records, which the trading side only reads. A lookup returns a
// copy of the entry, so an entry built on the fly from the instrument's variety stays valid for as
// long as the caller holds it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trading/config_records.h"

namespace lq {

class QhTables;

class VarietyTable {
public:
    VarietyTable() = default;
    explicit VarietyTable(std::filesystem::path file) : m_file(std::move(file)) {}

    // Reads the file whole: entry count = size / 39. A size that is not a multiple of 39 loads
    // the whole entries and says so in the returned text (empty when the file was sound or
    // missing); the next rewrite keeps the damaged file aside first.
    std::string load();
    // Writes the whole table (atomically); empty on success.
    std::string save();
    // Rewrites one entry in place at index x 39, after checking that the index is inside both the
    // table and the file; empty on success.
    std::string saveEntry(int index);

    const std::vector<VarietyTradeParams>& entries() const { return m_entries; }
    std::vector<VarietyTradeParams>& entries() { return m_entries; }

    // Runs whenever the futures instrument tables were built: links every product-group
    // instrument to its entry, makes the entries missing for listed varieties (saving the file
    // when it made any). Returns the number of entries made.
    int buildAndLink(const QhTables& tables);
    // Entry index linked to a futures instrument, -1 when none.
    int linkedIndex(int instrumentIndex) const;
    // The entry for a futures instrument: the linked one, else one made from its variety record.
    // nullopt when there is none or its multiplier is 0 (callers skip such instruments).
    std::optional<VarietyTradeParams> lookup(const QhTables& tables, int instrumentIndex) const;

private:
    int firstMatch(std::uint32_t prefix4) const;

    std::filesystem::path m_file;
    std::vector<VarietyTradeParams> m_entries;
    std::vector<std::int16_t> m_links;
    bool m_damaged = false;
};

}  // namespace lq
