// Ahead of Qt, whose "slots" keyword would otherwise meet a member of that name.
#include "history/history_services.h"

#include "app/market_pages.h"

#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTimer>

#include "app/main_window.h"
#include "app/market_desk.h"
#include "platform/gbk.h"
#include "quotes/column_value.h"

namespace lq {

namespace {

// Keys on the chart switch its period or instrument, and menu commands switch pages or periods:
// the title is looked at again once the event has been handled.
class TitleWatch : public QObject {
public:
    // Keeps a reference to the pages, which delete the chart that owns this watch. The pages
    // therefore outlive the watch.
    TitleWatch(MarketPages& pages, QObject* parent) : QObject(parent), m_pages(pages) {}
    void later() {
        // A zero-delay single shot runs after the current event has been handled, so the title
        // sees the chart's new period or instrument. Because the shot is bound to this watch, it
        // is dropped if the watch is destroyed first.
        QTimer::singleShot(0, this, [this] { m_pages.updateTitle(); });
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::Show) later();
        // Returns false so every event still reaches the chart.
        return false;
    }

private:
    MarketPages& m_pages;
};

// No trade window yet: no accounts, and order entry's place refused.
class NoTradeAccounts : public TicketAccounts {
public:
    // No instrument has any accounts, and margin-rate questions get no answer.
    std::vector<TicketAccount> accounts(const InstrumentRef&) const override { return {}; }
    void queryMarginRate(std::int32_t, const MarginRateQuestion&) override {}
};
class NoOrderEntry : public TicketOrderSink {
public:
    // Every placement is refused with text telling the user to log in to a trading account first.
    std::string place(const TicketState&, std::int32_t, std::int32_t, std::uint32_t) override {
        return gbk("请先登录交易帐户!");
    }
};

}  // namespace

std::unique_ptr<MarketPages> MarketPages::install(MainWindow& window, MarketDesk& desk,
                                                  std::shared_ptr<FormulaSession> formulas, bool writeMissingDefaults,
                                                  std::string* error) {
    // The tables are installed first. If that fails, nothing else is built and the desk's hooks
    // stay as they were.
    auto tables = QuoteTables::install(window, desk.frame(), writeMissingDefaults, error);
    if (!tables) return nullptr;
    // The chart goes into the window's page stack, and from then on the pages delete it.
    auto* chart = new KLineChartView(desk.frame(), desk.history(), std::move(formulas), window.services(), window.pages());
    window.pages()->addWidget(chart);
    chart->installMenus(window);
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<MarketPages> pages(new MarketPages(window, desk, std::move(tables), chart));
    MarketPages* self = pages.get();
    // Every connection uses the chart or the watch as its context object, so all of them end when
    // ~MarketPages deletes the chart.
    QObject::connect(self->m_tables->page(), &QuoteTablePage::openChart, chart,
                     [self](const InstrumentRef& r) { self->openChart(r); });
    QObject::connect(chart, &KLineChartView::instrumentPicked, chart, [self](const InstrumentRef& r) { self->openChart(r); });
    QObject::connect(self->m_tables->page(), &QuoteTablePage::openTicket, chart,
                     [self](const InstrumentRef& r) { self->openTicket(r); });
    QObject::connect(chart, &KLineChartView::openTicket, chart, [self](const InstrumentRef& r) { self->openTicket(r); });
    auto* watch = new TitleWatch(*self, chart);
    chart->installEventFilter(watch);
    // The menus are collected once, here. A menu added to the bar later does not trigger a
    // deferred title check.
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>())
        QObject::connect(menu, &QMenu::triggered, watch, [watch] { watch->later(); });
    // Page switches update the title at once, without the deferred step.
    QObject::connect(window.pages(), &QStackedWidget::currentChanged, watch, [self] { self->updateTitle(); });
    QObject::connect(self->m_tables.get(), &QuoteTables::pageShown, watch, [self] { self->updateTitle(); });
    // Every push reaches the tables, the chart and, once one has been made, the ticket. The ticket
    // skips the update while it is hidden.
    desk.onQuotesChanged = [self] {
        self->m_tables->quotesChanged();
        self->m_chart->quotesChanged();
        if (self->m_ticket) self->m_ticket->quotesChanged();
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
    : m_window(window), m_desk(desk), m_tables(std::move(tables)), m_chart(chart),
      m_noAccounts(std::make_unique<NoTradeAccounts>()), m_noSink(std::make_unique<NoOrderEntry>()),
      m_ticketAccounts(m_noAccounts.get()), m_ticketSink(m_noSink.get()) {}

void MarketPages::bindTicket(TicketAccounts* accounts, TicketOrderSink* sink, const TicketSettings& settings) {
    // Destroying the ticket also takes its window away. A ticket that is open is not carried over
    // to the new ports.
    m_ticket.reset();  // the next ticket is made with the new ports
    // A null accounts or sink pointer falls back to the refusing objects, so a ticket always has
    // both ports.
    m_ticketAccounts = accounts ? accounts : m_noAccounts.get();
    m_ticketSink = sink ? sink : m_noSink.get();
    m_ticketSettings = settings;
}

bool MarketPages::openTicket(const InstrumentRef& instrument, std::uint8_t side) {
    // The ticket is made on first use with whatever ports are bound at that moment. It stays until
    // bindTicket or the destructor resets it.
    if (!m_ticket)
        m_ticket = std::make_unique<OrderTicketPanel>(m_desk.frame(), *m_ticketAccounts, *m_ticketSink, m_ticketSettings,
                                                      m_ticketMemory, &m_window);
    return m_ticket->openFor(instrument, side);
}

MarketPages::~MarketPages() {
    // The ticket goes first. The desk's hooks are cleared because they capture this. Deleting the
    // chart removes it from the page stack and ends the connections made with it as context.
    m_ticket.reset();
    m_desk.onQuotesChanged = nullptr;
    m_desk.onViewNotice = nullptr;
    m_desk.onTablesReplaced = nullptr;
    delete m_chart;
}

bool MarketPages::openChart(const InstrumentRef& instrument) {
    // An unknown instrument leaves the current page and title as they were.
    if (!m_chart->openChart(instrument)) return false;
    m_window.pages()->setCurrentWidget(m_chart);
    m_chart->setFocus();
    updateTitle();
    return true;
}

QString MarketPages::pageTitle() const {
    QWidget* current = m_window.pages()->currentWidget();
    if (current == m_chart) {
        const auto& inst = m_chart->instrument();
        if (!inst) return {};
        const MarketData& md = m_desk.frame().market();
        const ReportItem row = ReportItem::of(*inst);
        // Futures are known by their exchange ids ("cu2405"), stocks by their codes.
        std::string_view id = row.futures() ? md.exchangeId(inst->index) : "";
        id = id.substr(0, id.find('\0'));
        QString text = QString::fromStdString(gbkToUtf8(id.empty() ? inst->key.codeText() : id));
        if (const std::string name = instrumentName(md, row); !name.empty()) text += QStringLiteral(" ") + QString::fromStdString(name);
        return text + QStringLiteral(" ") +
               KLineChartView::periodTitle(m_chart->periodCode(), m_desk.history().periodFlex().value().minutes);
    }
    const int page = m_tables->currentPage();
    // A page index that is negative or past the end of the list gives an empty title.
    if (current == m_tables->page() && page >= 0 && page < static_cast<int>(m_tables->pages().size()))
        return QString::fromStdString(m_tables->pages()[static_cast<std::size_t>(page)].title);
    return {};
}

void MarketPages::updateTitle() {
    const QString title = pageTitle();
    // The title is set only when its text changes. The watch asks again after every key press and
    // menu command, so most calls change nothing.
    if (title != m_shownTitle) {
        m_shownTitle = title;
        m_window.setPageTitle(title);
    }
}

}  // namespace lq
