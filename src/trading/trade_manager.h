#pragma once
// The trade store: everything the terminal knows about its logged-in trading accounts: the
// accounts with their funds, orders, trades, positions, the trigger, pre-set, arbitrage and
// exercise lists, and the exchanges' trading states. Both transports write here, so order entry,
// the automation and the trade window read one model whatever the transport.
//
// Threads. Transport callbacks write from their own threads; the trade window reads on the
// user-interface thread. Each list family has its lock (accounts; orders with trigger and pre-set
// orders; trades; positions; arbitrage and exercise). Every writer holds the lock while it changes
// a record; readers copy what they need while holding it (the snapshot functions) and never keep
// a pointer or reference into the store. No two of the locks are ever held at once, so there is no
// lock order to keep. Changes are announced by a notification that carries the list kind, a
// sequence number and the index of the record concerned, never a pointer; the notifier is called
// on the writing thread after the lock was released and must only post (the trade window's
// handler queues it for the user-interface thread).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "trading/account_record.h"
#include "trading/record_index.h"
#include "trading/trade_codes.h"
#include "trading/trade_figures.h"
#include "trading/trade_records.h"

namespace lq {

class TradingCareList;

enum class Transport : std::uint8_t { Gateway, Ctp };
// A live return reports a change as it happens; a query reply restates what the broker has.
enum class ReturnOrigin : std::uint8_t { Live, Query };

struct TradeNotice {
    ListKind kind = ListKind::Funds;
    std::uint32_t sequence = 0;
    std::int32_t index = -1;  // record concerned, -1 = the whole list
};
using TradeNotifier = std::function<void(const TradeNotice&)>;

// Fixed-size records of the lists whose records other parts of the trading side define (trigger,
// arbitrage and exercise orders); the store keeps their bytes and saves them in the day files.
struct RawRecordList {
    std::size_t recordSize = 0;
    Bytes bytes;
    std::size_t count() const { return recordSize ? bytes.size() / recordSize : 0; }
};

// The lists of the day files.
enum class DayList : std::uint8_t { Orders, Positions, Trades, Triggers, PreSet, Arbitrage, Exercise };
constexpr int kDayListCount = 7;

// Record sizes of the lists kept as raw bytes.
constexpr std::size_t kTriggerRecordSize = 237;
constexpr std::size_t kArbitrageRecordSize = 298;
constexpr std::size_t kExerciseRecordSize = 90;

struct OrderReturnResult {
    enum class Status { Appended, Applied, Stale, NotFound, NoAccount };
    Status status = Status::NotFound;
    std::int32_t index = -1;
    std::uint8_t oldState = 0, newState = 0;
    std::int32_t oldTraded = 0, newTraded = 0;
    // The state or the traded volume changed: the caller writes the trade message log.
    bool changed() const { return oldState != newState || oldTraded != newTraded; }
};
// The text a gateway order return for an unknown order is reported with (GBK).
std::string_view orderReturnNotFoundText();

struct TradeReturnResult {
    enum class Status { Appended, Overwritten, Duplicate, NoAccount };
    Status status = Status::NoAccount;
    std::int32_t tradeIndex = -1;
    std::int32_t orderIndex = -1;       // -1 when the order is not (yet) in the store
    std::int32_t orderRemaining = -1;   // the order's remaining volume after this fill
    // The order has no volume left: order entry finishes it and asks for fresh positions.
    bool orderComplete() const { return orderIndex >= 0 && orderRemaining == 0; }
};

// What the position rows need to know of an instrument.
struct PositionInstrument {
    InstrumentRef ref;
    std::uint8_t market = 0;
    std::int32_t multiplier = 0;
    double lastPrice = 0;  // the quote's last price, or the reference price, already unscaled
};
using PositionInstrumentLookup = std::function<std::optional<PositionInstrument>(std::string_view instrumentId)>;
// The same by futures instrument index (the gateway's maximum-volume answer names it so); nothing
// when the index lies outside the futures table.
using InstrumentIndexLookup = std::function<std::optional<PositionInstrument>(std::int16_t index)>;

// A live price for the profit figures.
struct PositionPricing {
    double last = 0;
    double limitDown = 0;  // 0 = no limit known
    double limitUp = 0;
    std::int32_t multiplier = 0;
};
using PositionPricingLookup = std::function<std::optional<PositionPricing>(const InstrumentRef&)>;

class TradeManager {
public:
    TradeManager();
    TradeManager(const TradeManager&) = delete;
    TradeManager& operator=(const TradeManager&) = delete;

    void setNotifier(TradeNotifier notifier);
    // Told of every order and trade return once it is applied (on the caller's thread, no list
    // lock held): order entry's local estimate of positions and funds follows the live returns.
    // Clearing it waits for a call under way.
    struct ReturnObserver {
        std::function<void(const OrderReturnResult&, Transport, ReturnOrigin)> order;
        std::function<void(const TradeRecord&, const TradeReturnResult&, Transport, ReturnOrigin)> trade;
    };
    void setReturnObserver(ReturnObserver observer);
    // The tab the trade window shows; returns notify orders and positions only when they are seen.
    void setShownTab(ListKind tab) { m_shownTab.store(static_cast<std::uint16_t>(tab)); }
    ListKind shownTab() const { return static_cast<ListKind>(m_shownTab.load()); }
    void setRiskSetting(RiskSetting s) { m_risk.store(static_cast<std::uint8_t>(s)); }
    RiskSetting riskSetting() const { return static_cast<RiskSetting>(m_risk.load()); }
    // The instruments of new positions go on this list (may be null).
    void setCareList(TradingCareList* list) { m_careList = list; }
    // Room for many orders and trades at once (the "性能优化" switch).
    void reserveForManyOrders();

    // --- accounts
    std::int32_t addAccount(const AccountRecord& account);
    std::optional<std::int32_t> findAccount(std::uint8_t brokerKey, std::string_view accountId) const;
    // By the record's hint and number; refreshes the hint (and the accounts' own index fields).
    std::int32_t findAccountByRef(std::uint16_t& hint, std::int16_t accountNumber);
    bool accountHasTradingCode(std::int32_t index, std::uint8_t marketCode) const;
    bool applyCtpFunds(std::uint8_t brokerKey, std::string_view accountId, const CtpFundsRow& row);
    std::vector<AccountRecord> accounts() const;
    std::optional<AccountRecord> account(std::int32_t index) const;
    // Changes one account under the lock; fn(AccountRecord&) must not call back into the store.
    template <class F>
    bool updateAccount(std::int32_t index, F&& fn) {
        {
            std::lock_guard lock(m_accountMutex);
            if (index < 0 || static_cast<std::size_t>(index) >= m_accounts.size()) return false;
            fn(m_accounts[static_cast<std::size_t>(index)]);
        }
        notify(ListKind::Funds, index);
        return true;
    }

    // --- orders
    // Appends an order made by order entry; returns its index.
    std::int32_t addOrder(const OrderRecord& order, Transport transport);
    OrderReturnResult applyOrderReturn(const OrderRecord& ret, Transport transport, ReturnOrigin origin);
    // The CTP session stamps an order with the OrderRef, FrontID and SessionID it goes out with (its
    // keys) just before sending it; the order is indexed under them from then on.
    bool stampCtpOrder(std::int32_t index, std::int32_t orderRef, std::int32_t frontId, std::int32_t sessionId);
    // Gateway orders: the order of an account still waiting for its number, by request reference
    // (low 16 bits); the order with a number in a market. -1 when there is none.
    std::int32_t findUnnumberedOrder(std::int16_t accountNumber, std::int32_t requestRef) const;
    std::int32_t findOrderByNumber(std::int16_t accountNumber, std::uint8_t market, std::int32_t number) const;
    // Gives an order its number (the gateway's acknowledgement) and lets fn change the rest under
    // the lock; fn must not change the keys.
    bool numberOrder(std::int32_t index, std::int32_t orderNumber, const std::function<void(OrderRecord&)>& fn);
    std::vector<OrderRecord> orders() const;
    std::optional<OrderRecord> order(std::int32_t index) const;
    std::size_t orderCount() const;
    // Changes one order under the lock; fn(OrderRecord&) must not change the order's keys (account,
    // references, order number) nor call back into the store.
    template <class F>
    bool updateOrder(std::int32_t index, F&& fn) {
        {
            std::lock_guard lock(m_orderMutex);
            if (index < 0 || static_cast<std::size_t>(index) >= m_orders.size()) return false;
            fn(m_orders[static_cast<std::size_t>(index)]);
        }
        m_dirty[static_cast<int>(DayList::Orders)].store(true);
        notify(ListKind::Orders, index);
        return true;
    }
    // Runs fn(index, OrderRecord&) over every order, newest first, in one pass under the order lock;
    // fn returns true when it changed the record. A check-and-change made here is atomic against
    // every other writer (e.g. taking a held order out of its waiting state exactly once). Same
    // restrictions as updateOrder. One orders notification when anything changed; returns the
    // number of records changed.
    template <class F>
    std::size_t updateOrders(F&& fn) {
        std::size_t changed = 0;
        {
            std::lock_guard lock(m_orderMutex);
            for (std::size_t i = m_orders.size(); i-- > 0;) {
                const std::int32_t ref = m_orders[i].requestRef;
                if (!fn(static_cast<std::int32_t>(i), m_orders[i])) continue;
                ++changed;
                if (m_orders[i].requestRef != ref) reindexOrderLocked(i);
            }
        }
        if (changed) {
            m_dirty[static_cast<int>(DayList::Orders)].store(true);
            notify(ListKind::Orders, -1);
        }
        return changed;
    }
    // Changes one order and gives it a new request reference, under the lock, so that the returns
    // that name the order by that reference find it. fn may be empty.
    bool stampRequest(std::int32_t index, std::int32_t requestRef, const std::function<void(OrderRecord&)>& fn);
    // Takes an order out of the list (an insert the broker refused). Only when the record at the
    // index still has the given request reference and account, so that a stale index never removes
    // another order. Later orders move up by one.
    bool removeOrder(std::int32_t index, std::int16_t accountNumber, std::int32_t requestRef);

    // --- trades
    // orderRef: the CTP OrderRef of the trade's order (0 on gateway returns).
    TradeReturnResult applyTradeReturn(const TradeRecord& ret, Transport transport, ReturnOrigin origin,
                                       std::int32_t orderRef = 0);
    std::vector<TradeRecord> trades() const;
    std::size_t tradeCount() const;
    bool hasTrade(std::int16_t accountNumber, std::int32_t tradeNumber, std::int32_t orderNumber, std::uint8_t market) const;

    // --- positions
    // One CTP query round for an account: the account's positions are replaced by the rows (a
    // round of no rows removes them all). Returns the number of position records made.
    std::size_t applyCtpPositionRound(std::int32_t accountIndex, std::span<const CtpPositionRow> rows,
                                      const PositionInstrumentLookup& lookup);
    std::vector<PositionRecord> positions() const;
    // Changes the position list under its lock (the gateway's position rows); fn(std::vector<
    // PositionRecord>&) must not call back into the store. One positions notification follows.
    template <class F>
    void updatePositions(F&& fn) {
        {
            std::lock_guard lock(m_positionMutex);
            fn(m_positions);
        }
        m_dirty[static_cast<int>(DayList::Positions)].store(true);
        notify(ListKind::Positions, -1);
    }
    // Recomputes the profit figures of every position from live prices (after a push, at most
    // every few seconds while the positions are shown). Returns the number of records changed; one
    // positions notification when any did.
    std::size_t refreshProfits(const PositionPricingLookup& pricing);

    // --- trigger, pre-set, arbitrage and exercise lists
    std::vector<OrderRecord> preSetOrders() const;
    std::int32_t addPreSetOrder(const OrderRecord& order);
    RawRecordList rawList(DayList list) const;

    // The instruments the day's lists need priced: live trigger orders (state byte below 64), both
    // legs of live arbitrage orders, every position, order and pre-set order; each once.
    std::vector<InstrumentKey> instrumentsInUse() const;
    // Puts them on the trading care list (after the day files were loaded); returns how many were new.
    std::size_t putInstrumentsInCareList();

    // --- exchanges
    void setExchangeState(int exchangeIndex, std::uint8_t state, std::int32_t time);
    // A transport's report of an exchange's state: handed to the state sink (order entry, which
    // applies its time and de-bounce rules, logs the change and sends the orders held for the
    // open) and true; without a sink the state is stored as it is and false (the caller logs it).
    // Any thread; clearing the sink waits for a report under way.
    bool reportExchangeState(int exchangeIndex, std::uint8_t state, std::int32_t time);
    using ExchangeStateSink = std::function<void(int exchangeIndex, std::uint8_t state)>;
    void setExchangeStateSink(ExchangeStateSink sink);
    std::uint8_t exchangeState(int exchangeIndex) const;
    // The exchange's clock less ours, in seconds, as the gateway's link-ready message last told
    // it (0 until then): the trading-day check reads the day by the exchange's clock.
    void setExchangeClockOffset(int exchangeIndex, std::int64_t seconds);
    std::int64_t exchangeClockOffset(int exchangeIndex) const;

    // --- trading day and day files
    // A transport announces the trading day; when it differs from the day of the loaded lists,
    // those lists are cleared first. Returns true when a clear happened.
    bool setTradingDay(std::int32_t yyyymmdd);
    std::int32_t tradingDay() const;
    void clearDay();
    bool dirty(DayList list) const { return m_dirty[static_cast<int>(list)].load(); }
    void markClean(DayList list) { m_dirty[static_cast<int>(list)].store(false); }
    // The encoded records of one list (for the day file), taken under its lock.
    Bytes encodeList(DayList list) const;
    // Replaces a list with decoded records (whole records only; a trailing part is ignored).
    void loadList(DayList list, ByteView bytes);

    // Sequence of the latest notification of a kind (the window drops older ones it still has).
    std::uint32_t lastSequence(ListKind kind) const;

private:
    void notify(ListKind kind, std::int32_t index);
    void notifyIfShown(ListKind kind, std::int32_t index);
    void indexOrder(std::size_t i, Transport transport);
    void rebuildOrderIndex();
    // Indexes an order again after its request reference changed (order lock held).
    void reindexOrderLocked(std::size_t i);
    void rebuildTradeIndex();
    std::optional<std::size_t> findOrderLocked(const OrderRecord& ret, Transport transport);
    std::int32_t findOrderByNumberLocked(std::int32_t account, std::uint8_t market, std::int32_t number) const;
    void indexTrade(std::size_t i);

    mutable std::mutex m_accountMutex;
    std::vector<AccountRecord> m_accounts;

    mutable std::mutex m_orderMutex;  // orders, triggers, pre-set orders
    std::vector<OrderRecord> m_orders;
    RecordIndex m_ctpOrders;        // account, OrderRef, FrontID, SessionID
    RecordIndex m_ordersByNumber;   // account, market, order number
    RecordIndex m_ordersByRequest;  // account, request reference (orders not numbered yet)
    std::vector<OrderRecord> m_preSet;
    RawRecordList m_triggers{kTriggerRecordSize, {}};

    mutable std::mutex m_tradeMutex;
    std::vector<TradeRecord> m_trades;
    RecordIndex m_tradeIndex;       // account, trade number, order number, market

    mutable std::mutex m_positionMutex;
    std::vector<PositionRecord> m_positions;

    mutable std::mutex m_otherMutex;  // arbitrage and exercise lists
    RawRecordList m_arbitrage{kArbitrageRecordSize, {}};
    RawRecordList m_exercise{kExerciseRecordSize, {}};

    mutable std::mutex m_exchangeMutex;
    std::uint8_t m_exchangeStates[kExchangeCount] = {};
    std::int32_t m_exchangeTimes[kExchangeCount] = {};
    std::int64_t m_exchangeOffsets[kExchangeCount] = {};

    mutable std::mutex m_dayMutex;
    std::int32_t m_tradingDay = 0;
    std::atomic<std::uint32_t> m_generation{0};  // raised by each clear-day

    std::mutex m_notifierMutex;
    TradeNotifier m_notifier;
    std::mutex m_observerMutex;
    ReturnObserver m_observer;
    std::mutex m_sinkMutex;
    ExchangeStateSink m_exchangeSink;
    std::atomic<std::uint32_t> m_sequence{0};
    std::atomic<std::uint32_t> m_lastSequence[8] = {};
    std::atomic<std::uint16_t> m_shownTab{0};
    std::atomic<std::uint8_t> m_risk{0};
    std::atomic<bool> m_dirty[kDayListCount] = {};
    TradingCareList* m_careList = nullptr;
};

}  // namespace lq
