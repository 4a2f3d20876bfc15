/*
 * Builds the display rows of the variety defaults page from the VarietyTable entries and writes
 * edited defaults back one entry at a time. rows() recomputes everything from the table on each
 * call, so editTitle always sees the table's current order. setDefaults checks all four values
 * before touching the entry. It then has the table rewrite only that entry, and restores the
 * in-memory copy if the write fails, so memory and file stay in step.
 */
#include "trading/variety_defaults_model.h"

#include <fmt/format.h>

#include "platform/gbk.h"
#include "trading/trade_codes.h"

namespace lq {
namespace {

// The market code is turned into an exchange index; an unknown market gives an empty name.
// Trailing spaces of the padded message name are stripped.
std::string exchangeShortName(std::uint8_t market) {
    const std::uint8_t index = exchangeIndexOfMarket(market);
    if (index == kNoExchange) return {};
    std::string name(exchangeMessageName(index));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;  // INE's name already reads "沪能源"
}

}  // namespace

std::vector<VarietyDefaultsRow> VarietyDefaultsModel::rows() const {
    std::vector<VarietyDefaultsRow> out;
    for (const auto& e : m_table.entries()) {
        VarietyDefaultsRow r;
        r.exchange = exchangeShortName(e.prefix[0]);
        // A zero code byte means no letter, so a one-letter variety gets a one-character code.
        if (e.code1) r.code.push_back(static_cast<char>(e.code1));
        if (e.code2) r.code.push_back(static_cast<char>(e.code2));
        r.tick = fmt::format("{:.3f}", double{e.priceTick});  // a copy: the record is packed
        r.multiplier = e.multiplier;
        r.lots = e.defaultLots;
        r.stopLoss = e.defaultStopLoss;
        r.takeProfit = e.defaultTakeProfit;
        r.trailingStop = e.defaultTrailingStop;
        out.push_back(std::move(r));
    }
    return out;
}

std::string VarietyDefaultsModel::editTitle(int row) const {
    // Builds the full row list only to read one code.
    const auto all = rows();
    if (row < 0 || static_cast<std::size_t>(row) >= all.size()) return {};
    return gbk("合约代码: ") + all[static_cast<std::size_t>(row)].code;
}

std::string VarietyDefaultsModel::setDefaults(int row, const VarietyDefaults& v) {
    auto& entries = m_table.entries();
    if (row < 0 || static_cast<std::size_t>(row) >= entries.size()) return fmt::format("no variety row {}", row);
    // The check runs on the int32 values, before the int16 casts below. 4999 fits in int16, so
    // once this passes the casts cannot overflow.
    for (std::int32_t x : {v.lots, v.stopLoss, v.takeProfit, v.trailingStop})
        if (x < 0 || x > kMaxDefault) return fmt::format("{} is outside 0-{}", x, kMaxDefault);
    auto& e = entries[static_cast<std::size_t>(row)];
    const VarietyTradeParams before = e;
    e.defaultLots = v.lots;
    e.defaultStopLoss = static_cast<std::int16_t>(v.stopLoss);
    e.defaultTakeProfit = static_cast<std::int16_t>(v.takeProfit);
    e.defaultTrailingStop = static_cast<std::int16_t>(v.trailingStop);
    if (auto err = m_table.saveEntry(row); !err.empty()) {
        e = before;
        return err;
    }
    return {};
}

}  // namespace lq
