#pragma once
// The simulated exchange and broker back office behind luqiao-brokerd: accounts with their funds,
// orders matched against the quote walk, trades, positions with today's and yesterday's lots,
// exchange trading states and the daily settlement.
//
// The core is a deterministic state machine. Everything that changes it is a Request carrying the
// time it is applied at; between requests advance() walks the clock forward second by second,
// filling resting orders and changing exchange states. So the same market, seed and request
// sequence give the same fills, and replaying a journal of requests rebuilds the state exactly.
// Whatever the core tells an account is a BrokerReturn with a per-account sequence number; the
// fronts replay "from sequence N" out of returnsSince().
//
// No I/O, no threads: BrokerService adds the journal, the clock and the fronts.

#include <cstdint>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/broker_market.h"

namespace lq::sim {

enum class Side : std::uint8_t { Buy = 0, Sell = 1 };
enum class Offset : std::uint8_t { Open = 0, Close = 1, CloseToday = 2 };
enum class OrderType : std::uint8_t { Limit = 0, FAK = 1, FOK = 2 };  // a market order is Limit with no price

// Order states, the trade store's codes.
namespace ostate {
constexpr char kWaitOpen = 'j';     // accepted while the instrument does not trade; waits for the open
constexpr char kQueued = 'a';
constexpr char kPartQueued = 'p';
constexpr char kFilled = 'c';
constexpr char kCancelled = 'd';
constexpr char kPartCancelled = 'b';
inline bool isFinal(char s) { return s == kFilled || s == kCancelled || s == kPartCancelled; }
}  // namespace ostate

struct OrderInput {
    std::string instrument;       // exchange instrument ID
    Side side = Side::Buy;
    Offset offset = Offset::Open;
    OrderType type = OrderType::Limit;
    bool market = false;          // at the opposite best; whatever is left is cancelled
    double price = 0;             // limit price (ignored for market orders)
    std::int32_t volume = 0;
    std::int32_t reference = 0;   // the client's own number, returned unchanged
    // The front's own mark of the session that placed the order (the CTP front keeps its FrontID
    // and SessionID here), returned unchanged; in the journal so a restarted front still knows it.
    std::int64_t tag = 0;
    template <class Ar> void visit(Ar& ar) {
        ar.io(instrument); ar.io(side); ar.io(offset); ar.io(type); ar.io(market); ar.io(price); ar.io(volume); ar.io(reference);
        if (ar.version >= 2) ar.io(tag);
    }
};

enum class RequestKind : std::uint8_t {
    Insert = 1,
    Cancel = 2,
    Deposit = 3,     // amount may be negative: a withdrawal
    AddAccount = 4,  // amount = starting funds; an existing account is left alone
    DayChange = 5,   // settle now and start the next trading day
    SetPartial = 6,  // flag: fill at most one lot per order and second
};

struct Request {
    RequestKind kind = RequestKind::Insert;
    std::int64_t time = 0;       // epoch seconds the request is applied at
    std::string account;
    OrderInput order;            // Insert
    std::int64_t orderId = 0;    // Cancel
    double amount = 0;           // Deposit, AddAccount
    bool flag = false;           // SetPartial
    template <class Ar> void visit(Ar& ar) { ar.io(kind); ar.io(time); ar.io(account); ar.io(order); ar.io(orderId); ar.io(amount); ar.io(flag); }
};

struct Reply {
    bool ok = false;
    std::string error;           // UTF-8, the text an exchange or broker gives
    std::int64_t orderId = 0;    // Insert
};

struct Order {
    std::int64_t id = 0;         // order number and system number
    std::string account;
    int instrument = 0;          // BrokerMarket index
    OrderInput input;
    std::int32_t price = 0;      // scaled limit price (0 for market orders)
    char state = ostate::kQueued;
    std::int32_t traded = 0;
    double lastFillPrice = 0;
    std::int64_t insertTime = 0, cancelTime = 0;
    double frozenMargin = 0, frozenCommission = 0;     // still frozen for the unfilled lots
    std::int32_t closeYesterday = 0, closeToday = 0;  // unfilled lots this order closes, per bucket
    std::string statusText;      // UTF-8
    std::int32_t remaining() const { return input.volume - traded; }
    template <class Ar> void visit(Ar& ar) {
        ar.io(id); ar.io(account); ar.io(instrument); ar.io(input); ar.io(price); ar.io(state); ar.io(traded);
        ar.io(lastFillPrice); ar.io(insertTime); ar.io(cancelTime); ar.io(frozenMargin); ar.io(frozenCommission);
        ar.io(closeYesterday); ar.io(closeToday); ar.io(statusText);
    }
};

struct Trade {
    std::int64_t id = 0;
    std::int64_t orderId = 0;
    std::string account;
    int instrument = 0;
    Side side = Side::Buy;
    Offset offset = Offset::Open;
    double price = 0;
    std::int32_t volume = 0;
    std::int64_t time = 0;
    double commission = 0;
    double closeProfit = 0;
    template <class Ar> void visit(Ar& ar) { ar.io(id); ar.io(orderId); ar.io(account); ar.io(instrument); ar.io(side); ar.io(offset); ar.io(price); ar.io(volume); ar.io(time); ar.io(commission); ar.io(closeProfit); }
};

// One side of a position. Costs are money (price × multiplier × lots): the position cost marks
// yesterday's lots at the last settlement price and today's at their open price; the open cost
// keeps every lot at its open price.
struct PositionSide {
    std::int32_t today = 0, yesterday = 0;
    double todayCost = 0, yesterdayCost = 0;
    double openCost = 0;
    double margin = 0;
    std::int32_t frozenToday = 0, frozenYesterday = 0;  // lots held by pending closing orders
    std::int32_t total() const { return today + yesterday; }
    template <class Ar> void visit(Ar& ar) { ar.io(today); ar.io(yesterday); ar.io(todayCost); ar.io(yesterdayCost); ar.io(openCost); ar.io(margin); ar.io(frozenToday); ar.io(frozenYesterday); }
};

struct Position {
    std::string account;
    int instrument = 0;
    PositionSide longSide, shortSide;
    PositionSide& side(Side s) { return s == Side::Buy ? longSide : shortSide; }
    const PositionSide& side(Side s) const { return s == Side::Buy ? longSide : shortSide; }
    template <class Ar> void visit(Ar& ar) { ar.io(account); ar.io(instrument); ar.io(longSide); ar.io(shortSide); }
};

struct Funds {
    double preBalance = 0;
    double deposit = 0, withdrawal = 0;
    double closeProfit = 0;
    double positionProfit = 0;   // at the latest price the core has seen
    double commission = 0;
    double margin = 0;
    double frozenMargin = 0, frozenCommission = 0;
    double balance() const { return preBalance + deposit - withdrawal + closeProfit + positionProfit - commission; }
    double available() const { return balance() - margin - frozenMargin - frozenCommission; }
    template <class Ar> void visit(Ar& ar) { ar.io(preBalance); ar.io(deposit); ar.io(withdrawal); ar.io(closeProfit); ar.io(positionProfit); ar.io(commission); ar.io(margin); ar.io(frozenMargin); ar.io(frozenCommission); }
};

struct Account {
    std::string id;
    Funds funds;
    std::map<int, std::string> statements;  // trading day → settlement statement (GBK)
    template <class Ar> void visit(Ar& ar) { ar.io(id); ar.io(funds); ar.io(statements); }
};

// Rates of a variety: margin by money, commission by money and per lot (close-today separately).
struct Rates {
    double marginRate = 0.10;
    double commissionRate = 0.0001;      // of the turnover
    double commissionPerLot = 0;
    double closeTodayFactor = 1.0;       // multiplies the commission of a close-today
};

struct BrokerReturn {
    enum class Kind : std::uint8_t { Order = 1, Trade = 2 };
    std::uint64_t sequence = 0;          // per account, from 1, never reused
    Kind kind = Kind::Order;
    Order order;                         // the order as it is after the event (also for trades)
    Trade trade;                         // Kind::Trade
    template <class Ar> void visit(Ar& ar) { ar.io(sequence); ar.io(kind); ar.io(order); ar.io(trade); }
};

struct StatusReturn {
    std::uint64_t sequence = 0;          // of the public stream
    int exchange = 0;
    std::uint8_t state = 0;
    std::int64_t time = 0;
    template <class Ar> void visit(Ar& ar) { ar.io(sequence); ar.io(exchange); ar.io(state); ar.io(time); }
};

class ExchangeCore {
public:
    ExchangeCore(const BrokerMarket& market, const QuoteSource& quotes);

    // Moves the clock forward to t (inclusive): every second in between matches resting orders,
    // changes exchange states and, at the day change, settles. Earlier times are ignored.
    void advance(std::int64_t t);
    // Advances to the request's time, then applies it.
    Reply apply(const Request& request);

    // Rates of a variety (product letters); a variety without rates of its own uses the default.
    void setRates(std::string_view variety, const Rates& rates) { m_rates[std::string(variety)] = rates; }
    const Rates& ratesOf(const BrokerInstrument& inst) const;

    // --- queries ---
    std::int64_t now() const { return m_time; }
    int tradingDay() const { return m_tradingDay; }
    bool partialFills() const { return m_partial; }
    const Account* account(std::string_view id) const;
    std::vector<std::string> accountIds() const;
    // Funds with the position profit at the current second's prices.
    std::optional<Funds> funds(std::string_view account) const;
    std::vector<Order> orders(std::string_view account) const;
    std::vector<Trade> trades(std::string_view account) const;
    std::vector<Position> positions(std::string_view account) const;
    const Order* order(std::int64_t id) const;
    std::vector<BrokerReturn> returnsSince(std::string_view account, std::uint64_t fromSequence) const;
    std::uint64_t lastSequence(std::string_view account) const;
    std::vector<StatusReturn> statusSince(std::uint64_t fromSequence) const;
    std::uint8_t exchangeState(int exchange) const { return m_exState[static_cast<std::size_t>(exchange)]; }
    std::optional<std::string> statement(std::string_view account, int tradingDay) const;

    // A canonical text of every account's funds, positions and orders: equal texts mean equal
    // books (the crash test compares a restarted broker with a replay).
    std::string dump() const;

    // Called for every return as it is made (the service hands them to the fronts).
    std::function<void(const std::string& account, const BrokerReturn&)> onReturn;
    std::function<void(const StatusReturn&)> onStatus;

    // The whole state as bytes and back (snapshots). restore() fails on bytes it cannot read.
    std::string serialize() const;
    bool restore(std::string_view bytes, std::string* error = nullptr);

    const BrokerMarket& market() const { return m_market; }

private:
    struct AccountState {
        Account account;
        std::vector<std::int64_t> orders;   // ids, in order of insertion (today)
        std::vector<Trade> trades;          // today
        std::map<int, Position> positions;  // by instrument
        std::deque<BrokerReturn> returns;   // today's, for replays (a deque: no copying as it grows)
        std::uint64_t sequence = 0;
        template <class Ar> void visit(Ar& ar) { ar.io(account); ar.io(orders); ar.io(trades); ar.io(positions); ar.io(returns); ar.io(sequence); }
    };

    Reply insert(AccountState& a, const Request& r);
    Reply cancel(AccountState& a, const Request& r);
    void matchInstrument(int instrument, std::int64_t t);
    // Fills up to `lots` of an order at `price` (scaled); returns the lots filled.
    std::int32_t fill(Order& o, std::int32_t price, std::int32_t lots, std::int64_t t);
    void finishOrder(Order& o, char state, std::int64_t t, std::string text = {});
    void releaseFrozen(Order& o, std::int32_t lots);
    void emitOrder(const Order& o);
    void emitTrade(const Order& o, const Trade& tr);
    void updateStates(std::int64_t t, bool force);
    void settle(std::int64_t t);
    double positionProfit(const AccountState& a) const;
    std::int32_t lastPrice(int instrument) const;
    const SecondQuote& quote(int instrument, std::int64_t t) const;
    std::optional<Funds> fundsOf(const AccountState& a) const;
    AccountState* find(std::string_view id);
    const AccountState* find(std::string_view id) const;
    double commissionOf(const BrokerInstrument& inst, Offset offset, double price, std::int32_t lots) const;

    const BrokerMarket& m_market;
    const QuoteSource& m_quotes;
    std::map<std::string, Rates> m_rates;
    Rates m_defaultRates;

    // State (everything below is in serialize()).
    std::int64_t m_time = 0;
    int m_tradingDay = 0;
    bool m_partial = false;
    std::int64_t m_nextOrder = 1, m_nextTrade = 1;
    std::map<std::string, AccountState> m_accounts;
    std::map<std::int64_t, Order> m_orders;              // today's orders by id
    std::map<int, std::vector<std::int64_t>> m_book;     // live order ids per instrument, by time
    std::array<std::uint8_t, kExchangeCount> m_exState{};
    std::vector<StatusReturn> m_status;                  // today's
    std::uint64_t m_statusSequence = 0;
    // Lots of the current second already taken (per instrument and side).
    std::int64_t m_lotsSecond = 0;
    std::map<int, std::array<std::int32_t, 2>> m_lotsTaken;

    // Quotes of the current second, asked once per instrument (a cache, not state).
    mutable std::vector<std::int64_t> m_quoteTime;
    mutable std::vector<SecondQuote> m_quoteCache;
};

std::string_view sideText(Side s);
std::string_view offsetText(Offset o);

}  // namespace lq::sim
