#include "app/trade_desk.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>

#include "app/main_window.h"
#include "app/market_pages.h"
#include "trading/trade_codes.h"

namespace lq {

TradeDesk::TradeDesk(MainWindow& frame, TransportFactory factory) : m_frame(frame), m_factory(std::move(factory)) {
    frame.onTrade = [this] { open(); };
    // 退出 asks first while orders are still working at the broker.
    frame.exitConcern = [this]() -> std::string {
        if (!m_window) return {};
        int working = 0;
        for (const OrderRecord& o : m_window->store().orders())
            if (!isFinalOrderState(o.state)) ++working;
        return working ? "还有" + std::to_string(working) + "笔委托未成交" : std::string();
    };
}

TradeDesk::~TradeDesk() {
    m_frame.onTrade = nullptr;
    m_frame.exitConcern = nullptr;
    if (m_pages && m_window) m_pages->bindTicket(nullptr, nullptr, TicketSettings{});
    m_window.reset();  // logs out before the broker stops
    m_market.reset();
    if (m_broker) m_broker->stop();
}

void TradeDesk::bindMarket(MarketFrame& frame) {
    m_market = std::make_unique<FrameTicketMarket>(frame);
    if (m_window) m_window->setTicketMarket(m_market.get());
}

void TradeDesk::bindPages(MarketPages& pages) {
    m_pages = &pages;
    if (m_window) m_pages->bindTicket(&m_window->ticketAccounts(), &m_window->ticketSink(), TicketSettings::from(m_window->config()));
}

TradeWindow& TradeDesk::open() {
    if (!m_window) {
        FrameServices& s = m_frame.services();
        m_window = std::make_unique<TradeWindow>(s.home, s.loop, s.prompts, m_factory);
        if (m_market) m_window->setTicketMarket(m_market.get());
        if (m_pages) bindPages(*m_pages);
    }
    m_window->show();
    m_window->raise();
    return *m_window;
}

bool TradeDesk::startDemo(const CredentialStore* credentials, std::int64_t timeShift, std::string* error) {
    if (!credentials) {
        *error = "no credential store: the demo cannot log in by itself";
        return false;
    }
    const Installation& home = m_frame.services().home;
    if (auto err = ensureDemoTradeAccount(home, *credentials); !err.empty()) {
        *error = err;
        return false;
    }
    m_broker = startDemoBroker(home, m_frame.services().loop, error, timeShift);
    if (!m_broker) return false;
    auto logins = demoTradeLogins(home, *credentials, error);
    if (logins.empty()) return false;
    TradeWindow& w = open();
    // Beside the quote table: below the frame's lower half, as wide as the frame.
    const QRect f = m_frame.geometry();
    w.setGeometry(f.x(), f.y() + f.height() / 2, f.width(), f.height() / 2);
    for (auto& l : logins) w.login(std::move(l));
    w.showTab(ListKind::TwoLists);
    return true;
}

}  // namespace lq
