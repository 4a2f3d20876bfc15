/*
 * Holds one quote-table page over the market data, the column catalogue and the two header stores
 * passed in as ports. setPage picks the page's header and builds its rows. Each row rebuild ends
 * in resolveRows, which sizes the per-row index and drawn-serial vectors to the rows and flags a
 * new rows request. Keys and the wheel move the paging and record the direction, which
 * takeRowsRequest uses to choose the range to ask for. refresh then compares quote serials with
 * what was drawn. Header commands write through HeaderStore and PageHeaders before changing the
 * shown columns.
 */
#include "quotes/quote_table_model.h"

#include <algorithm>

#include "platform/gbk.h"

namespace lq {

QuoteTableModel::QuoteTableModel(Ports ports) : m_ports(ports) {}

// Sort, row paging and column scroll are reset before the rows are rebuilt, so rebuild applies no
// earlier sort. A page without a BlkAttr.cfg key falls back to its defaultHeader.
void QuoteTableModel::setPage(const TablePage& page) {
    m_page = page;
    m_sort = SortState{};
    m_paging.reset();
    m_scrolled = 0;
    m_header = m_ports.pageHeaders.headerOf(page.id, page.defaultHeader);
    loadHeaderColumns();
    rebuild();
}

void QuoteTableModel::loadHeaderColumns() {
    m_columns = tableColumns(m_ports.headers.listOf(m_header), m_ports.catalogue);
    m_bigDeal = m_header == kBigDealHeader;
    // Column 0 is the code column; the cap keeps at least one other column after it, e.g. 6
    // columns allow at most 4 scrolled.
    m_scrolled = std::min(m_scrolled, std::max(columnCount() - 2, 0));
}

void QuoteTableModel::rebuild() {
    m_rows = buildRows(m_ports.market, m_page);
    // A server-side sort is not applied here, because the server orders that list.
    if (m_sort.active && !m_sort.byServer) sortRows(m_rows, m_ports.market, m_ports.catalogue, m_sort.column, m_sort.descending);
    resolveRows();
}

void QuoteTableModel::resolveRows() {
    m_tableIndex.assign(m_rows.size(), -1);
    // The index is looked up again for each row; −1 marks an instrument the tables no longer hold.
    for (std::size_t i = 0; i < m_rows.size(); ++i) m_tableIndex[i] = m_ports.market.resolve(m_rows[i].ref()).value_or(-1);
    // Zero serials mark every row as never drawn.
    m_drawn.assign(m_rows.size(), 0);
    m_paging.setCount(rowCount());
    m_rowsChanged = true;
}

void QuoteTableModel::applyServerList(const std::vector<ServerListItem>& items) {
    m_rows.clear();
    for (const auto& it : items) {
        if (it.futures) {
            const QhCodeRec* c = m_ports.market.futures().code(it.futuresIndex);
            // A futures item is kept only if the record at its index still belongs to the item's
            // market; stock items are looked up by key. Items that fail either check are dropped,
            // so there can be fewer rows than items.
            if (c && c->key.market == it.market) m_rows.push_back({c->key, it.futuresIndex, kRelativeNone});
        } else if (auto ref = m_ports.market.find(it.stockKey)) {
            m_rows.push_back(ReportItem::of(*ref));
        }
    }
    resolveRows();
}

const ColumnDef* QuoteTableModel::columnDef(int d) const { return m_ports.catalogue.column(catalogueIndexAt(d)); }

int QuoteTableModel::catalogueIndexAt(int d) const {
    return d >= 0 && d < columnCount() ? m_columns[static_cast<std::size_t>(d)] : -1;
}

std::string QuoteTableModel::columnTitle(int d) const {
    const ColumnDef* c = columnDef(d);
    return c ? gbkToUtf8(c->title) : std::string();
}

void QuoteTableModel::setColumns(const std::vector<int>& indices) {
    m_columns = tableColumns(columnListText(indices), m_ports.catalogue);
    m_scrolled = std::min(m_scrolled, std::max(columnCount() - 2, 0));
}

void QuoteTableModel::scrollColumns(int delta) {
    m_scrolled = std::clamp(m_scrolled + delta, 0, std::max(columnCount() - 2, 0));
}

const ReportItem* QuoteTableModel::item(int row) const {
    return row >= 0 && row < rowCount() ? &m_rows[static_cast<std::size_t>(row)] : nullptr;
}

double QuoteTableModel::value(int row, int d) const {
    const ColumnDef* c = columnDef(d);
    const ReportItem* it = item(row);
    return c && it ? columnValue(m_ports.market, *it, *c) : 0;
}

Cell QuoteTableModel::cell(int row, int d) const {
    const ColumnDef* c = columnDef(d);
    const ReportItem* it = item(row);
    if (!c || !it) return {};
    return cellText(RowContext::of(m_ports.market, *it), *c, catalogueIndexAt(d), row);
}

SortSide QuoteTableModel::sort(int d, bool descending) {
    const int c = catalogueIndexAt(d);
    if (c < 0) return SortSide::NotSortable;
    // sortSide decides from the catalogue index, the row count and whether the server keeps the
    // page's list. A server sort only records the state; the rows stay until the server's list
    // arrives.
    const SortSide side = sortSide(c, rowCount(), m_page.serverList);
    if (side == SortSide::NotSortable) return side;
    m_sort = SortState{c, descending, side == SortSide::Server, true};
    if (side == SortSide::Terminal) {
        sortRows(m_rows, m_ports.market, m_ports.catalogue, c, descending);
        resolveRows();
    }
    m_paging.reset();
    m_rowsChanged = true;
    return side;
}

void QuoteTableModel::cancelSort() {
    m_sort = SortState{};
    m_paging.reset();
    // Rebuilding from the page rules restores their order.
    rebuild();
}

CommandResult QuoteTableModel::saveHeader() {
    switch (m_ports.headers.save(m_header, m_columns)) {
        case HeaderSave::Saved: return {};
        case HeaderSave::SystemHeader: return {false, std::string(header_text::kSystemHeader)};
        case HeaderSave::BigDealHeader: return {false, std::string(header_text::kBigDeal)};
        case HeaderSave::NoSuchHeader: return {false, "本抬头已不存在,请另存抬头。"};
        case HeaderSave::Failed: return {false, "抬头无法写入 wyClient.cfg。"};
    }
    return {};
}

CommandResult QuoteTableModel::saveHeaderAs(std::string_view utf8Name) {
    std::string error;
    // The store keeps names in GBK. The new header's number is then assigned to this page, so the
    // page switches to it.
    const auto number = m_ports.headers.add(utf8ToGbk(utf8Name), m_columns, &error);
    if (!number) return {false, error};
    return assignHeader(*number);
}

CommandResult QuoteTableModel::assignHeader(int number) {
    // The number is checked before BlkAttr.cfg is written, and m_header changes only after that
    // write succeeds.
    if (!m_ports.headers.header(number)) return {false, "没有这个抬头。"};
    if (auto err = m_ports.pageHeaders.assign(m_page.id, number); !err.empty()) return {false, err};
    m_header = number;
    loadHeaderColumns();
    return {};
}

CommandResult QuoteTableModel::restoreDefaultHeader() {
    if (auto err = m_ports.pageHeaders.restoreDefault(m_page.id); !err.empty()) return {false, err};
    m_header = m_page.defaultHeader;
    loadHeaderColumns();
    return {};
}

void QuoteTableModel::showBigDealHeader() {
    // Not written to BlkAttr.cfg. loadHeaderColumns sets the big-deal flag, and m_rowsChanged
    // makes the next rows request carry it.
    m_header = kBigDealHeader;
    loadHeaderColumns();
    m_rowsChanged = true;
}

void QuoteTableModel::setPageRows(int rows) { m_paging.setPageRows(rows); }

void QuoteTableModel::key(TableKey k, int repeat) {
    const int before = m_paging.first;
    m_paging.key(k, repeat);
    // 1 for moving down, −1 for up; requestRange uses it, and takeRowsRequest clears it once a
    // request is built.
    if (m_paging.first != before) m_direction = m_paging.first > before ? 1 : -1;
}

void QuoteTableModel::scrollRows(int delta) {
    const int before = m_paging.first;
    m_paging.scroll(delta);
    if (m_paging.first != before) m_direction = m_paging.first > before ? 1 : -1;
}

void QuoteTableModel::selectRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    m_paging.selected = row;
    // setCount runs clamp and keepSelectionVisible, so the page follows the new selection.
    m_paging.setCount(rowCount());
}

bool QuoteTableModel::select(const InstrumentRef& ref) {
    for (int i = 0; i < rowCount(); ++i) {
        // The first row whose key matches wins; only the key is compared, not the index.
        if (m_rows[static_cast<std::size_t>(i)].key == ref.key) {
            selectRow(i);
            return true;
        }
    }
    return false;
}

void QuoteTableModel::enter() {
    const ReportItem* it = item(m_paging.selected);
    if (!it || !openChart) return;
    // The index is resolved at the time of the key press; a row whose instrument is gone opens
    // nothing.
    const auto idx = m_ports.market.resolve(it->ref());
    if (!idx) return;
    openChart(InstrumentRef{it->key, *idx, 0});
}

std::uint16_t QuoteTableModel::serialOf(int row) const {
    const std::int16_t idx = m_tableIndex[static_cast<std::size_t>(row)];
    // The family is chosen by the market byte (futures from 0x30), and a missing quote record
    // counts as serial 0.
    if (m_rows[static_cast<std::size_t>(row)].futures()) {
        const QhQuoteRec* q = m_ports.market.quotes().futuresQuote(idx);
        return q ? q->serial() : 0;
    }
    const ZqQuoteRec* q = m_ports.market.quotes().stockQuote(idx);
    return q ? q->serial() : 0;
}

std::vector<int> QuoteTableModel::refresh() {
    std::vector<int> changed;
    const int first = m_paging.first, end = m_paging.end();
    for (int i = 0; i < rowCount(); ++i) {
        const std::uint16_t s = serialOf(i);
        auto& drawn = m_drawn[static_cast<std::size_t>(i)];
        if (s == drawn) continue;
        // Every row's serial is recorded, but only rows inside [first, end) are reported.
        drawn = s;
        if (i >= first && i < end) changed.push_back(i);
    }
    return changed;
}

void QuoteTableModel::markDrawn() {
    for (int i = 0; i < rowCount(); ++i) m_drawn[static_cast<std::size_t>(i)] = serialOf(i);
}

std::optional<Bytes> QuoteTableModel::takeRowsRequest(std::uint16_t sequence, bool force) {
    const RowRange range = requestRange(m_paging.first, m_paging.pageRows, rowCount(), m_direction);
    // Unless forced or the rows changed, the request is skipped when the range is the same as last
    // time.
    if (!force && !m_rowsChanged && m_requested && *m_requested == range) return std::nullopt;
    // Moving inside the range already asked for needs no new request.
    if (!force && !m_rowsChanged && m_requested && m_requested->begin <= m_paging.first &&
        m_paging.end() <= m_requested->end)
        return std::nullopt;
    m_requested = range;
    m_rowsChanged = false;
    m_direction = 0;
    // The range is recorded and the flags cleared only when a request is actually built.
    return encodeRowsRequest(m_rows, range, sequence, RowsRequestKind{m_bigDeal, false});
}

}  // namespace lq
