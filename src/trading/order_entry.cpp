#include "trading/order_entry.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/chinatime.h"
#include "platform/eventloop.h"
#include "platform/gbk.h"
#include "trading/order_request.h"
#include "trading/session_day.h"
#include "trading/trade_codes.h"

namespace lq {
namespace {

const std::string& text(std::string_view utf8) {
    // The fixed texts of order entry, turned into GBK once each.
    static std::mutex mutex;
    static std::map<std::string, std::string, std::less<>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(utf8);
    if (it == cache.end()) it = cache.emplace(std::string(utf8), gbk(utf8)).first;
    return it->second;
}

bool stateFinalForCancelMany(std::uint8_t s) {
    switch (s) {
    case 'C': case 'X': case 'b': case 'c': case 'd': case 'f': case 'k': case 'm': case 'q': return true;
    default: return false;
    }
}

// Finished or already being cancelled: a repeated cancel needs the user's word.
bool finishedOrCancelling(std::uint8_t s) {
    switch (s) {
    case 'C': case 'X': case 'b': case 'd': case 'f': case 'm': case 'q': return true;
    default: return false;
    }
}

std::uint8_t offsetFlags(TicketOffset o) {
    switch (o) {
    case TicketOffset::Close: return kFlagClose;
    case TicketOffset::CloseToday: return kFlagCloseToday;
    default: return 0;
    }
}

}  // namespace

OrderEntry::OrderEntry(TradeManager& store, EventLoop& ui, TradeMessageLog& log, OrderEntryDialogs& dialogs)
    : m_store(store), m_ui(ui), m_log(log), m_dialogs(dialogs),
      m_estimate(store, [this](const TradeIdentity& id) -> std::int32_t {
          std::lock_guard lock(m_multiplierMutex);
          return m_multiplier ? m_multiplier(id) : 0;
      }) {
    // Live returns move the CTP accounts' positions and funds until the next query answers; where
    // the estimate cannot (no margin rate, no price) the funds are asked for instead.
    TradeManager::ReturnObserver observer;
    std::weak_ptr<bool> alive = m_alive;
    // A trade that could not be estimated also asks for the positions: a new position would
    // otherwise not show until the next positions query.
    const auto outcome = [this, alive](LocalEstimate::Outcome o, std::int16_t accountNumber, std::uint16_t hint,
                                       bool trade) {
        if (o != LocalEstimate::Outcome::QueryFunds) return;
        m_ui.post([this, alive, accountNumber, hint, trade]() mutable {
            if (alive.expired()) return;
            const std::int32_t index = m_store.findAccountByRef(hint, accountNumber);
            if (index < 0) return;
            refresh(QueryKind::Funds, false, index);
            if (trade) refresh(QueryKind::Positions, false, index);
        });
    };
    observer.order = [this, outcome](const OrderReturnResult& r, Transport t, ReturnOrigin origin) {
        if (t != Transport::Ctp || origin != ReturnOrigin::Live) return;
        const auto o = m_store.order(r.index);
        if (o) outcome(m_estimate.orderChanged(r), o->id.accountNumber, o->id.accountHint, false);
    };
    observer.trade = [this, outcome](const TradeRecord& trade, const TradeReturnResult& r, Transport t,
                                     ReturnOrigin origin) {
        if (t != Transport::Ctp || origin != ReturnOrigin::Live) return;
        outcome(m_estimate.traded(trade, r), trade.id.accountNumber, trade.id.accountHint, true);
    };
    m_store.setReturnObserver(std::move(observer));
    // The transports' exchange states come here, so held orders go out the moment an exchange opens.
    m_store.setExchangeStateSink([this](int exchange, std::uint8_t state) { exchangeStateChanged(exchange, state); });
}

OrderEntry::~OrderEntry() {
    m_store.setExchangeStateSink({});
    m_store.setReturnObserver({});
    *m_alive = false;
}

void OrderEntry::setMultiplierLookup(LocalEstimate::Multiplier lookup) {
    std::lock_guard lock(m_multiplierMutex);
    m_multiplier = std::move(lookup);
}

std::int64_t OrderEntry::now() const { return m_ui.wallSeconds(); }

void OrderEntry::attach(std::int32_t accountIndex, AccountTransport* transport) {
    if (transport)
        m_transports[accountIndex] = transport;
    else
        m_transports.erase(accountIndex);
}

AccountTransport* OrderEntry::transportOf(std::int32_t accountIndex) const {
    const auto it = m_transports.find(accountIndex);
    return it == m_transports.end() ? nullptr : it->second;
}

std::int32_t OrderEntry::nextRequestRef() { return RequestSequence::next(); }

std::optional<OrderEntry::Target> OrderEntry::targetOf(const OrderRecord& order) {
    std::uint16_t hint = order.id.accountHint;
    const std::int32_t account = m_store.findAccountByRef(hint, order.id.accountNumber);
    if (account < 0) return std::nullopt;
    const auto rec = m_store.account(account);
    if (!rec) return std::nullopt;
    return Target{transportOf(account), rec->identity.isCtp()};
}

void OrderEntry::logMessage(std::string_view msg, std::uint8_t level) { m_log.add(msg, level, now()); }

void OrderEntry::logError(std::string_view msg, bool show) {
    const std::string cut(msg.substr(0, TradeMessageLog::kErrorTextLimit));
    m_log.add(cut, MessageLevel::kError, now());
    if (!m_errorLog.empty()) TradeMessageLog::appendError(m_errorLog, cut, now());
    if (show) m_dialogs.show(cut);
}

// --- placing

PlaceResult OrderEntry::place(const OrderTicket& ticket, std::int32_t accountIndex, std::int32_t volume,
                              int extraFlags) {
    PlaceResult result;
    const auto account = m_store.account(accountIndex);
    if (accountIndex < 0 || !account) {
        result.error = "no such account";
        return result;
    }
    auto refuse = [&](std::string_view utf8) {
        result.error = text(utf8);
        m_dialogs.show(result.error);
        return result;
    };
    if (volume <= 0) return refuse("委托手数应大于0!");
    if (!account->hasTradingCode(ticket.market))
        return refuse("该帐户无交易编码! 如帐户分组中某帐户新开通交易编码,需重新建立分组!");
    const bool sendNow = ticket.entryMode == kEntrySendNow;
    if (ticket.exitFlags & kExitTrigger) {
        // Trigger orders are records of the automation, which places its own orders when they fire.
        result.error = "trigger tickets are placed by the trigger list";
        return result;
    }
    if (sendNow && !account->identity.isCtp()) {
        AccountTransport* t = transportOf(accountIndex);
        if (!t || !t->linkUp()) return refuse("断线, 不能委托!");
    }

    OrderRecord o;
    o.id.instrument = ticket.instrument;
    o.id.accountHint = static_cast<std::uint16_t>(accountIndex);
    o.id.accountNumber = account->identity.accountNumber;
    o.id.market = ticket.market;
    setField(o.id.instrumentId, ticket.instrumentId);
    o.price = ticket.price;
    o.volume = volume;
    o.remainingVolume = volume;
    o.flags = static_cast<std::uint8_t>((ticket.sell ? kFlagSell : 0) | (ticket.speculation ? 0 : kFlagHedge) |
                                        offsetFlags(ticket.offset));
    o.orderType = static_cast<std::uint8_t>(ticket.orderType);
    o.decimals = ticket.decimals;
    o.exitFlags = ticket.exitFlags;
    o.stopLossPrice = ticket.stopLossPrice;
    o.takeProfitPrice = ticket.takeProfitPrice;
    o.trailingDistance = ticket.trailingDistance;
    o.stopLossDistance = ticket.stopLossDistance;
    o.takeProfitDistance = ticket.takeProfitDistance;
    o.triggerIndex = ticket.triggerLink;
    if ((ticket.defaultStopLoss || ticket.defaultTakeProfit || ticket.defaultTrailing) && m_varieties) {
        if (const auto v = m_varieties(ticket.instrument)) {
            // A stop lies against the position, a target with it: signed by the order's direction.
            const double dir = ticket.sell ? -1.0 : 1.0;
            if (ticket.defaultStopLoss) o.stopLossDistance = -dir * v->defaultStopLoss * v->priceTick;
            if (ticket.defaultTakeProfit) o.takeProfitDistance = dir * v->defaultTakeProfit * v->priceTick;
            if (ticket.defaultTrailing) o.trailingDistance = v->defaultTrailingStop * v->priceTick;
        }
    }

    if (!sendNow) {
        result.orders.push_back(m_store.addPreSetOrder(o));
        return result;
    }

    const bool reverse = ticket.reverse;
    const bool together = reverse && m_settings.reverseTogether;
    if (reverse && !together) o.pendingAction = 128;  // the opening half follows the fill
    if (ticket.batch) o.batchNumber = m_batch;
    if (extraFlags & kPlaceFirstCloseToday) {
        o.flags = static_cast<std::uint8_t>((o.flags & ~kFlagClose) | kFlagCloseToday);
        o.batchNumber = m_batch - 1;
    }
    const Transport transport = account->identity.isCtp() ? Transport::Ctp : Transport::Gateway;
    // Indexes are taken before sending: a failed send takes its order out of the list again.
    const std::int32_t first = m_store.addOrder(o, transport);
    std::int32_t second = -1;
    if (together) {
        OrderRecord open = o;
        open.flags = static_cast<std::uint8_t>(open.flags & ~(kFlagClose | kFlagCloseToday));
        open.batchNumber = ticket.batch ? m_batch : 0;
        open.pendingAction = 0;
        second = m_store.addOrder(open, transport);
    }
    const bool firstSent = send(first);
    if (firstSent) result.orders.push_back(first);
    if (second >= 0) {
        // A failed first order left the list: the second moved up by one.
        if (!firstSent) --second;
        if (send(second)) result.orders.push_back(second);
    }
    if (result.orders.empty()) result.error = text("报单失败");
    return result;
}

bool OrderEntry::send(std::int32_t orderIndex) {
    const auto order = m_store.order(orderIndex);
    if (!order) return false;
    const std::int64_t t = now();
    const int exchange = exchangeIndexOfMarket(order->id.market);
    if (exchange == kNoExchange) {
        m_store.updateOrder(orderIndex, [&](OrderRecord& o) { o.sendTime = static_cast<std::int32_t>(t); });
        insertFailed(orderIndex, {});
        return false;
    }
    const bool hold = exchangeStateHoldsOrders(m_store.exchangeState(exchange));
    const auto stamp = [&](OrderRecord& o) {
        o.flags = flagsForExchange(o.flags, o.id.market);
        o.sendTime = static_cast<std::int32_t>(t);
        if (hold) {
            o.state = OrderState::kWaitOpen;
        } else {
            o.state = OrderState::kSent;
            o.orderTime = static_cast<std::int32_t>(t);
        }
    };
    if (hold)
        m_store.updateOrder(orderIndex, stamp);
    else
        m_store.stampRequest(orderIndex, nextRequestRef(), stamp);
    if (!hold) return sendClaimed(orderIndex);
    // The exchange may have opened between the look at its state and the hold, after the release
    // had passed over this order: look again and, if so, take it out of waiting here. Both this
    // and the release change 'j' to 'g' under the order lock, so only one of them sends it.
    if (!exchangeStateHoldsOrders(m_store.exchangeState(exchange))) return claimAndSend(orderIndex);
    return true;
}

bool OrderEntry::claimAndSend(std::int32_t orderIndex) {
    bool claimed = false;
    const std::int32_t t = static_cast<std::int32_t>(now());
    m_store.updateOrders([&](std::int32_t i, OrderRecord& o) {
        if (i != orderIndex || o.state != OrderState::kWaitOpen) return false;
        o.state = OrderState::kSent;
        o.orderTime = t;
        o.requestRef = nextRequestRef();
        claimed = true;
        return true;
    });
    return claimed ? sendClaimed(orderIndex) : true;
}

// The order is in state 'g' with its reference stamped: hand it to the transport.
bool OrderEntry::sendClaimed(std::int32_t orderIndex) {
    const auto order = m_store.order(orderIndex);
    if (!order) return false;
    const auto target = targetOf(*order);
    if (!target || !target->transport) {
        insertFailed(orderIndex, text("断线, 不能委托!"));
        return false;
    }
    if (!target->transport->sendOrder(orderIndex)) {
        insertFailed(orderIndex, {});
        return false;
    }
    return true;
}

void OrderEntry::insertFailed(std::int32_t orderIndex, std::string_view reason) {
    const auto order = m_store.order(orderIndex);
    if (!order) return;
    logError(tradeMessageLine(TradeEvent::InsertFailed, *order, 0, reason), false);
    m_store.removeOrder(orderIndex, order->id.accountNumber, order->requestRef);
}

// --- cancelling

CancelOutcome OrderEntry::cancel(std::int32_t orderIndex, bool silent) {
    const auto order = m_store.order(orderIndex);
    if (!order) return CancelOutcome::Refused;
    auto refuse = [&](std::string_view utf8) {
        if (!silent) m_dialogs.show(text(utf8));
        return CancelOutcome::Refused;
    };
    if (order->sessionId == 0 && order->orderNumber == 0) return refuse("委托号或系统号为零, 无法撤单!");
    if (order->volume - order->tradedVolume <= 0) return refuse("未成交手数为零, 无法撤单!");
    const auto target = targetOf(*order);
    if (finishedOrCancelling(order->state)) {
        if (silent) return CancelOutcome::Declined;
        const std::string q = std::to_string(order->orderNumber);
        if (!m_dialogs.confirm(text("鹭桥撤单确认"),
                               text("委托号: ") + q + text("\r\n\r\n该委托单已经撤销或等待撤消\r\n\r\n您希望重复发撤单指令?"),
                               text("确认")))
            return CancelOutcome::Declined;
    } else if (!silent && m_settings.cancelConfirm) {
        std::string accountId;
        std::uint16_t hint = order->id.accountHint;
        if (const auto a = m_store.account(m_store.findAccountByRef(hint, order->id.accountNumber)))
            accountId = a->identity.idText();
        if (!m_dialogs.confirm(text("鹭桥撤单确认"),
                               text("客户号: ") + accountId + text("\r\n委托号: ") + std::to_string(order->orderNumber),
                               text("撤单")))
            return CancelOutcome::Declined;
    }
    const int exchange = exchangeIndexOfMarket(order->id.market);
    if (exchange == kNoExchange) return CancelOutcome::Refused;
    const std::uint8_t state = m_store.exchangeState(exchange);
    if (state == ExchangeState::kAuctionClosed || state == ExchangeState::kSessionClosed) {
        m_store.updateOrder(orderIndex, [](OrderRecord& o) { o.openWaitMarker = kOpenWaitMarker; });
        return CancelOutcome::HeldForOpen;
    }
    if (!target || !target->transport || !target->transport->linkUp()) {
        if (!silent) m_dialogs.show(text("交易通讯断开, 无法撤单!  请您在交易通讯正常后再撤单"));
        return CancelOutcome::Refused;
    }
    if (!target->transport->cancelOrder(orderIndex)) {
        if (!silent) m_dialogs.show(text("交易通讯断开, 无法撤单!  请您在交易通讯正常后再撤单"));
        return CancelOutcome::Refused;
    }
    const std::int32_t t = static_cast<std::int32_t>(now());
    const bool ctp = target->ctp;
    m_store.updateOrder(orderIndex, [&](OrderRecord& o) {
        // Stamped once sent, so that the automatic cancel never sends it again.
        if (o.cancelTime == 0) o.cancelTime = t;
        if (!ctp && !isFinalOrderState(o.state)) o.state = OrderState::kCancelWaiting;
    });
    return CancelOutcome::Sent;
}

int OrderEntry::cancelMany(std::int16_t group, std::int32_t batch) {
    std::map<std::int16_t, std::int16_t> groups;  // account number -> group number
    for (const auto& a : m_store.accounts()) groups[static_cast<std::int16_t>(a.identity.accountNumber)] = a.groupNumber;
    std::vector<std::int32_t> toCancel;
    int withdrawn = 0;
    m_store.updateOrders([&](std::int32_t index, OrderRecord& o) {
        if (batch != 0 && o.batchNumber != batch) return false;
        if (group != 0) {
            const auto g = groups.find(std::int16_t{o.id.accountNumber});
            if (g != groups.end() && g->second != group) return false;
        }
        if (stateFinalForCancelMany(o.state)) return false;
        if (o.state == OrderState::kWaitOpen) {
            // Never sent: it only leaves the waiting list.
            o.state = OrderState::kCancelledBeforeSubmit;
            ++withdrawn;
            return true;
        }
        toCancel.push_back(index);
        return false;
    });
    int cancelled = withdrawn;
    // updateOrders went newest first; cancel in list order.
    std::reverse(toCancel.begin(), toCancel.end());
    for (const auto index : toCancel)
        if (cancel(index, true) != CancelOutcome::Refused) ++cancelled;
    return cancelled;
}

// --- refreshes

void OrderEntry::refresh(QueryKind kind, bool forced, std::int32_t accountIndex) {
    const int k = kind == QueryKind::PositionsAgain ? 1 : static_cast<int>(kind);
    const std::int64_t t = now();
    if (!forced && t - m_lastRefresh[k] <= kRefreshGapSeconds) {
        m_pending[k] = true;
        return;
    }
    m_lastRefresh[k] = t;
    m_pending[k] = false;
    query(kind, accountIndex);
}

void OrderEntry::query(QueryKind kind, std::int32_t accountIndex) {
    if (kind == QueryKind::Orders && m_settings.skipOrderQueries) return;
    if (kind == QueryKind::Trades && m_settings.skipTradeQueries) return;
    for (const auto& [index, transport] : m_transports) {
        if (accountIndex >= 0 && index != accountIndex) continue;
        if (!transport || !transport->linkUp()) continue;
        transport->query(kind);
    }
}

// --- exchange states

void OrderEntry::exchangeStateChanged(int exchange, std::uint8_t state, bool withQuotes) {
    if (exchange < 0 || exchange >= kExchangeCount) return;
    const std::int64_t t = now();
    {
        std::lock_guard lock(m_exchangeMutex);
        const std::uint8_t old = m_store.exchangeState(exchange);
        if (old == state) return;
        const int hhmm = toChinaTime(t).hhmm();
        const bool open = state == ExchangeState::kAuctionOpen || state == ExchangeState::kSessionOpen;
        if ((hhmm < 500 || hhmm > 2159) && !open) return;
        const std::int64_t since = t - m_exchangeChanged[exchange];
        if (withQuotes) {
            if (since < 20) return;
        } else if ((old == ExchangeState::kAuctionOpen || old == ExchangeState::kSessionOpen) && since < 10) {
            return;
        }
        m_exchangeChanged[exchange] = t;
        m_store.setExchangeState(exchange, state, static_cast<std::int32_t>(t));
    }
    std::string msg(exchangeMessageName(exchange));
    msg += exchangeStateText(state);
    if (withQuotes) msg += text(" 行情已变化!");
    logMessage(msg, MessageLevel::kExchange);
    if (state == ExchangeState::kAuctionOpen || state == ExchangeState::kSessionOpen) releaseHeld(exchange);
    if (state < ExchangeState::kSessionOpen) checkTradingDay(exchange, t);
}

bool OrderEntry::checkTradingDay(int exchange, std::int64_t now) {
    // An exchange getting ready for a session (initialising, the auction) names the day by its
    // own clock: from 18:00 the night session opens the next one. Only forward, and only once a
    // login has stated a day: the login reply stays the authority.
    const std::int32_t day = sessionTradingDay(now + m_store.exchangeClockOffset(exchange));
    const std::int32_t held = m_store.tradingDay();
    if (held == 0 || day <= held) return false;
    m_store.setTradingDay(day);
    return true;
}

int OrderEntry::releaseHeld(int exchange) {
    const std::uint8_t market = marketOfExchangeIndex(exchange);
    if (market == 0) return 0;
    std::set<std::int16_t> live;
    for (const auto& a : m_store.accounts()) live.insert(static_cast<std::int16_t>(a.identity.accountNumber));
    const std::int32_t t = static_cast<std::int32_t>(now());
    std::vector<std::int32_t> sends, cancels;
    // One pass under the order lock: an order leaves 'j' (or loses its waiting cancel) here exactly
    // once, whichever thread's notice of the opening comes first.
    m_store.updateOrders([&](std::int32_t index, OrderRecord& o) {
        if (o.id.market != market || !live.count(std::int16_t{o.id.accountNumber})) return false;
        if (o.state == OrderState::kWaitOpen) {
            o.state = OrderState::kSent;
            o.orderTime = t;
            o.requestRef = nextRequestRef();
            sends.push_back(index);
            return true;
        }
        if (o.openWaitMarker == kOpenWaitMarker && !isFinalOrderState(o.state)) {
            o.openWaitMarker = 0;
            cancels.push_back(index);
            return true;
        }
        return false;
    });
    if (sends.empty() && cancels.empty()) return 0;
    // Sends and cancels (whose confirmations are dialogs) run on the user-interface thread.
    std::weak_ptr<bool> alive = m_alive;
    m_ui.post([this, alive, sends, cancels] {
        if (alive.expired() || !*alive.lock()) return;
        // Sends from the oldest order on; a failed one leaves the list, moving later ones up.
        int removed = 0;
        for (auto it = sends.rbegin(); it != sends.rend(); ++it)
            if (!sendClaimed(*it - removed)) ++removed;
        for (const auto index : cancels) cancel(index, false);
    });
    return static_cast<int>(sends.size() + cancels.size());
}

bool OrderEntry::exchangeInState8(int exchange) const {
    return m_store.exchangeState(exchange) == ExchangeState::kSessionOpen;
}

void OrderEntry::exchangeState8FromQuotes(int exchange) {
    exchangeStateChanged(exchange, ExchangeState::kSessionOpen, true);
}

// --- housekeeping

void OrderEntry::housekeeping() {
    if (m_transports.empty()) return;
    const std::int64_t t = now();

    // 1. One pending refresh kind per pass, in turn.
    for (int i = 0; i < 4; ++i) {
        const int k = (m_nextPending + i) % 4;
        if (!m_pending[k]) continue;
        if (t - m_lastRefresh[k] > kRefreshGapSeconds) {
            m_nextPending = (k + 1) % 4;
            refresh(static_cast<QueryKind>(k), true);
        }
        break;
    }

    // Held orders of an exchange that is open again. A transport may store an exchange's state
    // without telling order entry; this pass makes sure nothing waits past the opening.
    for (int ex = 0; ex < kExchangeCount; ++ex) {
        const std::uint8_t st = m_store.exchangeState(ex);
        if (st == ExchangeState::kAuctionOpen || st == ExchangeState::kSessionOpen) releaseHeld(ex);
    }

    // 2. The day files.
    if (m_daySaver) m_daySaver(t);

    // 3. Orders sent but not confirmed within 10 seconds.
    const std::size_t unconfirmed = m_store.updateOrders([&](std::int32_t, OrderRecord& o) {
        if (o.state != OrderState::kSent || o.orderNumber != 0 || o.orderTime == 0) return false;
        if (t - o.orderTime <= kUnconfirmedSeconds) return false;
        o.state = OrderState::kUnconfirmed;
        return true;
    });
    if (unconfirmed) logError(text("委托超过10秒未确认"), true);

    // 4. One-key orders left unfilled too long are cancelled, once.
    if (m_settings.oneKeyAutoCancel) {
        std::vector<std::int32_t> due;
        for (std::size_t i = 0; const auto& o : m_store.orders()) {
            if ((o.orderMarks & 0x01) && o.orderNumber != 0 && o.cancelTime == 0 && !isFinalOrderState(o.state) &&
                o.sendTime != 0 && t - o.sendTime > m_settings.oneKeyAutoCancelSeconds)
                due.push_back(static_cast<std::int32_t>(i));
            ++i;
        }
        for (const auto index : due) cancel(index, true);
    }

    // 5. Accounts: fresh gateway returns ask for positions and funds; transports run their rules.
    for (const auto& [index, transport] : m_transports) {
        const auto a = m_store.account(index);
        if (a && !a->identity.isCtp() && (a->statusFlags & 0x06) && t - a->statusTime > 1) {
            m_store.updateAccount(index, [](AccountRecord& r) { r.statusFlags &= static_cast<std::uint8_t>(~0x06); });
            refresh(QueryKind::Positions, true, index);
            refresh(QueryKind::Funds, true, index);
        }
        if (transport) transport->tick();
    }
}

}  // namespace lq
