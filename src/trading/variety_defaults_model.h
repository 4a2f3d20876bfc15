#pragma once
// The rows of the settings page "期货合约": one per variety of FutVarityCli.dat, with the
// exchange, the variety code, the tick ("%.3f"), the lots multiplier and the four order defaults
// the user edits. Accepted edits are written back into the variety's 39-byte entry in place.

#include <cstdint>
#include <string>
#include <vector>

#include "trading/variety_table.h"

namespace lq {

struct VarietyDefaultsRow {
    std::string exchange;  // GBK short name; INE with "沪" in front
    std::string code;      // the variety's one or two letters
    std::string tick;      // "%.3f"
    std::int32_t multiplier = 0;
    std::int32_t lots = 0, stopLoss = 0, takeProfit = 0, trailingStop = 0;
};

struct VarietyDefaults {
    std::int32_t lots = 0, stopLoss = 0, takeProfit = 0, trailingStop = 0;
};

class VarietyDefaultsModel {
public:
    explicit VarietyDefaultsModel(VarietyTable& table) : m_table(table) {}

    std::vector<VarietyDefaultsRow> rows() const;
    // Title of the edit dialog of a row: "合约代码: " + code (GBK).
    std::string editTitle(int row) const;
    // Stores the defaults of a row when every value is within 0-4999 and rewrites its entry in the
    // file; empty on success, else why (nothing is changed then).
    std::string setDefaults(int row, const VarietyDefaults& values);

    static constexpr std::int32_t kMaxDefault = 4999;

private:
    VarietyTable& m_table;
};

}  // namespace lq
