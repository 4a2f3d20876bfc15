/*
 * Drives one trade account over a gateway link. The constructor fixes the account's number and
 * store index, wires the reply handler's hooks and the link's handlers, and start() connects. Link
 * readiness sends the login, and a successful login raises the session counter and asks for
 * orders, trades and positions. The end of the orders list settles inserts left over from an
 * earlier session. Events reach the user interface only through toUi, and tick() reconnects an
 * idle link or closes a silent one.
 */
#include "trading/gateway_transport.h"

#include <sodium.h>

#include <ctime>
#include <thread>

#include "platform/gbk.h"
#include "trading/order_request.h"

namespace lq {

// What posted tasks need after the transport may be gone: the events and whether they still apply.
struct GatewayTransport::Shared {
    // Guards alive, so a queued task and stop() never read and write it at the same time.
    std::mutex mutex;
    // Cleared by stop(); tasks that are already queued then return without calling any event.
    bool alive = true;
    AccountTransportEvents events;
};

template <class F>
void GatewayTransport::toUi(F fn) {
    // Each task holds its own copy of the shared_ptr, so the Shared block outlives the transport
    // while tasks remain queued. The lock is released before fn runs, so an event that calls
    // stop() does not block on the mutex.
    m_ui.post([shared = m_shared, fn = std::move(fn)]() mutable {
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->alive) return;
        }
        fn(shared->events);
    });
}

namespace {

// Takes the first configured "host:port" when its port is valid, else the server record's address
// and port, with port 0 when that is out of 1-65535.
std::pair<std::string, std::uint16_t> splitAddress(const TradeLogin& login) {
    if (!login.addresses.empty()) {
        const std::string& a = login.addresses.front();
        const auto colon = a.rfind(':');
        if (colon != std::string::npos) {
            int port = 0;
            // A non-digit, or a value already at 65536 or more, sets 70000, which fails the check
            // below. For example "gw:8443" gives 8443, while "gw:84a3" gives 70000 and falls back.
            for (char c : a.substr(colon + 1)) port = (c >= '0' && c <= '9' && port < 65536) ? port * 10 + (c - '0') : 70000;
            // An empty port text, as in "gw:", leaves 0 and also falls back to the server record.
            if (port > 0 && port < 65536) return {a.substr(0, colon), static_cast<std::uint16_t>(port)};
        }
    }
    const int port = login.server.port;
    return {std::string(fieldText(login.server.address)), static_cast<std::uint16_t>(port > 0 && port < 65536 ? port : 0)};
}

std::uint16_t queryType(QueryKind kind) {
    switch (kind) {
    case QueryKind::Funds: return gw::kQueryFunds;
    case QueryKind::Positions:
    // Both position kinds ask the gateway the same query.
    case QueryKind::PositionsAgain: return gw::kQueryPositions;
    case QueryKind::Orders: return gw::kQueryOrders;
    case QueryKind::Trades: return gw::kQueryTrades;
    }
    // Reached only for a value outside the listed cases.
    return gw::kQueryFunds;
}

}  // namespace

GatewayTransport::GatewayTransport(const TradeLogin& login, TradeManager& store, EventLoop& ui,
                                   AccountTransportEvents events, GatewayTransportOptions options)
    : m_store(store), m_ui(ui), m_options(std::move(options)), m_shared(std::make_shared<Shared>()), m_password(login.password) {
    m_shared->events = std::move(events);

    // The account keeps its number when the store knows it already; a new one takes the next free.
    m_identity.brokerKey = static_cast<std::uint8_t>(login.brokerKey);
    setField(m_identity.accountId, login.accountId);
    m_identity.transportFlags = login.broker.flags;
    // number holds the highest account number seen so far. -1 marks that the account was found,
    // which skips the new-account branch below.
    std::int16_t number = 0;
    const auto accounts = store.accounts();
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const auto& a = accounts[i].identity;
        if (a.brokerKey == m_identity.brokerKey && a.idText() == login.accountId) {
            m_identity.accountNumber = a.accountNumber;
            // ownIndex is the account's position in the store's list, and it goes out as the
            // account hint in the login and in requests.
            m_identity.ownIndex = static_cast<std::uint16_t>(i);
            number = -1;
            break;
        }
        number = std::max(number, a.accountNumber);
    }
    if (number >= 0) {
        // A positive number from the login wins. Otherwise it is one above the highest: numbers 1
        // and 4 give 5, and an empty store gives 1. ownIndex is one past the last existing
        // account.
        m_identity.accountNumber = login.accountNumber > 0 ? login.accountNumber : static_cast<std::int16_t>(number + 1);
        m_identity.ownIndex = static_cast<std::uint16_t>(accounts.size());
    }

    GatewayReplyHandler::Hooks hooks;
    // The hooks run where the reply handler runs, on the I/O thread. Anything meant for the user
    // interface therefore goes through toUi.
    hooks.linkReady = [this] { sendLogin(); };
    hooks.loginResult = [this](bool ok, std::string reason) { onLoginResult(ok, std::move(reason)); };
    hooks.progress = [this](std::string text) {
        toUi([text = std::move(text)](AccountTransportEvents& e) {
            if (e.progress) e.progress(text);
        });
    };
    hooks.message = [this](std::string text, int level) {
        toUi([text = std::move(text), level](AccountTransportEvents& e) {
            if (e.message) e.message(text, level);
        });
    };
    hooks.errorReply = [this](std::string text, Bytes) {
        toUi([text = std::move(text)](AccountTransportEvents& e) {
            // Error replies reach the user interface as level-128 messages, the same level onDown
            // uses. The reply bytes are not passed on.
            if (e.message) e.message(text, 128);
        });
    };
    hooks.query = [this](QueryKind kind) { query(kind); };
    hooks.statement = [this](std::string text) {
        toUi([text = std::move(text)](AccountTransportEvents& e) {
            if (e.statement) e.statement(text);
        });
    };
    // Text-box notices are shown the same way as progress text.
    hooks.textBox = hooks.progress;
    hooks.ordersEnded = [this] { settleLostInserts(); };
    hooks.listEnded = [this](QueryKind kind) {
        toUi([kind](AccountTransportEvents& e) {
            if (e.listed) e.listed(kind);
        });
    };
    // A refused insert leaves m_inFlight at once, so settleLostInserts cannot report it a second
    // time.
    hooks.orderRefused = [this](std::int32_t index, std::string reason) {
        if (const auto o = m_store.order(index)) {
            std::lock_guard lock(m_flightMutex);
            m_inFlight.erase(o->requestRef);
        }
        toUi([index, reason = std::move(reason)](AccountTransportEvents& e) {
            if (e.insertFailed) e.insertFailed(index, reason);
        });
    };
    // The clock lambda is called from the I/O thread, which is why it reads the system clock
    // directly.
    m_replies = std::make_unique<GatewayReplyHandler>(
        store, m_identity, std::move(hooks),
        // Read on the I/O thread: the system clock, not the user-interface loop's.
        [] { return static_cast<std::int64_t>(std::time(nullptr)); }, m_options.lookup, m_options.instrumentAt);

    GatewayLinkOptions link;
    std::tie(link.host, link.port) = splitAddress(login);
    link.proxy = m_options.proxy;
    link.linkId = std::string(fieldText(login.server.linkId));
    link.linkPassword = std::string(fieldText(login.server.linkPassword));
    // With an empty built-in key, linkKey keeps the value GatewayLinkOptions gives it.
    if (!login.builtIns.gatewayKey.empty()) link.linkKey = login.builtIns.gatewayKey;
    link.maxQueue = m_options.maxQueue;
    GatewayLink::Handlers handlers;
    // onMessage dereferences m_replies, so the reply handler has to be built before the link.
    handlers.onMessage = [this](Bytes message) { m_replies->handle(message); };
    handlers.onDown = [this](std::string reason) { onDown(std::move(reason)); };
    m_link = std::make_unique<GatewayLink>(std::move(link), std::move(handlers));
}

GatewayTransport::~GatewayTransport() { stop(); }

// Stays -1 until a first login succeeds. After that it is the reply handler's index, even while
// the link is down.
std::int32_t GatewayTransport::accountIndex() const { return m_everLoggedIn ? m_replies->accountIndex() : -1; }

// Needs both a logged-in session and a connected socket. The order, cancel, margin and logout
// paths all check it.
bool GatewayTransport::linkUp() const { return m_loggedIn.load() && m_link->state() == GatewayLinkState::Connected; }

void GatewayTransport::start() {
    // Without this flag tick() does nothing.
    m_wanted = true;
    toUi([](AccountTransportEvents& e) {
        if (e.progress) e.progress(gbk("正在连接交易网关..."));
    });
    connectNow();
}

// Resets the reconnect clock, the silence clock and the received-count baseline. A fresh
// connection then gets a full silence window before tick() judges it.
void GatewayTransport::connectNow() {
    m_lastAttemptMs = m_ui.steadyMs();
    m_lastCheckMs = m_lastAttemptMs;
    m_lastCount = m_link->received();
    m_link->connect();
}

// Sends a single login entry for this account. The password copy in the entry and the encoded
// message are wiped once they are used, while m_password stays for re-logins.
void GatewayTransport::sendLogin() {
    GatewayLoginEntry entry;
    entry.accountHint = m_identity.ownIndex;
    entry.accountNumber = m_identity.accountNumber;
    entry.accountId = std::string(m_identity.idText());
    entry.password = m_password;
    Bytes message = encodeGatewayLogin(RequestSequence::next(), {entry});
    sodium_memzero(entry.password.data(), entry.password.size());
    m_link->send(message, true, true);
    sodium_memzero(message.data(), message.size());
    toUi([](AccountTransportEvents& e) {
        if (e.progress) e.progress(gbk("正在登录..."));
    });
}

// A refusal closes the link and sets m_loginRefused, which stops tick() from reconnecting. The
// user interface hears loggedIn(false) on the first attempt and link(false) on a re-login.
void GatewayTransport::onLoginResult(bool ok, std::string reason) {
    if (!ok) {
        m_loginRefused = true;
        m_link->close();
        const bool first = !m_everLoggedIn;
        toUi([first, reason = std::move(reason)](AccountTransportEvents& e) {
            if (first && e.loggedIn) e.loggedIn(false, reason);
            else if (e.link) e.link(false, reason);
        });
        return;
    }
    // The session counter rises before m_loggedIn is set. Any insert that passes linkUp() from now
    // on is therefore tagged with the new session, not taken for a lost one.
    m_session.fetch_add(1);
    m_loggedIn = true;
    // first is true only for the first successful login.
    const bool first = !m_everLoggedIn.exchange(true);
    // The lists as the gateway has them now: orders first, so that trades find their orders.
    query(QueryKind::Orders);
    query(QueryKind::Trades);
    query(QueryKind::Positions);
    toUi([first](AccountTransportEvents& e) {
        if (first) {
            if (e.loggedIn) e.loggedIn(true, {});
        } else if (e.link) {
            e.link(true, {});
        }
    });
}

// Called by the link's down handler and by tick()'s silence check. If no login has ever succeeded
// and no session was up, it ends the first attempt with loggedIn(false). Otherwise it posts a
// disconnect message and link(false). The reason is converted from UTF-8 to GBK.
void GatewayTransport::onDown(std::string reason) {
    const bool was = m_loggedIn.exchange(false);
    const bool first = !m_everLoggedIn;
    toUi([was, first, reason = std::move(reason)](AccountTransportEvents& e) {
        if (first && !was) {
            if (e.loggedIn) e.loggedIn(false, gbk("链路不通:客户<==>鹭桥网关!") + " " + utf8ToGbk(reason));
            return;
        }
        if (e.message) e.message(gbk("交易断线, 正在重连....."), 128);
        if (e.link) e.link(false, utf8ToGbk(reason));
    });
}

void GatewayTransport::settleLostInserts() {
    // After a re-login the orders list tells what became of the inserts of the lost session: those
    // it does not name never reached the gateway. They fail; they are never sent again.
    const std::uint32_t session = m_session.load();
    // The store updates and the posts for these run after m_flightMutex is released.
    std::vector<std::int32_t> lost;
    {
        std::lock_guard lock(m_flightMutex);
        for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
            // By request reference: a failed insert leaves the list and moves later orders' indexes.
            const std::int32_t index = m_store.findUnnumberedOrder(m_identity.accountNumber, it->first);
            const auto o = index >= 0 ? m_store.order(index) : std::nullopt;
            // An order that is gone, already numbered by the gateway or past the sent state has
            // had its answer, so its entry is simply dropped.
            if (!o || o->orderNumber != 0 || o->state != OrderState::kSent) {
                it = m_inFlight.erase(it);
            } else if (it->second < session) {
                lost.push_back(index);
                it = m_inFlight.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::int32_t index : lost) {
        m_store.updateOrder(index, [](OrderRecord& o) {
            o.state = OrderState::kError;
            // A lost insert becomes an error, and its wait marker is cleared.
            o.openWaitMarker = 0;
        });
        toUi([index](AccountTransportEvents& e) {
            if (e.insertFailed) e.insertFailed(index, gbk("交易断线, 委托未送达交易网关"));
        });
    }
}

// Refuses missing orders, orders while the link is down, and orders of another account number. The
// insert is registered before sending, because its reply can arrive at once on the I/O thread. A
// failed send removes it again.
bool GatewayTransport::sendOrder(std::int32_t orderIndex) {
    const auto order = m_store.order(orderIndex);
    if (!order || !linkUp()) return false;
    if (order->id.accountNumber != m_identity.accountNumber) return false;
    {
        std::lock_guard lock(m_flightMutex);
        m_inFlight[order->requestRef] = m_session.load();
    }
    // Only the low 16 bits of the request reference go into the message.
    if (!m_link->send(encodeGatewayInsert(static_cast<std::uint16_t>(order->requestRef), *order), false, true)) {
        std::lock_guard lock(m_flightMutex);
        m_inFlight.erase(order->requestRef);
        return false;
    }
    return true;
}

bool GatewayTransport::cancelOrder(std::int32_t orderIndex) {
    const auto order = m_store.order(orderIndex);
    if (!order || !linkUp() || order->id.accountNumber != m_identity.accountNumber) return false;
    // The cancel carries the order's own reference: its acknowledgement finds the order by it.
    return m_link->send(encodeGatewayCancel(static_cast<std::uint16_t>(order->requestRef), *order), false, true);
}

void GatewayTransport::query(QueryKind kind) {
    // Each query carries a fresh sequence number along with the account's hint and number.
    m_link->send(encodeGatewayAccountRequest(queryType(kind), RequestSequence::next(), m_identity.ownIndex,
                                             m_identity.accountNumber));
}

// Slots 0 and 1 each hold a separate maximum-volume question. The account record is reset first,
// with -1 meaning not asked, even when no request follows. -2 means a request is in flight.
bool GatewayTransport::queryMarginRate(const MarginRateQuestion& q) {
    const std::int32_t index = accountIndex();
    // Also refused before the first successful login, when accountIndex() is -1.
    if (q.slot < 0 || q.slot > 1 || index < 0) return false;
    const auto slot = static_cast<std::size_t>(q.slot);
    bool hasCode = false;
    m_store.updateAccount(index, [&](AccountRecord& a) {
        a.marginSpeculation = q.speculation;
        a.maxVolumeIndex[slot] = q.instrument.index;
        a.maxVolume[slot] = -1;
        hasCode = a.hasTradingCode(q.market);
    });
    // Only for an exchange the account trades on, and over a live link.
    if (!hasCode || !linkUp()) return false;
    GatewayMaxVolumeRequest r;
    r.slot = static_cast<std::uint8_t>(q.slot);
    r.accountHint = m_identity.ownIndex;
    r.accountNumber = m_identity.accountNumber;
    r.market = q.market;
    r.instrumentId = q.instrumentId;
    r.speculation = q.speculation;
    r.price = q.price;
    r.instrumentIndex = q.instrument.index;
    // Marked asked before it goes out: the answer, on the I/O thread, may come back at once.
    m_store.updateAccount(index, [&](AccountRecord& a) { a.maxVolume[slot] = -2; });
    if (m_link->send(encodeGatewayMaxVolume(RequestSequence::next(), r))) return true;
    // Only -2 is reset; any other value in the slot is left as it is.
    m_store.updateAccount(index, [&](AccountRecord& a) {
        if (a.maxVolume[slot] == -2) a.maxVolume[slot] = -1;
    });
    return false;
}

void GatewayTransport::tick() {
    // Called on the user-interface thread, after start() and until stop().
    if (!m_wanted) return;
    const std::int64_t now = m_ui.steadyMs();
    const auto state = m_link->state();
    if (state == GatewayLinkState::Idle) {
        // No retry after a refused login, nor before the first login succeeded (the caller reports).
        if (m_loginRefused || !m_everLoggedIn) return;
        // For example, with reconnectMs at 60000, an attempt at t=10 s allows the next one at t=70
        // s.
        if (now - m_lastAttemptMs >= m_options.reconnectMs) connectNow();
        return;
    }
    if (state != GatewayLinkState::Connected) return;
    // Every silenceMs the received count is compared with the previous check, and an unchanged
    // count closes the link and reports it down. With 90000 ms, a check at 100 s closes the link
    // at about 190 s if nothing arrived in between.
    if (now - m_lastCheckMs > m_options.silenceMs) {
        const std::uint64_t count = m_link->received();
        if (count == m_lastCount) {
            m_link->close();
            onDown("nothing received for " + std::to_string(m_options.silenceMs / 1000) + " seconds");
        }
        m_lastCount = count;
        m_lastCheckMs = now;
    }
}

// The order of steps matters. alive is cleared first so that no queued event reaches the user
// interface afterwards. A logout then goes out while the session is still up, and the calling
// thread sleeps logoutDelayMs before the socket closes. Last, the link stops and the password is
// wiped, which rules out any later re-login.
void GatewayTransport::stop() {
    if (!m_link) return;
    m_wanted = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->alive = false;
    }
    if (linkUp()) {
        m_link->send(encodeGatewayAccountRequest(gw::kLogout, RequestSequence::next(), m_identity.ownIndex,
                                                 m_identity.accountNumber));
        std::this_thread::sleep_for(std::chrono::milliseconds(m_options.logoutDelayMs));
    }
    m_loggedIn = false;
    m_link->close();
    m_link->stop();
    sodium_memzero(m_password.data(), m_password.size());
    m_password.clear();
}

}  // namespace lq
