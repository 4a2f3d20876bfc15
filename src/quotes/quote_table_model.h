#pragma once
// The quote table without windows: the rows of a page, the columns of its header, values and cell
// texts, sorting, paging and keys, the header commands, the rows it asks the server to push and
// which shown rows a push changed. The desktop's table page binds to it and paints it; tests drive
// it with keys and quotes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/market_data.h"
#include "platform/bytes.h"
#include "quotelink/replies.h"
#include "quotes/column_catalogue.h"
#include "quotes/column_value.h"
#include "quotes/header_store.h"
#include "quotes/page_rules.h"
#include "quotes/paging.h"
#include "quotes/sorting.h"
#include "quotes/table_requests.h"

namespace lq {

struct CommandResult {
    bool ok = true;
    std::string message;  // UTF-8, for the user; empty when nothing needs saying
};

class QuoteTableModel {
public:
    struct Ports {
        const MarketData& market;
        const ColumnCatalogue& catalogue;
        HeaderStore& headers;
        PageHeaders& pageHeaders;
    };
    explicit QuoteTableModel(Ports ports);

    // --- page and rows ---
    void setPage(const TablePage& page);
    // Rows again from the page (new tables, new initial data); the sort is applied again.
    void rebuild();
    const TablePage& page() const { return m_page; }
    const std::vector<ReportItem>& rows() const { return m_rows; }
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    // A server list reply (codes 0x7000–0x77FF) replaces the rows.
    void applyServerList(const std::vector<ServerListItem>& items);

    // --- columns ---
    int header() const { return m_header; }
    const std::vector<int>& columns() const { return m_columns; }  // catalogue indices, code first
    int columnCount() const { return static_cast<int>(m_columns.size()); }
    const ColumnDef* columnDef(int displayColumn) const;
    std::string columnTitle(int displayColumn) const;  // UTF-8
    // Replaces the columns (the header dialog); the code column stays first.
    void setColumns(const std::vector<int>& catalogueIndices);
    // Left and Right scroll the columns after the code column.
    int scrolledColumns() const { return m_scrolled; }
    void scrollColumns(int delta);

    double value(int row, int displayColumn) const;
    Cell cell(int row, int displayColumn) const;
    const ReportItem* item(int row) const;

    // --- sorting: "排序↓" (descending) and "排序↑" on a shown column; "取消排序" ---
    SortSide sort(int displayColumn, bool descending);
    void cancelSort();
    const SortState& sortState() const { return m_sort; }

    // --- header commands ---
    CommandResult saveHeader();                            // "保存抬头"
    CommandResult saveHeaderAs(std::string_view utf8Name);  // "另存抬头"
    CommandResult restoreDefaultHeader();                  // "恢复缺省抬头"
    CommandResult assignHeader(int number);
    void showBigDealHeader();

    // --- paging and keys ---
    const Paging& paging() const { return m_paging; }
    void setPageRows(int rows);
    void key(TableKey k, int repeat = 1);
    void scrollRows(int delta);
    int selected() const { return m_paging.selected; }
    void selectRow(int row);
    // Moves the selection to the row of this instrument; false when the table has none.
    bool select(const InstrumentRef& ref);
    // Enter: the selected row's instrument goes to openChart.
    void enter();
    std::function<void(const InstrumentRef&)> openChart;

    // --- pushes ---
    // After a push: the shown rows whose quote record's update serial changed since they were last
    // drawn (positions in rows()). Every row's serial is taken, so rows scrolled into view later
    // are drawn from fresh values anyway.
    std::vector<int> refresh();
    // The whole page was drawn: every row is up to date.
    void markDrawn();

    // --- requests ---
    // The rows request for the shown page, when it differs from the last one sent (or `force`).
    std::optional<Bytes> takeRowsRequest(std::uint16_t sequence, bool force = false);
    bool bigDealColumns() const { return m_bigDeal; }

private:
    void loadHeaderColumns();
    void resolveRows();
    std::uint16_t serialOf(int row) const;
    int catalogueIndexAt(int displayColumn) const;

    Ports m_ports;
    TablePage m_page;
    std::vector<ReportItem> m_rows;
    std::vector<std::int16_t> m_tableIndex;  // current index of each row's instrument, −1 = gone
    std::vector<std::uint16_t> m_drawn;      // serial last drawn, 0 = never
    std::vector<int> m_columns;
    int m_header = 0;
    int m_scrolled = 0;
    SortState m_sort;
    Paging m_paging;
    int m_direction = 0;
    std::optional<RowRange> m_requested;
    bool m_rowsChanged = true;
    bool m_bigDeal = false;
};

}  // namespace lq
