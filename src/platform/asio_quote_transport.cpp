/*
 * Runs quote connections over TCP with Asio on a private I/O thread and reports each step to the
 * user-interface EventLoop as QuoteEvents. Calls made on the UI thread (connect, send, disconnect)
 * check the UiSide sets and post their work to the io_context; each ClientConnection then moves
 * through resolving, connecting, an optional proxy tunnel and the challenge/welcome login, and it
 * emits events through Impl::emit. The connections map lives only on the I/O thread, UiSide only
 * on the loop thread, and the posted byte counter is the one atomic that both share. init must
 * come before connect; closeAll ends the thread and is final.
 */
#include "platform/asio_quote_transport.h"

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "platform/gbk.h"
#include "platform/profile.h"
#include "platform/proxy_connector.h"
#include "platform/quote_link_channel.h"
#include "platform/quote_link_handshake.h"
#include "platform/server_pins.h"

namespace lq {
namespace {

using asio::ip::tcp;

// The switch covers every cause; the trailing return answers an out-of-range enum value with empty
// text.
std::string closeText(QuoteLinkCloseCause cause) {
    switch (cause) {
    case QuoteLinkCloseCause::PeerClosed: return gbk("主站断开了连接");
    case QuoteLinkCloseCause::IoError: return gbk("网络错误, 连接已断开");
    case QuoteLinkCloseCause::Malformed: return gbk("主站数据格式错误, 连接已断开");
    case QuoteLinkCloseCause::TooLong: return gbk("主站数据超长, 连接已断开");
    case QuoteLinkCloseCause::Silence: return gbk("主站长时间无响应, 连接已断开");
    case QuoteLinkCloseCause::LoginTimeout: return gbk("登录主站超时");
    case QuoteLinkCloseCause::QueueOverflow: return gbk("发送数据积压, 连接已断开");
    case QuoteLinkCloseCause::Tampered: return gbk("主站数据校验失败, 可能被篡改, 连接已断开");
    }
    return {};
}

// The raw reason is cast, so ProtocolError and any unlisted value fall through to the server's own
// text, or to a generic refusal when that text is empty.
std::string refusalText(const QuoteRefused& r) {
    switch (static_cast<QuoteRefusal>(r.reason)) {
    case QuoteRefusal::BadUserOrPassword: return gbk("用户名或密码错误");
    case QuoteRefusal::ServerFull: return gbk("主站用户已满, 请稍后再试");
    case QuoteRefusal::ProtocolError: break;
    }
    return r.text.empty() ? gbk("主站拒绝登录") : r.text;
}

// The user-interface side: touched only on the loop's thread.
struct UiSide {
    // Cleared by closeAll, so events already on the loop are dropped rather than handed to a
    // handler that may be gone.
    bool alive = true;
    QuoteTransport::EventHandler handler;
    std::set<std::uint32_t> live;      // connections that have not ended (as far as the UI knows)
    std::set<std::uint32_t> loggedIn;  // of those, the ones whose kind 8 was delivered

    // A LoggedIn event is only recorded while the handle is still live, so one that arrives after
    // the UI called disconnect cannot re-admit the handle to send.
    void deliver(const QuoteEvent& ev) {
        if (!alive) return;
        if (ev.kind == QuoteEvent::LoggedIn && live.count(ev.handle)) loggedIn.insert(ev.handle);
        if (ev.kind == QuoteEvent::ConnectFailed || ev.kind == QuoteEvent::Disconnected) {
            live.erase(ev.handle);
            loggedIn.erase(ev.handle);
        }
        if (handler) handler(ev);
    }
};

}  // namespace

class ClientConnection;

struct AsioQuoteTransport::Impl {
    Impl(EventLoop& l, QuoteLinkOptions o) : loop(l), options(o) {}

    // The lambda holds ui and posted by shared_ptr, so both outlive Impl if the loop runs it after
    // the transport is gone.
    void emit(QuoteEvent ev) {
        // Messages waiting for the user-interface loop are counted, so that a server cannot make
        // the terminal hold more than it can show (see ClientConnection::onFrame).
        const std::size_t held = ev.message.size();
        // Added before posting and removed only when the UI runs the event, so the I/O thread's
        // check in onFrame counts every byte still queued.
        posted->fetch_add(held);
        auto shared = std::make_shared<QuoteEvent>(std::move(ev));
        loop.post([ui = ui, shared, held, posted = posted] {
            posted->fetch_sub(held);
            ui->deliver(*shared);
        });
    }

    EventLoop& loop;
    QuoteLinkOptions options;
    std::shared_ptr<UiSide> ui = std::make_shared<UiSide>();
    std::shared_ptr<std::atomic<std::size_t>> posted = std::make_shared<std::atomic<std::size_t>>(0);
    std::filesystem::path profilePath;
    bool started = false;
    bool closed = false;  // closeAll() is final
    // Handles start at 1; 0 is connect's failure value and is skipped on wrap-around.
    std::uint32_t lastHandle = 0;

    asio::io_context io;
    // Keeps io.run from returning while no connection exists; closeAll resets it so the thread can
    // end.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::map<std::uint32_t, std::shared_ptr<ClientConnection>> connections;  // I/O thread only
};

// One attempt to connect and log in, and the link after it. Lives on the I/O thread.
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
public:
    ClientConnection(AsioQuoteTransport::Impl& impl, std::uint32_t handle, std::string host, std::uint16_t port,
                     QuoteConnectRequest request, ProxySettings proxy, ServerPinLookup pin)
        : m_impl(impl), m_handle(handle), m_host(std::move(host)), m_port(port), m_request(std::move(request)),
          m_proxy(std::move(proxy)), m_pin(std::move(pin)), m_resolver(impl.io), m_socket(impl.io), m_timer(impl.io) {}
    ~ClientConnection() {
        wipeSecret(m_request.password);
        wipeSecret(m_proxy.password);
    }

    // A pin record that could not be read ends the attempt before any network traffic. The timer
    // limits the Resolving, Connecting and Proxy phases together, and it captures only a weak
    // pointer so it does not hold the connection alive.
    void start() {
        event(QuoteEvent::Connecting);
        if (!m_pin.error.empty()) {
            status(gbk("主站密钥记录无法使用: ") + utf8ToGbk(m_pin.error));
            return finish(QuoteEvent::ConnectFailed);
        }
        status(gbk("正在连接主站 ") + m_host + ":" + std::to_string(m_port) + "...");
        m_timer.expires_after(std::chrono::milliseconds(m_impl.options.connectMs));
        m_timer.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
            auto self = weak.lock();
            // Phase order matters: any phase after Proxy has already cancelled the timer in
            // startLink, or has ended.
            if (ec || !self || self->m_phase > Phase::Proxy) return;
            self->status(gbk("连接主站超时"));
            self->finish(QuoteEvent::ConnectFailed);
        });
        // Through a proxy the socket goes to the proxy; the proxy resolves and reaches the server.
        m_resolver.async_resolve(m_proxy.used() ? m_proxy.host : m_host,
                                 std::to_string(m_proxy.used() ? m_proxy.port : m_port),
                                 [self = shared_from_this()](const asio::error_code& ec, tcp::resolver::results_type r) {
                                     self->onResolved(ec, std::move(r));
                                 });
    }

    // Before login completes, messages are dropped without notice; send() on the UI side already
    // refuses handles not in loggedIn.
    void send(Bytes message) {
        if (m_phase == Phase::LoggedIn) m_channel->send(QuoteFrameType::Data, message);
    }
    void sendAliveSign() {
        if (m_phase == Phase::LoggedIn) m_channel->send(QuoteFrameType::KeepAlive, {});
    }
    void disconnect() { finish(QuoteEvent::Disconnected); }
    // At exit: no event.
    void abandon() {
        m_phase = Phase::Done;
        release();
    }

private:
    enum class Phase { Resolving, Connecting, Proxy, AwaitChallenge, AwaitWelcome, LoggedIn, Done };

    // The phase guard ignores completions that arrive after finish cancelled the resolver.
    void onResolved(const asio::error_code& ec, tcp::resolver::results_type results) {
        if (m_phase != Phase::Resolving) return;
        if (ec) {
            status(m_proxy.used() ? gbk("代理服务器地址无法解析: ") + m_proxy.host : gbk("主站地址无法解析: ") + m_host);
            return finish(QuoteEvent::ConnectFailed);
        }
        m_phase = Phase::Connecting;
        asio::async_connect(m_socket, results, [self = shared_from_this()](const asio::error_code& e, const tcp::endpoint&) {
            self->onConnected(e);
        });
    }

    void onConnected(const asio::error_code& ec) {
        if (m_phase != Phase::Connecting) return;
        if (ec) {
            status(m_proxy.used() ? gbk(proxyUnreachableText(m_proxy)) : gbk("无法连接主站 ") + m_host + ":" + std::to_string(m_port));
            return finish(QuoteEvent::ConnectFailed);
        }
        if (!m_proxy.used()) return startLink({});
        m_phase = Phase::Proxy;
        status(gbk("已连接代理服务器, 正在连接主站 ") + m_host + ":" + std::to_string(m_port) + "...");
        // leftover holds any bytes read past the proxy's reply; they reach the channel as the
        // first incoming data.
        asyncOpenProxyTunnel(m_socket, m_proxy, m_host, m_port, [self = shared_from_this()](const std::string& error, Bytes leftover) {
            if (self->m_phase != Phase::Proxy) return;
            // The proxy's refusal is what the user must see: it ends the attempt as its text.
            if (!error.empty()) return self->finish(QuoteEvent::ConnectFailed, gbk(error));
            self->startLink(std::move(leftover));
        });
    }

    // The proxy password is no longer needed once the tunnel stands. The connect timer gives way
    // to the channel's login deadline. m_socket is moved into the channel, so closing it in
    // release later does nothing.
    void startLink(Bytes pending) {
        wipeSecret(m_proxy.password);
        m_timer.cancel();
        m_phase = Phase::AwaitChallenge;
        m_channel = std::make_shared<QuoteFrameChannel>(std::move(m_socket), m_impl.options);
        std::weak_ptr<ClientConnection> weak = weak_from_this();
        QuoteFrameChannel::Handlers h;
        h.onFrame = [weak](QuoteFrameType type, Bytes payload) {
            if (auto self = weak.lock()) self->onFrame(type, std::move(payload));
        };
        h.onProgress = [weak](std::uint32_t total, std::uint32_t received, ByteView head) {
            if (auto self = weak.lock()) self->onProgress(total, received, head);
        };
        h.onClosed = [weak](QuoteLinkCloseCause cause) {
            if (auto self = weak.lock()) self->onClosed(cause);
        };
        m_channel->armDeadline(m_impl.options.loginMs);
        m_channel->start(std::move(h), std::move(pending));
        status(gbk("已连接主站, 正在登录..."));
        // m_pin.key may be empty when no key was recorded for this address; the handshake is then
        // started without a pin.
        m_login = std::make_unique<QuoteClientHandshake>(m_request.user, m_request.clientVersion, m_pin.key);
        m_channel->send(QuoteFrameType::Hello, m_login->hello());
    }

    void onFrame(QuoteFrameType type, Bytes payload) {
        if (m_phase == Phase::AwaitChallenge && type == QuoteFrameType::Challenge) return onChallenge(payload);
        if (m_phase == Phase::AwaitWelcome && type == QuoteFrameType::Welcome) {
            const auto step = m_login->onWelcome(payload);
            if (step != QuoteClientHandshake::Step::Continue)
                return m_channel->fail(step == QuoteClientHandshake::Step::Tampered ? QuoteLinkCloseCause::Tampered
                                                                                   : QuoteLinkCloseCause::Malformed);
            // The Proof frame went out before the sealer was installed (see onChallenge), and the
            // opener is installed only after Welcome, so every later frame is protected in both
            // directions.
            m_channel->setOpener(m_login->takeOpener());
            // Trust on first use: only an address that has no recorded key gets one written.
            if (!m_pin.key) pinServer(m_login->challenge().serverIdentity);
            m_login.reset();
            m_phase = Phase::LoggedIn;
            m_channel->disarmDeadline();
            QuoteEvent ev = make(QuoteEvent::LoggedIn);
            ev.latestVersion = m_latest;
            ev.lowestVersion = m_lowest;
            return m_impl.emit(std::move(ev));
        }
        if ((m_phase == Phase::AwaitChallenge || m_phase == Phase::AwaitWelcome) && type == QuoteFrameType::Refused) {
            const auto refused = decodeQuoteRefused(payload);
            if (!refused) return m_channel->fail(QuoteLinkCloseCause::Malformed);
            return finish(QuoteEvent::ConnectFailed, refusalText(*refused));
        }
        if (m_phase == Phase::LoggedIn && type == QuoteFrameType::Data) {
            // Backpressure: with a limit of 1000000 and 900000 bytes still waiting on the loop, a
            // 200000-byte payload ends the link instead of being queued.
            if (m_impl.posted->load() + payload.size() > m_impl.options.maxPostedBytes) {
                status(gbk("主站数据过多, 来不及处理, 连接已断开"));
                return finish(QuoteEvent::Disconnected);
            }
            QuoteEvent ev = make(QuoteEvent::Data);
            // kComplete marks a whole message, as opposed to the progress events from onProgress,
            // which carry state 0.
            ev.state = QuoteEvent::kComplete;
            ev.totalLength = ev.received = static_cast<std::uint32_t>(payload.size());
            ev.message = std::move(payload);
            return m_impl.emit(std::move(ev));
        }
        // Anything else is out of turn: the peer does not speak our protocol.
        m_channel->fail(QuoteLinkCloseCause::Malformed);
    }

    void onChallenge(const Bytes& payload) {
        using Step = QuoteClientHandshake::Step;
        status(gbk("正在验证用户..."));
        Bytes proof;
        // On Continue, proof is filled and is then sent below.
        const Step step = m_login->onChallenge(payload, m_request.password, proof);
        switch (step) {
        case Step::Continue: break;
        case Step::Malformed: return m_channel->fail(QuoteLinkCloseCause::Malformed);
        case Step::KeyChanged:
            // Shown to the user: either someone stands between us and the server, or the server's
            // key was replaced and the user must say so by removing the old pin.
            return finish(QuoteEvent::ConnectFailed,
                          gbk("主站身份密钥与首次登录时记录的不同, 已拒绝连接 (可能有人冒充主站)。如主站确已更换密钥, "
                              "请从安装目录的 server_keys 中删去 ") +
                              m_host + ":" + std::to_string(m_port) + gbk(" 一行后重试。"));
        case Step::BadSignature:
            status(gbk("主站身份验证失败"));
            return finish(QuoteEvent::ConnectFailed);
        case Step::WeakSettings:
            status(gbk("主站登录参数无效"));
            return finish(QuoteEvent::ConnectFailed);
        // Both steps end the attempt with the same status text.
        case Step::DerivationFailed:
        case Step::Tampered:
            status(gbk("内存不足, 无法登录主站"));
            return finish(QuoteEvent::ConnectFailed);
        }
        // Kept until the LoggedIn event, which reports them.
        m_latest = m_login->challenge().latestVersion;
        m_lowest = m_login->challenge().lowestVersion;
        m_phase = Phase::AwaitWelcome;
        m_channel->send(QuoteFrameType::Proof, proof);
        m_channel->setSealer(m_login->takeSealer());
    }

    // Trust on first use: the first server to log us in at this address is the one we expect.
    void pinServer(const QuoteKey32& key) {
        const std::string error = pinServerKey(serverPinsFile(m_impl.profilePath), m_host, m_port, key);
        if (!error.empty()) status(gbk("无法记录主站密钥: ") + utf8ToGbk(error));
    }

    // Reports a frame that is still arriving: its total length, the bytes received so far and its
    // first bytes.
    void onProgress(std::uint32_t total, std::uint32_t received, ByteView head) {
        if (m_phase != Phase::LoggedIn) return;
        QuoteEvent ev = make(QuoteEvent::Data);
        ev.state = 0;
        ev.totalLength = total;
        ev.received = received;
        ev.message.assign(head.begin(), head.end());
        m_impl.emit(std::move(ev));
    }

    void onClosed(QuoteLinkCloseCause cause) {
        if (m_phase == Phase::Done) return;
        status(closeText(cause));
        // A link that closes before login ends as a failed connection; a link that closes after
        // login ends as a disconnect.
        finish(m_phase == Phase::LoggedIn ? QuoteEvent::Disconnected : QuoteEvent::ConnectFailed);
    }

    QuoteEvent make(std::uint32_t kind) const {
        QuoteEvent ev;
        ev.kind = kind;
        ev.handle = m_handle;
        return ev;
    }
    void event(std::uint32_t kind) { m_impl.emit(make(kind)); }
    void status(std::string text) {
        QuoteEvent ev = make(QuoteEvent::Status);
        ev.text = std::move(text);
        m_impl.emit(std::move(ev));
    }

    // The one event that ends this connection.
    void finish(std::uint32_t kind, std::string text = {}) {
        if (m_phase == Phase::Done) return;
        m_phase = Phase::Done;
        QuoteEvent ev = make(kind);
        ev.text = std::move(text);
        m_impl.emit(std::move(ev));
        release();
    }

    void release() {
        wipeSecret(m_request.password);
        asio::error_code ignored;
        m_timer.cancel();
        m_resolver.cancel();
        m_socket.close(ignored);
        if (m_channel) m_channel->close();
        // The map holds the last owning reference unless a caller keeps one (see disconnect), so
        // no member may be touched after this line.
        m_impl.connections.erase(m_handle);  // may destroy this object: last statement
    }

    AsioQuoteTransport::Impl& m_impl;
    std::uint32_t m_handle;
    std::string m_host;
    std::uint16_t m_port;
    QuoteConnectRequest m_request;
    ProxySettings m_proxy;
    ServerPinLookup m_pin;
    std::unique_ptr<QuoteClientHandshake> m_login;
    tcp::resolver m_resolver;
    tcp::socket m_socket;
    asio::steady_timer m_timer;
    std::shared_ptr<QuoteFrameChannel> m_channel;
    Phase m_phase = Phase::Resolving;
    std::uint32_t m_latest = 0;
    std::uint32_t m_lowest = 0;
};

AsioQuoteTransport::AsioQuoteTransport(EventLoop& loop, QuoteLinkOptions options)
    : m_impl(std::make_shared<Impl>(loop, options)) {}

// closeAll joins the I/O thread before Impl can go, because that thread uses a raw Impl pointer.
AsioQuoteTransport::~AsioQuoteTransport() { closeAll(); }

// A second call only replaces profilePath; after closeAll it always fails.
bool AsioQuoteTransport::init(const std::filesystem::path& profilePath) {
    if (!quoteCryptoReady() || m_impl->closed) return false;
    m_impl->profilePath = profilePath;
    if (m_impl->started) return true;
    m_impl->work.emplace(asio::make_work_guard(m_impl->io));
    try {
        m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
    } catch (const std::system_error&) {
        // Without the thread nothing would run the io_context, so started stays false and connect
        // keeps refusing.
        m_impl->work.reset();
        return false;
    }
    m_impl->started = true;
    return true;
}

void AsioQuoteTransport::setEventHandler(EventHandler handler) { m_impl->ui->handler = std::move(handler); }

// The server address is read from the profile on each call. A negative current index refuses, and
// so does one at or past the station count; when no count is stored (-1), any index from 0 up
// passes. For example, current 2 with count 2 returns 0.
std::uint32_t AsioQuoteTransport::connect(const QuoteConnectRequest& request) {
    if (!m_impl->started || !m_impl->ui->alive) return 0;
    const Profile profile(m_impl->profilePath);
    const std::string section = request.section.empty() ? gbk("行情主站") : request.section;
    const long long current = profile.getInt(section, gbk("当前站"), -1);
    const long long count = profile.getInt(section, gbk("可选站数"), -1);
    if (current < 0 || (count >= 0 && current >= count)) return 0;
    const std::string k = std::to_string(current);
    const std::string host = profile.getString(section, "Address" + k);
    const long long port = profile.getInt(section, "Port" + k, 0);
    if (host.empty() || !isAscii(host) || port <= 0 || port > 65535) return 0;
    if (!isValidQuoteUserName(request.user)) return 0;

    if (++m_impl->lastHandle == 0) ++m_impl->lastHandle;
    const std::uint32_t handle = m_impl->lastHandle;
    // Inserted before posting, so a disconnect made right after connect already finds the handle.
    m_impl->ui->live.insert(handle);
    auto conn = std::make_shared<ClientConnection>(*m_impl, handle, host, static_cast<std::uint16_t>(port), request,
                                                   processProxy(),
                                                   lookupServerPin(serverPinsFile(m_impl->profilePath), host,
                                                                   static_cast<std::uint16_t>(port)));
    // The map is filled on the I/O thread, the only thread that touches it.
    asio::post(m_impl->io, [impl = m_impl.get(), conn, handle] {
        impl->connections[handle] = conn;
        conn->start();
    });
    return handle;
}

// The UI-side sets decide this at once; the message is copied into Bytes, so the caller's buffer
// need not outlive the post.
bool AsioQuoteTransport::send(std::uint32_t handle, ByteView message) {
    if (!m_impl->ui->loggedIn.count(handle) || message.empty() || message.size() > m_impl->options.maxMessageBytes)
        return false;
    asio::post(m_impl->io, [impl = m_impl.get(), handle, bytes = Bytes(message.begin(), message.end())]() mutable {
        if (auto it = impl->connections.find(handle); it != impl->connections.end()) it->second->send(std::move(bytes));
    });
    return true;
}

void AsioQuoteTransport::sendAliveSign() {
    if (!m_impl->started) return;
    asio::post(m_impl->io, [impl = m_impl.get()] {
        // sendAliveSign never removes entries, so iterating the live map here is fine.
        for (auto& [h, c] : impl->connections) c->sendAliveSign();
    });
}

bool AsioQuoteTransport::disconnect(std::uint32_t handle) {
    // The sets are updated at once, so later sends fail and a late LoggedIn is not recorded; the
    // ending event is still delivered later.
    if (!m_impl->ui->live.count(handle)) return false;
    m_impl->ui->live.erase(handle);
    m_impl->ui->loggedIn.erase(handle);
    asio::post(m_impl->io, [impl = m_impl.get(), handle] {
        // The connection may already have ended on its own; its ending event is then on its way.
        if (auto it = impl->connections.find(handle); it != impl->connections.end()) {
            // disconnect erases the entry and may destroy the object, so a local copy keeps it
            // alive until the call returns.
            auto keep = it->second;
            keep->disconnect();
        }
    });
    return true;
}

void AsioQuoteTransport::afterPendingWork(std::function<void()> done) {
    if (!m_impl->started) return m_impl->loop.post(std::move(done));
    // Two passes: a handler running when the first was queued may have queued completions (of a
    // socket it closed, say) behind it. Events are posted to the loop in order, so `done` follows them.
    asio::post(m_impl->io, [impl = m_impl.get(), done = std::move(done)]() mutable {
        // The second post runs after whatever the first pass found already queued, and only then
        // is done passed to the loop.
        asio::post(impl->io, [impl, done = std::move(done)]() mutable { impl->loop.post(std::move(done)); });
    });
}

void AsioQuoteTransport::closeAll() {
    m_impl->closed = true;
    m_impl->ui->alive = false;
    m_impl->ui->live.clear();
    m_impl->ui->loggedIn.clear();
    if (!m_impl->started) return;
    asio::post(m_impl->io, [impl = m_impl.get()] {
        // A copy, because abandon erases entries from the map while it is being walked.
        auto all = impl->connections;
        for (auto& [h, c] : all) c->abandon();
        // With the guard gone, io.run returns once the handlers that are still pending have run,
        // which lets the join below finish.
        impl->work.reset();
    });
    m_impl->thread.join();
    m_impl->started = false;
}

}  // namespace lq
