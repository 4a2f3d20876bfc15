/*
 * Implements the deterministic exchange core, where apply() is the one entry that changes state:
 * it first moves the clock with advance(), then sends the request to insert(), cancel() or the
 * funds handlers. Orders that do not finish at once rest in m_book, and matchInstrument() matches
 * them each second. Both paths draw on the per-second lot budget in m_lotsTaken and call fill(),
 * which updates positions and funds, then emits returns. Frozen margin, commission and close lots
 * stay on the order until fill() or finishOrder() releases them. At each trading-day change
 * settle() cancels live orders, writes statements and rolls today's lots into yesterday's;
 * serialize() and restore() carry the same fields in one fixed order.
 */
#include "sim/exchange_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/broker_archive.h"
#include "sim/broker_statement.h"

namespace lq::sim {

namespace {

// restore() accepts every version from 1 up to this one and hands the number to the reader, so
// OrderInput::visit reads the tag only from version 2 on.
constexpr std::uint32_t kSnapshotVersion = 2;  // 1: orders without the session tag
// Statements kept per account (the last month or so of trading days).
constexpr std::size_t kStatementsKept = 31;

Side opposite(Side s) { return s == Side::Buy ? Side::Sell : Side::Buy; }

}  // namespace

std::string_view sideText(Side s) { return s == Side::Buy ? "buy" : "sell"; }
std::string_view offsetText(Offset o) {
    return o == Offset::Open ? "open" : o == Offset::Close ? "close" : "closetoday";
}

// A quote time of -1 never equals a real second, so the first quote() for each instrument always
// asks the QuoteSource.
ExchangeCore::ExchangeCore(const BrokerMarket& market, const QuoteSource& quotes)
    : m_market(market), m_quotes(quotes) {
    m_quoteTime.assign(market.instruments().size(), -1);
    m_quoteCache.resize(market.instruments().size());
}

// Varieties without their own entry from setRates() share m_defaultRates.
const Rates& ExchangeCore::ratesOf(const BrokerInstrument& inst) const {
    const auto it = m_rates.find(inst.variety);
    return it == m_rates.end() ? m_defaultRates : it->second;
}

// Memoises one quote per instrument for one second. The returned reference stays valid until
// quote() is next called for the same instrument at a different second, which replaces the cached
// entry.
const SecondQuote& ExchangeCore::quote(int instrument, std::int64_t t) const {
    const auto i = static_cast<std::size_t>(instrument);
    if (m_quoteTime[i] != t) {
        m_quoteCache[i] = m_quotes.quoteAt(m_market.instruments()[i], t);
        m_quoteTime[i] = t;
    }
    return m_quoteCache[i];
}

std::int32_t ExchangeCore::lastPrice(int instrument) const { return quote(instrument, m_time).last; }

// Commission is turnover times the rate, plus a fixed amount per lot. Example: price 3500,
// multiplier 10, 2 lots, rate 0.0001 and nothing per lot gives 7.00. The close-today factor
// applies only where the exchange tells close-today apart, and the result is rounded to cents.
double ExchangeCore::commissionOf(const BrokerInstrument& inst, Offset offset, double price, std::int32_t lots) const {
    const Rates& r = ratesOf(inst);
    double c = price * inst.multiplier * lots * r.commissionRate + r.commissionPerLot * lots;
    if (offset == Offset::CloseToday && distinguishesCloseToday(inst.exchange)) c *= r.closeTodayFactor;
    return std::round(c * 100) / 100;
}

ExchangeCore::AccountState* ExchangeCore::find(std::string_view id) {
    const auto it = m_accounts.find(std::string(id));
    return it == m_accounts.end() ? nullptr : &it->second;
}
const ExchangeCore::AccountState* ExchangeCore::find(std::string_view id) const {
    const auto it = m_accounts.find(std::string(id));
    return it == m_accounts.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------
// Time

void ExchangeCore::advance(std::int64_t t) {
    // The first request starts the clock: before it there is nothing to match or settle.
    if (m_time == 0 || t <= m_time) return;
    // Each second is visited in order, so fills and state changes happen exactly as they would if
    // the caller had advanced one second at a time.
    for (std::int64_t s = m_time + 1; s <= t; ++s) {
        m_time = s;
        // Settlement and exchange states are only checked on minute boundaries. This is what makes
        // the empty-book jump below safe.
        if (s % 60 == 0) {
            // settle() can move m_tradingDay past the trading day of s, for example after an
            // explicit DayChange. Then this test stays false and the day is not settled twice.
            if (BrokerMarket::tradingDayOf(s) > m_tradingDay) settle(s);
            updateStates(s, false);
        }
        if (m_book.empty()) {
            // Nothing rests: jump to the next minute boundary (nothing happens in between).
            const std::int64_t next = std::min(t, (s / 60 + 1) * 60 - 1);
            m_time = s = next;
            continue;
        }
        // Instrument keys are copied first because matchInstrument() can erase its own entry from
        // m_book.
        std::vector<int> instruments;
        instruments.reserve(m_book.size());
        for (const auto& [i, ids] : m_book) instruments.push_back(i);
        for (int i : instruments) matchInstrument(i, s);
    }
}

// Records a StatusReturn only when an exchange's state changes, or for every exchange when force
// is set. apply() forces it on the first request so the public stream starts with a full picture.
// All exchanges share one sequence.
void ExchangeCore::updateStates(std::int64_t t, bool force) {
    for (int ex = 0; ex < kExchangeCount; ++ex) {
        const std::uint8_t st = m_market.exchangeState(ex, t);
        auto& cur = m_exState[static_cast<std::size_t>(ex)];
        if (st == cur && !force) continue;
        cur = st;
        StatusReturn r;
        r.sequence = ++m_statusSequence;
        r.exchange = ex;
        r.state = st;
        r.time = t;
        m_status.push_back(r);
        if (onStatus) onStatus(r);
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

Reply ExchangeCore::apply(const Request& r) {
    // The first request sets the clock and the trading day directly. advance() ignores any call
    // while m_time is 0, so nothing is matched or settled before this point.
    if (m_time == 0) {
        m_time = r.time;
        m_tradingDay = BrokerMarket::tradingDayOf(r.time);
        updateStates(r.time, true);
    } else {
        advance(r.time);
    }
    Reply reply;
    if (r.kind == RequestKind::DayChange) {
        settle(m_time);
        reply.ok = true;
        return reply;
    }
    if (r.kind == RequestKind::SetPartial) {
        m_partial = r.flag;
        reply.ok = true;
        return reply;
    }
    if (r.kind == RequestKind::AddAccount) {
        // A negative, NaN or infinite amount is rejected. Adding an account that already exists
        // succeeds but leaves its funds unchanged.
        if (r.account.empty() || !std::isfinite(r.amount) || r.amount < 0) {
            reply.error = "资金帐号或金额不正确";
            return reply;
        }
        if (!find(r.account)) {
            AccountState& a = m_accounts[r.account];
            a.account.id = r.account;
            a.account.funds.preBalance = r.amount;
        }
        reply.ok = true;
        return reply;
    }
    AccountState* a = find(r.account);
    if (!a) {
        reply.error = "资金帐号不存在";
        return reply;
    }
    switch (r.kind) {
    case RequestKind::Insert:
        return insert(*a, r);
    case RequestKind::Cancel:
        return cancel(*a, r);
    case RequestKind::Deposit: {
        Funds& f = a->account.funds;
        // Amounts above 1e12 in absolute value are refused, as is zero.
        if (!std::isfinite(r.amount) || r.amount == 0 || std::abs(r.amount) > 1e12) {
            reply.error = "出入金金额不正确";
            return reply;
        }
        if (r.amount < 0) {
            // A withdrawal is checked against available funds that include the live position
            // profit at the current second. Settled funds alone would not be enough.
            const auto now = fundsOf(*a);
            if (-r.amount > now->available() + 1e-9) {
                reply.error = "可取资金不足";
                return reply;
            }
            f.withdrawal += -r.amount;
        } else {
            f.deposit += r.amount;
        }
        reply.ok = true;
        return reply;
    }
    default:
        reply.error = "未知请求";
        return reply;
    }
}

// Checks run in a fixed order: instrument, volume, price, then trading state, then funds or close
// lots. Only after all of them pass is the order frozen, stored, announced with an order return,
// and possibly matched at once against the current second's quote.
Reply ExchangeCore::insert(AccountState& a, const Request& r) {
    Reply reply;
    const OrderInput& in = r.order;
    const BrokerInstrument* inst = m_market.find(in.instrument);
    if (!inst) {
        reply.error = "找不到合约";
        return reply;
    }
    if (in.volume <= 0) {
        reply.error = "报单手数不正确";
        return reply;
    }
    if (in.volume > 10000) {
        reply.error = "报单手数超过单笔最大下单量";
        return reply;
    }
    const SecondQuote& q = quote(inst->index, m_time);
    const WalkLimits limits = m_quotes.limits(*inst);
    std::int32_t price = 0;
    if (!in.market) {
        if (!std::isfinite(in.price) || in.price <= 0 || in.price > 1e9) {
            reply.error = "报单价格不正确";
            return reply;
        }
        // Example: price 3500.5 with scale 10 gives 35005. It passes if 35005 is a multiple of the
        // tick. A price off the scaled grid by more than a relative 1e-6 fails here, before the
        // tick test.
        const double scaled = in.price * inst->scale;
        price = static_cast<std::int32_t>(std::llround(scaled));
        if (std::abs(scaled - price) > 1e-6 * std::max(1.0, scaled) || price % inst->tick != 0) {
            reply.error = "报单价格不是最小变动价位的整数倍";
            return reply;
        }
        if (price > limits.upper || price < limits.lower) {
            reply.error = "报单价格超出涨跌停板";
            return reply;
        }
    }
    // Limit orders are still accepted outside trading and wait for the open as kWaitOpen. Orders
    // that must finish at once are refused instead.
    if ((in.market || in.type != OrderType::Limit) && !q.trading) {
        reply.error = "当前状态禁止此项操作";  // no market, FAK or FOK orders outside continuous trading
        return reply;
    }

    Order o;
    o.account = a.account.id;
    o.instrument = inst->index;
    o.input = in;
    // A close-today is a plain close on the exchanges that do not tell them apart.
    if (o.input.offset == Offset::CloseToday && !distinguishesCloseToday(inst->exchange)) o.input.offset = Offset::Close;
    o.price = price;
    o.insertTime = m_time;

    if (o.input.offset == Offset::Open) {
        // A market order has no price, so margin and commission are frozen at the price limit on
        // its side: the upper limit for a buy, the lower for a sell. This reserves the most it
        // could cost.
        const double refPrice = inst->price(in.market ? (in.side == Side::Buy ? limits.upper : limits.lower) : price);
        const double margin = refPrice * inst->multiplier * in.volume * ratesOf(*inst).marginRate;
        const double commission = commissionOf(*inst, Offset::Open, refPrice, in.volume);
        const auto f = fundsOf(a);
        if (margin + commission > f->available() + 1e-6) {
            reply.error = "资金不足";
            return reply;
        }
        o.frozenMargin = margin;
        o.frozenCommission = commission;
    } else {
        // Closing lots: a buy closes the short side, a sell the long side.
        auto pit = a.positions.find(inst->index);
        // Closing with no position uses a local zero side, so any nonzero volume fails the checks
        // below.
        PositionSide empty;
        PositionSide& ps = pit == a.positions.end() ? empty : pit->second.side(opposite(in.side));
        const std::int32_t freeToday = ps.today - ps.frozenToday;
        const std::int32_t freeYesterday = ps.yesterday - ps.frozenYesterday;
        if (o.input.offset == Offset::CloseToday) {
            if (in.volume > freeToday) {
                reply.error = "平今仓位不足";
                return reply;
            }
            o.closeToday = in.volume;
        } else if (distinguishesCloseToday(inst->exchange)) {
            if (in.volume > freeYesterday) {
                reply.error = "平昨仓位不足";
                return reply;
            }
            o.closeYesterday = in.volume;
        } else {
            if (in.volume > freeToday + freeYesterday) {
                reply.error = "平仓量超过持仓量";
                return reply;
            }
            o.closeYesterday = std::min(in.volume, freeYesterday);
            o.closeToday = in.volume - o.closeYesterday;
        }
        // Freezing the lots now keeps a second closing order from claiming the same lots before
        // this one fills or is cancelled.
        ps.frozenToday += o.closeToday;
        ps.frozenYesterday += o.closeYesterday;
    }
    a.account.funds.frozenMargin += o.frozenMargin;
    a.account.funds.frozenCommission += o.frozenCommission;

    o.id = m_nextOrder++;
    // kWaitOpen orders are moved to kQueued by matchInstrument() at the first trading second.
    o.state = q.trading ? ostate::kQueued : ostate::kWaitOpen;
    o.statusText = q.trading ? "未成交" : "等待开盘";
    Order& stored = m_orders.emplace(o.id, std::move(o)).first->second;
    a.orders.push_back(stored.id);
    emitOrder(stored);
    reply.ok = true;
    reply.orderId = stored.id;

    if (q.trading) {
        // The lot budget is per second. The first use in a new second clears the previous second's
        // counts, and matchInstrument() does the same.
        if (m_lotsSecond != m_time) {
            m_lotsSecond = m_time;
            m_lotsTaken.clear();
        }
        auto& taken = m_lotsTaken[inst->index][static_cast<std::size_t>(in.side)];
        // A crossing order fills at the opposite best, ask or bid, rather than at its own limit.
        // It only takes lots not already used by other orders on the same side in this second.
        const std::int32_t at = in.side == Side::Buy ? q.ask : q.bid;
        const bool crosses = in.market || (in.side == Side::Buy ? q.ask <= price : q.bid >= price);
        std::int32_t avail = std::max(0, q.lots - taken);
        // With partial fills switched on, each order gets at most one lot per second.
        if (m_partial) avail = std::min(avail, 1);
        // FOK is all or nothing. It is cancelled without any fill unless it crosses and the whole
        // volume is available now.
        if (in.type == OrderType::FOK && (!crosses || avail < in.volume)) {
            finishOrder(stored, ostate::kCancelled, m_time, "FOK未能全部成交已撤单");
            return reply;
        }
        if (crosses && avail > 0) taken += fill(stored, at, std::min(avail, stored.remaining()), m_time);
        // FAK and market orders never rest: whatever did not fill now is cancelled. This is
        // kPartCancelled if any lots traded.
        if (!ostate::isFinal(stored.state) && (in.market || in.type != OrderType::Limit)) {
            finishOrder(stored, stored.traded > 0 ? ostate::kPartCancelled : ostate::kCancelled, m_time, "剩余部分已撤单");
            return reply;
        }
    }
    // The order is appended to the book, so m_book keeps time priority for matchInstrument().
    if (!ostate::isFinal(stored.state)) m_book[inst->index].push_back(stored.id);
    return reply;
}

Reply ExchangeCore::cancel(AccountState& a, const Request& r) {
    Reply reply;
    const auto it = m_orders.find(r.orderId);
    // Another account's order is "not found" as much as a number never given out.
    if (it == m_orders.end() || it->second.account != a.account.id) {
        reply.error = "撤单找不到相应报单";
        return reply;
    }
    Order& o = it->second;
    if (ostate::isFinal(o.state)) {
        reply.error = "报单已全部成交或已撤销，不能再撤";
        return reply;
    }
    // finishOrder() releases the remaining frozen funds and close lots and removes the order from
    // the book before it emits the return.
    finishOrder(o, o.traded > 0 ? ostate::kPartCancelled : ostate::kCancelled, m_time, "已撤单");
    reply.ok = true;
    reply.orderId = o.id;
    return reply;
}

// ---------------------------------------------------------------------------------------------
// Matching

void ExchangeCore::matchInstrument(int instrument, std::int64_t t) {
    // Lots taken in the second are shared with orders that insert() filled in that same second.
    auto bit = m_book.find(instrument);
    if (bit == m_book.end()) return;
    const SecondQuote& q = quote(instrument, t);
    if (!q.trading) return;
    if (m_lotsSecond != t) {
        m_lotsSecond = t;
        m_lotsTaken.clear();
    }
    auto& taken = m_lotsTaken[instrument];
    // The id list is copied and finished orders are skipped here. They are removed from the book
    // in a single pass after the loop.
    const std::vector<std::int64_t> ids = bit->second;
    for (std::int64_t id : ids) {
        Order& o = m_orders.at(id);
        if (ostate::isFinal(o.state)) continue;
        // A waiting order is announced as queued once trading starts, even if it cannot fill in
        // this second.
        if (o.state == ostate::kWaitOpen) {
            o.state = ostate::kQueued;
            o.statusText = "未成交";
            emitOrder(o);
        }
        const bool buy = o.input.side == Side::Buy;
        if (!(buy ? q.ask <= o.price : q.bid >= o.price)) continue;
        auto& used = taken[static_cast<std::size_t>(o.input.side)];
        std::int32_t avail = std::max(0, q.lots - used);
        if (m_partial) avail = std::min(avail, 1);
        if (avail > 0) used += fill(o, buy ? q.ask : q.bid, std::min(avail, o.remaining()), t);
    }
    bit = m_book.find(instrument);
    if (bit == m_book.end()) return;
    std::erase_if(bit->second, [this](std::int64_t id) { return ostate::isFinal(m_orders.at(id).state); });
    if (bit->second.empty()) m_book.erase(bit);
}

// Updates the position before the order. For an open, lots and money are added to today's bucket
// on the order's side. For a close, lots are taken from the opposite side, yesterday's bucket
// first, and profit is realised against the average cost. Frozen funds are released before traded
// grows, because releaseFrozen() splits them by the lots still unfilled.
std::int32_t ExchangeCore::fill(Order& o, std::int32_t scaledPrice, std::int32_t lots, std::int64_t t) {
    if (lots <= 0) return 0;
    AccountState& a = *find(o.account);
    const BrokerInstrument& inst = m_market.instruments()[static_cast<std::size_t>(o.instrument)];
    const double price = inst.price(scaledPrice);
    const double money = price * inst.multiplier * lots;
    const Rates& rates = ratesOf(inst);
    Funds& f = a.account.funds;

    Trade tr;
    tr.id = m_nextTrade++;
    tr.orderId = o.id;
    tr.account = o.account;
    tr.instrument = o.instrument;
    tr.side = o.input.side;
    tr.offset = o.input.offset;
    tr.price = price;
    tr.volume = lots;
    tr.time = t;
    tr.commission = commissionOf(inst, o.input.offset, price, lots);

    Position& pos = a.positions[o.instrument];
    pos.account = o.account;
    pos.instrument = o.instrument;
    if (o.input.offset == Offset::Open) {
        PositionSide& ps = pos.side(o.input.side);
        ps.today += lots;
        ps.todayCost += money;
        ps.openCost += money;
        ps.margin += money * rates.marginRate;
        f.margin += money * rates.marginRate;
    } else {
        PositionSide& ps = pos.side(opposite(o.input.side));
        const double sign = o.input.side == Side::Sell ? 1.0 : -1.0;  // selling closes a long
        // Close lots come from the yesterday bucket up to what the order reserved there. The rest
        // come from today's bucket.
        const std::int32_t fromYesterday = std::min(lots, o.closeYesterday);
        const std::int32_t fromToday = lots - fromYesterday;
        double profit = 0;
        const std::int32_t totalBefore = ps.total();
        const auto take = [&](std::int32_t n, std::int32_t& bucket, double& cost, std::int32_t& frozen) {
            if (n <= 0) return;
            // Cost is averaged per bucket. Example: 4 yesterday lots with cost 40000, closing 1,
            // gives a basis of 10000. The yesterday cost is the settlement-price mark, so profit
            // is measured from the last settlement.
            const double basis = cost / bucket * n;
            profit += sign * (price * inst.multiplier * n - basis);
            cost -= basis;
            bucket -= n;
            frozen -= n;
            if (bucket == 0) cost = 0;
        };
        take(fromYesterday, ps.yesterday, ps.yesterdayCost, ps.frozenYesterday);
        take(fromToday, ps.today, ps.todayCost, ps.frozenToday);
        o.closeYesterday -= fromYesterday;
        o.closeToday -= fromToday;
        // Margin and open cost are freed in proportion to the lots closed out of the side's total
        // before the fill. Example: 1 of 4 lots frees a quarter.
        const double share = totalBefore > 0 ? static_cast<double>(lots) / totalBefore : 1.0;
        const double marginFreed = ps.margin * share;
        ps.openCost -= ps.openCost * share;
        ps.margin -= marginFreed;
        f.margin -= marginFreed;
        if (ps.total() == 0) ps.openCost = ps.margin = 0;
        tr.closeProfit = std::round(profit * 100) / 100;
        f.closeProfit += tr.closeProfit;
    }
    f.commission += tr.commission;
    releaseFrozen(o, lots);

    o.traded += lots;
    o.lastFillPrice = price;
    o.state = o.remaining() == 0 ? ostate::kFilled : ostate::kPartQueued;
    o.statusText = o.remaining() == 0 ? "全部成交" : "部分成交";
    // The position entry is dropped only when both sides have no lots and none are frozen. An
    // entry holding frozen lots must stay so finishOrder() can give them back.
    if (pos.longSide.total() == 0 && pos.shortSide.total() == 0 && pos.longSide.frozenToday + pos.longSide.frozenYesterday +
                                                                       pos.shortSide.frozenToday + pos.shortSide.frozenYesterday ==
                                                                   0)
        a.positions.erase(o.instrument);
    a.trades.push_back(tr);
    emitOrder(o);
    emitTrade(o, tr);
    return lots;
}

// Releases the frozen share belonging to `lots` out of the lots still unfilled. Example: 300
// frozen for 3 remaining, with 1 filled, releases 100. finishOrder() passes every remaining lot,
// which releases it all. Account totals within 1e-6 of zero are snapped to 0, so rounding
// leftovers do not build up.
void ExchangeCore::releaseFrozen(Order& o, std::int32_t lots) {
    Funds& f = find(o.account)->account.funds;
    const std::int32_t remaining = o.remaining();
    if (remaining <= 0) return;
    const double share = std::min(1.0, static_cast<double>(lots) / remaining);
    const double m = o.frozenMargin * share, c = o.frozenCommission * share;
    o.frozenMargin -= m;
    o.frozenCommission -= c;
    f.frozenMargin -= m;
    f.frozenCommission -= c;
    if (std::abs(f.frozenMargin) < 1e-6) f.frozenMargin = 0;
    if (std::abs(f.frozenCommission) < 1e-6) f.frozenCommission = 0;
}

void ExchangeCore::finishOrder(Order& o, char state, std::int64_t t, std::string text) {
    releaseFrozen(o, o.remaining());
    // Unfilled closing lots go back to the position.
    if (o.closeToday + o.closeYesterday > 0) {
        AccountState& a = *find(o.account);
        const auto pit = a.positions.find(o.instrument);
        if (pit != a.positions.end()) {
            PositionSide& ps = pit->second.side(opposite(o.input.side));
            ps.frozenToday -= o.closeToday;
            ps.frozenYesterday -= o.closeYesterday;
        }
        o.closeToday = o.closeYesterday = 0;
    }
    o.state = state;
    o.cancelTime = t;
    o.statusText = std::move(text);
    if (auto bit = m_book.find(o.instrument); bit != m_book.end()) {
        std::erase(bit->second, o.id);
        if (bit->second.empty()) m_book.erase(bit);
    }
    emitOrder(o);
}

// Every return gets the account's next sequence number and is kept for replays. The callback
// receives a reference into the deque.
void ExchangeCore::emitOrder(const Order& o) {
    AccountState& a = *find(o.account);
    BrokerReturn r;
    r.sequence = ++a.sequence;
    r.kind = BrokerReturn::Kind::Order;
    r.order = o;
    a.returns.push_back(std::move(r));
    if (onReturn) onReturn(a.account.id, a.returns.back());
}

void ExchangeCore::emitTrade(const Order& o, const Trade& tr) {
    AccountState& a = *find(o.account);
    BrokerReturn r;
    r.sequence = ++a.sequence;
    r.kind = BrokerReturn::Kind::Trade;
    r.order = o;
    r.trade = tr;
    a.returns.push_back(std::move(r));
    if (onReturn) onReturn(a.account.id, a.returns.back());
}

// ---------------------------------------------------------------------------------------------
// Settlement

void ExchangeCore::settle(std::int64_t t) {
    // Day orders end with the day.
    std::vector<std::int64_t> live;
    // Live orders are cancelled in id order. The cancellation returns and their sequence numbers
    // then follow insertion order, not the order of the instrument keys.
    for (const auto& [inst, ids] : m_book) live.insert(live.end(), ids.begin(), ids.end());
    std::sort(live.begin(), live.end());
    for (std::int64_t id : live) {
        Order& o = m_orders.at(id);
        if (!ostate::isFinal(o.state))
            finishOrder(o, o.traded > 0 ? ostate::kPartCancelled : ostate::kCancelled, t, "收盘撤单");
    }
    const int day = m_tradingDay;
    std::map<int, double> settlePrices;
    for (auto& [id, a] : m_accounts) {
        // Each settlement price is fetched once per instrument and shared by every account that
        // holds it.
        for (const auto& [i, p] : a.positions)
            if (!settlePrices.count(i))
                settlePrices[i] = m_market.instruments()[static_cast<std::size_t>(i)].price(
                    m_quotes.settlementPrice(m_market.instruments()[static_cast<std::size_t>(i)], t));
        Funds& f = a.account.funds;
        double profit = 0;
        for (const auto& [i, p] : a.positions) {
            const auto& inst = m_market.instruments()[static_cast<std::size_t>(i)];
            const double sp = settlePrices[i] * inst.multiplier;
            // Position profit is taken at the settlement price against the bucket costs. Today's
            // lots are measured from their open price and yesterday's from the last settlement
            // price.
            profit += sp * p.longSide.total() - (p.longSide.todayCost + p.longSide.yesterdayCost);
            profit += (p.shortSide.todayCost + p.shortSide.yesterdayCost) - sp * p.shortSide.total();
        }
        f.positionProfit = std::round(profit * 100) / 100;
        // Roll today's lots into yesterday's at the settlement price, with the margin on it.
        std::vector<Position> rolled;
        double margin = 0;
        for (const auto& [i, p] : a.positions) {
            const auto& inst = m_market.instruments()[static_cast<std::size_t>(i)];
            Position n = p;
            for (PositionSide* ps : {&n.longSide, &n.shortSide}) {
                ps->yesterday += ps->today;
                ps->today = 0;
                ps->yesterdayCost = settlePrices[i] * inst.multiplier * ps->yesterday;
                ps->todayCost = 0;
                ps->margin = ps->yesterdayCost * ratesOf(inst).marginRate;
                ps->frozenToday = ps->frozenYesterday = 0;
                margin += ps->margin;
            }
            if (n.longSide.total() + n.shortSide.total() > 0) rolled.push_back(n);
        }
        // The statement is built from the positions as they were before the roll, each paired with
        // its settlement price.
        StatementInput in;
        in.tradingDay = day;
        in.account = a.account.id;
        in.funds = f;
        in.trades = &a.trades;
        in.positions.assign(a.positions.size(), {});
        std::size_t k = 0;
        for (const auto& [i, p] : a.positions) in.positions[k++] = {p, settlePrices[i]};
        in.market = &m_market;
        a.account.statements[day] = settlementStatement(in);
        while (a.account.statements.size() > kStatementsKept) a.account.statements.erase(a.account.statements.begin());

        // The new day begins from this day's rounded balance. Deposits, profits and commission
        // start from zero, and margin is recomputed on the rolled lots.
        const double balance = f.balance();
        f = Funds{};
        f.preBalance = std::round(balance * 100) / 100;
        f.margin = margin;
        a.positions.clear();
        for (Position& p : rolled) a.positions[p.instrument] = std::move(p);
        a.orders.clear();
        a.trades.clear();
        // Only today's lists are cleared. a.sequence is kept, so return sequences continue across
        // days and are never reused.
        a.returns.clear();
    }
    m_orders.clear();
    m_book.clear();
    m_status.clear();
    m_lotsTaken.clear();
    // An explicit DayChange moves at least to the next trading day. When time has already passed
    // several days, it jumps straight to the day of t.
    m_tradingDay = std::max(BrokerMarket::nextTradingDay(day), BrokerMarket::tradingDayOf(t));
}

// ---------------------------------------------------------------------------------------------
// Queries

const Account* ExchangeCore::account(std::string_view id) const {
    const AccountState* a = find(id);
    return a ? &a->account : nullptr;
}

std::vector<std::string> ExchangeCore::accountIds() const {
    std::vector<std::string> out;
    for (const auto& [id, a] : m_accounts) out.push_back(id);
    return out;
}

// Marks positions at the last price of the current second. This is separate from the profit fixed
// at settlement.
double ExchangeCore::positionProfit(const AccountState& a) const {
    double profit = 0;
    for (const auto& [i, p] : a.positions) {
        const auto& inst = m_market.instruments()[static_cast<std::size_t>(i)];
        const double last = inst.price(lastPrice(i)) * inst.multiplier;
        profit += last * p.longSide.total() - (p.longSide.todayCost + p.longSide.yesterdayCost);
        profit += (p.shortSide.todayCost + p.shortSide.yesterdayCost) - last * p.shortSide.total();
    }
    return std::round(profit * 100) / 100;
}

// Always holds a value. The optional matches funds(), which returns nullopt for an unknown
// account.
std::optional<Funds> ExchangeCore::fundsOf(const AccountState& a) const {
    Funds f = a.account.funds;
    f.positionProfit = positionProfit(a);
    return f;
}

std::optional<Funds> ExchangeCore::funds(std::string_view account) const {
    const AccountState* a = find(account);
    if (!a) return std::nullopt;
    return fundsOf(*a);
}

// Only today's orders are returned, because settle() clears both the id list and m_orders.
std::vector<Order> ExchangeCore::orders(std::string_view account) const {
    std::vector<Order> out;
    if (const AccountState* a = find(account))
        for (std::int64_t id : a->orders) out.push_back(m_orders.at(id));
    return out;
}

std::vector<Trade> ExchangeCore::trades(std::string_view account) const {
    const AccountState* a = find(account);
    return a ? a->trades : std::vector<Trade>{};
}

std::vector<Position> ExchangeCore::positions(std::string_view account) const {
    std::vector<Position> out;
    if (const AccountState* a = find(account))
        for (const auto& [i, p] : a->positions) out.push_back(p);
    return out;
}

const Order* ExchangeCore::order(std::int64_t id) const {
    const auto it = m_orders.find(id);
    return it == m_orders.end() ? nullptr : &it->second;
}

// Example: the front of the deque is sequence 101 and from is 105, so skip is 4. A from at or
// below the front returns everything still kept. A from past the end returns nothing.
std::vector<BrokerReturn> ExchangeCore::returnsSince(std::string_view account, std::uint64_t from) const {
    std::vector<BrokerReturn> out;
    if (const AccountState* a = find(account)) {
        // Sequences rise by one, so the first wanted return is found by its distance.
        if (a->returns.empty()) return out;
        const std::uint64_t first = a->returns.front().sequence;
        const std::size_t skip = from > first ? static_cast<std::size_t>(from - first) : 0;
        for (std::size_t i = skip; i < a->returns.size(); ++i) out.push_back(a->returns[i]);
    }
    return out;
}

std::uint64_t ExchangeCore::lastSequence(std::string_view account) const {
    const AccountState* a = find(account);
    return a ? a->sequence : 0;
}

// m_status is cleared at settlement, so only today's status returns can be found.
std::vector<StatusReturn> ExchangeCore::statusSince(std::uint64_t from) const {
    std::vector<StatusReturn> out;
    for (const StatusReturn& r : m_status)
        if (r.sequence >= from) out.push_back(r);
    return out;
}

std::optional<std::string> ExchangeCore::statement(std::string_view account, int tradingDay) const {
    const AccountState* a = find(account);
    if (!a) return std::nullopt;
    const auto it = a->account.statements.find(tradingDay);
    if (it == a->account.statements.end()) return std::nullopt;
    return it->second;
}

// Accounts, positions and orders are written in map and insertion order. Equal books therefore
// always produce equal text.
std::string ExchangeCore::dump() const {
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "day %d partial %d next %lld/%lld\n", m_tradingDay, m_partial ? 1 : 0,
                  static_cast<long long>(m_nextOrder), static_cast<long long>(m_nextTrade));
    out += line;
    for (const auto& [id, a] : m_accounts) {
        const Funds& f = a.account.funds;
        std::snprintf(line, sizeof line,
                      "account %s seq %llu pre %.2f dep %.2f wd %.2f cp %.2f comm %.2f margin %.2f frozen %.2f/%.2f\n",
                      id.c_str(), static_cast<unsigned long long>(a.sequence), f.preBalance, f.deposit, f.withdrawal,
                      f.closeProfit, f.commission, f.margin, f.frozenMargin, f.frozenCommission);
        out += line;
        for (const auto& [i, p] : a.positions) {
            const auto& L = p.longSide;
            const auto& S = p.shortSide;
            std::snprintf(line, sizeof line, "  pos %s long %d/%d cost %.2f/%.2f frozen %d/%d short %d/%d cost %.2f/%.2f frozen %d/%d\n",
                          m_market.instruments()[static_cast<std::size_t>(i)].id.c_str(), L.today, L.yesterday,
                          L.todayCost, L.yesterdayCost, L.frozenToday, L.frozenYesterday, S.today, S.yesterday,
                          S.todayCost, S.yesterdayCost, S.frozenToday, S.frozenYesterday);
            out += line;
        }
        for (std::int64_t oid : a.orders) {
            const Order& o = m_orders.at(oid);
            std::snprintf(line, sizeof line, "  order %lld %s %s %s %d@%d state %c traded %d\n", static_cast<long long>(o.id),
                          o.input.instrument.c_str(), std::string(sideText(o.input.side)).c_str(),
                          std::string(offsetText(o.input.offset)).c_str(), o.input.volume, o.price, o.state, o.traded);
            out += line;
        }
        std::snprintf(line, sizeof line, "  trades %zu\n", a.trades.size());
        out += line;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Snapshots

std::string ExchangeCore::serialize() const {
    // The field order here must match restore() exactly, because the archive carries no field
    // names.
    ArchiveWriter w;
    w.io(kSnapshotVersion);
    w.io(m_time);
    w.io(m_tradingDay);
    w.io(m_partial);
    w.io(m_nextOrder);
    w.io(m_nextTrade);
    w.io(m_accounts);
    w.io(m_orders);
    w.io(m_book);
    w.io(m_exState);
    w.io(m_status);
    w.io(m_statusSequence);
    w.io(m_lotsSecond);
    w.io(m_lotsTaken);
    return std::move(w.bytes());
}

bool ExchangeCore::restore(std::string_view bytes, std::string* error) {
    ArchiveReader r(bytes);
    std::uint32_t version = 0;
    r.io(version);
    if (!r.ok() || version < 1 || version > kSnapshotVersion) {
        if (error) *error = "unknown snapshot version";
        return false;
    }
    r.version = static_cast<int>(version);
    // State is read into a separate core, so a failed read leaves this one unchanged. The quote
    // cache is not part of the archive.
    ExchangeCore fresh(m_market, m_quotes);
    r.io(fresh.m_time);
    r.io(fresh.m_tradingDay);
    r.io(fresh.m_partial);
    r.io(fresh.m_nextOrder);
    r.io(fresh.m_nextTrade);
    r.io(fresh.m_accounts);
    r.io(fresh.m_orders);
    r.io(fresh.m_book);
    r.io(fresh.m_exState);
    r.io(fresh.m_status);
    r.io(fresh.m_statusSequence);
    r.io(fresh.m_lotsSecond);
    r.io(fresh.m_lotsTaken);
    if (!r.ok() || !r.atEnd()) {
        if (error) *error = "snapshot is cut short or has trailing bytes";
        return false;
    }
    // Every order must name an instrument index inside this market and an account in the snapshot.
    // This is checked before anything is swapped in.
    const auto n = static_cast<int>(m_market.instruments().size());
    for (const auto& [id, o] : fresh.m_orders)
        if (o.instrument < 0 || o.instrument >= n || !fresh.m_accounts.count(o.account)) {
            if (error) *error = "snapshot names an unknown instrument or account";
            return false;
        }
    m_time = fresh.m_time;
    m_tradingDay = fresh.m_tradingDay;
    m_partial = fresh.m_partial;
    m_nextOrder = fresh.m_nextOrder;
    m_nextTrade = fresh.m_nextTrade;
    m_accounts = std::move(fresh.m_accounts);
    m_orders = std::move(fresh.m_orders);
    m_book = std::move(fresh.m_book);
    m_exState = fresh.m_exState;
    m_status = std::move(fresh.m_status);
    m_statusSequence = fresh.m_statusSequence;
    m_lotsSecond = fresh.m_lotsSecond;
    m_lotsTaken = std::move(fresh.m_lotsTaken);
    return true;
}

}  // namespace lq::sim
