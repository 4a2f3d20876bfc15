/*
 * Runs the code lookup that sits over a host page: a typed letter or digit opens a line edit and a
 * list of up to 30 matching instruments, and every change to the text searches again. An event
 * filter on the edit takes Esc, Enter and the arrow keys before the edit sees them, so the list is
 * driven from the edit while it keeps focus. finish() hides both widgets, gives focus back to the
 * host and, when accepted, emits picked() with the highlighted match.
 */
#include "app/code_lookup_popup.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>

namespace lq {

CodeLookupPopup::CodeLookupPopup(QWidget* host, const MarketData& market)
    : QObject(host), m_host(host), m_market(market) {
    m_edit = new QLineEdit(host);
    m_edit->setObjectName(QStringLiteral("codeLookup"));
    m_edit->setPlaceholderText(QStringLiteral("代码/拼音"));
    m_list = new QListWidget(host);
    m_list->setObjectName(QStringLiteral("codeLookupList"));
    m_edit->hide();
    m_list->hide();
    // Keys reach eventFilter() before the edit handles them, which lets Enter and the arrows act
    // on the list.
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, [this] { update(); });
    connect(m_list, &QListWidget::itemActivated, this, [this] { finish(true); });
    // Both widgets are children of the host and are placed from its size, so place() must run
    // again after the host is resized.
    place();
}

bool CodeLookupPopup::startFromKey(const QKeyEvent* e) {
    // Shortcuts with Ctrl, Alt or Meta stay with the host.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString t = e->text();
    // Only a single letter or digit opens the lookup; empty text from keys such as F1 or Shift,
    // and punctuation, are left to the host.
    if (t.size() != 1 || !t[0].isLetterOrNumber()) return false;
    start(t);
    return true;
}

void CodeLookupPopup::start(const QString& typed) {
    // Placed again on every open in case the host was resized while the popup was hidden.
    place();
    m_edit->setText(typed);
    m_edit->show();
    m_list->show();
    m_edit->raise();
    m_list->raise();
    m_edit->setFocus();
    update();
}

bool CodeLookupPopup::isOpen() const { return m_edit->isVisible(); }

void CodeLookupPopup::place() {
    const int w = m_host->width(), h = m_host->height();
    m_edit->setGeometry(w - 220, h - 230, 216, 26);
    m_list->setGeometry(w - 220, h - 204, 216, 200);
}

bool CodeLookupPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Handled here: the edit would pass Enter on to the page, which acts on it itself.
            finish(k->key() != Qt::Key_Escape);
            return true;
        }
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            const int n = m_list->count();
            // Wraps around: with 5 rows, Up from row 0 gives (0+4)%5 = 4 and Down from row 4 gives
            // (4+1)%5 = 0; with no current row (-1), Down lands on row 0.
            if (n > 0) m_list->setCurrentRow((m_list->currentRow() + (k->key() == Qt::Key_Up ? n - 1 : 1)) % n);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CodeLookupPopup::update() {
    // m_matches keeps the same order as the list rows, so a row number indexes it directly in
    // finish().
    m_matches = findInstruments(m_market, m_edit->text().toStdString(), 30);
    m_list->clear();
    for (const auto& m : m_matches) m_list->addItem(QString::fromStdString(m.code + "  " + m.name));
    if (!m_matches.empty()) m_list->setCurrentRow(0);
}

void CodeLookupPopup::finish(bool accept) {
    // The row is read before the widgets are hidden; an empty list gives -1, which the range check
    // below turns away.
    const int at = m_list->currentRow();
    m_edit->hide();
    m_list->hide();
    m_host->setFocus();
    if (!accept || at < 0 || at >= static_cast<int>(m_matches.size())) return;
    emit picked(m_matches[static_cast<std::size_t>(at)].ref);
}

}  // namespace lq
