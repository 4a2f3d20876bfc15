/*
 * Runs the TCP side of the quote link on an asio thread of its own and hands results to the
 * caller's event loop. Each accepted socket becomes a ServerConnection that goes through hello,
 * challenge, proof and welcome, then passes data frames up; every callback reaches the loop
 * through toLoop, which drops it once stop has marked the shared LoopSide dead. Public calls post
 * their work to the I/O thread while running and set state directly before start. Accept
 * statistics live under a mutex so any thread may read them.
 */
#include "simlink/quote_link_server.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "platform/asio_listen.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/quote_link_channel.h"
#include "platform/quote_link_handshake.h"
#include "simlink/quote_link_users.h"

namespace lq {

using asio::ip::tcp;

namespace {

// The loop's side of the server: touched only on the loop's thread.
struct LoopSide {
    // Cleared by stop; tasks still queued on the loop then run no callback.
    bool alive = true;
    QuoteLinkServer::Callbacks callbacks;
    // The loop's copy of the logged-in ids, changed only by posted tasks, so it trails the I/O
    // thread; send checks it and connections() returns it.
    std::set<QuoteLinkServer::ConnectionId> loggedIn;
};

}  // namespace

class ServerConnection;

struct QuoteLinkServer::Impl {
    Impl(EventLoop& l, QuoteLinkServerOptions o) : loop(l), options(std::move(o)) {}

    template <class F>
    void toLoop(F fn) {
        // The task holds the LoopSide by shared pointer, not the Impl, so it may run after the
        // server is gone; once alive is false it does nothing.
        loop.post([side = side, fn = std::move(fn)]() mutable {
            if (side->alive) fn(*side);
        });
    }

    EventLoop& loop;
    QuoteLinkServerOptions options;
    std::shared_ptr<LoopSide> side = std::make_shared<LoopSide>();

    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptBackoff{io};
    // 0 after a good accept; each failure doubles it and clamps into 50..2000 ms, so the waits go
    // 50, 100, 200, 400, 800, 1600, 2000, 2000.
    std::int64_t backoffMs = 0;
    std::thread thread;
    bool running = false;

    // I/O thread only.
    std::shared_ptr<const QuoteLinkUsers> users;
    std::unique_ptr<QuoteServerIdentity> identity;
    // Filled with random bytes at each start and keys the decoy salts and keys, so a name's decoy
    // stays the same only within one run.
    std::array<std::uint8_t, crypto_generichash_KEYBYTES> decoySecret{};
    std::map<ConnectionId, std::shared_ptr<ServerConnection>> connections;
    ConnectionId lastId = 0;
    // Links in the LoggedIn phase; connections.size() minus this is the number still logging in.
    std::size_t loggedInCount = 0;

    // Written on the I/O thread, read anywhere.
    mutable std::mutex statsMutex;
    QuoteLinkServer::AcceptStats stats;
    template <class F>
    void updateStats(F fn) {
        const std::lock_guard lock(statsMutex);
        fn(stats);
        stats.pending = connections.size() - loggedInCount;
    }

    void accept();
};

// Held in Impl::connections; the channel's handlers keep only a weak pointer, so the channel does
// not keep the connection alive.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
public:
    ServerConnection(QuoteLinkServer::Impl& impl, QuoteLinkServer::ConnectionId id, tcp::socket socket)
        : m_impl(impl), m_id(id),
          m_channel(std::make_shared<QuoteFrameChannel>(std::move(socket), impl.options.link)),
          m_login(*impl.identity) {}
    bool loggedIn() const { return m_phase == Phase::LoggedIn; }

    void start() {
        std::weak_ptr<ServerConnection> weak = weak_from_this();
        QuoteFrameChannel::Handlers h;
        h.onFrame = [weak](QuoteFrameType type, Bytes payload) {
            if (auto self = weak.lock()) self->onFrame(type, std::move(payload));
        };
        h.onClosed = [weak](QuoteLinkCloseCause cause) {
            if (auto self = weak.lock()) self->end(quoteLinkCloseName(cause));
        };
        // The login deadline is armed before the channel starts reading and disarmed only after an
        // accepted proof.
        m_channel->armDeadline(m_impl.options.link.loginMs);
        m_channel->start(std::move(h));
    }

    void send(Bytes message) {
        if (m_phase == Phase::LoggedIn) m_channel->send(QuoteFrameType::Data, message);
    }
    // Unlike send, this passes in any phase but Done, before login as well.
    void sendRaw(Bytes bytes) {
        if (m_phase != Phase::Done) m_channel->sendRaw(std::move(bytes));
    }
    void stall(bool on) { m_channel->setStalled(on); }
    void drop() {
        m_channel->close();
        end("dropped");
    }
    // Done is set first, so a later end does nothing: no callback, no count change, no erase; stop
    // clears the map itself.
    void abandon() {
        m_phase = Phase::Done;
        m_channel->close();
    }

private:
    enum class Phase { AwaitHello, AwaitProof, LoggedIn, Done };

    // A frame of the wrong type for the phase, such as Data before login or a second Hello, fails
    // the link as malformed; frames after Done are ignored.
    void onFrame(QuoteFrameType type, Bytes payload) {
        if (m_phase == Phase::AwaitHello && type == QuoteFrameType::Hello) return onHello(payload);
        if (m_phase == Phase::AwaitProof && type == QuoteFrameType::Proof) return onProof(payload);
        if (m_phase == Phase::LoggedIn && type == QuoteFrameType::Data) {
            m_impl.toLoop([id = m_id, msg = std::move(payload)](LoopSide& side) mutable {
                if (side.callbacks.onMessage) side.callbacks.onMessage(id, std::move(msg));
            });
            return;
        }
        if (m_phase == Phase::Done) return;
        m_channel->fail(QuoteLinkCloseCause::Malformed);
    }

    void onHello(const Bytes& payload) {
        const auto hello = m_login.onHello(payload);
        if (!hello) return m_channel->fail(QuoteLinkCloseCause::Malformed);
        if (hello->protocol != kQuoteFrameVersion)
            return refuse(QuoteRefusal::ProtocolError, gbk("通讯协议版本不符"));
        // maxUsers is compared with the links already logged in, at the hello.
        if (m_impl.loggedInCount >= m_impl.options.maxUsers)
            return refuse(QuoteRefusal::ServerFull, gbk("主站用户已满, 请稍后再试"));
        m_user = hello->user;
        m_clientVersion = hello->clientVersion;

        QuoteServerHandshake::Entry entry;
        if (const QuoteLinkUser* u = m_impl.users->find(m_user)) {
            entry.salt = u->salt;
            entry.kdf = u->kdf;
            entry.publicKey = u->publicKey;
        } else {
            // An unknown name gets a salt that looks like a real one and is stable for that name,
            // the settings real users have, and a key no password gives: probing names tells
            // nothing, not even by the time the answer takes.
            crypto_generichash(entry.salt.data(), entry.salt.size(), reinterpret_cast<const unsigned char*>(m_user.data()),
                               m_user.size(), m_impl.decoySecret.data(), m_impl.decoySecret.size());
            // The decoy takes the first user's KDF settings, or the defaults when the file lists
            // nobody.
            entry.kdf = m_impl.users->users.empty() ? defaultQuoteKdf() : m_impl.users->users.front().kdf;
            entry.publicKey = quoteDecoyPublicKey(m_impl.decoySecret, m_user);
        }
        m_phase = Phase::AwaitProof;
        m_channel->send(QuoteFrameType::Challenge,
                        m_login.challenge(m_impl.options.latestVersion, m_impl.options.lowestVersion, entry));
    }

    void onProof(const Bytes& payload) {
        Bytes welcome;
        // A refused proof reports the name to the loop and gives the client the same answer
        // whether the name is known or not.
        switch (m_login.onProof(payload, welcome)) {
        case QuoteServerHandshake::Proof::Malformed: return m_channel->fail(QuoteLinkCloseCause::Malformed);
        case QuoteServerHandshake::Proof::Refused:
            m_impl.toLoop([user = m_user](LoopSide& side) {
                if (side.callbacks.onLoginRefused) side.callbacks.onLoginRefused(user);
            });
            return refuse(QuoteRefusal::BadUserOrPassword, gbk("用户名或密码错误"));
        case QuoteServerHandshake::Proof::Accepted: break;
        }
        // Phase and count change before the stats refresh, so pending drops by one; the opener is
        // set before the welcome is sent and the sealer only after it.
        m_phase = Phase::LoggedIn;
        ++m_impl.loggedInCount;
        m_impl.updateStats([](QuoteLinkServer::AcceptStats&) {});
        m_channel->disarmDeadline();
        m_channel->setOpener(m_login.takeOpener());
        m_channel->send(QuoteFrameType::Welcome, welcome);
        m_channel->setSealer(m_login.takeSealer());
        QuoteLinkServer::Login login{m_id, m_user, m_clientVersion};
        m_impl.toLoop([login](LoopSide& side) {
            side.loggedIn.insert(login.id);
            if (side.callbacks.onLogin) side.callbacks.onLogin(login);
        });
    }

    // end runs at once, so the link leaves the map and the counts while the frame may still be
    // going out.
    void refuse(QuoteRefusal reason, std::string text) {
        m_channel->send(QuoteFrameType::Refused, encodeQuoteRefused({static_cast<std::uint16_t>(reason), std::move(text)}));
        m_channel->closeWhenSent();
        end("login refused");
    }

    // Repeat calls do nothing. Only a logged-in link lowers the count and reports to onClosed; one
    // that ends during login tells the loop nothing.
    void end(std::string reason) {
        if (m_phase == Phase::Done) return;
        const bool wasLoggedIn = m_phase == Phase::LoggedIn;
        m_phase = Phase::Done;
        if (wasLoggedIn) {
            --m_impl.loggedInCount;
            m_impl.toLoop([id = m_id, reason = std::move(reason)](LoopSide& side) {
                side.loggedIn.erase(id);
                if (side.callbacks.onClosed) side.callbacks.onClosed(id, reason);
            });
        }
        auto& impl = m_impl;
        impl.connections.erase(m_id);  // may destroy this object: touch no member after it
        impl.updateStats([](QuoteLinkServer::AcceptStats&) {});
    }

    QuoteLinkServer::Impl& m_impl;
    QuoteLinkServer::ConnectionId m_id;
    std::shared_ptr<QuoteFrameChannel> m_channel;
    Phase m_phase = Phase::AwaitHello;
    std::string m_user;
    std::uint32_t m_clientVersion = 0;
    QuoteServerHandshake m_login;
};

// Each call counts an attempt and arms one async_accept whose handler calls accept again, after a
// wait on failure, so one accept is outstanding at a time.
void QuoteLinkServer::Impl::accept() {
    updateStats([](QuoteLinkServer::AcceptStats& s) { ++s.attempts; });
    acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors or memory: accepting again at once would fail again at once and
            // spin. Wait, longer each time, until an accept succeeds.
            backoffMs = std::clamp<std::int64_t>(backoffMs * 2, 50, 2000);
            updateStats([this](QuoteLinkServer::AcceptStats& s) {
                ++s.failures;
                s.backoffMs = backoffMs;
            });
            acceptBackoff.expires_after(std::chrono::milliseconds(backoffMs));
            acceptBackoff.async_wait([this](const asio::error_code& e) {
                if (!e) accept();
            });
            return;
        }
        backoffMs = 0;
        // Connections that have not logged in cost a login's work each and prove nothing yet.
        if (connections.size() - loggedInCount >= options.maxPendingLogins) {
            // A link over the pending limit is closed at once but still counted as accepted: with
            // maxPendingLogins 8 and 8 links logging in, the ninth is closed.
            asio::error_code ignored;
            socket.close(ignored);
        } else {
            if (++lastId == 0) ++lastId;
            auto conn = std::make_shared<ServerConnection>(*this, lastId, std::move(socket));
            connections[lastId] = conn;
            conn->start();
        }
        updateStats([](QuoteLinkServer::AcceptStats& s) {
            ++s.accepted;
            s.backoffMs = 0;
        });
        accept();
    });
}

QuoteLinkServer::QuoteLinkServer(EventLoop& loop, QuoteLinkServerOptions options, Callbacks callbacks)
    : m_impl(std::make_shared<Impl>(loop, std::move(options))) {
    m_impl->side->callbacks = std::move(callbacks);
}

QuoteLinkServer::~QuoteLinkServer() { stop(); }

// Crypto, users, decoy secret and identity come first, and any failure returns before a socket is
// bound; the key file defaults to the users file's path plus ".key".
std::string QuoteLinkServer::start() {
    if (m_impl->running) return "already running";
    if (!quoteCryptoReady()) return "the crypto library cannot be initialised";
    std::string error;
    auto users = loadQuoteLinkUsers(m_impl->options.usersFile, &error);
    if (!users) return error;
    m_impl->users = std::make_shared<const QuoteLinkUsers>(std::move(*users));
    quoteRandomBytes(m_impl->decoySecret);
    fs::path keyFile = m_impl->options.keyFile;
    if (keyFile.empty()) keyFile = fs::path(m_impl->options.usersFile) += ".key";
    auto identity = loadOrCreateServerIdentity(keyFile, &error);
    if (!identity) return error;
    m_impl->identity = std::move(identity);

    if (auto err = listenOn(m_impl->acceptor, m_impl->options.bindAddress, m_impl->options.port); !err.empty()) return err;
    m_port = m_impl->acceptor.local_endpoint().port();
    // The accept is armed before io.run starts, so the I/O thread has work and its run does not
    // return at once.
    m_impl->accept();
    m_impl->running = true;
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
    return {};
}

// A failure leaves the old list in place; while running, the swap is posted so only the I/O thread
// touches users, and links past their hello keep the entry they got.
std::string QuoteLinkServer::reloadUsers() {
    std::string error;
    auto users = loadQuoteLinkUsers(m_impl->options.usersFile, &error);
    if (!users) return error;
    auto shared = std::make_shared<const QuoteLinkUsers>(std::move(*users));
    if (!m_impl->running) {
        m_impl->users = std::move(shared);
        return {};
    }
    asio::post(m_impl->io, [impl = m_impl.get(), shared] { impl->users = shared; });
    return {};
}

void QuoteLinkServer::setVersions(std::uint32_t latest, std::uint32_t lowest) {
    if (!m_impl->running) {
        m_impl->options.latestVersion = latest;
        m_impl->options.lowestVersion = lowest;
        return;
    }
    asio::post(m_impl->io, [impl = m_impl.get(), latest, lowest] {
        impl->options.latestVersion = latest;
        impl->options.lowestVersion = lowest;
    });
}

// alive and loggedIn change at once, so queued tasks run no callback. The I/O thread then closes
// the acceptor, cancels the backoff, abandons every link over a copy of the map and stops io; join
// waits for it.
void QuoteLinkServer::stop() {
    m_impl->side->alive = false;
    m_impl->side->loggedIn.clear();
    if (!m_impl->running) return;
    asio::post(m_impl->io, [impl = m_impl.get()] {
        asio::error_code ignored;
        impl->acceptor.close(ignored);
        impl->acceptBackoff.cancel();
        auto all = impl->connections;
        for (auto& [id, c] : all) c->abandon();
        impl->connections.clear();
        // Links still finishing a refusal are not waited for.
        impl->io.stop();
    });
    m_impl->thread.join();
    m_impl->running = false;
}

// true means queued, not delivered: bytes for a link that has ended meanwhile are dropped on the
// I/O thread.
bool QuoteLinkServer::send(ConnectionId id, ByteView message) {
    if (!m_impl->running || !m_impl->side->loggedIn.count(id) || message.empty() ||
        message.size() > kQuoteMessageMaxBytes)
        return false;
    asio::post(m_impl->io, [impl = m_impl.get(), id, bytes = Bytes(message.begin(), message.end())]() mutable {
        if (auto it = impl->connections.find(id); it != impl->connections.end()) it->second->send(std::move(bytes));
    });
    return true;
}

const QuoteKey32& QuoteLinkServer::identity() const {
    static const QuoteKey32 none{};
    return m_impl->identity ? m_impl->identity->publicKey : none;
}

const std::set<QuoteLinkServer::ConnectionId>& QuoteLinkServer::connections() const { return m_impl->side->loggedIn; }

QuoteLinkServer::AcceptStats QuoteLinkServer::acceptStats() const {
    const std::lock_guard lock(m_impl->statsMutex);
    return m_impl->stats;
}

void QuoteLinkServer::drop(ConnectionId id) {
    if (!m_impl->running) return;
    asio::post(m_impl->io, [impl = m_impl.get(), id] {
        if (auto it = impl->connections.find(id); it != impl->connections.end()) {
            // keep holds the connection while drop erases it from the map inside end.
            auto keep = it->second;
            keep->drop();
        }
    });
}

void QuoteLinkServer::stall(ConnectionId id, bool stalled) {
    if (!m_impl->running) return;
    asio::post(m_impl->io, [impl = m_impl.get(), id, stalled] {
        if (auto it = impl->connections.find(id); it != impl->connections.end()) it->second->stall(stalled);
    });
}

void QuoteLinkServer::sendRaw(ConnectionId id, Bytes bytes) {
    if (!m_impl->running) return;
    asio::post(m_impl->io, [impl = m_impl.get(), id, bytes = std::move(bytes)]() mutable {
        if (auto it = impl->connections.find(id); it != impl->connections.end()) it->second->sendRaw(std::move(bytes));
    });
}

}  // namespace lq
