// CtpApi over our own front protocol (docs/ctp-front-protocol.md): one I/O thread per instance
// that connects, reconnects, reads and writes, and calls the CtpSpi.

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/asio_include.h"
#include "platform/proxy_connector.h"
#include "platform/quote_link_login.h"
#include "trading/ctp_api.h"
#include "trading/ctp_front_address.h"
#include "trading/ctp_front_protocol.h"

namespace lq {

namespace {

using asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

// Delay before the next connect attempt after a failed attempt or a lost link.
constexpr std::int64_t kReconnectMs = 1000;
// The heartbeat timer fires this often. Each tick sends a heartbeat and checks for silence.
constexpr std::int64_t kHeartbeatMs = 5000;
// Silence is checked only on heartbeat ticks, so a dead link is noticed between 20 and 25 seconds
// after the last bytes arrived.
constexpr std::int64_t kSilenceMs = 20000;
constexpr std::int64_t kQueryIntervalMs = 1000;
// The timer is set in openLink and cancelled only once a front is open, so it also covers the
// proxy exchange and the name server's request and reply.
constexpr std::int64_t kOpenTimeoutMs = 10000;  // connect, proxy and name server together

// Uses the steady clock, so wall-clock changes cannot affect heartbeats or query pacing.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

// Compares enum values 0x06 to 0x0F, so ReqSettlementInfoConfirm (0x05) and ReqQryFront (0x14) are
// not counted as queries.
bool isQuery(CtpMsg t) { return t >= CtpMsg::ReqQrySettlementInfo && t <= CtpMsg::ReqQryTradingNotice; }

// A missing or unreadable file reads as 0.
std::uint64_t readSequence(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::uint64_t v = 0;
    if (in >> v) return v;
    return 0;
}

// Requests arrive from any thread and are posted to the I/O thread. Only the I/O thread touches
// the socket, timers and frame readers.
class LoopbackCtpApi final : public CtpApi {
public:
    explicit LoopbackCtpApi(std::filesystem::path flowFolder) : m_flow(std::move(flowFolder)) {}
    // The thread is stopped first, so no handler is still reading the address lists when they are
    // wiped.
    ~LoopbackCtpApi() override {
        stopThread();
        // An address may carry a proxy password.
        for (auto* list : {&m_fronts, &m_nameServers})
            for (auto& a : *list) wipeSecret(a);
    }

    // These store into fields that the I/O thread later reads without a lock, so they belong
    // before Init().
    void RegisterSpi(CtpSpi* spi) override { m_spi = spi; }
    void RegisterFront(const std::string& address) override { m_fronts.push_back(address); }
    void RegisterFensUserInfo(const CtpFensUserInfoField& info) override { m_fens = info; }
    void RegisterNameServer(const std::string& address) override { m_nameServers.push_back(address); }
    void SubscribePrivateTopic(CtpResumeType type) override { m_privateType = type; }
    void SubscribePublicTopic(CtpResumeType type) override { m_publicType = type; }

    // A second call while the thread runs does nothing.
    void Init() override {
        if (m_thread.joinable()) return;
        std::error_code ec;
        // A folder that cannot be created is ignored; the sequences then read as 0 and are not
        // saved.
        std::filesystem::create_directories(m_flow, ec);
        m_privateSeq.store(readSequence(m_flow / "Private.con"));
        m_publicSeq.store(readSequence(m_flow / "Public.con"));
        // The work guard keeps run() from returning while there are no pending handlers, for
        // example between reconnect attempts.
        m_work.emplace(asio::make_work_guard(m_io));
        // Posted before the thread starts, so the first attempt runs on the I/O thread.
        asio::post(m_io, [this] { connectNext(); });
        // The thread notes its own id before it runs a callback: a callback may reach Release()
        // before the assignment to m_thread below has finished.
        m_thread = std::thread([this] {
            m_ioThread.store(std::this_thread::get_id());
            m_io.run();
        });
    }

    bool Release() override {
        // Called from inside a callback, joining the I/O thread would wait on itself, so the call
        // is refused with false.
        if (std::this_thread::get_id() == m_ioThread.load()) return false;
        stopThread();
        return true;
    }

    // Empty until a successful login reply has arrived; after that it holds that reply's trading
    // day.
    std::string GetTradingDay() const override {
        std::lock_guard lock(m_dayMutex);
        return m_tradingDay;
    }

    // Each request returns send()'s code. 0 means only that the frame was queued.
    int ReqAuthenticate(const CtpReqAuthenticateField& f, int id) override { return send(CtpMsg::ReqAuthenticate, f, id); }
    int ReqUserLogin(const CtpReqUserLoginField& f, int id) override { return send(CtpMsg::ReqUserLogin, f, id); }
    int ReqSettlementInfoConfirm(const CtpSettlementInfoConfirmField& f, int id) override {
        return send(CtpMsg::ReqSettlementInfoConfirm, f, id);
    }
    int ReqQrySettlementInfo(const CtpQrySettlementInfoField& f, int id) override { return send(CtpMsg::ReqQrySettlementInfo, f, id); }
    int ReqQryInvestor(const CtpQryInvestorField& f, int id) override { return send(CtpMsg::ReqQryInvestor, f, id); }
    int ReqQryTradingCode(const CtpQryInvestorField& f, int id) override { return send(CtpMsg::ReqQryTradingCode, f, id); }
    int ReqQryTradingAccount(const CtpQryInvestorField& f, int id) override { return send(CtpMsg::ReqQryTradingAccount, f, id); }
    int ReqQryInvestorPosition(const CtpQryInvestorField& f, int id) override {
        return send(CtpMsg::ReqQryInvestorPosition, f, id);
    }
    int ReqQryOrder(const CtpQryInvestorField& f, int id) override { return send(CtpMsg::ReqQryOrder, f, id); }
    int ReqQryTrade(const CtpQryInvestorField& f, int id) override { return send(CtpMsg::ReqQryTrade, f, id); }
    int ReqQryInstrumentMarginRate(const CtpQryInstrumentMarginRateField& f, int id) override {
        return send(CtpMsg::ReqQryInstrumentMarginRate, f, id);
    }
    int ReqQryNotice(const CtpQryInvestorField& f, int id) override { return send(CtpMsg::ReqQryNotice, f, id); }
    int ReqQryTradingNotice(const CtpQryInvestorField& f, int id) override { return send(CtpMsg::ReqQryTradingNotice, f, id); }
    int ReqOrderInsert(const CtpInputOrderField& f, int id) override { return send(CtpMsg::ReqOrderInsert, f, id); }
    int ReqOrderAction(const CtpInputOrderActionField& f, int id) override { return send(CtpMsg::ReqOrderAction, f, id); }

private:
    // Runs on the caller's thread and posts the encoded frames to the I/O thread.
    template <class F>
    int send(CtpMsg type, const F& field, int requestId) {
        // With no link, nothing is queued and the caller gets the network-error code at once.
        if (!m_connected.load()) return kCtpNetworkError;
        // Example: a query at t=1000 is answered at 1200. A second query at 1800 gets
        // TooManyPerSecond (800 < 1000), and one at 2000 is accepted. While a query is still
        // unanswered, any new one gets TooManyUnanswered.
        if (isQuery(type)) {
            // The front answers one query at a time and at most one a second, as a real one does.
            std::lock_guard lock(m_queryMutex);
            if (m_queryOut) return kCtpTooManyUnanswered;
            const std::int64_t now = nowMs();
            if (m_lastQueryMs != 0 && now - m_lastQueryMs < kQueryIntervalMs) return kCtpTooManyPerSecond;
            // The slot is taken before the frame is posted. It is freed by the last reply with
            // this request id, or by the next frontOpened.
            m_queryOut = true;
            m_queryId = requestId;
            m_lastQueryMs = now;
        }
        CtpMessage m;
        m.type = type;
        m.requestId = requestId;
        m.body = field;
        std::vector<Bytes> frames;
        // The resume positions are encoded now, so they reflect the sequences seen up to this
        // call.
        if (type == CtpMsg::ReqUserLogin) {
            // Where the flows resume travels just ahead of the login it belongs to.
            CtpMessage sub;
            sub.type = CtpMsg::FlowSubscribe;
            sub.body = CtpFlowSubscribe{m_privateType, m_privateSeq.load(), m_publicType, m_publicSeq.load()};
            frames.push_back(encodeCtpMessage(sub));
        }
        frames.push_back(encodeCtpMessage(m));
        // The generation is read here. If the link drops or reconnects before the posted handler
        // runs, the frames are discarded instead of going onto a later link.
        const std::uint64_t generation = m_generation.load();
        asio::post(m_io, [this, frames = std::move(frames), generation]() mutable {
            if (generation != m_generation.load() || !m_socket.is_open()) return;
            for (auto& f : frames) m_writes.push_back(std::move(f));
            // A write chain starts only if the queue was empty before; otherwise the running
            // writeNext chain sends these in turn. Example: an empty queue plus 2 frames gives
            // size 2, so a new chain starts.
            if (m_writes.size() == frames.size()) writeNext();
        });
        return 0;
    }

    // --- I/O thread from here on

    // The next attempt: a name server when there are any (it names the front), else the next front.
    void connectNext() {
        // Once stopping, no new attempt starts.
        if (m_stopping) return;
        // When any name servers are registered, the fronts list is not used here.
        if (!m_nameServers.empty()) return askNameServer();
        if (m_fronts.empty()) return;
        std::string why;
        // Round robin over the fronts. The index advances even when the address does not parse, so
        // the next attempt tries another front.
        const auto address = parseCtpFrontAddress(m_fronts[m_frontIndex++ % m_fronts.size()], &why);
        if (!address) return retryLater();
        openLink(*address, [this](bool ok, Bytes leftover) {
            if (!ok) return retryLater();
            frontOpened(std::move(leftover));
        });
    }

    // Asks the name servers in turn, one after the other at once, until one names a front; a round
    // in which none did waits a second, as a lost front does.
    void askNameServer() {
        // Counts the servers tried in this round. With 2 servers the count goes 0→1→2, then resets
        // to 0 and waits for the retry timer.
        if (m_nameServerTried >= m_nameServers.size()) {
            m_nameServerTried = 0;
            return retryLater();
        }
        ++m_nameServerTried;
        const auto server = parseCtpFrontAddress(m_nameServers[m_nameServerIndex++ % m_nameServers.size()]);
        // Posts the next try instead of calling it directly, so it runs from the queue and not
        // inside the handler that failed.
        const auto next = [this] { asio::post(m_io, [this] { if (!m_stopping) askNameServer(); }); };
        if (!server) return next();
        // The server is captured by value, because readNameServer needs its proxy after this frame
        // of the call is gone.
        openLink(*server, [this, server = *server, next](bool ok, Bytes leftover) {
            if (!ok) return next();
            CtpMessage ask;
            ask.type = CtpMsg::ReqQryFront;
            // A name server gets a single request, so a fixed request id is used.
            ask.requestId = 1;
            ask.body = m_fens;
            // A fresh reader, first fed any bytes that the proxy passed along with its reply.
            m_nameReader = CtpFrameReader();
            m_nameReader.feed(leftover);
            m_writes.clear();
            m_writes.push_back(encodeCtpMessage(ask));
            const std::uint64_t attempt = m_attempt;
            // The buffer is the deque's front element, which stays in place until the completion
            // handler clears the deque.
            asio::async_write(m_socket, asio::buffer(m_writes.front()), [this, attempt, server, next](const asio::error_code& e, std::size_t) {
                if (m_stopping || attempt != m_attempt) return;
                m_writes.clear();
                if (e) return dropAttempt(next);
                readNameServer(server, next);
            });
        });
    }

    // Reads until one whole frame arrives. Only that first frame is looked at.
    void readNameServer(const CtpFrontAddress& server, std::function<void()> next) {
        if (auto m = m_nameReader.next()) {
            const auto* row = std::get_if<CtpFrontAddressField>(&m->body);
            // Anything other than a successful RspQryFront with an address counts as this server
            // failing, and the next server is tried.
            if (m->type != CtpMsg::RspQryFront || m->rspInfo.ErrorID != 0 || !row) return dropAttempt(next);
            // The front is reached the way the name server was: through its proxy, if any. A name
            // server names a front only, never a proxy.
            auto front = parseCtpFrontAddress(row->FrontAddress);
            // An answer that names its own proxy is refused.
            if (!front || front->proxy.used()) return dropAttempt(next);
            front->proxy = server.proxy;
            closeAttempt();
            // A front named here that fails to open moves on to the next name server, because the
            // round's count is reset only in frontOpened.
            openLink(*front, [this, next](bool ok, Bytes leftover) {
                if (!ok) return next();
                frontOpened(std::move(leftover));
            });
            return;
        }
        // A stream that cannot be decoded drops this server.
        if (m_nameReader.failed()) return dropAttempt(next);
        const std::uint64_t attempt = m_attempt;
        m_socket.async_read_some(asio::buffer(m_readBuffer), [this, attempt, server, next](const asio::error_code& e, std::size_t n) {
            if (m_stopping || attempt != m_attempt) return;
            if (e) return dropAttempt(next);
            m_nameReader.feed(ByteView(m_readBuffer.data(), n));
            readNameServer(server, next);
        });
    }

    // Connects to `address` (through its proxy when it names one) with a deadline for the whole
    // opening; `done` runs once, with the bytes the proxy passed on after its reply.
    void openLink(const CtpFrontAddress& address, std::function<void(bool, Bytes)> done) {
        closeAttempt();
        // Every handler started below captures this number and does nothing once m_attempt has
        // moved past it.
        const std::uint64_t attempt = ++m_attempt;
        const bool viaProxy = address.proxy.used();
        asio::error_code ec;
        // Resolution is synchronous, so it blocks the I/O thread while it runs. With a proxy, the
        // proxy's host is resolved, not the front's.
        const auto endpoints = m_resolver.resolve(viaProxy ? address.proxy.host : address.host,
                                                  std::to_string(viaProxy ? address.proxy.port : address.port), ec);
        // A resolve failure calls `done` straight away, inside openLink.
        if (ec) return done(false, {});
        m_socket = tcp::socket(m_io);
        m_connectTimer.expires_after(std::chrono::milliseconds(kOpenTimeoutMs));
        m_connectTimer.async_wait([this, attempt](const asio::error_code& e) {
            // Once a front has been connected, this timer no longer closes anything.
            if (e || m_stopping || attempt != m_attempt || m_connected.load()) return;
            asio::error_code ignored;
            // Closing the socket makes the pending connect, proxy or read step fail, and its
            // handler moves on.
            m_socket.close(ignored);  // the pending step fails and hands on
        });
        // The connect handler and the tunnel handler share one copy of the callback.
        auto shared = std::make_shared<std::function<void(bool, Bytes)>>(std::move(done));
        asio::async_connect(m_socket, endpoints,
                            [this, attempt, address, viaProxy, shared](const asio::error_code& e, const tcp::endpoint&) {
                                if (m_stopping || attempt != m_attempt) return;
                                if (e) return (*shared)(false, {});
                                asio::error_code ignored;
                                // Disables Nagle's algorithm so small frames such as heartbeats
                                // are sent without delay.
                                m_socket.set_option(tcp::no_delay(true), ignored);
                                if (!viaProxy) return (*shared)(true, {});
                                asyncOpenProxyTunnel(m_socket, address.proxy, address.host, address.port,
                                                     [this, attempt, shared](const std::string& error, Bytes leftover) {
                                                         if (m_stopping || attempt != m_attempt) return;
                                                         (*shared)(error.empty(), std::move(leftover));
                                                     });
                            });
    }

    // Ends the current attempt's socket; its pending handlers see a newer attempt and do nothing.
    void closeAttempt() {
        // Raising m_attempt makes every pending handler of the old socket return without effect.
        ++m_attempt;
        m_connectTimer.cancel();
        asio::error_code ignored;
        if (m_socket.is_open()) m_socket.close(ignored);
        // Frames queued for the old socket are dropped.
        m_writes.clear();
    }

    void dropAttempt(const std::function<void()>& next) {
        closeAttempt();
        next();
    }

    // The generation is raised before m_connected becomes true, so frames posted against an
    // earlier link are dropped. The query slot is freed because no answer can come over the new
    // link.
    void frontOpened(Bytes leftover) {
        m_connectTimer.cancel();
        m_nameServerTried = 0;
        m_reader = CtpFrameReader();
        m_lastHeard = nowMs();
        {
            std::lock_guard lock(m_queryMutex);
            m_queryOut = false;
        }
        m_generation.fetch_add(1);
        m_connected.store(true);
        armHeartbeat();
        // The callback runs on the I/O thread. It may call Req* methods, which post frames, but
        // Release() from here returns false.
        if (m_spi) m_spi->OnFrontConnected();
        // Checked again after the callback, before any reading starts.
        if (!m_socket.is_open() || m_stopping) return;
        // Bytes the proxy's reply brought along are the front's first.
        if (!leftover.empty() && !consume(leftover)) return;
        read();
    }

    // Hands every whole frame of `bytes` on; false when the link ended meanwhile.
    bool consume(ByteView bytes) {
        // Returns false when the link ended while frames were being handled, so the caller does
        // not start another read.
        m_reader.feed(bytes);
        while (auto m = m_reader.next()) {
            // A frame the front should never send, such as a request or a name-server type, ends
            // the link as a bad frame.
            if (!ctpSentByFront(m->type)) {
                lost(kCtpBadFrame);
                return false;
            }
            dispatch(*m);
            // A callback can lead to the link closing or the instance stopping, so this is checked
            // after each frame.
            if (!m_socket.is_open() || m_stopping) return false;
        }
        if (m_reader.failed()) {
            lost(kCtpBadFrame);
            return false;
        }
        return true;
    }

    // A new expiry cancels any earlier wait on this timer, so only one retry is ever pending.
    void retryLater() {
        m_retry.expires_after(std::chrono::milliseconds(kReconnectMs));
        m_retry.async_wait([this](const asio::error_code& e) {
            if (!e) connectNext();
        });
    }

    // Does nothing if the socket is already closed, so a second failure from the same link is not
    // reported twice.
    void lost(int reason) {
        if (!m_socket.is_open()) return;
        asio::error_code ignored;
        m_socket.close(ignored);
        m_writes.clear();
        m_heartbeat.cancel();
        m_connected.store(false);
        // Requests posted before this loss are dropped when their handler runs.
        m_generation.fetch_add(1);
        saveFlows();
        // While stopping, there is neither a disconnect callback nor a retry.
        if (m_stopping) return;
        if (m_spi) m_spi->OnFrontDisconnected(reason);
        retryLater();
    }

    // Keeps exactly one read outstanding. Any bytes received count as hearing from the front,
    // heartbeat replies included.
    void read() {
        m_socket.async_read_some(asio::buffer(m_readBuffer), [this](const asio::error_code& e, std::size_t n) {
            if (m_stopping) return;
            if (e) return lost(kCtpReadFailed);
            m_lastHeard = nowMs();
            if (consume(ByteView(m_readBuffer.data(), n))) read();
        });
    }

    // Writes one frame at a time and pops it after it completes. The deque keeps the buffer in
    // place while the write runs, since push_back on a deque keeps references to existing elements
    // valid.
    void writeNext() {
        if (m_writes.empty() || !m_socket.is_open()) return;
        asio::async_write(m_socket, asio::buffer(m_writes.front()), [this](const asio::error_code& e, std::size_t) {
            if (m_stopping) return;
            if (e) return lost(kCtpWriteFailed);
            if (!m_writes.empty()) m_writes.pop_front();
            writeNext();
        });
    }

    // Re-arms itself after each tick, until the link is lost or the instance stops.
    void armHeartbeat() {
        m_heartbeat.expires_after(std::chrono::milliseconds(kHeartbeatMs));
        m_heartbeat.async_wait([this](const asio::error_code& e) {
            if (e || m_stopping || !m_socket.is_open()) return;
            if (nowMs() - m_lastHeard > kSilenceMs) return lost(kCtpHeartbeatTimeout);
            CtpMessage hb;
            hb.type = CtpMsg::Heartbeat;
            m_writes.push_back(encodeCtpMessage(hb));
            // Starts a write chain only when this heartbeat is the only frame queued.
            if (m_writes.size() == 1) writeNext();
            armHeartbeat();
        });
    }

    // Only raises the saved position, and only for positive sequence numbers. Marks it dirty so
    // saveFlows writes it.
    void notePrivate(std::int32_t sequence) {
        if (sequence <= 0) return;
        auto s = static_cast<std::uint64_t>(sequence);
        if (s > m_privateSeq.load()) {
            m_privateSeq.store(s);
            m_flowDirty = true;
        }
    }

    // Writes both files, but only after the private position has changed since the last save. It
    // runs on each loss and on stop.
    void saveFlows() {
        if (!m_flowDirty) return;
        m_flowDirty = false;
        // The position is a hint for the resume mode; losing it replays more, never less.
        std::ofstream(m_flow / "Private.con", std::ios::trunc) << m_privateSeq.load() << "\n";
        std::ofstream(m_flow / "Public.con", std::ios::trunc) << m_publicSeq.load() << "\n";
    }

    void dispatch(const CtpMessage& m) {
        // Only the last frame of a reply frees the query slot. RspError does not free it.
        if (ctpIsReply(m.type) && m.isLast() && m.type != CtpMsg::RspError) {
            // Clearing the 0x80 bit gives the request type. Example: RspQryOrder (0x8B) becomes
            // ReqQryOrder (0x0B).
            const auto request = static_cast<CtpMsg>(static_cast<std::uint8_t>(m.type) & 0x7F);
            if (isQuery(request)) {
                std::lock_guard lock(m_queryMutex);
                // A reply to some other request id leaves the slot taken.
                if (m_queryId == m.requestId) m_queryOut = false;
            }
        }
        // The trading day is stored before the callback runs, so GetTradingDay() inside
        // OnRspUserLogin already returns the new value.
        if (m.type == CtpMsg::RspUserLogin && m.rspInfo.ErrorID == 0) {
            if (const auto* r = std::get_if<CtpRspUserLoginField>(&m.body)) {
                std::lock_guard lock(m_dayMutex);
                m_tradingDay = r->TradingDay;
            }
        }
        if (m.type == CtpMsg::RtnOrder)
            if (const auto* r = std::get_if<CtpOrderField>(&m.body)) notePrivate(r->SequenceNo);
        if (m.type == CtpMsg::RtnTrade)
            if (const auto* r = std::get_if<CtpTradeField>(&m.body)) notePrivate(r->SequenceNo);
        if (m_spi) ctpDispatch(*m_spi, m);
    }

    // The stop steps run on the I/O thread. Resetting the work guard lets run() return once the
    // remaining handlers finish, and the join waits for that.
    void stopThread() {
        if (!m_thread.joinable()) return;
        asio::post(m_io, [this] {
            m_stopping = true;
            asio::error_code ignored;
            m_retry.cancel();
            m_heartbeat.cancel();
            m_connectTimer.cancel();
            if (m_socket.is_open()) m_socket.close(ignored);
            m_connected.store(false);
            saveFlows();
            m_work.reset();
        });
        m_thread.join();
    }

    std::filesystem::path m_flow;
    CtpSpi* m_spi = nullptr;
    std::vector<std::string> m_fronts, m_nameServers;
    CtpFensUserInfoField m_fens;
    CtpResumeType m_privateType = CtpResumeType::Resume, m_publicType = CtpResumeType::Resume;

    asio::io_context m_io;
    // Empty before Init and after stop; while set, run() keeps going.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    tcp::socket m_socket{m_io};
    tcp::resolver m_resolver{m_io};
    asio::steady_timer m_retry{m_io};
    asio::steady_timer m_heartbeat{m_io};
    asio::steady_timer m_connectTimer{m_io};
    std::thread m_thread;
    // Holds a default id until the thread records its own.
    std::atomic<std::thread::id> m_ioThread{};

    // I/O thread only.
    std::size_t m_frontIndex = 0;
    // m_nameServerTried counts the servers tried in the current round, and is reset when a front
    // opens or a round ends.
    std::size_t m_nameServerIndex = 0, m_nameServerTried = 0;
    std::uint64_t m_attempt = 0;  // raised by each opening and each close of one
    CtpFrameReader m_nameReader;
    bool m_stopping = false;
    CtpFrameReader m_reader;
    // One read buffer, reused by the front reads and the name-server reads.
    std::array<std::uint8_t, 16384> m_readBuffer{};
    std::deque<Bytes> m_writes;
    std::int64_t m_lastHeard = 0;
    bool m_flowDirty = false;

    // Shared with the requesting threads.
    std::atomic<bool> m_connected{false};
    std::atomic<std::uint64_t> m_generation{0};  // raised at each connect and loss
    std::atomic<std::uint64_t> m_privateSeq{0}, m_publicSeq{0};
    // Guards m_queryOut, m_queryId and m_lastQueryMs, which both the requesting threads and the
    // I/O thread update.
    std::mutex m_queryMutex;
    bool m_queryOut = false;
    int m_queryId = 0;
    std::int64_t m_lastQueryMs = 0;
    // Mutable so that the const GetTradingDay can lock it.
    mutable std::mutex m_dayMutex;
    std::string m_tradingDay;
};

}  // namespace

// `flowFolder` is where Private.con and Public.con are kept between runs.
std::unique_ptr<CtpApi> CreateFtdcTraderApi(const std::filesystem::path& flowFolder) {
    return std::make_unique<LoopbackCtpApi>(flowFolder);
}

}  // namespace lq
