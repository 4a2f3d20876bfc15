// The terminal's quote transport against the simulated server over real loopback TCP.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/asio_include.h"

#include "platform/asio_quote_transport.h"
#include "platform/quote_link_handshake.h"
#include "platform/server_pins.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "simlink/quote_link_server.h"
#include "simlink/quote_link_users.h"

namespace lq {
namespace {

// The cheapest settings a terminal accepts.
const QuoteKdfParams kFast{kQuoteKdfArgon2id13, kQuoteKdfMinOps, kQuoteKdfMinMem};
// Upper bound in milliseconds for each m_loop.runUntil wait, so a stuck test fails after ten
// seconds instead of hanging.
constexpr std::int64_t kWait = 10'000;

// Deterministic payload: byte i is seed + 31·i + i/8192, truncated to 8 bits. The i >> 13 term
// shifts each 8 KiB block; with seed 0, byte 0 is 0 and byte 8192 is 1 (8192·31 is a multiple of
// 256), so a block moved within a long message shows up in a comparison.
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 13));
    return b;
}

// Copies the string's bytes into an owned buffer, for raw wire content such as the HTTP-style
// reply used below.
Bytes toBytes(std::string_view s) {
    const ByteView v = asBytes(s);
    return Bytes(v.begin(), v.end());
}

// Runs a QuoteLinkServer and an AsioQuoteTransport on one PlainEventLoop, records each callback of
// both into the vectors at the bottom, and offers helpers that wait on those records through
// m_loop.runUntil.
class QuoteLinkLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name carries the process id and test name, so separate tests and processes
        // do not share a users file, profile or pins file.
        m_dir = fs::temp_directory_path() / ("lq_link_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_users = m_dir / "users.txt";
        m_profile = m_dir / "luqiao.ini";
        // Both users are stored with the cheapest acceptable KDF settings so each login's password
        // work stays short; an empty string from addUser means success.
        ASSERT_EQ(addUser(m_users, "alice", "correct horse", kFast), "");
        ASSERT_EQ(addUser(m_users, gbk("张三"), gbk("密码123"), kFast), "");
    }
    void TearDown() override {
        // The transport is destroyed before the server it talks to, and only then are the files
        // removed.
        m_client.reset();
        m_server.reset();
        fs::remove_all(m_dir);
    }

    void startServer(QuoteLinkServerOptions options = {}) {
        // The users file is always the fixture's, whatever options the test passed.
        options.usersFile = m_users;
        QuoteLinkServer::Callbacks cb;
        cb.onLogin = [this](const QuoteLinkServer::Login& l) { logins.push_back(l); };
        cb.onMessage = [this](QuoteLinkServer::ConnectionId id, Bytes m) { serverGot.emplace_back(id, std::move(m)); };
        cb.onClosed = [this](QuoteLinkServer::ConnectionId id, std::string why) { serverClosed.emplace_back(id, why); };
        cb.onLoginRefused = [this](std::string user) { refusedUsers.push_back(user); };
        // Every server callback only appends to the fixture's vectors; tests read them after
        // running the loop.
        m_server = std::make_unique<QuoteLinkServer>(m_loop, options, cb);
        ASSERT_EQ(m_server->start(), "");
        ASSERT_NE(m_server->port(), 0);
        // The profile is rewritten with the port the server reports once started, which the
        // assertion above has checked is not 0.
        pointProfileAt(m_server->port());
    }
    void pointProfileAt(std::uint16_t port) {
        Profile p(m_profile);
        const std::string s = gbk("行情主站");
        p.setInt(s, gbk("可选站数"), 1);
        p.setString(s, "Name0", gbk("本机"));
        p.setString(s, "Address0", "127.0.0.1");
        p.setInt(s, "Port0", port);
        p.setInt(s, gbk("当前站"), 0);
    }
    void startClient(QuoteLinkOptions options = {}) {
        m_client = std::make_unique<AsioQuoteTransport>(m_loop, options);
        // init reads the profile written by startServer or pointProfileAt, so one of them must run
        // first.
        ASSERT_TRUE(m_client->init(m_profile));
        m_client->setEventHandler([this](const QuoteEvent& ev) { events.push_back(ev); });
    }
    std::uint32_t connect(std::string user = "alice", std::string password = "correct horse") {
        // The first field names the profile section that pointProfileAt fills; 421 is the client
        // version the server records at login.
        return m_client->connect({gbk("行情主站"), std::move(user), std::move(password), 421});
    }
    // Connects as alice and waits both for LoggedIn on the terminal and for a connection listed on
    // the server, so serverId() is usable once it returns.
    std::uint32_t login() {
        const std::uint32_t h = connect();
        EXPECT_NE(h, 0u);
        EXPECT_TRUE(waitEvent(QuoteEvent::LoggedIn, h));
        EXPECT_TRUE(m_loop.runUntil([&] { return !m_server->connections().empty(); }, kWait));
        return h;
    }

    // Returns the first matching event or null; the pointer is into events and must not be kept
    // across anything that appends to it.
    const QuoteEvent* find(std::uint32_t kind, std::uint32_t handle) const {
        for (const auto& ev : events)
            if (ev.kind == kind && ev.handle == handle) return &ev;
        return nullptr;
    }
    bool waitEvent(std::uint32_t kind, std::uint32_t handle) {
        return m_loop.runUntil([&] { return find(kind, handle) != nullptr; }, kWait);
    }
    std::vector<std::uint32_t> kinds(std::uint32_t handle) const {
        std::vector<std::uint32_t> out;
        for (const auto& ev : events)
            if (ev.handle == handle) out.push_back(ev.kind);
        return out;
    }
    // The text of the handle's last Status event, or empty if none came.
    std::string lastStatus(std::uint32_t handle) const {
        std::string s;
        for (const auto& ev : events)
            if (ev.kind == QuoteEvent::Status && ev.handle == handle) s = ev.text;
        return s;
    }
    // Runs the loop for a while: only where time passing is the point (an idle link).
    void idleFor(std::int64_t ms) { m_loop.runUntil([] { return false; }, ms); }
    // Returns once the transport's I/O thread has done all it was asked and its events are
    // delivered: an event that has not come by then is not coming from that work.
    void drainTransport() {
        // Shared ownership keeps the flag alive for the callback even if it runs after this
        // function has returned.
        auto done = std::make_shared<bool>(false);
        m_client->afterPendingWork([done] { *done = true; });
        ASSERT_TRUE(m_loop.runUntil([done] { return *done; }, kWait));
    }
    // The server sends a marker on its (only) link and the terminal receives it under `handle`:
    // whatever the server sent on that link before has arrived by then.
    void serverRoundTrip(std::uint32_t handle, const Bytes& marker) {
        // serverId() takes the first of the server's connections, so this relies on there being
        // exactly one.
        ASSERT_TRUE(m_server->send(serverId(), marker));
        ASSERT_TRUE(m_loop.runUntil(
            [&] {
                for (const auto& ev : events)
                    if (ev.kind == QuoteEvent::Data && ev.handle == handle && ev.complete() && ev.message == marker)
                        return true;
                return false;
            },
            kWait));
    }
    // Polls the server's accept counters (they change on its I/O thread, which posts nothing)
    // until pred holds; every snapshot seen goes to `each` first. Bounded in count and time.
    bool pollAccepts(const std::function<bool(const QuoteLinkServer::AcceptStats&)>& pred,
                     const std::function<void(const QuoteLinkServer::AcceptStats&)>& each = {}) {
        // 5000 polls with 2 ms sleeps bound the wait at about ten seconds of sleep.
        for (int i = 0; i < 5000; ++i) {
            const auto s = m_server->acceptStats();
            if (each) each(s);
            if (pred(s)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The first id in the server's connection set; with a single live connection, that one.
    QuoteLinkServer::ConnectionId serverId() const { return *m_server->connections().begin(); }

    PlainEventLoop m_loop;
    fs::path m_dir, m_users, m_profile;
    std::unique_ptr<QuoteLinkServer> m_server;
    std::unique_ptr<AsioQuoteTransport> m_client;
    std::vector<QuoteEvent> events;
    std::vector<QuoteLinkServer::Login> logins;
    std::vector<std::pair<QuoteLinkServer::ConnectionId, Bytes>> serverGot;
    std::vector<std::pair<QuoteLinkServer::ConnectionId, std::string>> serverClosed;
    std::vector<std::string> refusedUsers;
};

TEST_F(QuoteLinkLoopback, LogsInAndCarriesMessagesBothWaysWithProgressForLongOnes) {
    QuoteLinkServerOptions so;
    so.latestVersion = 422;
    so.lowestVersion = 400;
    so.link.maxMessageBytes = 4u << 20;  // a server's own limit for what terminals send
    startServer(so);
    startClient();
    // GBK user name and password, so non-ASCII credentials are checked through the whole login.
    const std::uint32_t h = connect(gbk("张三"), gbk("密码123"));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(waitEvent(QuoteEvent::LoggedIn, h));
    const QuoteEvent* in = find(QuoteEvent::LoggedIn, h);
    EXPECT_EQ(in->latestVersion, 422u);
    EXPECT_EQ(in->lowestVersion, 400u);
    EXPECT_EQ(kinds(h).front(), QuoteEvent::Connecting);
    ASSERT_TRUE(m_loop.runUntil([&] { return logins.size() == 1; }, kWait));
    EXPECT_EQ(logins[0].user, gbk("张三"));
    EXPECT_EQ(logins[0].clientVersion, 421u);

    // Terminal to server: a short request and a long one.
    const Bytes request = pattern(19, 1);
    // 3 MiB stays under the 4 MiB limit the server was given above.
    const Bytes upload = pattern(3u << 20, 2);
    ASSERT_TRUE(m_client->send(h, request));
    ASSERT_TRUE(m_client->send(h, upload));
    ASSERT_TRUE(m_loop.runUntil([&] { return serverGot.size() == 2; }, kWait));
    EXPECT_EQ(serverGot[0].second, request);
    EXPECT_EQ(serverGot[1].second, upload);

    // Server to terminal: 5 MiB arrive as progress events, then whole.
    const Bytes big = pattern(5u << 20, 3);
    const Bytes small = pattern(12, 4);
    ASSERT_TRUE(m_server->send(logins[0].id, big));
    ASSERT_TRUE(m_server->send(logins[0].id, small));
    // The complete Data events in arrival order; progress events for the 5 MiB message arrive
    // before its complete one.
    auto completes = [&] {
        std::vector<const QuoteEvent*> out;
        for (const auto& ev : events)
            if (ev.complete()) out.push_back(&ev);
        return out;
    };
    ASSERT_TRUE(m_loop.runUntil([&] { return completes().size() == 2; }, kWait));
    EXPECT_EQ(completes()[0]->message, big);
    EXPECT_EQ(completes()[0]->totalLength, big.size());
    EXPECT_EQ(completes()[1]->message, small);

    std::uint32_t lastReceived = 0;
    int progress = 0;
    // Walks Data events up to the first complete one: each is a progress report for the big
    // message, with received growing strictly and staying below the total, and message holding
    // only its first 16 bytes.
    for (const auto& ev : events) {
        if (ev.kind != QuoteEvent::Data) continue;
        if (ev.complete()) break;
        ++progress;
        EXPECT_EQ(ev.state, 0u);
        EXPECT_EQ(ev.totalLength, big.size());
        EXPECT_GT(ev.received, lastReceived);
        EXPECT_LT(ev.received, big.size());
        lastReceived = ev.received;
        EXPECT_EQ(ev.message, Bytes(big.begin(), big.begin() + 16)) << "head of the arriving message";
    }
    EXPECT_GE(progress, 5);
}

TEST_F(QuoteLinkLoopback, RefusedLoginEndsWithOneKind1CarryingTheText) {
    startServer();
    startClient();
    const struct {
        const char* user;
        const char* password;
    } cases[] = {{"alice", "wrong horse"}, {"mallory", "correct horse"}};
    for (const auto& c : cases) {
        // Cleared for each case so find and kinds see only this attempt's events.
        events.clear();
        const std::uint32_t h = connect(c.user, c.password);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(waitEvent(QuoteEvent::ConnectFailed, h)) << c.user;
        // The barrier ensures no event is still on its way before checking that ConnectFailed is
        // the handle's last one.
        drainTransport();
        // A wrong password and an unknown name get the same refusal text.
        EXPECT_EQ(find(QuoteEvent::ConnectFailed, h)->text, gbk("用户名或密码错误"));
        EXPECT_EQ(kinds(h).back(), QuoteEvent::ConnectFailed) << "nothing follows the failure";
        EXPECT_FALSE(find(QuoteEvent::LoggedIn, h));
        EXPECT_FALSE(find(QuoteEvent::Disconnected, h));
        EXPECT_FALSE(m_client->send(h, pattern(12, 0)));
    }
    // The server reports both names as refused, the unknown one included.
    EXPECT_EQ(refusedUsers, (std::vector<std::string>{"alice", "mallory"}));
    EXPECT_TRUE(logins.empty());
}

TEST_F(QuoteLinkLoopback, DisconnectFromEitherSideGivesKind2AndNewConnectionsGetNewHandles) {
    startServer();
    startClient();
    const std::uint32_t first = login();
    ASSERT_TRUE(m_client->disconnect(first));
    ASSERT_TRUE(waitEvent(QuoteEvent::Disconnected, first));
    ASSERT_TRUE(m_loop.runUntil([&] { return serverClosed.size() == 1; }, kWait));
    // Both disconnect and send return false for a handle whose link has ended.
    EXPECT_FALSE(m_client->disconnect(first)) << "an ended connection";
    EXPECT_FALSE(m_client->send(first, pattern(12, 0)));

    const std::uint32_t second = login();
    EXPECT_NE(second, first);
    // A drop from the server side also ends in Disconnected with a status text, and the server
    // records "dropped" as its reason.
    m_server->drop(serverId());
    ASSERT_TRUE(waitEvent(QuoteEvent::Disconnected, second));
    EXPECT_EQ(lastStatus(second), gbk("主站断开了连接"));
    ASSERT_TRUE(m_loop.runUntil([&] { return serverClosed.size() == 2; }, kWait));
    EXPECT_EQ(serverClosed[1].second, "dropped");

    // A message sent just before the drop of a third link must not be taken for the fourth's.
    const std::uint32_t third = login();
    // The result is ignored: the message may or may not reach the terminal before the drop.
    m_server->send(serverId(), pattern(40, 9));
    m_server->drop(serverId());
    ASSERT_TRUE(waitEvent(QuoteEvent::Disconnected, third));
    const std::uint32_t fourth = login();
    const Bytes marker = pattern(41, 10);
    // Once the marker has arrived on fourth, anything the third link could still deliver has come;
    // each Data event other than the marker must then carry third's handle.
    serverRoundTrip(fourth, marker);
    for (const auto& ev : events) {
        EXPECT_NE(ev.handle, 0u);
        if (ev.kind == QuoteEvent::Data && ev.message != marker) {
            EXPECT_EQ(ev.handle, third);
        }
    }
    // Each ended handle has exactly one Disconnected, and it is that handle's last event.
    for (std::uint32_t h : {first, second, third}) {
        const auto k = kinds(h);
        EXPECT_EQ(std::count(k.begin(), k.end(), QuoteEvent::Disconnected), 1) << h;
        EXPECT_EQ(k.back(), QuoteEvent::Disconnected) << h;
    }
    EXPECT_FALSE(find(QuoteEvent::Disconnected, fourth));
}

TEST_F(QuoteLinkLoopback, MalformedFramesFromTheServerDropTheLinkCleanly) {
    startServer();
    QuoteLinkOptions co;
    // The terminal's own limit is 1 MiB, so the tooLong header claiming 2 MiB is refused at the
    // header.
    co.maxMessageBytes = 1u << 20;
    startClient(co);
    Bytes tooLong;
    ByteWriter(tooLong).u32(kQuoteFrameMagic).u8(kQuoteFrameVersion).u8(0x10).u16(0).u32(2u << 20);
    const struct {
        const char* what;
        Bytes raw;
        std::string status;
    } cases[] = {
        {"not our protocol", toBytes("HTTP/1.1 400 Bad Request\r\n\r\n"), gbk("主站数据格式错误, 连接已断开")},
        {"longer than the limit", tooLong, gbk("主站数据超长, 连接已断开")},
        {"login record after login", encodeQuoteFrame(QuoteFrameType::Challenge, Bytes(65, 0)),
         gbk("主站数据格式错误, 连接已断开")},
        {"refusal that does not decode", encodeQuoteFrame(QuoteFrameType::Refused, Bytes(1, 0)),
         gbk("主站数据格式错误, 连接已断开")},
    };
    // Each case logs in afresh, and the loop waits until the server lists no connections so that
    // serverId() in the next round finds only the new one.
    for (const auto& c : cases) {
        const std::uint32_t h = login();
        m_server->sendRaw(serverId(), c.raw);
        ASSERT_TRUE(waitEvent(QuoteEvent::Disconnected, h)) << c.what;
        EXPECT_EQ(lastStatus(h), c.status) << c.what;
        ASSERT_TRUE(m_loop.runUntil([&] { return m_server->connections().empty(); }, kWait)) << c.what;
    }
}

TEST_F(QuoteLinkLoopback, ServerDropsAPeerThatDoesNotSpeakTheProtocolAndKeepsServing) {
    startServer();
    asio::io_context io;
    asio::ip::tcp::socket raw(io);
    raw.connect({asio::ip::make_address("127.0.0.1"), m_server->port()});
    Bytes hugeHello;
    // A control-type header whose length, 0x7FFFFFFF, is far above kQuoteControlMaxBytes, so the
    // server can refuse it from the header alone.
    ByteWriter(hugeHello).u32(kQuoteFrameMagic).u8(kQuoteFrameVersion).u8(0x01).u16(0).u32(0x7FFFFFFF);
    asio::write(raw, asio::buffer(hugeHello));
    std::array<std::uint8_t, 16> buf{};
    asio::error_code ec;
    raw.read_some(asio::buffer(buf), ec);
    // The server closes without sending anything, so the first read ends in eof.
    EXPECT_EQ(ec, asio::error::eof) << ec.message();

    startClient();
    // The server still accepts and logs in a proper terminal afterwards.
    login();
    EXPECT_EQ(logins.size(), 1u);
}

TEST_F(QuoteLinkLoopback, KeepAlivesHoldAnIdleLinkAndASilentServerIsDropped) {
    QuoteLinkServerOptions so;
    // Keep-alives every 50 ms against a 400 ms silence limit, on both ends.
    so.link.keepAliveMs = 50;
    so.link.silenceMs = 400;
    startServer(so);
    QuoteLinkOptions co;
    co.keepAliveMs = 50;
    co.silenceMs = 400;
    startClient(co);
    const std::uint32_t h = login();
    idleFor(1200);  // three times the silence limit
    // After 1.2 s without traffic, a round trip shows the link still carries data.
    serverRoundTrip(h, pattern(20, 5));
    EXPECT_FALSE(find(QuoteEvent::Disconnected, h)) << "an idle link with keep-alives stays up";

    // With the server's end stalled, the terminal's 400 ms silence limit ends the link with its
    // own status text.
    m_server->stall(serverId(), true);
    ASSERT_TRUE(waitEvent(QuoteEvent::Disconnected, h));
    EXPECT_EQ(lastStatus(h), gbk("主站长时间无响应, 连接已断开"));
}

TEST_F(QuoteLinkLoopback, ConnectFailuresAndMissingServers) {
    startServer();
    startClient();
    // A port nobody listens on.
    std::uint16_t closedPort;
    {
        // Binding port 0 picks a free port; the acceptor closes at the end of the block, leaving a
        // port with no listener.
        asio::io_context io;
        asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
        closedPort = a.local_endpoint().port();
    }
    pointProfileAt(closedPort);
    const std::uint32_t h = connect();
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(waitEvent(QuoteEvent::ConnectFailed, h));
    EXPECT_EQ(find(QuoteEvent::ConnectFailed, h)->text, "") << "no text: the session shows its own failure report";
    EXPECT_EQ(kinds(h).front(), QuoteEvent::Connecting);

    Profile p(m_profile);
    // Index -1, index 1 (past the single entry 0) and port 70000 (beyond 16 bits) each make
    // connect return 0 with no handle; these edits after init take effect, so the profile is read
    // at connect time.
    p.setInt(gbk("行情主站"), gbk("当前站"), -1);
    EXPECT_EQ(connect(), 0u);
    p.setInt(gbk("行情主站"), gbk("当前站"), 1);
    EXPECT_EQ(connect(), 0u) << "beyond the server count";
    p.setInt(gbk("行情主站"), gbk("当前站"), 0);
    p.setInt(gbk("行情主站"), "Port0", 70000);
    EXPECT_EQ(connect(), 0u);
}

TEST_F(QuoteLinkLoopback, NoEventAfterCloseAll) {
    startServer();
    startClient();
    const std::uint32_t h = login();
    m_server->send(serverId(), pattern(100, 1));
    // closeAll is called while the 100-byte push may still be in flight.
    m_client->closeAll();
    const std::size_t seen = events.size();
    drainTransport();  // the I/O thread has ended: everything it posted is ahead of the barrier
    // No event arrives after closeAll, not even for that push.
    EXPECT_EQ(events.size(), seen);
    EXPECT_FALSE(m_client->send(h, pattern(12, 0)));
    // After closeAll the transport also refuses new connections.
    EXPECT_EQ(m_client->connect({gbk("行情主站"), "alice", "correct horse", 421}), 0u);
}


// A relay between the terminal and the server on loopback that can change bytes on their way to
// the terminal: the man in the middle the link must withstand.
class Relay {
public:
    // Accepts a single terminal connection; the handler connects upstream and starts one pump per
    // direction. m_io runs on its own thread until the acceptor and both sockets are closed and
    // their pending reads end.
    explicit Relay(std::uint16_t upstream) : m_upstream(upstream), m_acceptor(m_io, {asio::ip::make_address("127.0.0.1"), 0}) {
        m_acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket s) {
            if (ec) return;
            m_down = std::make_unique<asio::ip::tcp::socket>(std::move(s));
            m_up = std::make_unique<asio::ip::tcp::socket>(m_io);
            // A blocking connect inside the handler, finished before either pump starts, so the
            // terminal's first bytes have somewhere to go.
            m_up->connect({asio::ip::make_address("127.0.0.1"), m_upstream});
            pump(*m_down, *m_up, m_toServer, false);
            pump(*m_up, *m_down, m_toClient, true);
        });
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~Relay() {
        // Closing is posted to the relay's own thread, which owns the sockets; closing cancels the
        // pending reads, the pumps stop, run() runs out of work and the join returns.
        asio::post(m_io, [this] {
            asio::error_code ignored;
            m_acceptor.close(ignored);
            if (m_down) m_down->close(ignored);
            if (m_up) m_up->close(ignored);
        });
        m_thread.join();
    }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    // Changes one byte of the next bytes the server sends: `fromEnd` counts from the end of the
    // next piece read (0 = its last byte), or, with `at`, the byte at that offset of the stream.
    void flipNextFromEnd() { m_flipFromEnd = true; }
    void flipAt(std::size_t offset) { m_flipAt = static_cast<std::int64_t>(offset); }

private:
    // One direction: read up to 64 KiB, maybe change a byte, write all of it synchronously, then
    // read again. The synchronous write lets the same buffer serve the next read. On a read error
    // the other socket's sending side is shut down so the end of stream passes through.
    void pump(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to, std::array<std::uint8_t, 65536>& buf, bool down) {
        from.async_read_some(asio::buffer(buf), [this, &from, &to, &buf, down](const asio::error_code& ec, std::size_t n) {
            asio::error_code ignored;
            if (ec) {
                to.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                return;
            }
            if (down) {
                // exchange clears the flag while reading it, so only the next downstream piece is
                // changed.
                if (m_flipFromEnd.exchange(false)) buf[n - 1] ^= 0x01;
                const std::int64_t at = m_flipAt.load();
                // m_downSeen counts downstream bytes already passed on, so the offset falls in
                // this piece when it lies in [m_downSeen, m_downSeen + n). Example: flipAt(69)
                // with 60 bytes already seen and n = 100 changes buf[9].
                if (at >= m_downSeen && at < m_downSeen + static_cast<std::int64_t>(n)) {
                    buf[static_cast<std::size_t>(at - m_downSeen)] ^= 0x01;
                    // Reset to -1 so only one byte is ever changed per flipAt call.
                    m_flipAt = -1;
                }
                m_downSeen += static_cast<std::int64_t>(n);
            }
            asio::write(to, asio::buffer(buf.data(), n), ignored);
            pump(from, to, buf, down);
        });
    }

    std::uint16_t m_upstream;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::unique_ptr<asio::ip::tcp::socket> m_down, m_up;
    // One buffer per direction, since both pumps may have a read pending at the same time.
    std::array<std::uint8_t, 65536> m_toServer{}, m_toClient{};
    // Set from the test thread and read on the relay thread, hence atomic; m_downSeen is touched
    // only on the relay thread.
    std::atomic<bool> m_flipFromEnd{false};
    std::atomic<std::int64_t> m_flipAt{-1};
    std::int64_t m_downSeen = 0;
    std::thread m_thread;
};

TEST_F(QuoteLinkLoopback, AChangedPushByteDropsTheLinkAndIsNeverDelivered) {
    startServer();
    Relay relay(m_server->port());
    pointProfileAt(relay.port());
    startClient();
    const std::uint32_t h = login();
    const Bytes good = pattern(300, 1);
    ASSERT_TRUE(m_server->send(serverId(), good));
    // One untouched message first, so the flip lands on a later push and not on the login.
    ASSERT_TRUE(m_loop.runUntil([&] { return find(QuoteEvent::Data, h) != nullptr; }, kWait));

    // The link must close as tampered and the altered push must not be delivered.
    relay.flipNextFromEnd();
    const Bytes push = pattern(300, 2);
    ASSERT_TRUE(m_server->send(serverId(), push));
    ASSERT_TRUE(waitEvent(QuoteEvent::Disconnected, h));
    EXPECT_EQ(lastStatus(h), gbk("主站数据校验失败, 可能被篡改, 连接已断开"));
    for (const auto& ev : events)
        if (ev.kind == QuoteEvent::Data) {
            EXPECT_EQ(ev.message, good) << "only the untouched message arrived";
        }
}

TEST_F(QuoteLinkLoopback, AChallengeChangedOnTheWayIsRefusedBeforeAnyPasswordWork) {
    startServer();
    Relay relay(m_server->port());
    pointProfileAt(relay.port());
    startClient();
    // Offset 12 + 57: the lowest byte of the Argon2 passes, lowered by a man in the middle.
    relay.flipAt(kQuoteFrameHeaderSize + 57);
    const std::uint32_t h = connect();
    // The changed settings byte breaks the Challenge's signature, so login fails before any
    // password work.
    ASSERT_TRUE(waitEvent(QuoteEvent::ConnectFailed, h));
    EXPECT_EQ(lastStatus(h), gbk("主站身份验证失败"));
    EXPECT_TRUE(logins.empty());
    // A failed login creates no pins file.
    EXPECT_FALSE(fs::exists(serverPinsFile(m_profile))) << "nothing pinned from a failed login";
}

// A server of its own making that signs a Challenge with weak settings.
TEST_F(QuoteLinkLoopback, AServerOfferingWeakSettingsIsRefused) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    pointProfileAt(acceptor.local_endpoint().port());
    // The rogue server runs on its own thread with blocking calls, while the test thread drives
    // the terminal through m_loop.
    std::thread rogue([&] {
        asio::ip::tcp::socket s(io);
        acceptor.accept(s);
        QuoteKey32 seed;
        seed.fill(1);
        // A new identity; the fresh profile directory holds no pin for this address, so only the
        // settings can make the terminal refuse.
        const QuoteServerIdentity id = QuoteServerIdentity::fromSeed(seed);
        QuoteServerHandshake login(id);
        QuoteFrameAssembler in({});
        std::array<std::uint8_t, 4096> buf{};
        bool answered = false;
        QuoteFrameAssembler::Sink sink{[&](QuoteFrameType, Bytes hello) {
                                           if (!login.onHello(hello)) return false;
                                           QuoteServerHandshake::Entry weak;
                                           // One pass over 8192 bytes, the case marked as the old
                                           // minimum in the settings test.
                                           weak.kdf = {kQuoteKdfArgon2id13, 1, 8192};
                                           asio::write(s, asio::buffer(encodeQuoteFrame(
                                                              QuoteFrameType::Challenge, login.challenge(421, 421, weak))));
                                           answered = true;
                                           return false;
                                       },
                                       {}};
        asio::error_code ec;
        // At most ten reads, ending once the Hello has been answered or a read fails.
        for (int i = 0; i < 10 && !answered && !ec; ++i) {
            const std::size_t n = s.read_some(asio::buffer(buf), ec);
            if (!ec) in.feed(ByteView(buf.data(), n), sink);
        }
        s.read_some(asio::buffer(buf), ec);  // until the terminal hangs up
    });
    startClient();
    const std::uint32_t h = connect();
    ASSERT_TRUE(waitEvent(QuoteEvent::ConnectFailed, h));
    EXPECT_EQ(lastStatus(h), gbk("主站登录参数无效"));
    rogue.join();
}

TEST_F(QuoteLinkLoopback, TheFirstLoginPinsTheServerAndAnotherKeyIsRefusedWithAReason) {
    startServer();
    startClient();
    const std::uint32_t first = login();
    // Pins are looked up by host and port; the first successful login recorded the server's
    // identity.
    const auto pin = lookupServerPin(serverPinsFile(m_profile), "127.0.0.1", m_server->port());
    ASSERT_TRUE(pin.key) << pin.error;
    EXPECT_EQ(*pin.key, m_server->identity());
    ASSERT_TRUE(m_client->disconnect(first));
    ASSERT_TRUE(waitEvent(QuoteEvent::Disconnected, first));
    EXPECT_NE(login(), 0u) << "the same server again";

    // Another server at that address (another key file): refused, and the user is told why.
    QuoteKey32 other{};
    other.fill(0xEE);
    // Writing another key for the same address stands for a different server behind it.
    ASSERT_EQ(pinServerKey(serverPinsFile(m_profile), "127.0.0.1", m_server->port(), other), "");
    const std::uint32_t h = connect();
    ASSERT_TRUE(waitEvent(QuoteEvent::ConnectFailed, h));
    EXPECT_NE(find(QuoteEvent::ConnectFailed, h)->text.find(gbk("主站身份密钥与首次登录时记录的不同")), std::string::npos);
    EXPECT_FALSE(find(QuoteEvent::LoggedIn, h));
    EXPECT_EQ(lookupServerPin(serverPinsFile(m_profile), "127.0.0.1", m_server->port()).key, other)
        << "the pin is not replaced";

    // A damaged pins file is an error, not "no pin".
    ASSERT_EQ(writeFileAtomic(serverPinsFile(m_profile), "127.0.0.1:1 zz\n"), "");
    const std::uint32_t d = connect();
    ASSERT_TRUE(waitEvent(QuoteEvent::ConnectFailed, d));
    EXPECT_NE(lastStatus(d).find(gbk("主站密钥记录无法使用")), std::string::npos);
}

TEST_F(QuoteLinkLoopback, ServerLimitsConnectionsThatHaveNotLoggedInAndTerminalsThatDoNotRead) {
    QuoteLinkServerOptions so;
    // At most two connections may wait at login at once.
    so.maxPendingLogins = 2;
    so.link.maxQueuedBytes = 1u << 20;
    so.link.loginMs = 600'000;  // only the cap may close the third connection
    startServer(so);
    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(std::make_unique<asio::ip::tcp::socket>(io));
        idle.back()->connect({asio::ip::make_address("127.0.0.1"), m_server->port()});
    }
    // The third is closed at once; the two keep their place until the login time ends.
    asio::ip::tcp::socket third(io);
    third.connect({asio::ip::make_address("127.0.0.1"), m_server->port()});
    std::array<std::uint8_t, 16> buf{};
    // would_block marks "no completion yet", so a read that never finishes fails the check below.
    asio::error_code ec = asio::error::would_block;
    third.async_read_some(asio::buffer(buf), [&](const asio::error_code& e, std::size_t) { ec = e; });
    // run_for returns as soon as the single read completes, since it is the only work; ten seconds
    // is an upper bound.
    io.run_for(std::chrono::seconds(10));
    // restart lets io run again for the sockets used later in this test.
    io.restart();
    // eof or reset: either way the server closed the third connection.
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    idle.clear();
    // The pending count reaching 0 shows the server freed both slots after the two idle sockets
    // closed.
    ASSERT_TRUE(pollAccepts([](const auto& s) { return s.pending == 0; })) << "the server saw both idle links go";

    // A terminal that logs in and then stops reading is dropped once 1 MiB waits for it.
    startClient();
    login();
    m_client->closeAll();  // the session is gone; make a raw one that logs in and never reads
    asio::ip::tcp::socket raw(io);
    raw.connect({asio::ip::make_address("127.0.0.1"), m_server->port()});
    // No pinned key, so this raw client accepts whatever identity the server signs with.
    QuoteClientHandshake hs("alice", 421, std::nullopt);
    asio::write(raw, asio::buffer(encodeQuoteFrame(QuoteFrameType::Hello, hs.hello())));
    QuoteFrameAssembler in({});
    std::string password = "correct horse";
    int step = 0;
    // Answers the Challenge with a Proof and counts frames; it returns false on Welcome, the
    // second frame.
    QuoteFrameAssembler::Sink sink{[&](QuoteFrameType type, Bytes payload) {
                                       if (type == QuoteFrameType::Challenge) {
                                           Bytes proof;
                                           EXPECT_EQ(hs.onChallenge(payload, password, proof),
                                                     QuoteClientHandshake::Step::Continue);
                                           asio::write(raw, asio::buffer(encodeQuoteFrame(QuoteFrameType::Proof, proof)));
                                       }
                                       ++step;
                                       return type != QuoteFrameType::Welcome;
                                   },
                                   {}};
    std::array<std::uint8_t, 4096> chunk{};
    // At most ten reads; step reaches 2 once Challenge and Welcome have both arrived.
    for (int i = 0; i < 10 && step < 2; ++i) {
        const std::size_t n = raw.read_some(asio::buffer(chunk), ec);
        ASSERT_FALSE(ec) << ec.message();
        const auto err = in.feed(ByteView(chunk.data(), n), sink);
        ASSERT_FALSE(err) << static_cast<int>(*err);
    }
    ASSERT_EQ(step, 2);
    ASSERT_TRUE(m_loop.runUntil([&] { return logins.size() == 2; }, kWait));
    // The raw client's connection, the second login recorded.
    const auto id = logins.back().id;
    const auto closed = [&]() -> const std::string* {
        for (const auto& [who, why] : serverClosed)
            if (who == id) return &why;
        return nullptr;
    };
    // Sends 100,000-byte messages, giving the loop 5 ms after each, until the server closes the
    // link; 400 sends bound it at 40 MB, far past the 1 MiB queue limit.
    for (int i = 0; i < 400 && !closed(); ++i) {
        m_server->send(id, pattern(100'000, static_cast<std::uint8_t>(i)));
        m_loop.runUntil([&] { return closed() != nullptr; }, 5);
    }
    ASSERT_TRUE(m_loop.runUntil([&] { return closed() != nullptr; }, kWait));
    EXPECT_EQ(*closed(), "peer does not take what is sent");
}

// Takes every free descriptor of this process (under a lowered soft limit) until destroyed.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp() {
        // If the limit cannot be read or lowered, construction stops with full() false and the
        // test's assertion fails.
        if (::getrlimit(RLIMIT_NOFILE, &m_old) != 0) return;
        rlimit low = m_old;
        // Lowering the soft limit to at most 256 keeps the number of descriptors to open small.
        low.rlim_cur = std::min<rlim_t>(m_old.rlim_cur, 256);
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
        m_lowered = true;
        // Descriptors already open count against the limit, so EMFILE comes before the loop's
        // bound; the bound only ends the loop if open keeps succeeding.
        for (rlim_t i = 0; i < low.rlim_cur; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                // Only EMFILE counts as full; any other failure leaves full() false.
                m_full = errno == EMFILE;
                break;
            }
            m_fds.push_back(fd);
        }
    }
    ~DescriptorsUsedUp() {
        // Descriptors are closed first, then the original limit is restored if it was lowered.
        for (int fd : m_fds) ::close(fd);
        if (m_lowered) ::setrlimit(RLIMIT_NOFILE, &m_old);
    }
    bool full() const { return m_full; }

private:
    rlimit m_old{};
    bool m_lowered = false;
    bool m_full = false;
    std::vector<int> m_fds;
};

// Out of descriptors, accept() fails at once each time it is tried. The server must pause, twice
// as long after each failure, instead of spinning on it, and take connections again once
// descriptors are free. Counted, not timed: one failure per pause, whatever the machine's speed.
TEST_F(QuoteLinkLoopback, AcceptBacksOffWhileOutOfDescriptorsAndServesAgainAfter) {
    startServer();
    asio::io_context io;
    asio::ip::tcp::socket waiting(io);
    waiting.open(asio::ip::tcp::v4());  // before the descriptors run out: connecting needs no new one
    auto usedUp = std::make_unique<DescriptorsUsedUp>();
    ASSERT_TRUE(usedUp->full());
    asio::error_code ec;
    waiting.connect({asio::ip::make_address("127.0.0.1"), m_server->port()}, ec);  // the kernel queues it
    ASSERT_FALSE(ec) << ec.message();

    std::vector<std::string> wrong;
    const auto check = [&](const QuoteLinkServer::AcceptStats& s) {
        // Every pause doubles from 50 ms: a second failure within one pause would break the
        // pairing of counts and pauses. At most one accept is outstanding.
        const std::int64_t expected = s.failures == 0 ? 0 : std::min<std::int64_t>(2000, 50LL << (s.failures - 1));
        if (s.backoffMs != expected || s.accepted != 0 || s.attempts > s.failures + 1)
            wrong.push_back(std::to_string(s.attempts) + " tries, " + std::to_string(s.failures) + " failures, pause " +
                            std::to_string(s.backoffMs) + " ms");
    };
    // check sees every snapshot; polling stops once four failures have been counted.
    ASSERT_TRUE(pollAccepts([](const auto& s) { return s.failures >= 4; }, check));
    EXPECT_TRUE(wrong.empty()) << (wrong.empty() ? "" : wrong.front());
    const auto out = m_server->acceptStats();
    // With four or five failures at this point and at most one attempt more than failures, six
    // attempts is the ceiling.
    EXPECT_LE(out.attempts, 6u) << "no accept attempts beyond one per pause";

    // Freeing the descriptors lets the next accept attempt take the queued connection.
    usedUp.reset();
    ASSERT_TRUE(pollAccepts([](const auto& s) { return s.accepted == 1; }));
    const auto back = m_server->acceptStats();
    EXPECT_EQ(back.backoffMs, 0) << "a success ends the back-off";
    // The queued connection counts as pending because it has not logged in.
    EXPECT_EQ(back.pending, 1u) << "the connection that waited in the queue";
    // Closing it frees its pending slot before the regular terminal logs in.
    waiting.close();
    startClient();
    login();
    EXPECT_EQ(logins.size(), 1u);
}

}  // namespace
}  // namespace lq
