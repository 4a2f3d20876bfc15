/*
 * Owns the trade window and wires it into the main frame: the frame's trade command, its exit
 * check, the market frame and pages, the push handler's exchange watch, and the terminal's market
 * tables. The window is created on the first open, and open then applies whatever was bound before
 * it. bindPages after opening binds at once. startDemo starts a demo broker, builds instrument
 * tables from the demo market fixture, opens the window, and logs in to each demo account. The
 * destructor clears the frame callbacks and hooks before it destroys the window, the ticket
 * market, and finally the broker.
 */
#include "app/trade_desk.h"

#include <cstring>

#include <QAction>
#include <QGuiApplication>
#include <QScreen>

#include "app/demo_market.h"
#include "app/main_window.h"
#include "app/market_pages.h"
#include "app/order_ticket_panel.h"
#include "core/market_data.h"
#include "core/quote_records.h"
#include "quotelink/push_handler.h"
#include "sim/market_fixture.h"
#include "trading/trade_instruments.h"
#include "trading/trade_codes.h"

namespace lq {
namespace {

// The list cells that come from the terminal's tables. Runs on the user-interface thread, where
// the tables live.
TradeListEnv marketListEnv(const MarketData& market) {
    TradeListEnv env;
    env.decimals = [&market](const InstrumentRef& ref) -> std::optional<int> {
        // An unknown reference yields nullopt.
        const auto i = market.resolve(ref);
        const auto* info = i ? market.futures().info(*i) : nullptr;
        if (!info) return std::nullopt;
        return info->decimals;
    };
    // The quote's last price (0: none yet; the row's own price is shown).
    env.lastPrice = [&market](const InstrumentRef& ref) -> std::optional<double> {
        const auto i = market.resolve(ref);
        const auto* info = i ? market.futures().info(*i) : nullptr;
        const auto* q = i ? market.quotes().futuresQuote(*i) : nullptr;
        if (!info || !q || q->slot[slot::kLast] == 0) return std::nullopt;
        double divisor = 1;
        // The raw price is divided by 10 raised to the decimals; for example, 45230 with 2
        // decimals gives 452.30.
        for (int d = 0; d < info->decimals; ++d) divisor *= 10;
        return q->slot[slot::kLast] / divisor;
    };
    env.expiry = [&market](const InstrumentRef& ref) -> std::optional<std::int32_t> {
        const auto i = market.resolve(ref);
        const auto* v = i ? market.futures().varietyOf(*i) : nullptr;
        if (!v) return std::nullopt;
        std::int32_t day = 0;
        // memcpy reads four bytes without depending on alignment; a zero day means no expiry.
        std::memcpy(&day, v->carried12.data() + 2, sizeof day);  // offset 14 of the record
        if (day == 0) return std::nullopt;
        return day;
    };
    env.option = [&market](const InstrumentRef& ref) -> std::optional<TradeListEnv::OptionFigures> {
        const auto i = market.resolve(ref);
        const auto& f = market.futures();
        const auto* info = i ? f.info(*i) : nullptr;
        if (!info || !info->isOption()) return std::nullopt;
        // The option's link field holds the underlying instrument's index.
        const int underlying = info->link;
        const auto* base = f.info(underlying);
        const auto* v = f.varietyOf(*i);
        const auto* q = market.quotes().futuresQuote(underlying);
        if (!base || !v || !q) return std::nullopt;
        const int extra = info->decimals - base->decimals;
        if (extra < 0 || extra > 3) return std::nullopt;
        std::int64_t scale = 1;
        // Underlying prices are scaled to the option's decimals. For example, an option with 3
        // decimals on an underlying with 1 gives a scale of 100, so a last price of 35120 becomes
        // 3512000. Differences outside 0 to 3 yield nullopt.
        for (int d = 0; d < extra; ++d) scale *= 10;
        TradeListEnv::OptionFigures o;
        o.strike = v->groupKey;  // offset 4: the strike of an option variety
        o.put = (v->carried12[0] & 0x40) != 0;
        o.underlyingAverage = std::int64_t{q->slot[15]} * scale;
        o.underlyingLast = std::int64_t{q->slot[slot::kLast]} * scale;
        o.decimals = info->decimals;
        return o;
    };
    return env;
}

}  // namespace

TradeDesk::TradeDesk(MainWindow& frame, TransportFactory factory) : m_frame(frame), m_factory(std::move(factory)) {
    // The frame's trade command opens the window, or raises it if it is already open.
    frame.onTrade = [this] { open(); };
    // 退出 asks first while orders are still working at the broker.
    frame.exitConcern = [this]() -> std::string {
        // An empty string means there is nothing to ask before exit.
        if (!m_window) return {};
        int working = 0;
        for (const OrderRecord& o : m_window->store().orders())
            if (!isFinalOrderState(o.state)) ++working;
        // Counts orders not in a final state; for example, 2 working orders give a message naming
        // 2.
        return working ? "还有" + std::to_string(working) + "笔委托未成交" : std::string();
    };
}

TradeDesk::~TradeDesk() {
    // Clears the frame callbacks that capture this, so the frame cannot call into a destroyed
    // desk.
    m_frame.onTrade = nullptr;
    m_frame.exitConcern = nullptr;
    if (m_pages && m_window) {
        m_window->setEstimatesChanged({});
        m_pages->bindTicket(nullptr, nullptr, TicketSettings{});
    }
    // Clears the exchange watch hook only if it still points at this window's entry.
    if (m_pushes && m_window && m_pushes->exchangeWatch().hook() == &m_window->entry())
        m_pushes->exchangeWatch().setHook(nullptr);
    m_window.reset();  // logs out before the broker stops
    // The ticket market is destroyed after the window, which holds a raw pointer to it.
    m_market.reset();
    if (m_broker) m_broker->stop();
}

void TradeDesk::bindMarket(MarketFrame& frame) {
    // A new ticket market replaces the previous one. The window gets it now if it exists;
    // otherwise open passes it later.
    m_market = std::make_unique<FrameTicketMarket>(frame);
    if (m_window) m_window->setTicketMarket(m_market.get());
}

void TradeDesk::bindPages(MarketPages& pages) {
    m_pages = &pages;
    // Without a window, only the pointer is kept; open calls bindPages again.
    if (!m_window) return;
    m_pages->bindTicket(&m_window->ticketAccounts(), &m_window->ticketSink(), TicketSettings::from(m_window->config()));
    // The frame's ticket follows the store's estimates (funds, positions, margin rates) too.
    m_window->setEstimatesChanged([pages = m_pages] {
        if (OrderTicketPanel* t = pages->ticket(); t && t->isVisible()) t->estimatesChanged();
    });
}

TradeWindow& TradeDesk::open() {
    if (!m_window) {
        FrameServices& s = m_frame.services();
        // Created once; later calls only show and raise the window.
        m_window = std::make_unique<TradeWindow>(s.home, s.loop, s.prompts, m_factory);
        if (m_market) m_window->setTicketMarket(m_market.get());
        if (m_pages) bindPages(*m_pages);
        if (m_pushes) {
            m_pushes->exchangeWatch().setHook(&m_window->entry());
            m_pushes->setTradeWindowOpen(true);
        }
        if (m_marketData) {
            m_window->setListEnv(marketListEnv(*m_marketData));
            // The broker's rows find their instruments (references, multipliers) in the tables.
            m_window->setLoginInstruments([market = m_marketData](TradeLogin& login) {
                const auto index = TradeInstruments::fromTables(*market);
                if (index->size() == 0) return;
                login.instruments = TradeInstruments::lookup(index);
                login.instrumentAt = TradeInstruments::indexLookup(index);
            });
        }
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
    // A null broker stops the demo.
    if (!m_broker) return false;
    auto logins = demoTradeLogins(home, *credentials, error);
    if (logins.empty()) return false;
    // The order line and the broker's rows know the instruments of the demo's one market.
    MarketData tables;
    // Builds a separate set of tables from the demo fixture at the wall clock shifted by
    // timeShift, so the instruments match the demo market even when no market data is bound.
    tables.ProcQhInitData(
        sim::encodeFuturesInitData(sim::buildFuturesFixture(demoMarketAt(m_frame.services().loop.wallSeconds() + timeShift))));
    const auto index = TradeInstruments::fromTables(tables);
    const TradeInstrumentTable instruments = TradeInstruments::lookup(index);
    // Every login gets the same table and index lookup.
    for (auto& l : logins) {
        l.instruments = instruments;
        l.instrumentAt = TradeInstruments::indexLookup(index);
    }
    TradeWindow& w = open();
    w.setInstrumentLookup([instruments](const std::string& code) -> std::optional<TradeInstrument> {
        const auto t = instruments(code);
        if (!t) return std::nullopt;
        return TradeInstrument{t->ref, t->market, code, t->decimals};
    });
    // The lists show prices with the instrument's decimals (copper: whole yuan).
    TradeListEnv env = m_marketData ? marketListEnv(*m_marketData) : TradeListEnv{};
    env.decimals = [index](const InstrumentRef& ref) -> std::optional<int> {
        const InstrumentKey key = ref.key;
        const auto t = index->find(key);
        if (!t) return std::nullopt;
        return t->decimals;
    };
    w.setListEnv(std::move(env));
    // An unknown instrument gives a multiplier of 0.
    w.entry().setMultiplierLookup([instruments](const TradeIdentity& id) -> std::int32_t {
        const auto t = instruments(id.idText());
        return t ? t->multiplier : 0;
    });
    // Beside the quote table: below the frame's lower half, as wide as the frame.
    const QRect f = m_frame.geometry();
    // For example, a frame at (0,0) sized 1200x800 puts the window at (0,400) with size 1200x400.
    w.setGeometry(f.x(), f.y() + f.height() / 2, f.width(), f.height() / 2);
    // The logins are moved into the window; the vector is not used afterwards.
    for (auto& l : logins) w.login(std::move(l));
    w.showTab(ListKind::TwoLists);
    return true;
}

}  // namespace lq
