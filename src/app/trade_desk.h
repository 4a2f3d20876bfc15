#pragma once
// The trading side of the frame: the trade window, opened from "交易管理" (menu or F12) and kept
// for the life of the program once made, and in the demo the in-process broker whose account the
// window logs in by itself.

#include <memory>
#include <string>

#include "app/demo_broker.h"
#include "app/order_ticket_panel.h"
#include "app/trade_window.h"

namespace lq {

class MainWindow;
class MarketPages;
class QuoteTables;

class TradeDesk {
public:
    // Hooks "交易管理" of the frame's menu; `factory` makes the transports (makeAccountTransport).
    TradeDesk(MainWindow& frame, TransportFactory factory);
    ~TradeDesk();

    // The market data the trade window's tickets follow (contracts and quotes).
    void bindMarket(MarketFrame& frame);

    // The tickets the quote views open trade through the trade window (once it is made).
    void bindPages(MarketPages& pages);

    // Makes (first time) and shows the trade window; returns it.
    TradeWindow& open();
    TradeWindow* window() const { return m_window.get(); }

    // The demo: starts the broker, makes the demo account when missing, opens the trade window
    // beside the frame and logs the demo accounts in. False with *error when the broker cannot run.
    bool startDemo(const CredentialStore* credentials, std::int64_t timeShift, std::string* error);
    DemoBroker* demoBroker() const { return m_broker.get(); }

private:
    MainWindow& m_frame;
    TransportFactory m_factory;
    std::unique_ptr<DemoBroker> m_broker;
    std::unique_ptr<FrameTicketMarket> m_market;
    MarketPages* m_pages = nullptr;
    std::unique_ptr<TradeWindow> m_window;
};

}  // namespace lq
