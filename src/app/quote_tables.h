#pragma once
// The quote tables of the desktop: the column catalogue and headers, the table page and the
// "行情[&Q]" menu that switches it between the exchanges, Hong Kong, foreign markets and the stock
// pages, with the page on show checked.

#include <QObject>
#include <memory>
#include <string>

#include "app/quote_table_page.h"
#include "quotes/column_catalogue.h"
#include "quotes/header_store.h"
#include "quotes/page_rules.h"

class QAction;
class QActionGroup;
class QShortcut;

namespace lq {

class MainWindow;

class QuoteTables : public QObject {
    Q_OBJECT
public:
    // Reads TblCol.cfg and the headers and adds the page and the menu. `writeMissingDefaults` gives
    // an installation without the table files the shipped ones first (the demo). Nothing, with the
    // reason in *error, when the catalogue is malformed: the terminal cannot show tables then.
    static std::unique_ptr<QuoteTables> install(MainWindow& window, MarketFrame& frame, bool writeMissingDefaults,
                                                std::string* error);
    ~QuoteTables() override;

    QuoteTablePage* page() const { return m_page; }
    const std::vector<TablePage>& pages() const { return m_pages; }
    int currentPage() const { return m_current; }
    // Shows page `index` of pages() on the table and brings the table to the front.
    void showPage(int index);
    // Frame notice 1: the start screen is the first exchange's table.
    void showStartScreen();
    // Frame notice 2 and new connections: rows again, push list resent.
    void refreshViews();
    // The instrument tables were rebuilt: the rows are looked up again (nothing is sent).
    void dropStaleRows();
    void quotesChanged();
    // Esc on another page (the chart) comes back to the table.
    void returnToTable();
    // The menu's entry of page `index` (checked while that page is the table's).
    QAction* pageAction(int index) const;

signals:
    // The table shows page `index` of pages() now.
    void pageShown(int index);

private:
    QuoteTables(MainWindow& window, MarketFrame& frame, ColumnCatalogue catalogue);
    void buildMenu();

    MainWindow& m_window;
    MarketFrame& m_frame;
    ColumnCatalogue m_catalogue;
    HeaderStore m_headers;
    PageHeaders m_pageHeaders;
    std::vector<TablePage> m_pages;
    QuoteTablePage* m_page = nullptr;
    QShortcut* m_escape = nullptr;
    QActionGroup* m_pageGroup = nullptr;
    std::vector<QAction*> m_pageActions;
    int m_current = -1;
};

}  // namespace lq
