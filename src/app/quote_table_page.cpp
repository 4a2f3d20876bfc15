/*
 * Draws a QuoteTableModel and drives it from keys, clicks, the wheel and the column scroll bar. It
 * is registered as a view of the frame, so row requests it sends go out under its handle and
 * server-list replies come back to it. Most inputs move the model and then call afterMove, which
 * resizes the scroll bar, lets the model issue a row request if one is due, and repaints.
 * quotesChanged repaints only the row strips the model reports as changed. updateColumnBar and
 * layoutColumns use the same width rule, so the bar's need and the painted columns agree.
 */
#include "app/quote_table_page.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/code_lookup_popup.h"
#include "app/header_settings_dialog.h"
#include "app/qt_canvas.h"
#include "platform/prompts.h"
#include "quotes/code_lookup.h"

namespace lq {
namespace {

constexpr Color kBackground{0, 0, 0};
constexpr Color kHeaderBackground{24, 24, 48};
constexpr Color kSelection{0, 40, 120};
constexpr Color kGrid{48, 48, 48};

// Unknown tones fall back to the Level colour.
Color toneColour(CellTone t) {
    switch (t) {
        case CellTone::Up: return {255, 72, 72};
        case CellTone::Down: return {0, 224, 0};
        case CellTone::Level: return {232, 232, 232};
        case CellTone::Volume: return {255, 255, 0};
        case CellTone::Text: return {255, 255, 160};
        case CellTone::Muted: return {128, 128, 128};
        case CellTone::Plain: return {0, 224, 224};
    }
    return {232, 232, 232};
}

// align 1 centres, 2 right-aligns, and anything else, including a missing definition, left-aligns.
TextAlign alignOf(const ColumnDef* c) {
    if (!c) return TextAlign::Left;
    return c->align == 1 ? TextAlign::Center : c->align == 2 ? TextAlign::Right : TextAlign::Left;
}

}  // namespace

QuoteTablePage::QuoteTablePage(MarketFrame& frame, const ColumnCatalogue& catalogue, HeaderStore& headers,
                               PageHeaders& pageHeaders, Prompts& prompts, QWidget* parent)
    : QWidget(parent),
      m_frame(frame),
      m_prompts(prompts),
      m_catalogue(catalogue),
      m_headers(headers),
      m_model({frame.market(), catalogue, headers, pageHeaders}) {
    setObjectName(QStringLiteral("quoteTablePage"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The handle tags this page's row requests and is removed in the destructor.
    m_handle = frame.views().add(*this, 1);
    // The model's own chart request, from Enter or a double click, leaves the widget as a signal.
    m_model.openChart = [this](const InstrumentRef& r) { emit openChart(r); };

    m_columnBar = new QScrollBar(Qt::Horizontal, this);
    m_columnBar->setObjectName(QStringLiteral("columnScrollBar"));
    m_columnBar->hide();
    // setValue in updateColumnBar also fires this; the equality test makes that echo a no-op.
    connect(m_columnBar, &QScrollBar::valueChanged, this, [this](int v) {
        if (v == m_model.scrolledColumns()) return;
        m_model.scrollColumns(v - m_model.scrolledColumns());
        update();
    });
    m_lookup = new CodeLookupPopup(this, frame.market());
    connect(m_lookup, &CodeLookupPopup::picked, this, [this](const InstrumentRef& r) { lookedUp(r); });
}

QuoteTablePage::~QuoteTablePage() { m_frame.views().remove(m_handle); }

void QuoteTablePage::showPage(const TablePage& page) {
    // Order matters: the columns decide the bar, the bar's visibility decides the row count, and
    // the forced request uses that count.
    m_model.setPage(page);
    updateColumnBar();
    m_model.setPageRows(pageRowsFitting());
    sendRows(true);
    update();
}

// Example: height 500 with the bar hidden gives (500-24)/22 = 21 rows; a tiny page still gets 1.
int QuoteTablePage::pageRowsFitting() const {
    const int bar = m_columnBar->isHidden() ? 0 : m_columnBar->height();
    return std::max(1, (height() - kHeaderHeight - bar) / kRowHeight);
}

// The bar is there while the columns after the code are wider than the page; its value is the
// number of columns scrolled out of view (the code column always stays).
void QuoteTablePage::updateColumnBar() {
    int total = 0;
    for (int d = 0; d < m_model.columnCount(); ++d) {
        const ColumnDef* c = m_model.columnDef(d);
        // Same rule as layoutColumns: a width of 20 becomes max(20,36)+8 = 44, and a missing
        // definition 64+8 = 72.
        total += std::max(c ? c->width : 64, 36) + 8;
    }
    const bool needed = total > width();
    const bool wasVisible = !m_columnBar->isHidden();
    m_columnBar->setVisible(needed);
    const int h = m_columnBar->sizeHint().height();
    m_columnBar->setGeometry(0, height() - h, width(), h);
    // The top value leaves the last column in view after the code column: with 10 columns up to 8
    // scroll away, and display 9 is shown next to column 0.
    m_columnBar->setRange(0, needed ? std::max(m_model.columnCount() - 2, 0) : 0);
    m_columnBar->setPageStep(4);
    m_columnBar->setValue(m_model.scrolledColumns());
    // Showing or hiding the bar changes the space for rows.
    if (wasVisible != needed) m_model.setPageRows(pageRowsFitting());
}

void QuoteTablePage::reload() {
    m_model.rebuild();
    updateColumnBar();
    sendRows(true);
    update();
}

void QuoteTablePage::rebuildRows() {
    m_model.rebuild();
    update();
}

void QuoteTablePage::sendRows(bool force) {
    // The model yields no request when none is due unless force is set; the counter numbers the
    // request and the handle routes replies back to this page.
    if (auto req = m_model.takeRowsRequest(m_frame.counter().next(), force)) m_frame.session().sender().send(std::move(*req), m_handle);
}

void QuoteTablePage::quotesChanged() {
    // Rows could not be built before the futures tables loaded, so an empty table rebuilds fully
    // once they have.
    if (m_model.rowCount() == 0 && m_frame.market().futures().loaded()) {
        reload();
        return;
    }
    const auto changed = m_model.refresh();
    const int first = m_model.paging().first;
    for (int row : changed) {
        // Example: changed row 25 with first row 20 repaints the strip at y = 24 + 5*22 = 134.
        update(0, kHeaderHeight + (row - first) * kRowHeight, width(), kRowHeight);
        ++m_rowsRepainted;
    }
}

void QuoteTablePage::onQuoteMessage(const MessageHeader& header, ByteView message) {
    if (!isServerListReply(header.code)) return;
    // Undecodable lists are ignored.
    if (auto items = decodeServerList(message)) {
        m_model.applyServerList(*items);
        sendRows(true);
        update();
    }
}

// Column 0 is always at x = 0, and the rest follow from 1 + scrolled until x passes the width.
// With 72-wide columns and width 200, the spans are 0–72, 72–144 and 144–216; the last is clipped
// by the widget.
std::vector<QuoteTablePage::ColumnSpan> QuoteTablePage::layoutColumns() const {
    std::vector<ColumnSpan> out;
    int x = 0;
    auto add = [&](int d) {
        const ColumnDef* c = m_model.columnDef(d);
        const int w = std::max(c ? c->width : 64, 36) + 8;
        out.push_back({d, x, x + w});
        x += w;
    };
    if (m_model.columnCount() > 0) add(0);
    for (int d = 1 + m_model.scrolledColumns(); d < m_model.columnCount() && x < width(); ++d) add(d);
    return out;
}

void QuoteTablePage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QtCanvas canvas(painter);
    canvas.fillRect({0, 0, width(), height()}, kBackground);
    canvas.setFont(Font{{}, 14, false});
    const auto spans = layoutColumns();
    const int textTop = (kRowHeight - canvas.textHeight()) / 2;

    canvas.fillRect({0, 0, width(), kHeaderHeight}, kHeaderBackground);
    const SortState& sort = m_model.sortState();
    for (const auto& s : spans) {
        std::string title = m_model.columnTitle(s.display);
        // The arrow follows the underlying column id, not the display position, so it stays on the
        // sorted column after scrolling.
        if (sort.active && m_model.columns()[static_cast<std::size_t>(s.display)] == sort.column) title += sort.descending ? "↓" : "↑";
        canvas.setTextColor({200, 200, 200});
        const TextAlign a = alignOf(m_model.columnDef(s.display));
        // Anchors: 6 px in from the right edge, the middle, or 4 px from the left edge.
        const int x = a == TextAlign::Right ? s.right - 6 : a == TextAlign::Center ? (s.left + s.right) / 2 : s.left + 4;
        canvas.text({x, (kHeaderHeight - canvas.textHeight()) / 2}, title, a);
    }
    const Paging& p = m_model.paging();
    for (int row = p.first; row < p.end(); ++row) {
        const int top = kHeaderHeight + (row - p.first) * kRowHeight;
        if (row == p.selected) canvas.fillRect({0, top, width(), top + kRowHeight}, kSelection);
        for (const auto& s : spans) {
            const Cell c = m_model.cell(row, s.display);
            canvas.setTextColor(toneColour(c.tone));
            const TextAlign a = alignOf(m_model.columnDef(s.display));
            const int x = a == TextAlign::Right ? s.right - 6 : a == TextAlign::Center ? (s.left + s.right) / 2 : s.left + 4;
            // The clip keeps long text inside its own cell.
            canvas.setClip({s.left, top, s.right, top + kRowHeight});
            canvas.text({x, top + textTop}, c.text, a);
            canvas.clearClip();
        }
        canvas.setPen(Pen{kGrid, 1});
        canvas.line({0, top + kRowHeight - 1}, {width(), top + kRowHeight - 1});
    }
    if (m_model.rowCount() == 0) {
        canvas.setTextColor({160, 160, 160});
        // Tells waiting for data apart from a loaded page with no rows.
        canvas.text({width() / 2, height() / 2}, m_frame.market().futures().loaded() ? "本页没有合约" : "等待主站数据…",
                    TextAlign::Center);
    }
}

void QuoteTablePage::resizeEvent(QResizeEvent*) {
    // The bar goes first because its visibility changes how many rows fit; the lookup popup is
    // then placed for the new size.
    updateColumnBar();
    m_model.setPageRows(pageRowsFitting());
    sendRows();
    m_lookup->place();
}

void QuoteTablePage::afterMove() {
    updateColumnBar();
    sendRows();
    update();
}

void QuoteTablePage::wheelEvent(QWheelEvent* e) {
    // A notch moves three rows; sideways (or with Shift) it scrolls the columns.
    const QPoint d = e->angleDelta();
    const bool sideways = d.x() != 0 || (e->modifiers() & Qt::ShiftModifier);
    const int delta = d.x() != 0 ? d.x() : d.y();
    // Fine-grained devices send less than 120 per event; any non-zero amount counts as one notch.
    // Example: a delta of 360 is 3 notches, which scrolls rows by -9.
    const int notches = delta / 120 != 0 ? delta / 120 : (delta > 0 ? 1 : delta < 0 ? -1 : 0);
    if (notches == 0) return;
    if (sideways) m_model.scrollColumns(-notches);
    else m_model.scrollRows(-3 * notches);
    e->accept();
    afterMove();
}

void QuoteTablePage::keyPressEvent(QKeyEvent* e) {
    // Auto-repeat count, at least 1; only Up and Down use it.
    const int repeat = std::max(1, e->count());
    switch (e->key()) {
        case Qt::Key_PageUp: m_model.key(TableKey::PageUp); break;
        case Qt::Key_PageDown: m_model.key(TableKey::PageDown); break;
        case Qt::Key_Up: m_model.key(TableKey::Up, repeat); break;
        case Qt::Key_Down: m_model.key(TableKey::Down, repeat); break;
        case Qt::Key_Home: m_model.key(TableKey::Home); break;
        case Qt::Key_End: m_model.key(TableKey::End); break;
        case Qt::Key_Left: m_model.scrollColumns(-1); break;
        case Qt::Key_Right: m_model.scrollColumns(1); break;
        case Qt::Key_Return:
        // Enter skips afterMove; the model's enter may open the chart through openChart.
        case Qt::Key_Enter: m_model.enter(); return;
        case Qt::Key_F12:
            if (const auto r = selectedInstrument()) emit openTicket(*r);
            return;
        default:
            // Unhandled keys may start the code lookup; otherwise they go to QWidget.
            if (m_lookup->startFromKey(e)) return;
            QWidget::keyPressEvent(e);
            return;
    }
    afterMove();
}

int QuoteTablePage::rowAt(int y) const {
    if (y < kHeaderHeight) return -1;
    // Example: y = 90 gives first + (90-24)/22 = first + 3; above the header or past the last
    // paged row gives -1.
    const int row = m_model.paging().first + (y - kHeaderHeight) / kRowHeight;
    return row < m_model.paging().end() ? row : -1;
}

int QuoteTablePage::columnAt(int x) const {
    for (const auto& s : layoutColumns())
        if (x >= s.left && x < s.right) return s.display;
    // Clicks past the last column's right edge give -1.
    return -1;
}

void QuoteTablePage::mousePressEvent(QMouseEvent* e) {
    setFocus();
    const QPoint pos = e->position().toPoint();
    if (pos.y() < kHeaderHeight) {
        const int d = columnAt(pos.x());
        if (d < 0) return;
        if (e->button() == Qt::RightButton) {
            showHeaderMenu(d, e->globalPosition().toPoint());
        } else {
            const SortState& s = m_model.sortState();
            const bool sameColumn = s.active && m_model.columns()[static_cast<std::size_t>(d)] == s.column;
            // The first click sorts descending, a click on the column already sorted descending
            // sorts ascending, and an ascending column goes back to descending.
            headerCommand(sameColumn && s.descending ? QStringLiteral("排序↑") : QStringLiteral("排序↓"), d);
        }
        return;
    }
    // Clicks below the last row do nothing.
    if (const int row = rowAt(pos.y()); row >= 0) {
        m_model.selectRow(row);
        update();
        if (e->button() == Qt::RightButton) showRowMenu(e->globalPosition().toPoint());
    }
}

std::optional<InstrumentRef> QuoteTablePage::selectedInstrument() const {
    const int row = m_model.selected();
    // Rows outside the model or not resolvable in the market give nothing, so no menu or ticket
    // opens.
    if (row < 0 || static_cast<std::size_t>(row) >= m_model.rows().size()) return std::nullopt;
    const ReportItem& it = m_model.rows()[static_cast<std::size_t>(row)];
    const auto idx = m_frame.market().resolve(it.ref());
    if (!idx) return std::nullopt;
    return InstrumentRef{it.key, *idx, 0};
}

void QuoteTablePage::showRowMenu(const QPoint& globalPos) {
    const auto r = selectedInstrument();
    if (!r) return;
    QMenu menu(this);
    // The instrument is captured when the menu opens, so the actions act on that row.
    menu.addAction(QStringLiteral("下单\tF12"), this, [this, r] { emit openTicket(*r); });
    menu.addAction(QStringLiteral("K线图\tEnter"), this, [this, r] { emit openChart(*r); });
    menu.exec(globalPos);
}

void QuoteTablePage::mouseDoubleClickEvent(QMouseEvent* e) {
    if (rowAt(e->position().toPoint().y()) >= 0) m_model.enter();
}

void QuoteTablePage::showHeaderMenu(int d, const QPoint& globalPos) {
    QMenu menu(this);
    for (const char* c : {"排序↓", "排序↑", "取消排序", "保存抬头", "另存抬头", "抬头设置", "恢复缺省抬头"}) {
        const QString text = QString::fromUtf8(c);
        // Each item goes through headerCommand, the same path tests drive by text.
        menu.addAction(text, this, [this, text, d] { headerCommand(text, d); });
    }
    menu.exec(globalPos);
}

void QuoteTablePage::headerCommand(const QString& command, int d) {
    CommandResult r;
    if (command == QStringLiteral("排序↓") || command == QStringLiteral("排序↑")) {
        // Only a server-side sort needs the rows asked for again.
        if (m_model.sort(d, command == QStringLiteral("排序↓")) == SortSide::Server) sendRows(true);
    } else if (command == QStringLiteral("取消排序")) {
        m_model.cancelSort();
    } else if (command == QStringLiteral("保存抬头")) {
        r = m_model.saveHeader();
    } else if (command == QStringLiteral("另存抬头")) {
        // Cancelling the name prompt saves nothing.
        if (auto name = m_prompts.input("新抬头名:", {}, false, "另存抬头")) r = m_model.saveHeaderAs(*name);
    } else if (command == QStringLiteral("恢复缺省抬头")) {
        r = m_model.restoreDefaultHeader();
    } else if (command == QStringLiteral("抬头设置")) {
        HeaderSettingsDialog dialog(m_catalogue, m_headers, m_prompts, m_model.header(), this);
        // Only an accepted dialog with a header chosen reassigns it.
        if (dialog.exec() == QDialog::Accepted && dialog.chosenHeader() >= 0) r = m_model.assignHeader(dialog.chosenHeader());
    }
    // Only failures that carry a message are shown; quiet failures and successes show nothing.
    if (!r.ok && !r.message.empty()) m_prompts.message(r.message, "鹭桥", Prompts::Icon::Warning);
    // Every command ends here, even a cancelled one, so the bar, request and paint follow any
    // column change.
    afterMove();
}

void QuoteTablePage::startLookup(const QString& typed) { m_lookup->start(typed); }

QLineEdit* QuoteTablePage::lookupEdit() const { return m_lookup->edit(); }

void QuoteTablePage::lookedUp(const InstrumentRef& ref) {
    // The row is selected when the page holds it, so the table shows it on the way back; the
    // chart opens either way, as Enter on the row would.
    if (m_model.select(ref)) afterMove();
    emit openChart(ref);
}

}  // namespace lq
