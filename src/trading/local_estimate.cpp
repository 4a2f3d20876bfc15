/*
 * Keeps a CTP account's funds and position frozen lots current between server queries by
 * estimating order and trade returns locally. When an order starts working, orderChanged() freezes
 * margin for an opening order or position lots for a closing one, and gives back the unfilled
 * share when it ends with lots left. traded() turns fills into position, average-price, margin and
 * close-profit changes. Per-order reservations live in m_orders under m_mutex, and store updates
 * run after the lock is released. Each call answers None when it has nothing to do, QueryFunds
 * when a margin rate, multiplier or price is missing, and Estimated when it changed the store.
 */
#include "trading/local_estimate.h"

#include <algorithm>

#include "trading/trade_codes.h"

namespace lq {
namespace {

// The states in which an order is working and holds frozen margin or lots.
bool isActiveState(std::uint8_t s) {
    return s == OrderState::kQueued || s == OrderState::kSubmitUnknown || s == OrderState::kSubmitting;
}
// States that end an order with lots unfilled, whose frozen share must be given back.
bool isEndedWithLotsLeft(std::uint8_t s) {
    return s == OrderState::kPartCancelled || s == OrderState::kCancelled || s == OrderState::kSystemCancelled ||
           s == OrderState::kRejected;
}
// SHFE and INE keep today's lots apart.
bool keepsToday(std::uint8_t market) { return market == '0' || market == '3'; }

std::uint8_t hedgeOf(std::uint8_t flags) { return (flags & kFlagHedge) ? HedgeCode::kHedge : HedgeCode::kSpeculation; }

// Only for locals: a field of a packed record is never bound to a reference.
void floorAtZero(std::int32_t& v) { v = std::max<std::int32_t>(v, 0); }
// NaN and negative values both give 0, since neither compares above zero.
double atLeastZero(double v) { return v > 0 ? v : 0.0; }

// The sides of a position record, named so one rule serves both.
struct Side {
    std::int32_t volume, today, frozen, todayFrozen;
    double positionAverage, openAverage, todayAverage, yesterdayAverage;
};
// Copies one side out of the record so the same arithmetic serves long and short; writeSide puts
// the copy back.
Side readSide(const PositionRecord& p, bool longSide) {
    if (longSide)
        return {p.longVolume,           p.longTodayVolume,  p.longFrozen,       p.longTodayFrozen,
                p.longPositionAverage,  p.longOpenAverage,  p.longTodayAverage, p.longYesterdayAverage};
    return {p.shortVolume,          p.shortTodayVolume, p.shortFrozen,       p.shortTodayFrozen,
            p.shortPositionAverage, p.shortOpenAverage, p.shortTodayAverage, p.shortYesterdayAverage};
}
void writeSide(PositionRecord& p, bool longSide, const Side& s) {
    if (longSide) {
        p.longVolume = s.volume, p.longTodayVolume = s.today, p.longFrozen = s.frozen, p.longTodayFrozen = s.todayFrozen;
        p.longPositionAverage = s.positionAverage, p.longOpenAverage = s.openAverage;
        p.longTodayAverage = s.todayAverage, p.longYesterdayAverage = s.yesterdayAverage;
    } else {
        p.shortVolume = s.volume, p.shortTodayVolume = s.today, p.shortFrozen = s.frozen, p.shortTodayFrozen = s.todayFrozen;
        p.shortPositionAverage = s.positionAverage, p.shortOpenAverage = s.openAverage;
        p.shortTodayAverage = s.todayAverage, p.shortYesterdayAverage = s.yesterdayAverage;
    }
}

// Returns the first record matching account number, market, hedge code and instrument text, or
// null when the account holds none.
PositionRecord* findPosition(std::vector<PositionRecord>& list, const TradeIdentity& id, std::uint8_t hedge) {
    for (auto& p : list)
        if (p.id.accountNumber == id.accountNumber && p.id.market == id.market && p.hedgeCode == hedge &&
            p.id.idText() == id.idText())
            return &p;
    return nullptr;
}

}  // namespace

LocalEstimate::LocalEstimate(TradeManager& store, Multiplier multiplier)
    : m_store(store), m_multiplier(std::move(multiplier)) {}

// Forgets the reservations only; what was already written to the store stays.
void LocalEstimate::clear() {
    std::lock_guard lock(m_mutex);
    m_orders.clear();
}

// Gives nullopt for a missing or non-CTP account, which callers treat as nothing to estimate. A
// CTP account without a rate for the instrument gives -1, which callers turn into QueryFunds.
std::optional<std::pair<std::int32_t, double>> LocalEstimate::rateFor(const TradeIdentity& id) const {
    std::uint16_t hint = id.accountHint;
    const std::int32_t index = m_store.findAccountByRef(hint, id.accountNumber);
    const auto account = m_store.account(index);
    if (!account || !account->identity.isCtp()) return std::nullopt;
    const InstrumentKey key = id.instrument.key;
    for (const MarginRateEntry& e : account->marginRates) {
        const InstrumentKey k = e.instrument.key;
        if (k == key) return std::make_pair(index, static_cast<double>(e.rate));
    }
    return std::make_pair(index, -1.0);  // a CTP account without the rate
}

LocalEstimate::Outcome LocalEstimate::orderChanged(const OrderReturnResult& result) {
    if (result.index < 0 || result.oldState == result.newState) return Outcome::None;
    const bool activates = isActiveState(result.newState);
    const bool ends = isEndedWithLotsLeft(result.newState);
    // Other changes, such as an order filling completely, leave the estimate to traded().
    if (!activates && !ends) return Outcome::None;
    const auto order = m_store.order(result.index);
    if (!order) return Outcome::None;
    const auto rate = rateFor(order->id);
    if (!rate) return Outcome::None;
    const std::int32_t multiplier = m_multiplier ? m_multiplier(order->id) : 0;
    const double price = order->price;
    if (rate->second < 0 || multiplier <= 0 || price <= 0) return Outcome::QueryFunds;

    const bool opening = isOpenFlags(order->flags);
    const bool sell = (order->flags & kFlagSell) != 0;
    const std::int32_t volume = order->volume;
    double fundsChange = 0;  // to available (frozen margin moves the other way)
    std::int32_t lotsChange = 0;
    bool today = false;
    {
        std::lock_guard lock(m_mutex);
        Reservation& r = m_orders[keyOf(*order)];
        if (activates) {
            // A second working state, such as Submitting then Queued, freezes nothing more.
            if (r.active) return Outcome::None;
            r.active = true;
            if (opening) {
                // Margin is frozen for the whole order: multiplier 10, 3 lots and rate 0.1 at 4000
                // freeze 12000 and take it off available.
                r.frozen = static_cast<double>(multiplier) * volume * rate->second * price;
                fundsChange = -r.frozen;
            } else {
                // Where today's lots are not kept apart, every close counts against today-frozen
                // too; on SHFE and INE only a close-today order does.
                r.todayFrozen = !keepsToday(order->id.market) || (order->flags & kFlagCloseToday);
                lotsChange = volume;
                today = r.todayFrozen;
            }
        } else {
            // An end is counted once and only after an activation; the lookup above may leave an
            // inactive entry for an order first seen as ended.
            if (!r.active || r.ended) return Outcome::None;
            r.ended = true;
            const std::int32_t remaining = order->remainingVolume;
            if (opening) {
                // The unfilled share returns: 12000 frozen for 3 lots with 1 left gives 4000 back
                // to available.
                fundsChange = volume > 0 ? r.frozen * remaining / volume : 0.0;
            } else {
                lotsChange = -remaining;
                today = r.todayFrozen;
            }
        }
    }
    if (opening) {
        m_store.updateAccount(rate->first, [&](AccountRecord& a) {
            a.funds.available = a.funds.available + fundsChange;
            // Frozen margin moves opposite to available and is floored at 0.
            a.funds.frozenMargin = atLeastZero(a.funds.frozenMargin - fundsChange);
        });
    } else {
        // A sell close freezes long lots, a buy close short ones.
        const bool longSide = sell;
        const TradeIdentity id = order->id;
        const std::uint8_t hedge = hedgeOf(order->flags);
        m_store.updatePositions([&](std::vector<PositionRecord>& list) {
            PositionRecord* p = findPosition(list, id, hedge);
            // No matching position means nothing to freeze.
            if (!p) return;
            Side s = readSide(*p, longSide);
            s.frozen += lotsChange;
            if (today) s.todayFrozen += lotsChange;
            floorAtZero(s.frozen);
            floorAtZero(s.todayFrozen);
            writeSide(*p, longSide, s);
        });
    }
    return Outcome::Estimated;
}

LocalEstimate::Outcome LocalEstimate::traded(const TradeRecord& trade, const TradeReturnResult& result) {
    // A duplicate would count a fill twice, and trades of unknown accounts have nothing to update.
    if (result.status == TradeReturnResult::Status::Duplicate || result.status == TradeReturnResult::Status::NoAccount)
        return Outcome::None;
    const auto rate = rateFor(trade.id);
    if (!rate) return Outcome::None;
    const auto order = result.orderIndex >= 0 ? m_store.order(result.orderIndex) : std::nullopt;
    // A fill whose order is not known cannot be matched to a reservation, so a funds query is
    // asked for.
    if (!order) return Outcome::QueryFunds;
    const Key key = keyOf(*order);
    const std::int32_t orderVolume = order->volume;
    const std::int32_t multiplier = m_multiplier ? m_multiplier(trade.id) : 0;
    if (rate->second < 0 || multiplier <= 0 || order->price <= 0) return Outcome::QueryFunds;

    const std::int32_t lots = trade.volume;
    const double price = trade.price;
    const bool opening = isOpenFlags(trade.flags);
    const bool sell = (trade.flags & kFlagSell) != 0;
    const std::uint8_t hedge = hedgeOf(trade.flags);
    const TradeIdentity id = trade.id;
    const double mult = multiplier;

    if (opening) {
        double share = 0;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_orders.find(key);
            // The fill's share of the frozen margin moves to margin: with 12000 frozen for 3 lots,
            // a fill of 2 moves 8000. No reservation gives 0.
            if (it != m_orders.end() && orderVolume > 0) share = it->second.frozen * lots / orderVolume;
        }
        const bool longSide = !sell;
        m_store.updatePositions([&](std::vector<PositionRecord>& list) {
            PositionRecord* p = findPosition(list, id, hedge);
            // The first opening of an instrument and hedge creates its record.
            if (!p) {
                PositionRecord n;
                n.id = id;
                n.hedgeCode = hedge;
                list.push_back(n);
                p = &list.back();
            }
            Side s = readSide(*p, longSide);
            const auto mean = [&](double average, std::int32_t had) {
                // Volume-weighted average: 2 lots at 4000 plus 1 at 4100 gives 4033.33. With no
                // lots before or after, the fill price is used.
                return had + lots > 0 ? (average * had + price * lots) / (had + lots) : price;
            };
            s.positionAverage = mean(s.positionAverage, s.volume);
            s.openAverage = mean(s.openAverage, s.volume);
            s.todayAverage = mean(s.todayAverage, s.today);
            s.volume += lots;
            // An opening adds to both the total and today's lots.
            s.today += lots;
            writeSide(*p, longSide, s);
        });
        m_store.updateAccount(rate->first, [&](AccountRecord& a) {
            a.funds.margin = a.funds.margin + share;
            a.funds.frozenMargin = atLeastZero(a.funds.frozenMargin - share);
        });
        return Outcome::Estimated;
    }

    // A sell closes the long side, a buy the short side. The today-frozen lots go where the order
    // put them while it worked.
    const bool longSide = sell;
    bool todayFrozen = !keepsToday(id.market) || (trade.flags & kFlagCloseToday);
    {
        std::lock_guard lock(m_mutex);
        // The choice made while the order worked overrides the flag-based default.
        if (const auto it = m_orders.find(key); it != m_orders.end() && it->second.active)
            todayFrozen = it->second.todayFrozen;
    }
    double profit = 0, released = 0;
    m_store.updatePositions([&](std::vector<PositionRecord>& list) {
        PositionRecord* p = findPosition(list, id, hedge);
        if (!p) return;
        Side s = readSide(*p, longSide);
        std::int32_t todayLots = 0, yesterdayLots = 0;
        // On SHFE and INE the close-today flag says which lots close; elsewhere today's lots go
        // first, so 3 lots with 1 today give 1 today and 2 older.
        if (keepsToday(id.market)) {
            if (trade.flags & kFlagCloseToday) todayLots = lots;
            else yesterdayLots = lots;
        } else {
            todayLots = std::min(lots, s.today);
            yesterdayLots = lots - todayLots;
        }
        const double sign = longSide ? 1.0 : -1.0;
        // Long closes gain when the price rises and short ones when it falls: a long lot bought
        // today at 4000 and closed at 4050 with multiplier 10 gives 500.
        profit = sign * ((price - s.todayAverage) * mult * todayLots + (price - s.yesterdayAverage) * mult * yesterdayLots);
        // Margin is released at the position average: 2 lots, multiplier 10, average 4000 and rate
        // 0.1 release 8000.
        released = lots * mult * s.positionAverage * rate->second;
        s.volume -= lots;
        s.today -= todayLots;
        // The closing order froze these lots, so the fill unfreezes them.
        s.frozen -= lots;
        if (todayFrozen) s.todayFrozen -= lots;
        floorAtZero(s.volume);
        floorAtZero(s.today);
        floorAtZero(s.frozen);
        floorAtZero(s.todayFrozen);
        writeSide(*p, longSide, s);
    });
    m_store.updateAccount(rate->first, [&](AccountRecord& a) {
        // Profit and released margin both return to available, and profit also moves dynamic
        // equity and close profit.
        a.funds.available = a.funds.available + profit + released;
        a.funds.margin = atLeastZero(a.funds.margin - released);
        a.funds.dynamicEquity = a.funds.dynamicEquity + profit;
        a.funds.closeProfit = a.funds.closeProfit + profit;
    });
    return Outcome::Estimated;
}

}  // namespace lq
