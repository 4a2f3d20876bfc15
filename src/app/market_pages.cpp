#include "app/market_pages.h"

#include <QStackedWidget>

#include "app/main_window.h"
#include "app/market_desk.h"

namespace lq {

std::unique_ptr<MarketPages> MarketPages::install(MainWindow& window, MarketDesk& desk,
                                                  std::shared_ptr<FormulaSession> formulas, bool writeMissingDefaults,
                                                  std::string* error) {
    auto tables = QuoteTables::install(window, desk.frame(), writeMissingDefaults, error);
    if (!tables) return nullptr;
    auto* chart = new KLineChartView(desk.frame(), desk.history(), std::move(formulas), window.services(), window.pages());
    window.pages()->addWidget(chart);
    chart->installMenus(window);
    std::unique_ptr<MarketPages> pages(new MarketPages(window, desk, std::move(tables), chart));
    MarketPages* self = pages.get();
    QObject::connect(self->m_tables->page(), &QuoteTablePage::openChart, chart,
                     [self](const InstrumentRef& r) { self->openChart(r); });
    desk.onQuotesChanged = [self] {
        self->m_tables->quotesChanged();
        self->m_chart->quotesChanged();
    };
    // The rows of the replaced family are looked up again at once; the refresh that follows every
    // build asks the server for them.
    desk.onTablesReplaced = [self](bool) { self->m_tables->dropStaleRows(); };
    desk.onViewNotice = [self](SessionNotice n) {
        if (n == SessionNotice::StartScreen) self->m_tables->showStartScreen();
        if (n == SessionNotice::RefreshViews) {
            self->m_tables->refreshViews();
            self->m_chart->reload();
        }
    };
    return pages;
}

MarketPages::MarketPages(MainWindow& window, MarketDesk& desk, std::unique_ptr<QuoteTables> tables, KLineChartView* chart)
    : m_window(window), m_desk(desk), m_tables(std::move(tables)), m_chart(chart) {}

MarketPages::~MarketPages() {
    m_desk.onQuotesChanged = nullptr;
    m_desk.onViewNotice = nullptr;
    m_desk.onTablesReplaced = nullptr;
    delete m_chart;
}

bool MarketPages::openChart(const InstrumentRef& instrument) {
    if (!m_chart->openChart(instrument)) return false;
    m_window.pages()->setCurrentWidget(m_chart);
    m_chart->setFocus();
    return true;
}

}  // namespace lq
