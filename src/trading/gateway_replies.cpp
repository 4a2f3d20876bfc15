/*
 * Turns each message from the trade gateway into changes to the shared trade store and calls to
 * the optional hooks. handle() checks the size, the account number and the stated length, then
 * picks a per-kind method by the type's high byte. Link messages go to linkStatus, and failed
 * replies go to the error path. Orders, trades and positions arrive one row per message, and a
 * marker row ends each list, which raises listEnded. m_accountIndex comes from the store in the
 * constructor or from ensureAccount at login; until it is set, trading codes, funds, maximum
 * volumes and status flags are not stored. The free functions derive and keep a margin rate from
 * each maximum-volume answer.
 */
#include "trading/gateway_replies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gbk.h"
#include "platform/saturate.h"
#include "trading/session_day.h"
#include "trading/trade_codes.h"
#include "trading/trade_figures.h"

namespace lq {
namespace {

// A GBK text from a UTF-8 pattern with one number or one text in it.
std::string formatGbk(const char* utf8Format, long long n) {
    // The pattern is converted to GBK before formatting, so its single directive must survive that
    // conversion. Output longer than 255 bytes is cut by snprintf.
    char buf[256];
    std::snprintf(buf, sizeof buf, gbk(utf8Format).c_str(), n);
    return buf;
}
std::string formatGbk(const char* utf8Format, const std::string& text) {
    char buf[256];
    // Only the first 64 bytes of the text are put into the pattern; snprintf still cuts the whole
    // result at 255 bytes.
    std::snprintf(buf, sizeof buf, gbk(utf8Format).c_str(), text.substr(0, 64).c_str());
    return buf;
}

// True when either close flag is set, whatever the other bits are.
bool isClosing(std::uint8_t flags) { return (flags & (kFlagClose | kFlagCloseToday)) != 0; }

}  // namespace

GatewayReplyHandler::GatewayReplyHandler(TradeManager& store, const AccountIdentity& account, Hooks hooks,
                                         std::function<std::int64_t()> now, PositionInstrumentLookup lookup,
                                         InstrumentIndexLookup instrumentAt)
    : m_store(store), m_account(account), m_hooks(std::move(hooks)), m_now(std::move(now)), m_lookup(std::move(lookup)),
      m_instrumentAt(std::move(instrumentAt)) {
    // Only an account the store already holds gets its index here; otherwise it stays -1 until
    // ensureAccount runs at login.
    if (auto found = m_store.findAccount(m_account.brokerKey, m_account.idText())) m_accountIndex = *found;
}

void GatewayReplyHandler::say(std::string text, int level) {
    // A hook that is not set drops the text.
    if (m_hooks.message) m_hooks.message(std::move(text), level);
}

void GatewayReplyHandler::errorReply(std::string text, ByteView message) {
    // The raw bytes are copied into a Bytes, so the hook holds them after the view's buffer goes.
    if (m_hooks.errorReply) m_hooks.errorReply(std::move(text), Bytes(message.begin(), message.end()));
}

void GatewayReplyHandler::handle(ByteView message) {
    // A message too short for any header is counted and dropped before its type is read.
    if (message.size() < 6) {
        ++m_dropped;
        return;
    }
    // The type is little-endian: the bytes 0x34, 0x12 give 0x1234.
    const std::uint16_t type = static_cast<std::uint16_t>(message[0] | (message[1] << 8));
    // The link messages are the connection's, not an account's, and have a layout of their own.
    if ((type & 0xFF00) == gw::kLinkStatus) return linkStatus(GatewayReplyHeader{type}, message);

    const auto h = GatewayReplyHeader::decode(message);
    // The stated length must be the message's (an opened envelope may carry padding after it).
    if (!h || h->length < kGatewayReplyHead || h->length > message.size() || h->account != m_account.accountNumber) {
        ++m_dropped;
        return;
    }
    // Cutting to the stated length keeps any padding out of the payload and out of the raw bytes
    // given to errorReply.
    message = message.first(h->length);
    const ByteView payload = message.subspan(kGatewayReplyHead);
    const bool ok = h->ok();
    // A failed reply carries errorLength bytes of text, capped at the payload's size. Statements
    // skip this path and are passed on even when not ok.
    if (!ok && h->kind() != gw::kStatement) {
        std::string text(asChars(payload.first(std::min<std::size_t>(h->errorLength, payload.size()))));
        switch (h->kind()) {
        case gw::kLoginResult: {
            // The same reason goes both to the error log and to loginResult, prefixed with the
            // account's id text.
            std::string reason = std::string(m_account.idText()) + gbk("登录失败:") + text;
            errorReply(reason, message);
            if (m_hooks.loginResult) m_hooks.loginResult(false, reason);
            return;
        }
        // A refused order goes to orderAck so that the order itself is marked.
        case gw::kOrderAck: return orderAck(*h, payload, message);
        default: errorReply(std::move(text), message); return;
        }
    }
    switch (h->kind()) {
    case gw::kLoginResult: return loginResult(*h, message, payload);
    case gw::kTradingCode: return tradingCode(*h);
    case gw::kOrderAck: return orderAck(*h, payload, message);
    case gw::kCancelAck: return cancelAck(*h, message);
    case gw::kOrderStatus:
    case gw::kOrderStatus2: return orderStatus(*h, payload, ReturnOrigin::Live);
    case gw::kOrdersReply:
        // A negative row count with either end value carries no row; only the hooks are told.
        if (h->rows < 0 && (h->signedValue() == gw::kListEnd || h->signedValue() == gw::kListEndEmpty)) {
            if (m_hooks.ordersEnded) m_hooks.ordersEnded();
            listEnded(QueryKind::Orders);
            return;
        }
        return orderStatus(*h, payload, ReturnOrigin::Query);
    case gw::kTradePush: return tradeReturn(*h, payload, true);
    case gw::kTradesReply:
        if (h->rows < 0 && (h->signedValue() == gw::kListEnd || h->signedValue() == gw::kListEndEmpty)) {
            // When the positions tab, or the tab with both lists, is shown, the end of the trades
            // list asks for the positions again.
            const ListKind shown = m_store.shownTab();
            if (shown == ListKind::Positions || shown == ListKind::TwoLists) {
                if (m_hooks.query) m_hooks.query(QueryKind::PositionsAgain);
            }
            listEnded(QueryKind::Trades);
            return;
        }
        return tradeReturn(*h, payload, false);
    case gw::kPositionsReply:
        // The layout bit in the header's low byte picks the row layout.
        if (h->low() & gw::kPositionsLayoutB) return positionsB(*h, payload);
        return positionsA(*h, payload);
    case gw::kFundsReply: return funds(payload);
    case gw::kMaxVolumeReply: return maxVolume(*h, payload);
    case gw::kText:
        // The text is decoded from the whole message, header included, and only handed on when
        // both the decoding and the hook succeed.
        if (auto text = decodeGatewayText(message); text && m_hooks.textBox) m_hooks.textBox(std::move(*text));
        return;
    case gw::kStatement:
        // The payload bytes are passed on as they are, with no conversion.
        if (m_hooks.statement) m_hooks.statement(std::string(asChars(payload)));
        return;
    // Unknown kinds are counted as dropped.
    default: ++m_dropped; return;
    }
}

void GatewayReplyHandler::linkStatus(const GatewayReplyHeader& h, ByteView message) {
    switch (h.low()) {
    case gw::kLinkReady: {
        // A ready message shorter than its fixed length is dropped before decoding.
        if (message.size() < kGatewayLinkReadyLength) {
            ++m_dropped;
            return;
        }
        const auto ready = decodeGatewayLinkReady(message);
        const std::int64_t now = m_now();
        std::int64_t sessionClock = 0;  // the latest exchange time of an exchange in session
        for (int i = 0; i < kExchangeCount; ++i) {
            // An exchange with state 0 reports nothing and stores no offset.
            if (ready.states[i] == 0) continue;
            // A gateway clock far ahead of ours is not taken as the exchange's; one that is, is
            // kept as the exchange's clock offset for the later state changes' day check.
            const bool ahead = ready.times[i] >= now + 300;
            // With now = 1000, a gateway time of 1400 is ahead, so 1000 is used and no offset is
            // stored; a time of 1200 is used and stores an offset of 200.
            const std::int32_t t = ahead ? static_cast<std::int32_t>(now) : ready.times[i];
            if (!ahead && ready.times[i] > 0) m_store.setExchangeClockOffset(i, ready.times[i] - now);
            m_store.reportExchangeState(i, ready.states[i], t);
            // States up to 8 count as in session, and sessionClock keeps the latest time among
            // them.
            if (ready.states[i] <= 8) sessionClock = std::max<std::int64_t>(sessionClock, t);
        }
        // An exchange in session: the trading-day check, by the exchanges' clock. A link back after
        // the day ended (the night session opens the next one) finds lists of the old day: they go
        // before anything of the new day is added. Only forward: the login reply that follows
        // states the day itself.
        if (sessionClock > 0) {
            // A held day of 0 means no day is known yet; that case is left to the login reply.
            const std::int32_t day = sessionTradingDay(sessionClock);
            const std::int32_t held = m_store.tradingDay();
            if (held != 0 && day > held) m_store.setTradingDay(day);
        }
        // Called only after every exchange's state has been applied.
        if (m_hooks.linkReady) m_hooks.linkReady();
        return;
    }
    case gw::kExchangeLinkLost:
        if (m_hooks.progress) m_hooks.progress(gbk("链路不通: 鹭桥网关<==>交易网关!"));
        return;
    case gw::kConfigRefused: {
        std::string reason = std::string(m_account.idText()) + gbk("登录失败:通讯配置错!");
        // Level 128 is the level this file uses for failures in the message log.
        say(reason, 128);
        if (m_hooks.loginResult) m_hooks.loginResult(false, reason);
        return;
    }
    case gw::kExchangeState: {
        // Byte 6 is the exchange and byte 7 the state. A short message or an unknown exchange is
        // ignored without being counted as dropped.
        if (message.size() < 8) return;
        const int exchange = message[6];
        const std::uint8_t state = message[7];
        if (exchange >= kExchangeCount) return;
        // When the store reports the state itself, the message is not logged here a second time.
        if (m_store.reportExchangeState(exchange, state, now32())) return;  // order entry logs it
        const auto text = exchangeStateText(state);
        // A state with no text logs nothing.
        if (!text.empty()) say(std::string(exchangeMessageName(exchange)) + std::string(text), 1);
        return;
    }
    default: ++m_dropped; return;
    }
}

void GatewayReplyHandler::ensureAccount() {
    // An existing index is kept, and an account the store already holds is reused rather than
    // added twice. ownIndex is narrowed to 16 bits and then stamped as accountHint on every order,
    // trade and position row.
    if (m_accountIndex >= 0) return;
    if (auto found = m_store.findAccount(m_account.brokerKey, m_account.idText())) {
        m_accountIndex = *found;
        m_account.ownIndex = static_cast<std::uint16_t>(*found);
        return;
    }
    AccountRecord rec;
    rec.identity = m_account;
    m_accountIndex = m_store.addAccount(rec);
    m_account.ownIndex = static_cast<std::uint16_t>(m_accountIndex.load());
}

void GatewayReplyHandler::loginResult(const GatewayReplyHeader&, ByteView, ByteView payload) {
    // The payload is read as 8 bytes of customer name, 13 skipped bytes, and the trading day as an
    // int32.
    ByteReader r(payload);
    std::array<char, 8> name{};
    r.chars(name);
    r.skip(13);
    std::int32_t day = r.i32();
    // A short payload gives day 0, and anything below kEarliestTradingDay is raised to it, so the
    // store never gets day 0 from here.
    if (!r.ok()) day = 0;
    day = std::max(day, gw::kEarliestTradingDay);
    m_store.setTradingDay(day);
    ensureAccount();
    const std::int32_t now = now32();
    bool askFunds = false;
    m_store.updateAccount(m_accountIndex, [&](AccountRecord& a) {
        // At most 8 bytes are copied and the last byte of customerName is never written.
        std::memcpy(a.funds.customerName.data(), name.data(), std::min(name.size(), a.funds.customerName.size() - 1));
        a.tradingDay = day;
        // A funds time in the future is brought back to now; otherwise the age below would be
        // negative and funds would never be asked for.
        if (a.funds.fundsTime > now) a.funds.fundsTime = now;
        // A fresh login asks for funds at once; a re-login within ten minutes keeps what it has.
        if (now - a.funds.fundsTime > 600) {
            askFunds = true;
            a.funds.fundsTime = now;
        }
    });
    // The query is issued after the store update, outside its callback.
    if (askFunds && m_hooks.query) m_hooks.query(QueryKind::Funds);
    if (m_hooks.loginResult) m_hooks.loginResult(true, {});
}

void GatewayReplyHandler::tradingCode(const GatewayReplyHeader& h) {
    // The header value's low byte is the market code and the bits above it are the exchange. Codes
    // arriving before the account exists are ignored.
    const std::uint8_t market = static_cast<std::uint8_t>(h.value & 0xFF);
    const int exchange = h.value >> 8;
    if (exchange >= kExchangeCount || m_accountIndex < 0) return;
    m_store.updateAccount(m_accountIndex, [&](AccountRecord& a) { a.funds.tradingCodes[static_cast<std::size_t>(exchange)] = market; });
}

void GatewayReplyHandler::orderAck(const GatewayReplyHeader& h, ByteView payload, ByteView message) {
    // Finds the account's order that is still waiting for a number by the request sequence; -1
    // when there is none.
    const std::int32_t index = m_store.findUnnumberedOrder(m_account.accountNumber, h.sequence);
    const auto order = index >= 0 ? m_store.order(index) : std::nullopt;
    // This branch is for no order found, or an order already past sent or unconfirmed.
    if (!order || (order->state != OrderState::kSent && order->state != OrderState::kUnconfirmed)) {
        // A repeated acknowledgement finds its order numbered already: nothing to do.
        if (!h.ok() || payload.size() < 9) return;
        ByteReader r(payload);
        const std::int32_t number = r.i32();
        // A known number under any of the market codes '0', '1', '2', '3' or '5' means a repeat,
        // and nothing is logged. Every other case here, including a found order in a later state,
        // logs the not-found text.
        if (index < 0 && number != 0) {
            for (std::uint8_t m : {'0', '1', '2', '3', '5'})
                if (m_store.findOrderByNumber(m_account.accountNumber, m, number) >= 0) return;
        }
        say(std::string(orderReturnNotFoundText()), 128);
        return;
    }
    if (!h.ok()) {
        std::string text(asChars(payload.first(std::min<std::size_t>(h.errorLength, payload.size()))));
        // The refused order is set to kError, and its wait marker is cleared when that state
        // clears it. orderRefused gets the store index.
        m_store.updateOrder(index, [](OrderRecord& o) {
            o.state = OrderState::kError;
            if (clearsOpenWaitMarker(o.state)) o.openWaitMarker = 0;
        });
        errorReply(text, message);
        if (m_hooks.orderRefused) m_hooks.orderRefused(index, text);
        return;
    }
    // A numbered ack needs 9 bytes: the int32 number, a u8 state and an int32 time.
    if (payload.size() < 9) return;
    ByteReader r(payload);
    const std::int32_t number = r.i32();
    const std::uint8_t state = r.u8();
    const std::int32_t time = r.i32();
    // The same number on another order of the account is a repeat, not a second order.
    if (m_store.findOrderByNumber(m_account.accountNumber, order->id.market, number) >= 0) return;
    const std::uint8_t flags = static_cast<std::uint8_t>(h.value & 0xFF);
    m_store.numberOrder(index, number, [&](OrderRecord& o) {
        // Only a state further on than the one the order has already.
        if (orderStateRank(state) >= orderStateRank(o.state)) o.state = state;
        if (time != 0) o.orderTime = time;
        // Flags are taken only when the ack marks a close and every other bit matches the order's.
        // For example, order X and ack X|kFlagClose are adopted; an ack that differs in a
        // non-close bit is not.
        if (isClosing(flags) && (flags & ~(kFlagClose | kFlagCloseToday)) == (o.flags & ~(kFlagClose | kFlagCloseToday)))
            o.flags = flags;
        // The order number stands in as the system number until one is known.
        if (o.systemNumber == 0) o.systemNumber = number;
    });
    say(gbk("委托单已确认"), 0);
}

void GatewayReplyHandler::cancelAck(const GatewayReplyHeader& h, ByteView) {
    const auto orders = m_store.orders();
    // Scans newest first. Only the low 16 bits of the request reference and of the order number
    // are compared, against the sequence and the value. The first match is stamped and logged; no
    // match does nothing.
    for (std::size_t i = orders.size(); i-- > 0;) {
        const auto& o = orders[i];
        if (o.id.accountNumber != m_account.accountNumber || ((o.requestRef ^ h.sequence) & 0xFFFF) != 0) continue;
        if ((static_cast<std::uint32_t>(o.orderNumber) & 0xFFFF) != h.value) continue;
        const std::int32_t now = now32();
        m_store.updateOrder(static_cast<std::int32_t>(i), [now](OrderRecord& rec) {
            rec.cancelTime = now;
            rec.openWaitMarker = 0;
        });
        say(gbk("撤单已确认"), 0);
        return;
    }
}

void GatewayReplyHandler::orderStatus(const GatewayReplyHeader& h, ByteView payload, ReturnOrigin origin) {
    // A payload shorter than one order row is counted as dropped.
    if (payload.size() < kGatewayOrderRow) {
        ++m_dropped;
        return;
    }
    OrderRecord ret;
    applyGatewayOrderRow(ret, payload);
    // The row is stamped with this handler's account before the store matches it.
    ret.id.accountHint = m_account.ownIndex;
    ret.id.accountNumber = m_account.accountNumber;
    // The gateway states the order's own request reference in the sequence field, so an order
    // whose acknowledgement was lost is still found.
    ret.requestRef = h.sequence;
    // Only the first live status kind is filtered; kOrderStatus2 and query rows pass through.
    if (origin == ReturnOrigin::Live && h.kind() == gw::kOrderStatus) {
        // Filled and part-filled states come with the trade pushes.
        if (ret.state == OrderState::kAllTraded || ret.state == OrderState::kPartTraded) return;
        // A stored order that is already traded is not set back by a plain status that arrives
        // after the trade push.
        const std::int32_t k = m_store.findOrderByNumber(m_account.accountNumber, ret.id.market, ret.orderNumber);
        if (k >= 0) {
            const auto stored = m_store.order(k);
            if (stored && (stored->state == OrderState::kAllTraded || stored->state == OrderState::kPartTraded)) return;
        }
    }
    // The store matches the return to a held order and merges it; the result gives the status and
    // the index.
    const auto result = m_store.applyOrderReturn(ret, Transport::Gateway, origin);
    if (result.status == OrderReturnResult::Status::NotFound) {
        // The orders list restates the day's orders: one this terminal has not seen (placed
        // elsewhere, or before this installation knew the account) joins the list.
        if (origin == ReturnOrigin::Query) {
            if (clearsOpenWaitMarker(ret.state)) ret.openWaitMarker = 0;
            m_store.addOrder(ret, Transport::Gateway);
            return;
        }
        say(formatGbk("出错: 委托号=%lld, 委托回报与原委托不一致!", static_cast<long long>(ret.orderNumber)), 128);
        return;
    }
    if (result.index >= 0 && m_accountIndex >= 0) {
        // A live return marks the account's status flags, 0x04 for the second status kind and 0x02
        // for the first, and stamps the time. Query rows leave them alone.
        const std::uint8_t bit = h.kind() == gw::kOrderStatus2 ? 0x04 : 0x02;
        const std::int32_t now = now32();
        if (origin == ReturnOrigin::Live)
            m_store.updateAccount(m_accountIndex, [&](AccountRecord& a) {
                a.statusFlags |= bit;
                a.statusTime = now;
            });
    }
    // Logged for both live and query rows.
    if (ret.state == OrderState::kSystemCancelled) say(gbk("系统撤单"), 0);
}

void GatewayReplyHandler::tradeReturn(const GatewayReplyHeader&, ByteView payload, bool live) {
    if (payload.size() < kGatewayTradeRow) {
        ++m_dropped;
        return;
    }
    TradeRecord t;
    applyGatewayTradeRow(t, payload);
    t.id.accountHint = m_account.ownIndex;
    t.id.accountNumber = m_account.accountNumber;
    // reserved79 carries the order's state after the trade; it is taken out and zeroed before the
    // trade is stored.
    const std::uint8_t stateAfter = t.reserved79;
    const std::int32_t remainingGiven = t.remainingAfter;
    t.reserved79 = 0;
    // Checked before the trade is applied. A trade already held does not change its order again,
    // but it still goes to applyTradeReturn.
    const bool seen = m_store.hasTrade(t.id.accountNumber, t.tradeNumber, t.orderNumber, t.id.market);
    const std::int32_t k = m_store.findOrderByNumber(t.id.accountNumber, t.id.market, t.orderNumber);
    if (k >= 0 && !seen) {
        m_store.updateOrder(k, [&](OrderRecord& o) {
            // A live push on an order already fully traded only zeroes the remaining volume; a
            // given remaining volume is used as it is; otherwise the trade's lots are subtracted.
            if (live && o.tradedVolume == o.volume) {
                o.remainingVolume = 0;
            } else if (remainingGiven >= 0) {
                o.remainingVolume = remainingGiven;
                o.tradedVolume = subSat32(o.volume, remainingGiven);
            } else {
                // (A damaged return's volume must not wrap the order's lots.)
                const std::int32_t left = subSat32(o.tradePrice <= 0 ? o.volume : o.remainingVolume, t.volume);
                o.remainingVolume = std::max(0, left);
                o.tradedVolume = subSat32(o.volume, o.remainingVolume);
            }
            o.tradePrice = t.price;
            if (t.systemNumber != 0) o.systemNumber = t.systemNumber;
            // The row's state is taken only for live pushes, and only when it is not 0.
            if (live && stateAfter != 0) {
                o.state = stateAfter;
                if (clearsOpenWaitMarker(o.state)) o.openWaitMarker = 0;
            }
        });
        // Query rows are not logged.
        if (live) say(formatGbk("成交回报 %lld手", static_cast<long long>(t.volume)), 0);
    }
    m_store.applyTradeReturn(t, Transport::Gateway, live ? ReturnOrigin::Live : ReturnOrigin::Query);
}

namespace {

// One side's figures, so that a row can replace one side of a position and leave the other side as
// it was.
struct SideBlock {
    std::int32_t volume = 0;
    double positionAverage = 0, openAverage = 0, markToMarket = 0;
    std::int32_t today = 0;
};

SideBlock longBlock(const PositionRecord& p) {
    return {p.longVolume, p.longPositionAverage, p.longOpenAverage, p.longMarkToMarket, p.longTodayVolume};
}
SideBlock shortBlock(const PositionRecord& p) {
    return {p.shortVolume, p.shortPositionAverage, p.shortOpenAverage, p.shortMarkToMarket, p.shortTodayVolume};
}
void setLong(PositionRecord& p, const SideBlock& b) {
    p.longVolume = b.volume;
    p.longPositionAverage = b.positionAverage;
    p.longOpenAverage = b.openAverage;
    p.longMarkToMarket = b.markToMarket;
    p.longTodayVolume = b.today;
}
void setShort(PositionRecord& p, const SideBlock& b) {
    p.shortVolume = b.volume;
    p.shortPositionAverage = b.positionAverage;
    p.shortOpenAverage = b.openAverage;
    p.shortMarkToMarket = b.markToMarket;
    p.shortTodayVolume = b.today;
}

}  // namespace

void GatewayReplyHandler::positionsA(const GatewayReplyHeader& h, ByteView payload) {
    // The header value is the row's index and rows is the count. A count of 0 means an empty list,
    // and the payload may then be short.
    const std::int16_t row = h.signedValue();
    const std::int16_t count = h.rows;
    if (payload.size() < kGatewayPositionRowA && count != 0) {
        ++m_dropped;
        return;
    }
    PositionRecord in;
    if (payload.size() >= kGatewayPositionRowA) applyGatewayPositionRowA(in, payload);
    in.id.accountHint = m_account.ownIndex;
    in.id.accountNumber = m_account.accountNumber;
    // A row is the long side when either long volume is not 0; otherwise it is taken as the short
    // side.
    const bool longSide = in.longVolume != 0 || in.longTodayVolume != 0;
    const std::string id(in.id.idText());
    std::optional<PositionInstrument> inst;
    // A row whose instrument has no mapping is logged but still stored, without an instrument
    // reference.
    if (count != 0 && m_lookup) inst = m_lookup(id);
    if (count != 0 && !inst) say(formatGbk("查询持仓有误: 合约%s找不到对应的鹭桥代码!", id), 128);
    if (inst) in.id.instrument = inst->ref;

    const std::int16_t account = m_account.accountNumber;
    m_store.updatePositions([&](std::vector<PositionRecord>& list) {
        // Row 0 removes this account's positions before the rebuild; other accounts' positions
        // stay.
        if (row == 0) std::erase_if(list, [&](const PositionRecord& p) { return p.id.accountNumber == account; });
        if (count == 0) return;
        // Matches on account, market, hedge code and id text, so the long row and the short row of
        // one instrument merge into one record.
        for (auto& p : list) {
            if (p.id.accountNumber != account || p.id.market != in.id.market || p.hedgeCode != in.hedgeCode ||
                p.id.idText() != in.id.idText())
                continue;
            if (longSide) setLong(p, longBlock(in));
            else setShort(p, shortBlock(in));
            p.totalProfit = p.longMarkToMarket + p.shortMarkToMarket;
            // The profit is recomputed only when both the multiplier and the last price are above
            // 0.
            if (inst && inst->multiplier > 0 && in.lastPrice > 0) recomputeProfit(p, in.lastPrice, inst->multiplier);
            return;
        }
        list.push_back(in);
        list.back().totalProfit = in.longMarkToMarket + in.shortMarkToMarket;
    });
    // With a count of 5, row 4 ends the list; for the two transport flag values, row 2 ends it as
    // well.
    const bool last = row + 1 == count ||
                      ((m_account.transportFlags == 0x21 || m_account.transportFlags == 0x48) && row + 3 == count);
    if (last || count == 0) {
        if (m_hooks.positionsChanged) m_hooks.positionsChanged();
        listEnded(QueryKind::Positions);
    }
}

void GatewayReplyHandler::positionsB(const GatewayReplyHeader& h, ByteView payload) {
    const std::int16_t row = h.signedValue();
    const std::int16_t account = m_account.accountNumber;
    std::optional<GatewayPositionRowB> b;
    // Rows -1 and -2 are end markers with nothing to decode; a row that fails to decode is counted
    // as dropped.
    if (row != -1 && row != -2) {
        b = GatewayPositionRowB::decode(payload);
        if (!b) {
            ++m_dropped;
            return;
        }
    }
    std::optional<PositionInstrument> inst;
    if (b && m_lookup) inst = m_lookup(b->instrumentId);
    if (b && !inst) say(formatGbk("查询持仓有误: 合约%s找不到对应的鹭桥代码!", b->instrumentId), 128);
    m_store.updatePositions([&](std::vector<PositionRecord>& list) {
        // Row -1 also clears the account's positions, so an end marker with no rows leaves the
        // list empty; -2 only ends it.
        if (row == 0 || row == -1) std::erase_if(list, [&](const PositionRecord& p) { return p.id.accountNumber == account; });
        if (!b) return;
        // In the row flags, 0x04 selects hedge and 0x01 selects the short side.
        const std::uint8_t hedge = (b->flags & 0x04) ? HedgeCode::kHedge : HedgeCode::kSpeculation;
        PositionRecord* p = nullptr;
        for (auto& q : list)
            if (q.id.accountNumber == account && q.id.market == b->market && q.hedgeCode == hedge && q.id.idText() == b->instrumentId) {
                p = &q;
                break;
            }
        if (!p) {
            PositionRecord n;
            n.id.accountHint = m_account.ownIndex;
            n.id.accountNumber = account;
            n.id.market = b->market;
            // The id is cut one byte short of the field, which leaves its last byte unwritten.
            setField(n.id.instrumentId, std::string_view(b->instrumentId).substr(0, n.id.instrumentId.size() - 1));
            if (inst) n.id.instrument = inst->ref;
            n.hedgeCode = hedge;
            list.push_back(n);
            p = &list.back();
        }
        const int multiplier = inst ? inst->multiplier : 0;
        const bool shortSide = (b->flags & 0x01) != 0;
        double average = 0;
        if (multiplier > 0 && b->volume > 0) {
            // Long side, last price 3500, mark-to-market 2000, multiplier 10, 2 lots: 100 per lot
            // gives an average of 3400. Without a multiplier or volume the stored average is kept.
            const double perLot = b->markToMarket / multiplier / b->volume;
            average = shortSide ? b->lastPrice + perLot : b->lastPrice - perLot;
        }
        if (shortSide) {
            p->shortVolume = b->volume;
            p->shortTodayVolume = b->todayVolume;
            p->shortOpenAverage = b->openAverage;
            p->shortMarkToMarket = b->markToMarket;
            p->shortFloating = b->floating;
            p->shortClosable = b->closable;
            p->shortSecond = b->second;
            p->shortFrozen = subSat32(b->volume, b->closable);  // a gateway row can hold any numbers
            if (average != 0) p->shortPositionAverage = average;
        } else {
            p->longVolume = b->volume;
            p->longTodayVolume = b->todayVolume;
            p->longOpenAverage = b->openAverage;
            p->longMarkToMarket = b->markToMarket;
            p->longFloating = b->floating;
            p->longClosable = b->closable;
            p->longSecond = b->second;
            p->longFrozen = subSat32(b->volume, b->closable);  // a gateway row can hold any numbers
            if (average != 0) p->longPositionAverage = average;
        }
        p->lastPrice = b->lastPrice;
        // The total profit is the sum of both sides, kept whichever side the row reports.
        p->totalProfit = p->longMarkToMarket + p->shortMarkToMarket;
    });
    if (row == -1 || row == -2) {
        if (m_hooks.positionsChanged) m_hooks.positionsChanged();
        listEnded(QueryKind::Positions);
    }
}

void GatewayReplyHandler::funds(ByteView payload) {
    // Funds that arrive before the account exists are counted as dropped.
    if (payload.size() < kGatewayFundsBlock || m_accountIndex < 0) {
        ++m_dropped;
        return;
    }
    // The risk setting is read before the update, outside its callback.
    const RiskSetting setting = m_store.riskSetting();
    const std::int32_t now = now32();
    m_store.updateAccount(m_accountIndex, [&](AccountRecord& a) {
        applyGatewayFundsBlock(a.funds, payload);
        a.funds.fundsTime = now;
        // The risk degree uses dynamic equity against margin plus delivery margin.
        a.funds.riskDegree = static_cast<float>(
            riskDegree(a.funds.dynamicEquity, a.funds.deliveryMargin + a.funds.margin, setting));
    });
    listEnded(QueryKind::Funds);
}

double gatewayMarginRate(double available, double price, std::int32_t multiplier, std::int32_t volume) {
    // The negated test also turns away NaN. Funds 100000, price 4000, multiplier 10 and 2 lots
    // give 1.25.
    if (!(volume > 0 && price > 0 && available > 0)) return 0;
    const double rate = available / price / (multiplier > 0 ? multiplier : 1) / volume;
    // An infinite or NaN quotient gives 0.
    return std::isfinite(rate) ? rate : 0;
}

void keepGatewayMarginRate(std::vector<MarginRateEntry>& list, const InstrumentRef& instrument, double rate,
                           double available) {
    // Rejects 0, negative rates and NaN.
    if (!(rate > 0)) return;
    for (MarginRateEntry& e : list) {
        if (!(e.instrument == instrument)) continue;
        // A rate derived from more funds is the better bound: a smaller sum rounds the volume more.
        if (available > e.availableFunds) {
            e.rate = rate;
            e.availableFunds = available;
        }
        return;
    }
    MarginRateEntry e;
    e.instrument = instrument;
    e.rate = rate;
    e.availableFunds = available;
    list.push_back(e);
}

void GatewayReplyHandler::maxVolume(const GatewayReplyHeader& h, ByteView payload) {
    // The payload holds a u8 market, an i16 instrument index, an f64 price and an i32 volume: 15
    // bytes.
    if (payload.size() < 15 || m_accountIndex < 0) {
        ++m_dropped;
        return;
    }
    ByteReader r(payload);
    const std::uint8_t market = r.u8();
    const std::int16_t index = r.i16();
    const double price = r.f64();
    const std::int32_t volume = r.i32();
    // The slot is in the header value's low byte; only slots 0 and 1 are accepted below.
    const int slot = h.value & 0xFF;
    // Without the futures table the index cannot be checked, nor a rate derived: the slot still
    // takes the answer.
    std::optional<PositionInstrument> inst;
    if (m_instrumentAt) inst = m_instrumentAt(index);
    // The market must be a character from '0' to '?'. When a lookup is given but finds no
    // instrument, the answer is dropped.
    if (market < '0' || market > '?' || index < 0 || slot > 1 || (m_instrumentAt && !inst)) {
        ++m_dropped;
        return;
    }
    m_store.updateAccount(m_accountIndex, [&](AccountRecord& a) {
        // The margin rate is derived from the account's available funds at the time of this
        // answer.
        a.maxVolumeIndex[static_cast<std::size_t>(slot)] = index;
        a.maxVolume[static_cast<std::size_t>(slot)] = volume;
        if (inst)
            keepGatewayMarginRate(a.marginRates, inst->ref,
                                  gatewayMarginRate(a.funds.available, price, inst->multiplier, volume), a.funds.available);
    });
    // The hook is called after the store update.
    if (m_hooks.maxVolume) m_hooks.maxVolume(slot, index, volume);
}

}  // namespace lq
