/*
 * Queries over a formula record's parameter slots and string pool, plus a reset of its compiled
 * tables.
 */
#include "formula/formula_record.h"

namespace lq::formula {

int FormulaRecord::paramCount() const {
    int n = 0;
    for (const auto& p : params) {
        // Counting stops at the first empty or space-led name, so a named slot after a gap is not
        // counted.
        if (p.name.empty() || p.name[0] == ' ') break;
        ++n;
    }
    return n;
}

std::array<std::string, kMaxParams> FormulaRecord::paramNames() const {
    std::array<std::string, kMaxParams> names;
    for (std::size_t i = 0; i < kMaxParams; ++i) names[i] = params[i].name;
    return names;
}

std::string FormulaRecord::poolText(std::int32_t offset) const {
    if (offset < 0 || static_cast<std::size_t>(offset) >= pool.size()) return {};
    // A string runs to the next NUL, or to the pool's end when none follows.
    const std::size_t end = pool.find('\0', static_cast<std::size_t>(offset));
    return pool.substr(static_cast<std::size_t>(offset),
                       (end == std::string::npos ? pool.size() : end) - static_cast<std::size_t>(offset));
}

// Parameters and display settings are kept.
void FormulaRecord::clearTables() {
    args.clear();
    pool.clear();
    attrs.clear();
    lines.clear();
    nodes.clear();
}

}  // namespace lq::formula
