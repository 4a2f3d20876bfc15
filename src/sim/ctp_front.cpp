/*
 * Serves the CTP trade protocol to terminals for the broker service. An asio io_context on its own
 * thread accepts sockets, reads and writes frames, and posts each decoded terminal message to the
 * event loop. On the loop, per-link state turns messages into service submit, query and subscribe
 * calls. Replies are encoded on the loop and posted back to the I/O thread, which finds the socket
 * by connection id: the id is all the two sides share, connections being touched only on the I/O
 * thread and loopConnections only on the loop. start() must run first; stop(), also run by the
 * destructor, closes every link and releases their subscriptions.
 */
#include "sim/ctp_front.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <set>
#include <thread>

#include "platform/asio_include.h"
#include "platform/asio_listen.h"
#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "trading/ctp_front_protocol.h"
#include "trading/trade_codes.h"

namespace lq::sim {

namespace {

using asio::ip::tcp;

// Error codes the front answers with (a terminal shows the text; the numbers follow the usual
// meaning of a CTP front's codes where the session looks at them).
constexpr std::int32_t kErrNotLoggedIn = 1;
constexpr std::int32_t kErrBadLogin = 3;
constexpr std::int32_t kErrDuplicateLogin = 9;
constexpr std::int32_t kErrBadField = 15;
constexpr std::int32_t kErrDuplicateOrder = 22;
constexpr std::int32_t kErrOrderNotFound = 25;
// Used for every refusal that the service returns after a submit.
constexpr std::int32_t kErrRefused = 31;

// China-time date as eight digits, e.g. 12345678 style yyyymmdd.
std::string dateText(std::int64_t t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08d", toChinaTime(t).yyyymmdd());
    return buf;
}

// China-time clock as HH:MM:SS.
std::string timeText(std::int64_t t) {
    const ChinaTime c = toChinaTime(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    return buf;
}

// Pieces of at most n bytes that never split a GBK double-byte character.
std::vector<std::string> gbkPieces(const std::string& text, std::size_t n) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size()) {
            // A lead byte of 0x81 or more takes two bytes, except as the text's last byte. With n
            // = 500, a two-byte character starting at offset 499 would make 501 bytes, so the
            // piece stops at 499 and the character opens the next piece.
            const std::size_t step = static_cast<std::uint8_t>(text[end]) >= 0x81 && end + 1 < text.size() ? 2 : 1;
            if (end + step - start > n) break;
            end += step;
        }
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

char ctpStatus(char state) {
    switch (state) {
    case ostate::kFilled: return '0';
    case ostate::kPartQueued: return '1';
    case ostate::kPartCancelled: return '2';
    case ostate::kCancelled: return '5';
    default: return '3';  // queued, or waiting for the open
    }
}

char ctpExchangeStatus(std::uint8_t state) {
    switch (state) {
    case 8: return '2';
    case 4: return '3';
    case 5: return '5';
    case 11: return '6';
    case 1: return '0';
    default: return '1';
    }
}

// insert() reverses this mapping: '0' open, '3' close today, anything else close.
char offsetChar(Offset o) { return o == Offset::Open ? '0' : o == Offset::Close ? '1' : '3'; }

// Caps at 0x7FFFFFFF (2147483647), so large sequence numbers stay positive in the 32-bit field.
std::int32_t clamp32(std::uint64_t v) { return static_cast<std::int32_t>(std::min<std::uint64_t>(v, 0x7FFFFFFF)); }

// A whole decimal OrderRef (blanks around it allowed); nullopt otherwise.
std::optional<std::int32_t> orderRefNumber(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // At most nine digits, so the value is at most 999,999,999 and cannot overflow an int32. Signs
    // are refused, and e.g. " 42 " gives 42.
    if (s.empty() || s.size() > 9) return std::nullopt;
    std::int32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The I/O side: one object per socket, touched only on the I/O thread.

class CtpFrontConnection : public std::enable_shared_from_this<CtpFrontConnection> {
public:
    CtpFrontConnection(CtpFront::Impl& impl, std::uint32_t id, tcp::socket socket)
        : m_impl(impl), m_id(id), m_socket(std::move(socket)) {}
    void start();
    // Only the first queued frame starts a write; the others wait for writeNext's completion
    // chain, so frames are never interleaved. Frames for a closed socket are dropped.
    void send(Bytes frame) {
        if (!m_socket.is_open()) return;
        m_writes.push_back(std::move(frame));
        if (m_writes.size() == 1) writeNext();
    }
    void close(const std::string& why);

private:
    void read();
    void writeNext();

    CtpFront::Impl& m_impl;
    std::uint32_t m_id;
    tcp::socket m_socket;
    // Keeps partial frames across reads until they are complete.
    CtpFrameReader m_reader;
    std::array<std::uint8_t, 16384> m_buffer{};
    std::deque<Bytes> m_writes;
    // Set once by close(). Handlers that complete afterwards return on it.
    bool m_closed = false;
};

// The loop's view of one connection.
struct LoopConnection {
    // Until login, only heartbeats, flow subscription, authentication and login are served.
    bool loggedIn = false;
    std::string brokerId, account;
    std::int32_t sessionId = 0;
    CtpFlowSubscribe flows;
    // 0 means no subscription is held.
    BrokerService::SubscriberId privateSub = 0, statusSub = 0;
};

// Held in a shared_ptr so that loop tasks posted by toLoop keep it alive until they have run.
struct CtpFront::Impl : std::enable_shared_from_this<CtpFront::Impl> {
    Impl(EventLoop& l, BrokerService& s, const BrokerMarket& m, const QuoteSource& q, CtpFrontOptions o)
        : loop(l), service(s), market(m), quotes(q), options(std::move(o)) {}

    EventLoop& loop;
    BrokerService& service;
    const BrokerMarket& market;
    const QuoteSource& quotes;
    CtpFrontOptions options;
    // Shared with every posted loop task. stop() clears it, so tasks still queued on the loop do
    // nothing.
    std::shared_ptr<bool> loopAlive = std::make_shared<bool>(true);

    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::uint16_t port = 0;
    bool running = false;

    // I/O thread only.
    std::map<std::uint32_t, std::shared_ptr<CtpFrontConnection>> connections;
    std::uint32_t lastId = 0;

    // Loop thread only.
    std::map<std::uint32_t, LoopConnection> loopConnections;
    // 0 means the first session number has not been chosen yet.
    std::int32_t nextSession = 0;
    // Per account, the (session tag, OrderRef) pairs of today's orders: a reference is used once.
    std::map<std::string, std::set<std::pair<std::int64_t, std::int32_t>>> usedRefs;
    // The trading day the usedRefs entries belong to. A different day clears them.
    int usedRefsDay = 0;

    void say(const std::string& text) const {
        if (options.log) options.log(text);
    }

    void accept() {
        // Re-arms after every completion, errors included, and stops only once the accept is
        // aborted or the acceptor is closed.
        acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (!ec) {
                // Ids wrap around but skip 0.
                if (++lastId == 0) ++lastId;
                asio::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                auto conn = std::make_shared<CtpFrontConnection>(*this, lastId, std::move(socket));
                connections[lastId] = conn;
                // Posted before reading starts, so the loop-side entry is created ahead of this
                // socket's messages. handle() drops messages whose id has no entry.
                toLoop([id = lastId](Impl& self) { self.loopConnections[id]; });
                conn->start();
            }
            accept();
        });
    }

    template <class F>
    void toLoop(F fn) {
        // The alive flag is checked on the loop thread at run time, not at post time.
        loop.post([alive = loopAlive, self = shared_from_this(), fn = std::move(fn)]() mutable {
            if (*alive) fn(*self);
        });
    }

    // Loop thread → a connection.
    void send(std::uint32_t id, const CtpMessage& m) {
        // Encoded on the loop thread and delivered on the I/O thread. If the connection is gone by
        // then, the frame is dropped.
        asio::post(io, [this, id, frame = encodeCtpMessage(m)]() mutable {
            if (const auto it = connections.find(id); it != connections.end()) it->second->send(std::move(frame));
        });
    }
    // The last flag defaults to true. The error code and text go into the response info of every
    // reply.
    void reply(std::uint32_t id, CtpMsg type, std::int32_t requestId, CtpBody body = CtpNoBody{}, bool last = true,
               std::int32_t error = 0, const std::string& text = {}) {
        CtpMessage m;
        m.type = type;
        m.requestId = requestId;
        m.flags = last ? kCtpFlagLast : 0;
        m.rspInfo.ErrorID = error;
        m.rspInfo.ErrorMsg = text;
        m.body = std::move(body);
        send(id, m);
    }
    // The closing runs later on the I/O thread. The returned count is the loop-side connections at
    // the time of the call, logged in or not.
    int dropAll() {
        asio::post(io, [this] {
            auto all = connections;
            for (auto& [id, c] : all) c->close("dropped");
        });
        return static_cast<int>(loopConnections.size());
    }

    void closed(std::uint32_t id, const std::string& why);
    void handle(std::uint32_t id, CtpMessage m);
    void login(std::uint32_t id, LoopConnection& c, const CtpMessage& m);
    void insert(std::uint32_t id, LoopConnection& c, const CtpMessage& m);
    void cancel(std::uint32_t id, LoopConnection& c, const CtpMessage& m);
    void query(std::uint32_t id, LoopConnection& c, const CtpMessage& m);
    std::int32_t allocateSession();
    CtpOrderField orderRow(const LoopConnection& c, const Order& o, std::int32_t sequence) const;
    CtpTradeField tradeRow(const LoopConnection& c, const Order& o, const Trade& t, std::int32_t sequence) const;
};

void CtpFrontConnection::start() { read(); }

void CtpFrontConnection::read() {
    auto self = shared_from_this();
    // Capturing self keeps the connection alive while a read is pending.
    m_socket.async_read_some(asio::buffer(m_buffer), [this, self](const asio::error_code& e, std::size_t n) {
        if (m_closed) return;
        if (e) return close(e == asio::error::eof ? "closed by the terminal" : e.message());
        m_reader.feed(ByteView(m_buffer.data(), n));
        while (auto m = m_reader.next()) {
            // A message type that only the front may send closes the link.
            if (!ctpSentByTerminal(m->type)) return close("a front message from the terminal");
            // Each complete message is posted separately, in arrival order.
            m_impl.toLoop([id = m_id, msg = std::move(*m)](CtpFront::Impl& impl) mutable { impl.handle(id, std::move(msg)); });
        }
        // Checked after all complete frames are drained, so they are handled before a bad one
        // closes the link.
        if (m_reader.failed()) return close("bad frame: " + m_reader.error());
        read();
    });
}

void CtpFrontConnection::writeNext() {
    if (m_writes.empty() || m_closed) return;
    auto self = shared_from_this();
    // The front frame stays queued until its write completes, then the next one starts.
    asio::async_write(m_socket, asio::buffer(m_writes.front()), [this, self](const asio::error_code& e, std::size_t) {
        if (m_closed) return;
        if (e) return close(e.message());
        m_writes.pop_front();
        writeNext();
    });
}

void CtpFrontConnection::close(const std::string& why) {
    if (m_closed) return;
    m_closed = true;
    asio::error_code ignored;
    m_socket.close(ignored);
    // closed() runs on the loop so the subscriptions are released there. The erase comes after,
    // because it may drop the last reference.
    m_impl.toLoop([id = m_id, why](CtpFront::Impl& impl) { impl.closed(id, why); });
    m_impl.connections.erase(m_id);  // may destroy this object: last statement
}

// ---------------------------------------------------------------------------------------------
// The loop side.

void CtpFront::Impl::closed(std::uint32_t id, const std::string& why) {
    // An id without a loop entry has already been cleaned up.
    const auto it = loopConnections.find(id);
    if (it == loopConnections.end()) return;
    if (it->second.privateSub) service.unsubscribe(it->second.privateSub);
    if (it->second.statusSub) service.unsubscribe(it->second.statusSub);
    if (it->second.loggedIn) say("ctp: " + it->second.account + " session " + std::to_string(it->second.sessionId) + " ended: " + why);
    loopConnections.erase(it);
}

std::int32_t CtpFront::Impl::allocateSession() {
    // The first session number is chosen above every session of this front id found in the account
    // orders still held, and at least the clock-based base. Example: time % 100000 = 12345 gives
    // base 123450001. Later logins just count up.
    if (nextSession == 0) {
        // Sessions of today's orders are in the journal; a new one must differ from all of them.
        std::int32_t highest = 0;
        for (const auto& a : service.core().accountIds())
            for (const auto& o : service.core().orders(a))
                if (ctpTagFront(o.input.tag) == options.frontId) highest = std::max(highest, ctpTagSession(o.input.tag));
        const auto base = static_cast<std::int32_t>((std::time(nullptr) % 100000) * 10000 + 1);
        nextSession = std::max(highest + 1, base);
    }
    return nextSession++;
}

// Market orders get price type '1' and limit price 0. TimeCondition is '1' for market or non-Limit
// orders, else '3', and VolumeCondition '3' marks FOK. OrderLocalID and OrderSysID both carry the
// order id.
CtpOrderField CtpFront::Impl::orderRow(const LoopConnection& c, const Order& o, std::int32_t sequence) const {
    const BrokerInstrument& inst = market.instruments()[static_cast<std::size_t>(o.instrument)];
    CtpOrderField f;
    f.BrokerID = c.brokerId;
    f.InvestorID = o.account;
    f.InstrumentID = inst.id;
    f.ExchangeID = std::string(ctpExchangeId(inst.exchange));
    f.OrderRef = std::to_string(o.input.reference);
    f.OrderPriceType = o.input.market ? '1' : '2';
    f.Direction = o.input.side == Side::Sell ? '1' : '0';
    f.CombOffsetFlag = std::string(1, offsetChar(o.input.offset));
    f.CombHedgeFlag = "1";
    f.LimitPrice = o.input.market ? 0 : o.input.price;
    f.VolumeTotalOriginal = o.input.volume;
    f.TimeCondition = o.input.market || o.input.type != OrderType::Limit ? '1' : '3';
    f.VolumeCondition = o.input.type == OrderType::FOK ? '3' : '1';
    f.OrderLocalID = std::to_string(o.id);
    f.OrderSysID = std::to_string(o.id);
    f.OrderStatus = ctpStatus(o.state);
    f.InsertDate = dateText(o.insertTime);
    f.InsertTime = timeText(o.insertTime);
    if (o.cancelTime != 0) f.CancelTime = timeText(o.cancelTime);
    f.VolumeTraded = o.traded;
    f.VolumeTotal = o.remaining();
    f.FrontID = ctpTagFront(o.input.tag);
    f.SessionID = ctpTagSession(o.input.tag);
    f.SequenceNo = sequence;
    f.StatusMsg = utf8ToGbk(o.statusText);
    return f;
}

// The order supplies the OrderRef, which trades do not carry.
CtpTradeField CtpFront::Impl::tradeRow(const LoopConnection& c, const Order& o, const Trade& t, std::int32_t sequence) const {
    const BrokerInstrument& inst = market.instruments()[static_cast<std::size_t>(t.instrument)];
    CtpTradeField f;
    f.BrokerID = c.brokerId;
    f.InvestorID = t.account;
    f.InstrumentID = inst.id;
    f.ExchangeID = std::string(ctpExchangeId(inst.exchange));
    f.OrderRef = std::to_string(o.input.reference);
    f.TradeID = std::to_string(t.id);
    f.OrderSysID = std::to_string(t.orderId);
    f.OrderLocalID = std::to_string(t.orderId);
    f.Direction = t.side == Side::Sell ? '1' : '0';
    f.OffsetFlag = offsetChar(t.offset);
    f.HedgeFlag = '1';
    f.Price = t.price;
    f.Volume = t.volume;
    f.TradeDate = dateText(t.time);
    f.TradeTime = timeText(t.time);
    f.SequenceNo = sequence;
    return f;
}

void CtpFront::Impl::handle(std::uint32_t id, CtpMessage m) {
    const auto it = loopConnections.find(id);
    if (it == loopConnections.end()) return;
    LoopConnection& c = it->second;
    switch (m.type) {
    case CtpMsg::Heartbeat: return reply(id, CtpMsg::HeartbeatReply, 0);
    // Stored only; login reads it to choose where the private flow starts, so it must come before
    // the login to take effect.
    case CtpMsg::FlowSubscribe: c.flows = std::get<CtpFlowSubscribe>(m.body); return;
    case CtpMsg::ReqAuthenticate: {
        // No application is refused here: the broker keeps no list of authorised terminals.
        const auto& a = std::get<CtpReqAuthenticateField>(m.body);
        return reply(id, CtpMsg::RspAuthenticate, m.requestId,
                     CtpRspAuthenticateField{a.BrokerID, a.UserID, a.UserProductInfo, a.AppID});
    }
    case CtpMsg::ReqUserLogin: return login(id, c, m);
    default: break;
    }
    // The reply type is the request type with bit 0x80 set.
    const auto reqType = static_cast<CtpMsg>(static_cast<std::uint8_t>(m.type) | 0x80);
    if (!c.loggedIn) return reply(id, reqType, m.requestId, CtpNoBody{}, true, kErrNotLoggedIn, gbk("尚未登录"));
    switch (m.type) {
    case CtpMsg::ReqOrderInsert: return insert(id, c, m);
    case CtpMsg::ReqOrderAction: return cancel(id, c, m);
    case CtpMsg::ReqSettlementInfoConfirm: {
        // The confirmation is answered without recording anything.
        const std::int64_t now = service.now();
        return reply(id, CtpMsg::RspSettlementInfoConfirm, m.requestId,
                     CtpSettlementInfoConfirmField{c.brokerId, c.account, dateText(now), timeText(now)});
    }
    default: return query(id, c, m);
    }
}

void CtpFront::Impl::login(std::uint32_t id, LoopConnection& c, const CtpMessage& m) {
    const auto& req = std::get<CtpReqUserLoginField>(m.body);
    // A second login on the same link is refused. Another link may log in to the same account.
    if (c.loggedIn) return reply(id, CtpMsg::RspUserLogin, m.requestId, CtpNoBody{}, true, kErrDuplicateLogin, gbk("重复的登录"));
    // The account must exist in the core and the password must match.
    if (!service.core().account(req.UserID) || !service.checkPassword(req.UserID, req.Password)) {
        say("ctp: login of " + req.UserID + " refused");
        return reply(id, CtpMsg::RspUserLogin, m.requestId, CtpNoBody{}, true, kErrBadLogin, gbk("不合法的登录"));
    }
    c.loggedIn = true;
    c.account = req.UserID;
    c.brokerId = req.BrokerID;
    c.sessionId = allocateSession();
    // The highest reference among all the account's orders, so the terminal can number its new
    // orders above every earlier session's.
    std::int32_t maxRef = 0;
    for (const auto& o : service.core().orders(c.account)) maxRef = std::max(maxRef, o.input.reference);
    const std::int64_t now = service.now();
    CtpRspUserLoginField r;
    r.TradingDay = std::to_string(service.core().tradingDay());
    r.LoginTime = timeText(now);
    r.BrokerID = c.brokerId;
    r.UserID = c.account;
    r.SystemName = "luqiao-brokerd";
    r.FrontID = options.frontId;
    r.SessionID = c.sessionId;
    r.MaxOrderRef = std::to_string(maxRef);
    reply(id, CtpMsg::RspUserLogin, m.requestId, r, true, 0, gbk("登录成功"));
    say("ctp: " + c.account + " logged in, session " + std::to_string(c.sessionId));

    // The private flow: every return of the day, those after the last one the terminal has, or new ones.
    std::uint64_t from = 1;
    // Resume replays from after privateFrom, Quick sends only new returns, and any other type
    // starts at 1 to replay the whole day.
    if (c.flows.privateType == CtpResumeType::Resume) from = c.flows.privateFrom + 1;
    if (c.flows.privateType == CtpResumeType::Quick) from = service.core().lastSequence(c.account) + 1;
    // The callback looks the connection up again, because it may have closed since the
    // subscription was made.
    c.privateSub = service.subscribe(c.account, from, [this, id](const BrokerReturn& ret) {
        const auto it = loopConnections.find(id);
        if (it == loopConnections.end()) return;
        CtpMessage out;
        out.flags = kCtpFlagLast;
        if (ret.kind == BrokerReturn::Kind::Order) {
            out.type = CtpMsg::RtnOrder;
            out.body = orderRow(it->second, ret.order, clamp32(ret.sequence));
        } else {
            out.type = CtpMsg::RtnTrade;
            out.body = tradeRow(it->second, ret.order, ret.trade, clamp32(ret.sequence));
        }
        send(id, out);
    });
    // The public flow: the exchanges' states as they are now, then each change.
    for (int ex = 0; ex < kExchangeCount; ++ex) {
        CtpMessage s;
        s.type = CtpMsg::RtnInstrumentStatus;
        s.body = CtpInstrumentStatusField{std::string(ctpExchangeId(ex)), {}, ctpExchangeStatus(service.core().exchangeState(ex)),
                                          timeText(now), '1'};
        send(id, s);
    }
    const auto states = service.core().statusSince(1);
    // The subscription starts after the last recorded status, so changes already covered by the
    // snapshot are not sent twice. Example: last sequence 7 → from 8; none recorded → from 1.
    c.statusSub = service.subscribeStatus(states.empty() ? 1 : states.back().sequence + 1, [this, id](const StatusReturn& st) {
        CtpMessage s;
        s.type = CtpMsg::RtnInstrumentStatus;
        s.body = CtpInstrumentStatusField{std::string(ctpExchangeId(st.exchange)), {}, ctpExchangeStatus(st.state),
                                          timeText(st.time), '1'};
        send(id, s);
    });
}

void CtpFront::Impl::insert(std::uint32_t id, LoopConnection& c, const CtpMessage& m) {
    const auto& f = std::get<CtpInputOrderField>(m.body);
    const auto refuse = [&](std::int32_t code, const std::string& text) {
        reply(id, CtpMsg::RspOrderInsert, m.requestId, f, true, code, text);
    };
    // An order may only be placed for the account that is logged in on this link.
    if (f.InvestorID != c.account) return refuse(kErrBadField, gbk("投资者代码不符"));
    const auto ref = orderRefNumber(f.OrderRef);
    if (!ref) return refuse(kErrBadField, gbk("报单引用不正确"));
    // The tag ties the order to this front id and this session, so equal OrderRefs of different
    // sessions stay distinct.
    const std::int64_t tag = ctpSessionTag(options.frontId, c.sessionId);
    if (usedRefsDay != service.core().tradingDay()) {
        usedRefs.clear();
        usedRefsDay = service.core().tradingDay();
    }
    auto used = usedRefs.find(c.account);
    // On the first insert for an account on a trading day, the set is seeded with the orders the
    // core holds for the account. References used before a restart therefore stay taken.
    if (used == usedRefs.end()) {
        used = usedRefs.emplace(c.account, std::set<std::pair<std::int64_t, std::int32_t>>{}).first;
        for (const auto& o : service.core().orders(c.account)) used->second.emplace(o.input.tag, o.input.reference);
    }
    // The pair is recorded before submitting, so a reference stays used even when the service
    // refuses the order.
    if (!used->second.emplace(tag, *ref).second) return refuse(kErrDuplicateOrder, gbk("报单重复"));
    Request r;
    r.kind = RequestKind::Insert;
    r.account = c.account;
    r.order.instrument = f.InstrumentID;
    r.order.side = f.Direction == '1' ? Side::Sell : Side::Buy;
    const char offset = f.CombOffsetFlag.empty() ? '0' : f.CombOffsetFlag[0];
    r.order.offset = offset == '0' ? Offset::Open : offset == '3' ? Offset::CloseToday : Offset::Close;
    r.order.market = f.OrderPriceType == '1';
    // TimeCondition other than '1' gives Limit; otherwise VolumeCondition '3' gives FOK, else FAK.
    // Market orders are then forced back to type Limit.
    r.order.type = f.TimeCondition != '1' ? OrderType::Limit : f.VolumeCondition == '3' ? OrderType::FOK : OrderType::FAK;
    if (r.order.market) r.order.type = OrderType::Limit;
    r.order.price = f.LimitPrice;
    r.order.volume = f.VolumeTotalOriginal;
    r.order.reference = *ref;
    r.order.tag = tag;
    service.submit(std::move(r), [this, id, requestId = m.requestId, f](const Reply& result) {
        // Success sends no RspOrderInsert. A refusal echoes the input fields with the service's
        // error in GBK.
        if (result.ok) return;  // the order's returns come through the private flow
        reply(id, CtpMsg::RspOrderInsert, requestId, f, true, kErrRefused, utf8ToGbk(result.error));
    });
}

void CtpFront::Impl::cancel(std::uint32_t id, LoopConnection& c, const CtpMessage& m) {
    const auto& f = std::get<CtpInputOrderActionField>(m.body);
    std::int64_t orderId = 0;
    const auto ref = orderRefNumber(f.OrderRef);
    // The tag comes from the request's FrontID and SessionID, so an order of another session of
    // the same account can be matched.
    const std::int64_t tag = ctpSessionTag(f.FrontID, f.SessionID);
    for (const auto& o : service.core().orders(c.account)) {
        // With a numeric OrderRef, the match is on tag and reference; otherwise on OrderSysID. A
        // later match replaces an earlier one, and 0 means nothing was found.
        if (ref && o.input.tag == tag && o.input.reference == *ref) orderId = o.id;
        if (!f.OrderSysID.empty() && std::to_string(o.id) == f.OrderSysID && !ref) orderId = o.id;
    }
    if (orderId == 0)
        return reply(id, CtpMsg::RspOrderAction, m.requestId, f, true, kErrOrderNotFound, gbk("撤单找不到相应报单"));
    Request r;
    r.kind = RequestKind::Cancel;
    r.account = c.account;
    r.orderId = orderId;
    service.submit(std::move(r), [this, id, requestId = m.requestId, f](const Reply& result) {
        if (result.ok) return;
        reply(id, CtpMsg::RspOrderAction, requestId, f, true, kErrRefused, utf8ToGbk(result.error));
    });
}

void CtpFront::Impl::query(std::uint32_t id, LoopConnection& c, const CtpMessage& m) {
    // Every query reads the state once what came before it is durable.
    service.query([this, id, m, account = c.account, brokerId = c.brokerId] {
        const auto it = loopConnections.find(id);
        if (it == loopConnections.end()) return;
        const LoopConnection& conn = it->second;
        const ExchangeCore& core = service.core();
        const auto type = static_cast<CtpMsg>(static_cast<std::uint8_t>(m.type) | 0x80);
        std::vector<CtpBody> rows;
        switch (m.type) {
        case CtpMsg::ReqQrySettlementInfo: {
            const auto& q = std::get<CtpQrySettlementInfoField>(m.body);
            std::optional<std::string> text;
            std::string day = q.TradingDay;
            if (!day.empty()) {
                int d = 0;
                // A non-digit makes d negative and it stays negative; reaching nine digits also
                // gives -1. Only d > 0 is looked up, e.g. "12345678" → 12345678.
                for (char ch : day) d = (ch >= '0' && ch <= '9' && d < 100000000) ? d * 10 + (ch - '0') : -1;
                if (d > 0) text = core.statement(account, d);
            } else if (const Account* a = core.account(account); a && !a->statements.empty()) {
                text = a->statements.rbegin()->second;
                day = std::to_string(a->statements.rbegin()->first);
            }
            if (text) {
                std::int32_t seq = 0;
                // The statement is sent in pieces of at most 500 bytes, numbered from 1.
                for (auto& piece : gbkPieces(*text, 500))
                    rows.push_back(CtpSettlementInfoField{day, 1, brokerId, account, ++seq, std::move(piece)});
            }
            break;
        }
        case CtpMsg::ReqQryInvestor: rows.push_back(CtpInvestorField{account, brokerId, account}); break;
        case CtpMsg::ReqQryTradingCode:
            for (int ex = 0; ex < kExchangeCount; ++ex)
                rows.push_back(CtpTradingCodeField{account, brokerId, std::string(ctpExchangeId(ex)), account});
            break;
        case CtpMsg::ReqQryTradingAccount:
            if (const auto f = core.funds(account)) {
                CtpTradingAccountField r;
                r.BrokerID = brokerId;
                r.AccountID = account;
                r.CurrencyID = "CNY";
                r.PreBalance = f->preBalance;
                r.Deposit = f->deposit;
                r.Withdraw = f->withdrawal;
                r.FrozenMargin = f->frozenMargin;
                r.CurrMargin = f->margin;
                r.Commission = f->commission;
                r.CloseProfit = f->closeProfit;
                r.PositionProfit = f->positionProfit;
                r.Balance = f->balance();
                r.Available = f->available();
                // The withdraw quota never goes below zero, even when available funds are
                // negative.
                r.WithdrawQuota = std::max(0.0, f->available());
                rows.push_back(r);
            }
            break;
        case CtpMsg::ReqQryInvestorPosition: {
            const std::int64_t now = service.now();
            for (const auto& p : core.positions(account)) {
                const BrokerInstrument& inst = market.instruments()[static_cast<std::size_t>(p.instrument)];
                // The value of one lot at the current quote's last price.
                const double last = inst.price(quotes.quoteAt(inst, now).last) * inst.multiplier;
                for (const Side side : {Side::Buy, Side::Sell}) {
                    const PositionSide& s = p.side(side);
                    const bool isLong = side == Side::Buy;
                    const double lots = s.total();
                    // Yesterday's lots and today's in rows of their own, as the store reads them.
                    const auto addRow = [&](std::int32_t volume, bool yesterday, double cost, double open, std::int32_t frozen) {
                        if (volume <= 0) return;
                        CtpInvestorPositionField r;
                        r.InstrumentID = inst.id;
                        r.BrokerID = brokerId;
                        r.InvestorID = account;
                        r.ExchangeID = std::string(ctpExchangeId(inst.exchange));
                        r.PosiDirection = isLong ? '2' : '3';
                        r.HedgeFlag = '1';
                        r.Position = volume;
                        r.YdPosition = yesterday ? volume : 0;
                        r.TodayPosition = yesterday ? 0 : volume;
                        (isLong ? r.ShortFrozen : r.LongFrozen) = frozen;
                        r.PositionCost = cost;
                        r.OpenCost = open;
                        // Long: last value minus cost; short: cost minus last value.
                        r.PositionProfit = isLong ? last * volume - cost : cost - last * volume;
                        r.UseMargin = lots > 0 ? s.margin * volume / lots : 0;
                        rows.push_back(r);
                    };
                    // The yesterday part of the open cost is the total open cost minus today's.
                    addRow(s.yesterday, true, s.yesterdayCost, s.openCost - s.todayCost, s.frozenYesterday);
                    addRow(s.today, false, s.todayCost, s.todayCost, s.frozenToday);
                }
            }
            break;
        }
        case CtpMsg::ReqQryOrder:
            // Query rows carry sequence 0; only flow returns carry real sequence numbers.
            for (const auto& o : core.orders(account)) rows.push_back(orderRow(conn, o, 0));
            break;
        case CtpMsg::ReqQryTrade:
            for (const auto& t : core.trades(account))
                if (const Order* o = core.order(t.orderId)) rows.push_back(tradeRow(conn, *o, t, 0));
            break;
        case CtpMsg::ReqQryInstrumentMarginRate: {
            const auto& q = std::get<CtpQryInstrumentMarginRateField>(m.body);
            if (const BrokerInstrument* inst = market.find(q.InstrumentID)) {
                // The same rate is reported for the long and the short side.
                const double rate = core.ratesOf(*inst).marginRate;
                rows.push_back(CtpInstrumentMarginRateField{inst->id, brokerId, account, '1', rate, 0, rate, 0});
            }
            break;
        }
        default: break;  // notices: the broker has none
        }
        // No rows: a single empty reply marked last. Otherwise one reply per row, with only the
        // final one marked last.
        if (rows.empty()) return reply(id, type, m.requestId);
        for (std::size_t i = 0; i < rows.size(); ++i) reply(id, type, m.requestId, std::move(rows[i]), i + 1 == rows.size());
    });
}

// ---------------------------------------------------------------------------------------------

CtpFront::CtpFront(EventLoop& loop, BrokerService& service, const BrokerMarket& market, const QuoteSource& quotes,
                   CtpFrontOptions options)
    : m_impl(std::make_shared<Impl>(loop, service, market, quotes, std::move(options))) {
    // Weak, so the service's handler never keeps the front alive. It returns 0 once the front has
    // stopped or gone.
    std::weak_ptr<Impl> weak = m_impl;
    service.addDropHandler([weak] {
        const auto impl = weak.lock();
        return impl && impl->running ? impl->dropAll() : 0;
    });
}

// Stopping here joins the I/O thread before the members are destroyed.
CtpFront::~CtpFront() { stop(); }

std::string CtpFront::start() {
    Impl& impl = *m_impl;
    if (impl.running) return "already running";
    // Listening must succeed before the accept chain and the thread start. The port read
    // afterwards is the one actually bound, even when 0 was asked.
    if (auto err = listenOn(impl.acceptor, impl.options.bindAddress, impl.options.port); !err.empty()) return err;
    impl.port = impl.acceptor.local_endpoint().port();
    impl.accept();
    impl.running = true;
    // The io_context runs on this thread until stop() calls io.stop().
    impl.thread = std::thread([p = &impl] { p->io.run(); });
    return {};
}

std::uint16_t CtpFront::port() const { return m_impl->port; }

void CtpFront::stop() {
    Impl& impl = *m_impl;
    // Stopping twice, or before start(), does nothing.
    if (!impl.running) return;
    impl.running = false;
    asio::post(impl.io, [p = &impl] {
        asio::error_code ignored;
        p->acceptor.close(ignored);
        // Iterates over a copy, because each close() erases its connection from the map.
        auto all = p->connections;
        for (auto& [id, c] : all) c->close("the broker stops");
        p->io.stop();
    });
    // Once joined, no I/O work runs any more and the loop-side state can be torn down directly.
    impl.thread.join();
    *impl.loopAlive = false;
    // The closed() tasks already posted are now skipped by the cleared alive flag, so the
    // subscriptions are released here instead.
    for (auto& [id, c] : impl.loopConnections) {
        if (c.privateSub) impl.service.unsubscribe(c.privateSub);
        if (c.statusSub) impl.service.unsubscribe(c.statusSub);
    }
    impl.loopConnections.clear();
}

}  // namespace lq::sim
