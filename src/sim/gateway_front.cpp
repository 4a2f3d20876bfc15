/*
 * Runs a TCP front end for the gateway protocol using two threads that share one Impl. An asio I/O
 * thread accepts links, splits their bytes into bodies with GatewayFramer and posts each body to
 * the event loop through toLoop. The loop thread keeps a Session per link and requires a hello,
 * then an enveloped login, then plain requests, which it passes to BrokerService. Replies are
 * encoded on the loop thread and posted back to the I/O thread by connection id. The connections
 * map is touched only on the I/O thread and the sessions map only on the loop thread; opened and
 * closed posts keep the two in step.
 */
#include "sim/gateway_front.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <thread>

#include "platform/asio_include.h"
#include "platform/asio_listen.h"
#include "platform/gbk.h"
#include "trading/gateway_envelope.h"
#include "trading/gateway_frame.h"
#include "trading/gateway_messages.h"
#include "trading/trade_codes.h"

namespace lq::sim {

using asio::ip::tcp;
using ConnId = std::uint32_t;

namespace {

// What the broker's loop knows of one link.
struct Session {
    // Set only by a hello whose version matches; until then onMessage accepts nothing but a body
    // starting with the hello mark.
    bool hello = false;
    // Set only by a successful onLogin; it gates requests, heartbeats and status pushes, and it is
    // what sessions() counts.
    bool loggedIn = false;
    std::string account;
    std::uint16_t hint = 0;
    // Copied from the login entry before the password check, so even a refusal reply carries it;
    // each reply header echoes it, and order requests naming another number are dropped.
    std::int16_t number = 0;
    // Zero means no subscription; closed and stop unsubscribe only when it is nonzero.
    BrokerService::SubscriberId returns = 0;
    // Starts at the core's last sequence at login; onReturn then drops any return at or below it.
    std::uint64_t lastSequence = 0;  // of the account's returns sent on this link
};

// Builds wire flags: the sell bit from the side, plus the close or close-today bit from the
// offset, while Open adds nothing; Sell with CloseToday gives kFlagSell|kFlagCloseToday, which
// onInsert reads back with close-today taking precedence.
std::uint8_t flagsOf(Side side, Offset offset) {
    std::uint8_t f = side == Side::Sell ? kFlagSell : 0;
    if (offset == Offset::Close) f |= kFlagClose;
    if (offset == Offset::CloseToday) f |= kFlagCloseToday;
    return f;
}

}  // namespace

// Declared ahead because Impl holds shared pointers to connections and each connection refers back
// to Impl.
class FrontConnection;

// Always owned through a shared_ptr, so posted work and broker callbacks that capture
// shared_from_this keep it alive until they have run.
struct GatewayFront::Impl : std::enable_shared_from_this<GatewayFront::Impl> {
    // The envelope key is options.linkKey, or kDefaultGatewayKey when that is empty.
    Impl(EventLoop& l, BrokerService& s, const BrokerMarket& m, const QuoteSource& q, GatewayFrontOptions o)
        : loop(l), service(s), market(m), quotes(q), options(std::move(o)),
          envelope(options.linkKey.empty() ? std::string(kDefaultGatewayKey) : options.linkKey) {}

    EventLoop& loop;
    BrokerService& service;
    const BrokerMarket& market;
    const QuoteSource& quotes;
    GatewayFrontOptions options;
    GatewayEnvelope envelope;

    // Runs on `thread`; the acceptor and every socket belong to it.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    // Toggled by start and stop; it blocks a second start and makes stop without start do nothing.
    bool running = false;
    // Read back from the acceptor after listening, so it holds the port actually bound.
    std::uint16_t port = 0;

    // I/O thread.
    std::map<ConnId, std::shared_ptr<FrontConnection>> connections;
    ConnId lastId = 0;

    // Loop thread.
    bool alive = true;
    std::map<ConnId, Session> sessions;
    BrokerService::SubscriberId statusSub = 0;
    // Zero means no status subscription or no timer, and stop releases each only when it is
    // nonzero.
    EventLoop::TimerId heartbeat = 0;

    void accept();
    template <class F>
    void toLoop(F fn) {
        loop.post([self = shared_from_this(), fn = std::move(fn)]() mutable {
            if (self->alive) fn(*self);
        });
    }
    // Frames the message on the calling thread and posts the send to the I/O thread; an id that is
    // no longer in connections by then is dropped without notice.
    void sendTo(ConnId id, Bytes message);
    // Like sendTo but sends the bytes unframed; the heartbeat and sendTorn use it.
    void sendRawTo(ConnId id, Bytes bytes);
    void closeLink(ConnId id);
    void say(const std::string& text) const {
        if (options.log) options.log("gateway: " + text);
    }

    // Loop thread: the protocol.
    void opened(ConnId id) { sessions[id]; }
    void closed(ConnId id);
    void onMessage(ConnId id, Bytes body);
    void onHello(ConnId id, Session& s, ByteView body);
    void onLogin(ConnId id, Session& s, ByteView message);
    void onInsert(ConnId id, Session& s, const GatewayOrderRequest& r);
    void onCancel(ConnId id, Session& s, const GatewayOrderRequest& r);
    void onQuery(ConnId id, Session& s, const GatewayRequestHeader& h);
    void onMaxVolume(ConnId id, Session& s, ByteView message);
    void onReturn(ConnId id, const BrokerReturn& r);
    void onStatus(const StatusReturn& r);

    // Fills only type, sequence and account number; value and rows keep their defaults unless the
    // caller sets them.
    GatewayReplyHeader header(std::uint16_t type, std::uint16_t sequence, const Session& s) const {
        GatewayReplyHeader h;
        h.type = type;
        h.sequence = sequence;
        h.account = s.number;
        return h;
    }
    OrderRecord orderRecord(const Order& o, const Session& s) const;
    TradeRecord tradeRecord(const Trade& t, const Order& o, const Session& s) const;
    // Takes the quote at the service's current time and converts its last field through the
    // instrument's price scaling.
    double lastPrice(const BrokerInstrument& inst) const {
        return inst.price(quotes.quoteAt(inst, service.now()).last);
    }
};

// Wraps one socket on the I/O thread. It reads into the framer and forwards each body, and it
// writes from a byte-capped queue one frame at a time. It is kept alive by the connections map and
// by the self captures in pending handlers.
class FrontConnection : public std::enable_shared_from_this<FrontConnection> {
public:
    FrontConnection(GatewayFront::Impl& impl, ConnId id, tcp::socket socket)
        : m_impl(impl), m_id(id), m_socket(std::move(socket)), m_framer(impl.options.maxBody) {}

    // Posts opened before the first read so the loop has a session for the id before any message;
    // a failure to set no_delay is ignored.
    void start() {
        asio::error_code ignored;
        m_socket.set_option(tcp::no_delay(true), ignored);
        m_impl.toLoop([id = m_id](GatewayFront::Impl& impl) { impl.opened(id); });
        read();
    }

    // m_queuedBytes counts every byte not yet written, including the frame now in flight; past
    // maxQueuedBytes the link ends instead of growing. For example, with a 1 MB cap and 900 KB
    // pending, a 200 KB frame closes the link.
    void send(Bytes bytes) {
        if (m_done) return;
        m_queuedBytes += bytes.size();
        if (m_queuedBytes > m_impl.options.maxQueuedBytes) return end();  // it does not read
        m_queue.push_back(std::move(bytes));
        write();
    }

    // Idempotent through m_done. Closing the socket makes pending reads and writes complete with
    // errors, and their handlers return on m_done. The erase comes last because it may drop the
    // final reference to this object.
    void end() {
        if (m_done) return;
        m_done = true;
        asio::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        m_impl.toLoop([id = m_id](GatewayFront::Impl& impl) { impl.closed(id); });
        m_impl.connections.erase(m_id);  // may destroy this object: last statement
    }

private:
    // Each completion feeds n bytes to the framer, which calls onBody once per complete body; an
    // error or end of stream ends the link, and otherwise the read is armed again.
    void read() {
        m_socket.async_read_some(asio::buffer(m_buffer), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
            if (self->m_done) return;
            if (ec) return self->end();
            GatewayFramer::Handlers h;
            // Capturing self by reference holds because feed calls onBody synchronously, inside
            // this handler.
            h.onBody = [&self](Bytes body) {
                self->m_impl.toLoop([id = self->m_id, body = std::move(body)](GatewayFront::Impl& impl) mutable {
                    impl.onMessage(id, std::move(body));
                });
            };
            self->m_framer.feed(ByteView(self->m_buffer.data(), n), h);
            self->read();
        });
    }

    // Keeps at most one async_write outstanding, always for the front of the queue; its completion
    // subtracts the bytes written, pops the frame and starts the next.
    void write() {
        if (m_writing || m_queue.empty() || m_done) return;
        m_writing = true;
        asio::async_write(m_socket, asio::buffer(m_queue.front()), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
            // Cleared before the m_done check so the flag is accurate even when the link has
            // already ended.
            self->m_writing = false;
            if (self->m_done) return;
            if (ec) return self->end();
            self->m_queuedBytes -= n;
            self->m_queue.pop_front();
            self->write();
        });
    }

    GatewayFront::Impl& m_impl;
    ConnId m_id;
    tcp::socket m_socket;
    GatewayFramer m_framer;
    std::array<std::uint8_t, 4096> m_buffer{};
    std::deque<Bytes> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_writing = false;
    bool m_done = false;
};

// Each completion arms the next accept, so the chain stops only on abort or a closed acceptor;
// other errors skip the socket and carry on. At maxConnections the new socket is closed at once.
void GatewayFront::Impl::accept() {
    acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            if (connections.size() >= options.maxConnections) {
                asio::error_code ignored;
                socket.close(ignored);
            } else {
                // Ids skip zero when the counter wraps.
                if (++lastId == 0) ++lastId;
                auto c = std::make_shared<FrontConnection>(*this, lastId, std::move(socket));
                connections[lastId] = c;
                c->start();
            }
        }
        accept();
    });
}

void GatewayFront::Impl::sendTo(ConnId id, Bytes message) {
    asio::post(io, [self = shared_from_this(), id, frame = gatewayFrame(message)]() mutable {
        if (auto it = self->connections.find(id); it != self->connections.end()) it->second->send(std::move(frame));
    });
}

void GatewayFront::Impl::sendRawTo(ConnId id, Bytes bytes) {
    asio::post(io, [self = shared_from_this(), id, bytes = std::move(bytes)]() mutable {
        if (auto it = self->connections.find(id); it != self->connections.end()) it->second->send(std::move(bytes));
    });
}

void GatewayFront::Impl::closeLink(ConnId id) {
    asio::post(io, [self = shared_from_this(), id] {
        if (auto it = self->connections.find(id); it != self->connections.end()) {
            auto keep = it->second;
            keep->end();
        }
    });
}

// After the erase, later posts for this id find no session and are ignored, and its return
// subscription is released.
void GatewayFront::Impl::closed(ConnId id) {
    auto it = sessions.find(id);
    if (it == sessions.end()) return;
    if (it->second.returns) service.unsubscribe(it->second.returns);
    sessions.erase(it);
}

// Checks in order: the hello first, then an envelope (the login), then plain requests whose header
// length must equal the body size and which need a completed login.
void GatewayFront::Impl::onMessage(ConnId id, Bytes body) {
    auto it = sessions.find(id);
    if (it == sessions.end()) return;
    Session& s = it->second;
    if (!s.hello) {
        // The first message must be the link hello; anything else is not a terminal.
        if (body.empty() || body[0] != gw::kHelloMark) return closeLink(id);
        return onHello(id, s, body);
    }
    if (isGatewayEnvelope(body)) {
        auto opened = envelope.open(body);
        if (!opened) return;  // damaged: dropped, as the terminal does
        onLogin(id, s, *opened);
        // The opened body holds the password, so it is zeroed once the login has read it.
        std::fill(opened->begin(), opened->end(), 0);
        return;
    }
    const auto h = GatewayRequestHeader::decode(body);
    if (!h || h->length != body.size()) return;
    if (!s.loggedIn) return;  // nothing but the login before the login
    switch (h->type) {
    case gw::kInsert:
    case gw::kCancel: {
        const auto r = decodeGatewayOrderRequest(body);
        if (!r) return;
        // An order request naming another account number is dropped without a reply.
        if (r->order.id.accountNumber != s.number) return;
        return h->type == gw::kInsert ? onInsert(id, s, *r) : onCancel(id, s, *r);
    }
    case gw::kQueryFunds:
    case gw::kQueryPositions:
    case gw::kQueryOrders:
    case gw::kQueryTrades: return onQuery(id, s, *h);
    case gw::kMaxVolume: return onMaxVolume(id, s, body);
    // A logout gets no reply; the link is simply closed, and closed() then tidies the session.
    case gw::kLogout: return closeLink(id);
    default: return;
    }
}

// On a bad or mismatched hello it replies kConfigRefused but neither closes the link nor sets
// hello, so a later hello may still succeed. The ready reply carries each exchange's state,
// stamped with the current time.
void GatewayFront::Impl::onHello(ConnId id, Session& s, ByteView body) {
    const auto hello = decodeGatewayHello(body);
    if (!hello || hello->version != gw::kProtocolVersion) {
        sendTo(id, encodeGatewayLinkStatus(gw::kConfigRefused));
        return;
    }
    s.hello = true;
    GatewayLinkReady ready;
    const auto now = static_cast<std::int32_t>(service.now());
    for (int i = 0; i < kExchangeCount; ++i) {
        ready.states[i] = service.core().exchangeState(i);
        ready.times[i] = now;
    }
    sendTo(id, encodeGatewayLinkReady(ready));
}

// Accepts exactly one entry, and only once per link. On success it sends, in order: the login
// result, one trading-code reply per exchange, the latest statement if there is one, and then it
// subscribes to live returns.
void GatewayFront::Impl::onLogin(ConnId id, Session& s, ByteView message) {
    auto entries = decodeGatewayLogin(message);
    if (!entries || entries->size() != 1 || s.loggedIn) return;
    GatewayLoginEntry& e = entries->front();
    const auto seq = GatewayRequestHeader::decode(message)->sequence;
    s.number = e.accountNumber;
    const bool ok = service.core().account(e.accountId) && service.checkPassword(e.accountId, e.password);
    // The password is wiped right after the check, whatever the result.
    std::fill(e.password.begin(), e.password.end(), '\0');
    if (!ok) {
        say(e.accountId + " login refused");
        sendTo(id, encodeGatewayError(gw::kLoginResult, seq, s.number, gbk("资金账号或密码错误")));
        return;
    }
    s.loggedIn = true;
    s.account = e.accountId;
    say(s.account + " logged in");
    s.hint = e.accountHint;
    sendTo(id, encodeGatewayLoginOk(seq, s.number, s.account, service.core().tradingDay()));
    for (int i = 0; i < kExchangeCount; ++i) {
        GatewayReplyHeader h = header(gw::kTradingCode | 1, seq, s);
        // The value ORs the market code with the exchange index shifted left by 8, so index 2
        // lands in the high byte as 0x02.
        h.value = static_cast<std::uint16_t>(marketOfExchangeIndex(i) | (i << 8));
        sendTo(id, encodeGatewayReply(h, {}));
    }
    // statements is ordered by key, so rbegin gives the entry with the greatest key.
    if (const Account* a = service.core().account(s.account); a && !a->statements.empty()) {
        GatewayReplyHeader h = header(gw::kStatement | 1, seq, s);
        sendTo(id, encodeGatewayReply(h, asBytes(a->statements.rbegin()->second)));
    }
    // Live returns from here on; what happened before, the terminal asks for with the lists.
    s.lastSequence = service.core().lastSequence(s.account);
    // The subscription starts just after the sequence taken above, so nothing is sent twice at the
    // seam; onReturn still checks that the session exists.
    s.returns = service.subscribe(s.account, s.lastSequence + 1, [self = shared_from_this(), id](const BrokerReturn& r) {
        self->onReturn(id, r);
    });
}

// Market orders report price 0, and final states report 0 remaining; both orderNumber and
// systemNumber carry the order id, and statusTime is the current time.
OrderRecord GatewayFront::Impl::orderRecord(const Order& o, const Session& s) const {
    OrderRecord r;
    const BrokerInstrument& inst = market.instruments().at(static_cast<std::size_t>(o.instrument));
    r.id.accountHint = s.hint;
    r.id.accountNumber = s.number;
    r.id.market = inst.market;
    setField(r.id.instrumentId, inst.id);
    r.flags = flagsOf(o.input.side, o.input.offset);
    r.price = o.input.market ? 0 : o.input.price;
    r.volume = o.input.volume;
    r.orderNumber = static_cast<std::int32_t>(o.id);
    r.state = static_cast<std::uint8_t>(o.state);
    r.orderTime = static_cast<std::int32_t>(o.insertTime);
    r.tradePrice = o.lastFillPrice;
    r.tradedVolume = o.traded;
    r.remainingVolume = ostate::isFinal(o.state) ? 0 : o.remaining();
    r.systemNumber = static_cast<std::int32_t>(o.id);
    r.statusTime = static_cast<std::int32_t>(service.now());
    r.cancelTime = static_cast<std::int32_t>(o.cancelTime);
    r.requestRef = o.input.reference;
    r.decimals = static_cast<std::uint8_t>(inst.decimals);
    return r;
}

// remainingAfter and reserved79 come from o only when o is the trade's own order, otherwise they
// are -1 and 0; onQuery passes a default Order when the lookup fails.
TradeRecord GatewayFront::Impl::tradeRecord(const Trade& t, const Order& o, const Session& s) const {
    TradeRecord r;
    const BrokerInstrument& inst = market.instruments().at(static_cast<std::size_t>(t.instrument));
    r.id.accountHint = s.hint;
    r.id.accountNumber = s.number;
    r.id.market = inst.market;
    setField(r.id.instrumentId, inst.id);
    r.flags = flagsOf(t.side, t.offset);
    r.price = t.price;
    r.volume = t.volume;
    r.tradeTime = static_cast<std::int32_t>(t.time);
    r.tradeNumber = static_cast<std::int32_t>(t.id);
    r.systemNumber = static_cast<std::int32_t>(t.orderId);
    r.orderNumber = static_cast<std::int32_t>(t.orderId);
    r.remainingAfter = o.id == t.orderId ? (ostate::isFinal(o.state) ? 0 : o.remaining()) : -1;
    r.reserved79 = o.id == t.orderId ? static_cast<std::uint8_t>(o.state) : 0;
    return r;
}

// Price 0 marks a market order, and close-today wins over close when both bits are set. The
// request sequence becomes the order's reference, which later returns echo as their header
// sequence. The reply callback skips links that are gone, sends an error with GBK text, or acks
// with the order id, its state and its insert time.
void GatewayFront::Impl::onInsert(ConnId id, Session& s, const GatewayOrderRequest& r) {
    Request req;
    req.kind = RequestKind::Insert;
    req.account = s.account;
    req.order.instrument = std::string(r.order.id.idText());
    req.order.side = (r.order.flags & kFlagSell) ? Side::Sell : Side::Buy;
    req.order.offset = (r.order.flags & kFlagCloseToday) ? Offset::CloseToday
                       : (r.order.flags & kFlagClose)    ? Offset::Close
                                                          : Offset::Open;
    req.order.market = r.order.price == 0;
    req.order.price = r.order.price;
    req.order.volume = r.order.volume;
    req.order.reference = r.header.sequence;
    say(s.account + " insert " + req.order.instrument + " reference " + std::to_string(r.header.sequence));
    // Copied out because the session may be gone by the time the broker replies.
    const std::uint16_t seq = r.header.sequence;
    const std::uint8_t flags = r.order.flags;
    const auto number = s.number;
    service.submit(std::move(req), [self = shared_from_this(), id, seq, flags, number](const Reply& reply) {
        if (!self->sessions.count(id)) return;
        Session& sess = self->sessions[id];
        if (!reply.ok) {
            self->sendTo(id, encodeGatewayError(gw::kOrderAck, seq, number, utf8ToGbk(reply.error)));
            return;
        }
        const Order* o = self->service.core().order(reply.orderId);
        GatewayReplyHeader h = self->header(gw::kOrderAck | 1, seq, sess);
        h.value = flags;
        Bytes payload;
        ByteWriter w(payload);
        w.i32(static_cast<std::int32_t>(reply.orderId)).u8(static_cast<std::uint8_t>(o ? o->state : ostate::kQueued));
        w.i32(static_cast<std::int32_t>(o ? o->insertTime : self->service.now()));
        self->sendTo(id, encodeGatewayReply(h, payload));
    });
}

// The ack value holds only the low 16 bits of the order number, so order 70000 comes back as 4464.
void GatewayFront::Impl::onCancel(ConnId id, Session& s, const GatewayOrderRequest& r) {
    Request req;
    req.kind = RequestKind::Cancel;
    req.account = s.account;
    req.orderId = r.order.orderNumber;
    const std::uint16_t seq = r.header.sequence;
    const auto number = s.number;
    const auto orderNumber = r.order.orderNumber;
    service.submit(std::move(req), [self = shared_from_this(), id, seq, number, orderNumber](const Reply& reply) {
        if (!self->sessions.count(id)) return;
        if (!reply.ok) {
            self->sendTo(id, encodeGatewayError(gw::kCancelAck, seq, number, utf8ToGbk(reply.error)));
            return;
        }
        GatewayReplyHeader h = self->header(gw::kCancelAck | 1, seq, self->sessions[id]);
        h.value = static_cast<std::uint16_t>(orderNumber & 0xFFFF);
        self->sendTo(id, encodeGatewayReply(h, {}));
    });
}

// Runs inside service.query; the callback also checks that the link still belongs to the same
// account. listEnd sends a marker with rows -1, and kListEndEmpty when nothing was listed.
void GatewayFront::Impl::onQuery(ConnId id, Session& s, const GatewayRequestHeader& q) {
    const std::string account = s.account;
    service.query([self = shared_from_this(), id, q, account] {
        auto it = self->sessions.find(id);
        if (it == self->sessions.end() || it->second.account != account) return;
        const Session& sess = it->second;
        const ExchangeCore& core = self->service.core();
        auto listEnd = [&](std::uint16_t kind, bool empty) {
            GatewayReplyHeader h = self->header(kind | 1, q.sequence, sess);
            h.value = static_cast<std::uint16_t>(empty ? gw::kListEndEmpty : gw::kListEnd);
            h.rows = -1;
            self->sendTo(id, encodeGatewayReply(h, {}));
        };
        switch (q.type) {
        case gw::kQueryFunds: {
            const auto f = core.funds(account);
            if (!f) return;
            AccountFunds a;
            a.preBalance = f->preBalance;
            a.available = f->available();
            a.closeProfit = f->closeProfit;
            a.positionProfit = f->positionProfit;
            a.margin = f->margin;
            a.frozenMargin = f->frozenMargin;
            a.otherFrozen = f->frozenCommission;
            a.cashInOut = f->deposit - f->withdrawal;
            a.commission = f->commission;
            a.dynamicEquity = f->balance();
            // Margin as a percentage of balance: margin 25000 on a balance of 100000 gives 25.0; a
            // zero balance gives 0.
            a.riskDegree = f->balance() != 0 ? static_cast<float>(f->margin / f->balance() * 100.0) : 0.0f;
            self->sendTo(id, encodeGatewayReply(self->header(gw::kFundsReply | 1, q.sequence, sess), gatewayFundsBlock(a)));
            return;
        }
        case gw::kQueryPositions: {
            std::vector<PositionRecord> rows;
            for (const Position& p : core.positions(account)) {
                const BrokerInstrument& inst = self->market.instruments().at(static_cast<std::size_t>(p.instrument));
                const double last = self->lastPrice(inst);
                for (Side side : {Side::Buy, Side::Sell}) {
                    const PositionSide& ps = p.side(side);
                    const std::int32_t lots = ps.total();
                    // Each side with lots becomes its own row, so holding both long and short
                    // gives two rows for one position.
                    if (lots <= 0) continue;
                    PositionRecord r;
                    r.id.market = inst.market;
                    setField(r.id.instrumentId, inst.id);
                    const double units = static_cast<double>(inst.multiplier) * lots;
                    // Average is cost over units: multiplier 10 and 3 lots make 30 units, and a
                    // cost of 120000 gives 4000. A long position at last 4100 then marks
                    // (4100-4000)*30 = 3000.
                    const double average = (ps.todayCost + ps.yesterdayCost) / units;
                    const double open = ps.openCost / units;
                    const double mtm = (side == Side::Buy ? last - average : average - last) * units;
                    if (side == Side::Buy) {
                        r.longVolume = lots;
                        r.longPositionAverage = average;
                        r.longOpenAverage = open;
                        r.longMarkToMarket = mtm;
                        r.longTodayVolume = ps.today;
                    } else {
                        r.shortVolume = lots;
                        r.shortPositionAverage = average;
                        r.shortOpenAverage = open;
                        r.shortMarkToMarket = mtm;
                        r.shortTodayVolume = ps.today;
                    }
                    r.lastPrice = last;
                    rows.push_back(r);
                }
            }
            // Capped at 30000 rows so the count fits int16. Positions send a single empty reply
            // when there are no rows and no end marker otherwise, unlike orders and trades.
            const auto count = static_cast<std::int16_t>(std::min<std::size_t>(rows.size(), 30000));
            if (count == 0) {
                GatewayReplyHeader h = self->header(gw::kPositionsReply | 1, q.sequence, sess);
                self->sendTo(id, encodeGatewayReply(h, {}));
                return;
            }
            for (std::int16_t i = 0; i < count; ++i) {
                GatewayReplyHeader h = self->header(gw::kPositionsReply | 1, q.sequence, sess);
                h.value = static_cast<std::uint16_t>(i);
                h.rows = count;
                self->sendTo(id, encodeGatewayReply(h, gatewayPositionRowA(rows[static_cast<std::size_t>(i)])));
            }
            return;
        }
        case gw::kQueryOrders: {
            const auto orders = core.orders(account);
            std::int16_t row = 0;
            const auto count = static_cast<std::int16_t>(std::min<std::size_t>(orders.size(), 30000));
            for (const Order& o : orders) {
                if (row >= count) break;
                // Each row names the order's own request reference, so the terminal finds an order
                // whose acknowledgement it never saw.
                GatewayReplyHeader h = self->header(gw::kOrdersReply | 1, static_cast<std::uint16_t>(o.input.reference), sess);
                h.value = static_cast<std::uint16_t>(row++);
                h.rows = count;
                self->sendTo(id, encodeGatewayReply(h, gatewayOrderRow(self->orderRecord(o, sess))));
            }
            return listEnd(gw::kOrdersReply, orders.empty());
        }
        case gw::kQueryTrades: {
            const auto trades = core.trades(account);
            std::int16_t row = 0;
            const auto count = static_cast<std::int16_t>(std::min<std::size_t>(trades.size(), 30000));
            for (const Trade& t : trades) {
                if (row >= count) break;
                const Order* o = core.order(t.orderId);
                // Unlike orders, trade rows carry the query's own sequence.
                GatewayReplyHeader h = self->header(gw::kTradesReply | 1, q.sequence, sess);
                h.value = static_cast<std::uint16_t>(row++);
                h.rows = count;
                self->sendTo(id, encodeGatewayReply(h, gatewayTradeRow(self->tradeRecord(t, o ? *o : Order{}, sess))));
            }
            return listEnd(gw::kTradesReply, trades.empty());
        }
        default: return;
        }
    });
}

// Reads fixed offsets: skip 8, slot, skip 7, market code, a 30-byte instrument, skip 2, price,
// index. A short body drops the request. Volume is floor(available /
// (price*multiplier*marginRate)), clamped to 0..1e9: at price 4000, multiplier 10 and rate 0.1 a
// lot costs 4000, so 10500 available gives 2.
void GatewayFront::Impl::onMaxVolume(ConnId id, Session& s, ByteView message) {
    ByteReader r(message);
    r.skip(8);
    const std::uint8_t slot = r.u8();
    r.skip(7);
    const std::uint8_t marketCode = r.u8();
    const std::string instrument = r.fixedText(30);
    r.skip(2);
    const double price = r.f64();
    const std::int16_t index = r.i16();
    if (!r.ok()) return;
    const BrokerInstrument* inst = market.find(instrument);
    const auto funds = service.core().funds(s.account);
    std::int32_t volume = 0;
    // An unknown instrument, missing funds or a non-positive price leaves the volume at 0, yet the
    // reply is still sent.
    if (inst && funds && price > 0) {
        const double perLot = price * inst->multiplier * service.core().ratesOf(*inst).marginRate;
        if (perLot > 0) volume = static_cast<std::int32_t>(std::clamp(std::floor(funds->available() / perLot), 0.0, 1e9));
    }
    // The reply uses sequence 0 and echoes the slot in value.
    GatewayReplyHeader h = header(gw::kMaxVolumeReply | 1, 0, s);
    h.value = slot;
    Bytes payload;
    ByteWriter w(payload);
    w.u8(marketCode).i16(index).f64(price).i32(volume);
    sendTo(id, encodeGatewayReply(h, payload));
}

void GatewayFront::Impl::onReturn(ConnId id, const BrokerReturn& r) {
    auto it = sessions.find(id);
    if (it == sessions.end()) return;
    Session& s = it->second;
    // The broker may hand a return twice: each goes out once.
    if (r.sequence <= s.lastSequence) return;
    s.lastSequence = r.sequence;
    // The header sequence is the order's request reference truncated to 16 bits, matching the
    // sequence of the insert that made it.
    const auto ref = static_cast<std::uint16_t>(r.order.input.reference);
    if (r.kind == BrokerReturn::Kind::Trade) {
        sendTo(id, encodeGatewayReply(header(gw::kTradePush | 1, ref, s), gatewayTradeRow(tradeRecord(r.trade, r.order, s))));
    } else {
        sendTo(id, encodeGatewayReply(header(gw::kOrderStatus | 1, ref, s), gatewayOrderRow(orderRecord(r.order, s))));
    }
}

// Sends the change only to links that are logged in.
void GatewayFront::Impl::onStatus(const StatusReturn& r) {
    for (const auto& [id, s] : sessions)
        if (s.loggedIn) sendTo(id, encodeGatewayLinkStatus(gw::kExchangeState, static_cast<std::uint8_t>(r.exchange), r.state));
}

GatewayFront::GatewayFront(EventLoop& loop, BrokerService& service, const BrokerMarket& market, const QuoteSource& quotes,
                           GatewayFrontOptions options)
    : m_impl(std::make_shared<Impl>(loop, service, market, quotes, std::move(options))) {}

// Stopping here joins the I/O thread before the front goes away.
GatewayFront::~GatewayFront() { stop(); }

// Returns an empty string on success or the error text. It listens, arms accept, then runs io on
// its own thread. Status, heartbeat and drop-handler hookups come after that.
std::string GatewayFront::start() {
    Impl& impl = *m_impl;
    if (impl.running) return "already running";
    if (auto err = listenOn(impl.acceptor, impl.options.bindAddress, impl.options.port); !err.empty()) return err;
    impl.port = impl.acceptor.local_endpoint().port();
    impl.accept();
    impl.running = true;
    impl.thread = std::thread([p = m_impl.get()] { p->io.run(); });
    // Exchange states as they change, to every logged-in link.
    const auto past = impl.service.core().statusSince(1);
    // With past statuses ending at sequence 7 the subscription starts at 8, and with none it
    // starts at 1.
    const std::uint64_t from = past.empty() ? 1 : past.back().sequence + 1;
    impl.statusSub = impl.service.subscribeStatus(from, [p = m_impl.get()](const StatusReturn& r) { p->onStatus(r); });
    // Repeats every heartbeatMs and sends one unframed byte to each logged-in link.
    impl.heartbeat = impl.loop.startTimer(impl.options.heartbeatMs, true, [p = m_impl.get()] {
        for (const auto& [id, s] : p->sessions)
            if (s.loggedIn) p->sendRawTo(id, Bytes{kGatewayHeartbeat});
    });
    // Holds only a weak_ptr so it does not keep Impl alive; it closes every link, logged in or
    // not, and returns how many, or 0 once Impl is gone or stopped.
    impl.service.addDropHandler([weak = std::weak_ptr<Impl>(m_impl)] {
        auto p = weak.lock();
        return p && p->alive ? [&] {
            int n = 0;
            for (const auto& [id, s] : p->sessions) {
                (void)s;
                p->closeLink(id);
                ++n;
            }
            return n;
        }()
                             : 0;
    });
    return {};
}

std::uint16_t GatewayFront::port() const { return m_impl->port; }

// alive is cleared first, so loop work already queued, including closed posts from end, is
// skipped. Subscriptions and the timer are released, then the I/O thread closes the acceptor, ends
// each connection and stops io before the join.
void GatewayFront::stop() {
    Impl& impl = *m_impl;
    if (!impl.running) return;
    impl.alive = false;
    for (auto& [id, s] : impl.sessions)
        if (s.returns) impl.service.unsubscribe(s.returns);
    impl.sessions.clear();
    if (impl.statusSub) impl.service.unsubscribe(impl.statusSub);
    if (impl.heartbeat) impl.loop.stopTimer(impl.heartbeat);
    asio::post(impl.io, [p = m_impl.get()] {
        asio::error_code ignored;
        p->acceptor.close(ignored);
        // Iterates a copy because end erases its own entry from connections.
        auto all = p->connections;
        for (auto& [id, c] : all) c->end();
        p->connections.clear();
        p->io.stop();
    });
    impl.thread.join();
    impl.running = false;
}

// Counts every session, including links not yet logged in.
int GatewayFront::dropAll() {
    int n = 0;
    for (const auto& [id, s] : m_impl->sessions) {
        (void)s;
        m_impl->closeLink(id);
        ++n;
    }
    return n;
}

// Goes to every session, logged in or not.
int GatewayFront::sendTorn() {
    int n = 0;
    for (const auto& [id, s] : m_impl->sessions) {
        (void)s;
        // The first five bytes of a frame head, damaged on the way (the complement no longer
        // matches the length), then the stream goes on.
        m_impl->sendRawTo(id, Bytes{kGatewayFrameMark, 0x12, 0x34, 0x11, 0x00});
        ++n;
    }
    return n;
}

// Counts only logged-in sessions, not every open link.
std::size_t GatewayFront::sessions() const {
    std::size_t n = 0;
    for (const auto& [id, s] : m_impl->sessions) n += s.loggedIn ? 1 : 0;
    return n;
}

}  // namespace lq::sim
