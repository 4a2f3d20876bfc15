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
class MarketData;
class PushHandler;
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
    // The quote path: once the window exists, an exchange seen trading again on fresh quotes
    // reaches its order entry as state 8 (held orders go out).
    void setPushHandler(PushHandler* pushes) { m_pushes = pushes; }
    // The terminal's instrument tables and quotes: the lists' decimals, option values and expiry
    // dates come from them (set before the window is made).
    void setMarket(const MarketData* market) { m_marketData = market; }

private:
    MainWindow& m_frame;
    TransportFactory m_factory;
    std::unique_ptr<DemoBroker> m_broker;
    std::unique_ptr<FrameTicketMarket> m_market;
    MarketPages* m_pages = nullptr;
    std::unique_ptr<TradeWindow> m_window;
    PushHandler* m_pushes = nullptr;
    const MarketData* m_marketData = nullptr;
};

}  // namespace lq
