#pragma once
// The market-data pages of the desktop and how they hand over to each other: the quote tables,
// and the K-line chart that Enter on a row opens and Esc leaves. Pushes and session notices of the
// market desk reach both.

#include <memory>
#include <string>

#include "app/kline_chart_view.h"
#include "app/order_ticket_panel.h"
#include "app/quote_tables.h"

namespace lq {

class FormulaSession;
class MainWindow;
class MarketDesk;

class MarketPages {
public:
    // Builds both pages and takes over the desk's push and notice hooks. Nothing, with the reason in
    // *error, when the tables cannot be shown (see QuoteTables::install).
    static std::unique_ptr<MarketPages> install(MainWindow& window, MarketDesk& desk,
                                                std::shared_ptr<FormulaSession> formulas, bool writeMissingDefaults,
                                                std::string* error);
    ~MarketPages();

    QuoteTables& tables() { return *m_tables; }
    KLineChartView& chart() { return *m_chart; }
    // Opens the instrument's chart and brings it to the front; false when it is unknown.
    bool openChart(const InstrumentRef& instrument);
    // The order ticket on a contract (F12 or the row menu on the quote table, F12 on the chart).
    // Until the trade window binds its accounts and order entry, the ticket has no account and a
    // send is refused with a word to log in first.
    bool openTicket(const InstrumentRef& instrument, std::uint8_t side = 0);
    OrderTicketPanel* ticket() { return m_ticket.get(); }
    void bindTicket(TicketAccounts* accounts, TicketOrderSink* sink, const TicketSettings& settings);
    // What the window's title names: the table's page ("上期所"), or the chart's instrument and
    // period ("cu2405 沪铜 日线"); empty before either is shown.
    QString pageTitle() const;
    // Sets the window's title from pageTitle(); called whenever the page, instrument or period
    // may have changed.
    void updateTitle();

private:
    MarketPages(MainWindow& window, MarketDesk& desk, std::unique_ptr<QuoteTables> tables, KLineChartView* chart);
    MainWindow& m_window;
    MarketDesk& m_desk;
    std::unique_ptr<QuoteTables> m_tables;
    KLineChartView* m_chart;  // in the window's page stack; goes with the pages (it is a view of the frame)
    QString m_shownTitle;
    std::unique_ptr<TicketAccounts> m_noAccounts;
    std::unique_ptr<TicketOrderSink> m_noSink;
    TicketAccounts* m_ticketAccounts = nullptr;
    TicketOrderSink* m_ticketSink = nullptr;
    TicketSettings m_ticketSettings;
    TicketMemory m_ticketMemory;  // the last account and link mode outlive each ticket
    std::unique_ptr<OrderTicketPanel> m_ticket;
};

}  // namespace lq
