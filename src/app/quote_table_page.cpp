#include "app/quote_table_page.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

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
    m_handle = frame.views().add(*this, 1);
    m_model.openChart = [this](const InstrumentRef& r) { emit openChart(r); };

    m_lookupEdit = new QLineEdit(this);
    m_lookupEdit->setObjectName(QStringLiteral("codeLookup"));
    m_lookupEdit->setPlaceholderText(QStringLiteral("代码/拼音"));
    m_lookupList = new QListWidget(this);
    m_lookupList->setObjectName(QStringLiteral("codeLookupList"));
    m_lookupEdit->hide();
    m_lookupList->hide();
    m_lookupEdit->installEventFilter(this);
    connect(m_lookupEdit, &QLineEdit::textChanged, this, [this] { updateLookupList(); });
    connect(m_lookupList, &QListWidget::itemActivated, this, [this] { finishLookup(true); });
}

QuoteTablePage::~QuoteTablePage() { m_frame.views().remove(m_handle); }

void QuoteTablePage::showPage(const TablePage& page) {
    m_model.setPage(page);
    m_model.setPageRows(std::max(1, (height() - kHeaderHeight) / kRowHeight));
    sendRows(true);
    update();
}

void QuoteTablePage::reload() {
    m_model.rebuild();
    sendRows(true);
    update();
}

void QuoteTablePage::rebuildRows() {
    m_model.rebuild();
    update();
}

void QuoteTablePage::sendRows(bool force) {
    if (auto req = m_model.takeRowsRequest(m_frame.counter().next(), force)) m_frame.session().sender().send(std::move(*req), m_handle);
}

void QuoteTablePage::quotesChanged() {
    if (m_model.rowCount() == 0 && m_frame.market().futures().loaded()) {
        reload();
        return;
    }
    const auto changed = m_model.refresh();
    const int first = m_model.paging().first;
    for (int row : changed) {
        update(0, kHeaderHeight + (row - first) * kRowHeight, width(), kRowHeight);
        ++m_rowsRepainted;
    }
}

void QuoteTablePage::onQuoteMessage(const MessageHeader& header, ByteView message) {
    if (!isServerListReply(header.code)) return;
    if (auto items = decodeServerList(message)) {
        m_model.applyServerList(*items);
        sendRows(true);
        update();
    }
}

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
        if (sort.active && m_model.columns()[static_cast<std::size_t>(s.display)] == sort.column) title += sort.descending ? "↓" : "↑";
        canvas.setTextColor({200, 200, 200});
        const TextAlign a = alignOf(m_model.columnDef(s.display));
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
            canvas.setClip({s.left, top, s.right, top + kRowHeight});
            canvas.text({x, top + textTop}, c.text, a);
            canvas.clearClip();
        }
        canvas.setPen(Pen{kGrid, 1});
        canvas.line({0, top + kRowHeight - 1}, {width(), top + kRowHeight - 1});
    }
    if (m_model.rowCount() == 0) {
        canvas.setTextColor({160, 160, 160});
        canvas.text({width() / 2, height() / 2}, m_frame.market().futures().loaded() ? "本页没有合约" : "等待主站数据…",
                    TextAlign::Center);
    }
}

void QuoteTablePage::resizeEvent(QResizeEvent*) {
    m_model.setPageRows(std::max(1, (height() - kHeaderHeight) / kRowHeight));
    sendRows();
    m_lookupEdit->setGeometry(width() - 220, height() - 230, 216, 26);
    m_lookupList->setGeometry(width() - 220, height() - 204, 216, 200);
}

void QuoteTablePage::afterMove() {
    sendRows();
    update();
}

void QuoteTablePage::keyPressEvent(QKeyEvent* e) {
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
        case Qt::Key_Enter: m_model.enter(); return;
        case Qt::Key_F12:
            if (const auto r = selectedInstrument()) emit openTicket(*r);
            return;
        default: {
            const QString t = e->text();
            if (t.size() == 1 && t[0].isLetterOrNumber()) {
                startLookup(t);
                return;
            }
            QWidget::keyPressEvent(e);
            return;
        }
    }
    afterMove();
}

int QuoteTablePage::rowAt(int y) const {
    if (y < kHeaderHeight) return -1;
    const int row = m_model.paging().first + (y - kHeaderHeight) / kRowHeight;
    return row < m_model.paging().end() ? row : -1;
}

int QuoteTablePage::columnAt(int x) const {
    for (const auto& s : layoutColumns())
        if (x >= s.left && x < s.right) return s.display;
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
            headerCommand(sameColumn && s.descending ? QStringLiteral("排序↑") : QStringLiteral("排序↓"), d);
        }
        return;
    }
    if (const int row = rowAt(pos.y()); row >= 0) {
        m_model.selectRow(row);
        update();
        if (e->button() == Qt::RightButton) showRowMenu(e->globalPosition().toPoint());
    }
}

std::optional<InstrumentRef> QuoteTablePage::selectedInstrument() const {
    const int row = m_model.selected();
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
        menu.addAction(text, this, [this, text, d] { headerCommand(text, d); });
    }
    menu.exec(globalPos);
}

void QuoteTablePage::headerCommand(const QString& command, int d) {
    CommandResult r;
    if (command == QStringLiteral("排序↓") || command == QStringLiteral("排序↑")) {
        if (m_model.sort(d, command == QStringLiteral("排序↓")) == SortSide::Server) sendRows(true);
    } else if (command == QStringLiteral("取消排序")) {
        m_model.cancelSort();
    } else if (command == QStringLiteral("保存抬头")) {
        r = m_model.saveHeader();
    } else if (command == QStringLiteral("另存抬头")) {
        if (auto name = m_prompts.input("新抬头名:", {}, false, "另存抬头")) r = m_model.saveHeaderAs(*name);
    } else if (command == QStringLiteral("恢复缺省抬头")) {
        r = m_model.restoreDefaultHeader();
    } else if (command == QStringLiteral("抬头设置")) {
        HeaderSettingsDialog dialog(m_catalogue, m_headers, m_prompts, m_model.header(), this);
        if (dialog.exec() == QDialog::Accepted && dialog.chosenHeader() >= 0) r = m_model.assignHeader(dialog.chosenHeader());
    }
    if (!r.ok && !r.message.empty()) m_prompts.message(r.message, "鹭桥", Prompts::Icon::Warning);
    afterMove();
}

bool QuoteTablePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_lookupEdit && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Handled here: the edit would pass Enter on to the table, which opens a chart itself.
            finishLookup(k->key() != Qt::Key_Escape);
            return true;
        }
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            const int n = m_lookupList->count();
            if (n > 0) m_lookupList->setCurrentRow((m_lookupList->currentRow() + (k->key() == Qt::Key_Up ? n - 1 : 1)) % n);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuoteTablePage::startLookup(const QString& typed) {
    m_lookupEdit->setText(typed);
    m_lookupEdit->show();
    m_lookupList->show();
    m_lookupEdit->raise();
    m_lookupList->raise();
    m_lookupEdit->setFocus();
    updateLookupList();
}

void QuoteTablePage::updateLookupList() {
    m_matches = findInstruments(m_frame.market(), m_lookupEdit->text().toStdString(), 30);
    m_lookupList->clear();
    for (const auto& m : m_matches)
        m_lookupList->addItem(QString::fromStdString(m.code + "  " + m.name));
    if (!m_matches.empty()) m_lookupList->setCurrentRow(0);
}

void QuoteTablePage::finishLookup(bool accept) {
    const int at = m_lookupList->currentRow();
    m_lookupEdit->hide();
    m_lookupList->hide();
    setFocus();
    if (!accept || at < 0 || at >= static_cast<int>(m_matches.size())) return;
    const InstrumentRef ref = m_matches[static_cast<std::size_t>(at)].ref;
    if (m_model.select(ref)) {
        afterMove();
    } else {
        emit openChart(ref);
    }
}

}  // namespace lq
