#pragma once
// The column catalogue of quote tables, read once at start from TblCol.cfg, section "报价表列":
// each key is a column title, its value seven numbers "index type format scope textFormat width
// extra" (decimal, decimal, hex, hex, hex, decimal, hex). A column's position in the section is
// its catalogue index, which the headers and the page files store.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lq {

// Catalogue indices with a fixed role.
constexpr int kCodeColumn = 40;     // the instrument code; first in every table, sorts by code text
constexpr int kNaturalOrder = 64;   // the instruments' own order (7-byte keys)

// Value-format high nibble 1: a price, divided by the instrument's price scale.
constexpr std::uint8_t kFormatPrice = 0x10;
// Scope values.
constexpr std::uint8_t kScopeAll = 0;
constexpr std::uint8_t kScopeChineseFutures = 1;
constexpr std::uint8_t kScopeProductGroup = 2;
constexpr std::uint8_t kScopeStocksOnly = 0x80;  // bit 7

struct ColumnDef {
    std::int16_t type = 0;
    std::uint8_t format = 0;
    std::uint8_t scope = 0;
    std::uint8_t align = 0;   // text-format low byte
    std::uint8_t flags = 0;   // text-format high byte; bit 3 selects the second text style
    std::int32_t extra = -1;  // 0 in the file reads as −1
    std::string title;        // GBK, as in the file
    int width = 0;

    bool isPrice() const { return (format >> 4) == 1; }
    int detail() const { return format & 0x0F; }
};

class ColumnCatalogue {
public:
    // The text of the terminal's error when the file is malformed.
    static constexpr std::string_view kMalformed = "行情字段配置文件有误!";

    // Reads the section. A missing file gives an empty catalogue; a malformed one nothing, with the
    // reason (UTF-8) in *error.
    static std::optional<ColumnCatalogue> load(const std::filesystem::path& tblColCfg, std::string* error);
    // Parses one value; nothing when it does not hold seven well-formed numbers.
    static std::optional<std::pair<int, ColumnDef>> parseEntry(std::string_view title, std::string_view value);

    int size() const { return static_cast<int>(m_columns.size()); }
    bool empty() const { return m_columns.empty(); }
    bool contains(int index) const { return index >= 0 && index < size(); }
    const ColumnDef* column(int index) const { return contains(index) ? &m_columns[static_cast<std::size_t>(index)] : nullptr; }
    const std::vector<ColumnDef>& columns() const { return m_columns; }

    void add(ColumnDef def) { m_columns.push_back(std::move(def)); }

private:
    std::vector<ColumnDef> m_columns;
};

// The catalogue shipped with the terminal (the text of TblCol.cfg, GBK).
std::string defaultTblColCfg();

}  // namespace lq
