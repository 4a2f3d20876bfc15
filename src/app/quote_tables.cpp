/*
 * Sets up the desktop's quote tables. install can first write the shipped table files, then loads
 * the column catalogue and gives up without it. The constructor adds the single table page to the
 * window's page stack, creates an Esc shortcut that is enabled only while another page is on show,
 * and builds a menu with one exclusive checkable action per page. m_current stays -1 until a page
 * is shown, and frame notices are ignored until then.
 */
#include "app/quote_tables.h"

#include <QActionGroup>
#include <QMenuBar>
#include <QShortcut>

#include "app/main_window.h"
#include "setup/installation_setup.h"

namespace lq {

std::unique_ptr<QuoteTables> QuoteTables::install(MainWindow& window, MarketFrame& frame, bool writeMissingDefaults,
                                                  std::string* error) {
    const Installation& home = window.services().home;
    if (writeMissingDefaults) {
        // A failed write is only logged; the catalogue load below decides whether install
        // succeeds.
        if (auto err = writeQuoteTableDefaults(home); !err.empty()) window.services().log.write("quote tables: " + err);
    }
    std::string why;
    auto catalogue = ColumnCatalogue::load(home.file("TblCol.cfg"), &why);
    if (!catalogue) {
        if (error) *error = why;
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<QuoteTables>(new QuoteTables(window, frame, std::move(*catalogue)));
}

QuoteTables::QuoteTables(MainWindow& window, MarketFrame& frame, ColumnCatalogue catalogue)
    : m_window(window),
      m_frame(frame),
      m_catalogue(std::move(catalogue)),
      m_headers(window.services().home.file("wyClient.cfg")),
      m_pageHeaders(window.services().home.file("BlkAttr.cfg")),
      m_pages(standardPages()) {
    // The stack parents the page, but the destructor deletes it first.
    m_page = new QuoteTablePage(frame, m_catalogue, m_headers, m_pageHeaders, window.services().prompts, window.pages());
    window.pages()->addWidget(m_page);
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    // Esc starts off; the handler below enables it whenever the table is not the current page.
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, [this] { returnToTable(); });
    connect(window.pages(), &QStackedWidget::currentChanged, this,
            [this] { m_escape->setEnabled(m_window.pages()->currentWidget() != m_page); });
    buildMenu();
}

// The page is a view of the frame: it goes before the frame does, not with the window.
QuoteTables::~QuoteTables() { delete m_page; }

void QuoteTables::buildMenu() {
    QMenu* menu = m_window.menuBar()->addMenu(QStringLiteral("行情[&Q]"));
    menu->setObjectName(QStringLiteral("quotesMenu"));
    m_pageGroup = new QActionGroup(menu);
    m_pageGroup->setExclusive(true);
    for (int i = 0; i < static_cast<int>(m_pages.size()); ++i) {
        const TablePage& p = m_pages[static_cast<std::size_t>(i)];
        QAction* a = menu->addAction(QString::fromStdString(p.title));
        a->setCheckable(true);
        m_pageGroup->addAction(a);
        // Pages with a non-zero key get Ctrl plus that key.
        if (p.key) a->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(p.key)));
        connect(a, &QAction::triggered, this, [this, i] { showPage(i); });
        m_pageActions.push_back(a);
    }
}

QAction* QuoteTables::pageAction(int index) const {
    return index >= 0 && index < static_cast<int>(m_pageActions.size()) ? m_pageActions[static_cast<std::size_t>(index)]
                                                                        : nullptr;
}

void QuoteTables::showPage(int index) {
    // Indexes out of range are ignored.
    if (index < 0 || index >= static_cast<int>(m_pages.size())) return;
    m_current = index;
    m_page->showPage(m_pages[static_cast<std::size_t>(index)]);
    if (QAction* a = pageAction(index)) a->setChecked(true);
    returnToTable();
    emit pageShown(index);
}

void QuoteTables::returnToTable() {
    // The chart asked the server for its own instrument only: the table's rows again.
    if (m_window.pages()->currentWidget() != m_page && m_current >= 0) m_page->requestRows();
    m_window.pages()->setCurrentWidget(m_page);
    m_page->setFocus();
}

void QuoteTables::showStartScreen() {
    // The first call shows page 0; later calls reload the page already chosen.
    if (m_current < 0) showPage(0);
    else refreshViews();
    returnToTable();
}

void QuoteTables::refreshViews() {
    if (m_current >= 0) m_page->reload();
}

void QuoteTables::dropStaleRows() {
    if (m_current >= 0) m_page->rebuildRows();
}

void QuoteTables::quotesChanged() {
    if (m_current >= 0) m_page->quotesChanged();
}

}  // namespace lq
