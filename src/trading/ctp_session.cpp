/*
 * Runs one trading-API session for one account. start() reads the saved order reference and starts
 * the API. The API's callbacks then run authentication, login and statement confirmation, followed
 * by a paced series of queries whose results go into the TradeManager store. sendQuery allows only
 * one query out at a time, at least two seconds apart; tick() sends the next pending bit from
 * kSequence once that step's group is ready. Replies that come in several rows collect under
 * m_mutex and are handed on with the last row. UI events are posted to the event loop and dropped
 * once stop() clears the shared alive flag; stop() also saves the order reference and same-day
 * margin rates.
 */
#include "trading/ctp_session.h"


#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "platform/quote_link_login.h"
#include "trading/margin_rate_file.h"
#include "trading/trade_codes.h"

namespace lq {

namespace {

// Milliseconds that must pass between two query sends; a query asked for sooner waits as a pending
// bit.
constexpr std::int64_t kQueryGapMs = 2000;
// An outstanding query with no last reply after this many milliseconds is dropped by tick(), so
// the sequence can go on.
constexpr std::int64_t kQueryForgetMs = 120000;
// Milliseconds to wait before resending a query that the API refused under its flow control.
constexpr std::int64_t kFlowRetryMs = 1000;
// Seconds by which an instrument status's enter time may differ from the local China time of day
// and still be applied.
constexpr std::int64_t kStatusClockSlack = 60;
// For market '2', a status with no enter time is applied without the clock check once more than
// this many seconds have passed since that exchange's last applied status.
constexpr std::int64_t kCzceStaleStatus = 180;
// Order mark set when the server's OrderRef started with a blank; cancelOrder then sends the
// reference right-aligned in twelve columns.
constexpr std::uint8_t kMarkWideRef = 0x80;

// The sequencer's order; group 2 needs the settled mark, group 3 the first positions.
struct QueryStep {
    // One bit of CtpQuery, matched against m_pending.
    std::uint32_t bit;
    // 1 may run as soon as logged in, 2 once m_settled is set, 3 once the first position round is
    // done.
    int group;
};
// The order here is the priority: tick() takes the first pending entry whose group is ready. So a
// pending statement query always goes before funds, and positions before orders and trades.
constexpr QueryStep kSequence[] = {
    {CtpQuery::kSettlementInfo, 1}, {CtpQuery::kInvestor, 2}, {CtpQuery::kTradingCode, 2},
    {CtpQuery::kTradingAccount, 2}, {CtpQuery::kPosition, 2},   {CtpQuery::kOrder, 3},
    {CtpQuery::kTrade, 3},          {CtpQuery::kMarginRate, 3}, {CtpQuery::kNotice, 3},
    {CtpQuery::kTradingNotice, 3},
};

// Strips spaces only; tabs and other blanks stay, and number64 then rejects them.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A decimal field as a 64-bit number; 0 when it is not one.
std::int64_t number64(std::string_view s) {
    s = trimmed(s);
    std::int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Trailing junk or an empty field gives 0 ("12a" → 0, "" → 0); a leading minus is accepted
    // ("-5" → -5).
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 0;
}

// Numbers of the 32-bit record fields: one that does not fit keeps its last nine digits rather
// than wrapping to a negative number.
std::int32_t fit32(std::int64_t v) {
    // Negatives become 0. Example of the overflow case: 12345678901 % 1000000000 = 345678901.
    if (v < 0) return 0;
    if (v > std::numeric_limits<std::int32_t>::max()) v %= 1'000'000'000;
    return static_cast<std::int32_t>(v);
}

std::int32_t number32(std::string_view s) { return fit32(number64(s)); }

// OrderSysID: exchanges pad it with blanks and some make it longer than ten digits; its last ten
// digits are the number (read in 64 bits: ten digits do not fit 32).
std::int32_t systemNumber(std::string_view s) {
    s = trimmed(s);
    // Only fields longer than nine characters are cut, to their last ten. Example: "12345678901"
    // becomes "2345678901". That exceeds the 32-bit maximum, so fit32 keeps 345678901.
    if (s.size() > 9) s = s.substr(s.size() > 10 ? s.size() - 10 : 0);
    return fit32(number64(s));
}

// "hh:mm:ss" → seconds of the day; -1 when it is not a time.
int secondsOfDay(std::string_view t) {
    // Needs at least eight characters with colons at positions 2 and 5; anything after the eighth
    // is ignored. Example: "09:30:05" → 9*3600 + 30*60 + 5 = 34205.
    if (t.size() < 8 || t[2] != ':' || t[5] != ':') return -1;
    const auto two = [&](std::size_t at) {
        if (t[at] < '0' || t[at] > '9' || t[at + 1] < '0' || t[at + 1] > '9') return -1;
        return (t[at] - '0') * 10 + (t[at + 1] - '0');
    };
    const int h = two(0), m = two(3), s = two(6);
    if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59) return -1;
    return h * 3600 + m * 60 + s;
}

// yyyymmdd + hh:mm:ss (China time) → epoch seconds; 0 when either is not valid.
std::int32_t stamp(std::string_view date, std::string_view time) {
    // A date that is not a number reads as 0, which isValidYmd then decides on. The result is
    // midnight of that day plus the seconds, narrowed to 32 bits.
    const auto day = number64(date);
    const int sec = secondsOfDay(time);
    if (sec < 0 || !isValidYmd(static_cast<int>(day))) return 0;
    const auto midnight = ymdToSeconds(static_cast<int>(day));
    if (!midnight) return 0;
    return static_cast<std::int32_t>(*midnight + sec);
}

// Status characters the switch does not name are treated as a submission with no exchange status
// yet. A nonzero sequence number makes it kSubmitUnknown rather than kSubmitting.
std::uint8_t orderState(char status, std::int32_t sequenceNo) {
    switch (status) {
    case '0': return OrderState::kAllTraded;
    case '1': return OrderState::kPartTraded;
    case '2': return OrderState::kPartCancelled;
    case '3': return OrderState::kQueued;
    case '4':
    case '5': return OrderState::kCancelled;
    default: return sequenceNo != 0 ? OrderState::kSubmitUnknown : OrderState::kSubmitting;
    }
}

// '3' maps to close-today; '1', '2' and '4' map to plain close. Any other offset, including '0',
// gives no flag, which means open.
std::uint8_t offsetFlags(char offset) {
    if (offset == '3') return kFlagCloseToday;
    if (offset == '1' || offset == '2' || offset == '4') return kFlagClose;
    return 0;
}

// Instruments no order of ours can be on: quietly left out.
bool ignorable(std::string_view id) {
    // Each "PRT " id is skipped.
    if (id.substr(0, 4) == "PRT ") return true;
    // An "SP" or "ST" prefix is skipped only when nothing or a non-digit follows it. "SP" and
    // "SPD" are skipped; "ST1" is kept.
    if (id.size() >= 2 && (id.substr(0, 2) == "SP" || id.substr(0, 2) == "ST"))
        return id.size() == 2 || id[2] < '0' || id[2] > '9';
    return false;
}

// Output is cut at 255 bytes; fmt is expected to carry exactly one %s, filled with a.
std::string format(const char* fmt, const std::string& a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a.c_str());
    return buf;
}

}  // namespace

// The session is always owned by a shared_ptr, so that weak_from_this() in sendQuery and
// OnRspSettlementInfoConfirm yields a usable weak pointer for the posted callbacks.
std::shared_ptr<CtpSession> CtpSession::create(CtpSessionConfig config, TradeManager& store, EventLoop& ui,
                                               EventSink sink, ApiFactory factory) {
    return std::shared_ptr<CtpSession>(
        new CtpSession(std::move(config), store, ui, std::move(sink), std::move(factory)));
}

CtpSession::CtpSession(CtpSessionConfig config, TradeManager& store, EventLoop& ui, EventSink sink, ApiFactory factory)
    : m_config(std::move(config)), m_store(store), m_ui(ui), m_sink(std::move(sink)), m_factory(std::move(factory)) {
    // No factory given: the real trader API is created on the flow folder.
    if (!m_factory) m_factory = [](const std::filesystem::path& flow) { return CreateFtdcTraderApi(flow); };
}

// stop() runs first, which releases the API and saves state. The passwords are cleared only after
// that.
CtpSession::~CtpSession() {
    stop();
    wipeSecret(m_config.password);
    wipeSecret(m_config.oneTimePassword);
    for (auto& f : m_config.fronts) wipeSecret(f);  // a proxy password may be part of an address
}

// Key of this account in the ini sections, for example account "8001" with broker key 3 gives
// "8001_3".
std::string CtpSession::stateKey() const { return m_config.accountId + "_" + std::to_string(m_config.brokerKey); }

void CtpSession::start() {
    std::error_code ec;
    // Deletes the API's flow files before it starts. Failures go into ec and are ignored, as are
    // failures to create the folder.
    if (m_config.clearFlow)
        for (const char* f : {"DialogRsp.con", "Private.con", "Public.con", "QueryRsp.con", "TradingDay.con"})
            std::filesystem::remove(m_config.flowFolder / f, ec);
    std::filesystem::create_directories(m_config.flowFolder, ec);
    if (!m_config.iniPath.empty()) {
        const Profile ini(m_config.iniPath);
        const std::string saved = ini.getString("AccountState", stateKey());
        unsigned ref = 0;
        int day = 0;
        // The value is "<hex ref> <decimal day>" as written by stop(); "3e8 …" gives ref 1000. A
        // ref above 0x7FFFFFFF is rejected so that the cast stays non-negative.
        if (std::sscanf(saved.c_str(), "%x%d", &ref, &day) == 2 && ref <= 0x7FFFFFFFu) {
            std::lock_guard lock(m_mutex);
            m_storedRef = static_cast<std::int32_t>(ref);
            m_storedDay = day;
        }
    }
    // The SPI and both topic subscriptions are registered before Init(); after Init() the
    // callbacks can begin on the API's thread.
    m_api = m_factory(m_config.flowFolder);
    m_api->RegisterSpi(this);
    m_api->SubscribePublicTopic(CtpResumeType::Resume);
    m_api->SubscribePrivateTopic(CtpResumeType::Resume);
    // In name-server mode the user info is registered first, and every configured address is then
    // treated as a name server rather than a front.
    if (m_config.nameServers) {
        // The name servers say which front serves this user.
        CtpFensUserInfoField who;
        who.BrokerID = m_config.brokerId;
        who.UserID = m_config.accountId;
        who.LoginMode = '0';
        m_api->RegisterFensUserInfo(who);
        for (const auto& f : m_config.fronts) m_api->RegisterNameServer(f);
    } else {
        for (const auto& f : m_config.fronts) m_api->RegisterFront(f);
    }
    progress(gbk("正在连接交易前置......"));
    m_api->Init();
}

void CtpSession::stop() {
    // exchange makes stop() run its body once only; the destructor calls it again after an
    // explicit stop.
    if (m_closing.exchange(true)) return;
    if (m_api) {
        m_api->Release();
        m_api.reset();
    }
    // Events already queued on the event loop see this flag and are not delivered to the sink.
    m_alive->store(false);
    std::int32_t day;
    {
        std::lock_guard lock(m_mutex);
        day = m_tradingDay;
        m_loggedIn = false;
    }
    // A nonzero trading day means a login succeeded in this session.
    if (day != 0 && !m_config.dataFolder.empty()) {
        // Rates of a trading day that is not today's date (a night session's next day) are not kept.
        const auto account = m_store.account(accountIndex());
        // Rates are saved only when the store's account is on the same trading day and that day is
        // today's China date.
        if (account && !account->marginRates.empty() && account->tradingDay == day &&
            day == toChinaTime(wallNow()).yyyymmdd()) {
            const auto error = saveMarginRateFile(
                marginRateFilePath(m_config.dataFolder, m_config.accountId, m_config.brokerKey), day, account->marginRates);
            if (!error.empty()) message(gbk("保存保证金率失败: ") + error, 128);
        }
    }
    if (day != 0 && !m_config.iniPath.empty()) {
        Profile ini(m_config.iniPath);
        char value[32];
        // Saved as the next unused reference in hex plus the trading day; start() reads it back,
        // and login uses it to skip past references already used that day.
        std::snprintf(value, sizeof value, "%x %d", static_cast<unsigned>(m_nextOrderRef.load()), day);
        (void)ini.setString("AccountState", stateKey(), value);
    }
}

// --- small helpers

void CtpSession::post(CtpSessionEvent ev) {
    // Without a sink nothing is queued at all.
    if (!m_sink) return;
    // The lambda holds its own copies of the alive flag and the sink, never this. An event queued
    // just before stop() is therefore dropped instead of reaching a finished session.
    m_ui.post([alive = m_alive, sink = m_sink, ev = std::move(ev)] {
        if (alive->load()) sink(ev);
    });
}

void CtpSession::message(std::string text, int level) {
    CtpSessionEvent ev;
    ev.code = CtpSessionEvent::Message;
    ev.text = std::move(text);
    ev.level = level;
    post(std::move(ev));
}

void CtpSession::listed(int kind) {
    CtpSessionEvent ev;
    ev.code = CtpSessionEvent::Listed;
    ev.level = kind;
    post(std::move(ev));
}

void CtpSession::progress(std::string text) {
    CtpSessionEvent ev;
    ev.code = CtpSessionEvent::Progress;
    ev.text = std::move(text);
    post(std::move(ev));
}

// A configured clock, when set, replaces the event loop's wall clock for every timestamp taken
// here.
std::int64_t CtpSession::wallNow() const { return m_config.clock ? m_config.clock() : m_ui.wallSeconds(); }

bool CtpSession::loggedIn() const {
    std::lock_guard lock(m_mutex);
    return m_loggedIn;
}
bool CtpSession::loginComplete() const {
    std::lock_guard lock(m_mutex);
    return m_firstPositionsDone;
}
std::int32_t CtpSession::accountIndex() const {
    std::lock_guard lock(m_mutex);
    return m_accountIndex;
}
std::int32_t CtpSession::frontId() const {
    std::lock_guard lock(m_mutex);
    return m_frontId;
}
std::int32_t CtpSession::sessionId() const {
    std::lock_guard lock(m_mutex);
    return m_sessionId;
}
std::uint32_t CtpSession::pendingQueries() const {
    std::lock_guard lock(m_mutex);
    return m_pending;
}
std::int32_t CtpSession::tradingDay() const {
    std::lock_guard lock(m_mutex);
    return m_tradingDay;
}

// An error in a reply: kept, and true. Reporting is the caller's (it knows the context).
bool CtpSession::failed(const CtpRspInfoField* info, const char* /*context*/) {
    // A null info or ErrorID 0 is success. Otherwise a copy of the error goes into m_lastError
    // under the lock.
    if (!info || info->ErrorID == 0) return false;
    std::lock_guard lock(m_mutex);
    m_lastError = *info;
    return true;
}

// --- queries and pacing

void CtpSession::sendQuery(std::uint32_t bit) {
    {
        std::lock_guard lock(m_mutex);
        const std::int64_t now = m_ui.steadyMs();
        // While another query is out, or less than two seconds after the last send, the bit is
        // only added to m_pending; a later tick() sends it.
        if (m_queryOut || (m_everQueried && now - m_lastQueryMs < kQueryGapMs)) {
            m_pending |= bit;
            return;
        }
        m_lastQueryMs = now;
        m_everQueried = true;
        m_queryOut = true;  // before sending: the reply may come first
        m_outstandingMs = now;
    }
    const int rc = issueQuery(bit);
    // 0 means sent. m_queryOut stays set until queryAnswered sees the last row, or until tick()
    // gives up after two minutes.
    if (rc == 0) return;
    {
        std::lock_guard lock(m_mutex);
        m_queryOut = false;
    }
    // Flow-control refusals are retried; every other nonzero code frees the slot and loses the
    // query.
    if (rc == kCtpTooManyUnanswered || rc == kCtpTooManyPerSecond) {
        // The API's flow control: the same query again in a second, from the event loop (nothing
        // ever waits on the user-interface thread).
        std::weak_ptr<CtpSession> weak = weak_from_this();
        // Two hops: first onto the event loop, then a one-second timer. Both check the weak
        // pointer and m_closing, so a retry never runs on a stopped or destroyed session.
        m_ui.post([this, weak, bit] {
            auto self = weak.lock();
            if (!self || m_closing.load()) return;
            m_ui.singleShot(kFlowRetryMs, [weak, bit] {
                if (auto s = weak.lock(); s && !s->m_closing.load()) {
                    {
                        std::lock_guard lock(s->m_mutex);
                        // Clearing the pacing lets the retry bypass the two-second gap. It is
                        // still deferred if another query went out in the meantime.
                        s->m_lastQueryMs = 0;
                        s->m_everQueried = false;
                    }
                    s->sendQuery(bit);
                }
            });
        });
    }
    // Any other return drops the query (its bit is already clear).
}

// Returns the API's result code, kCtpNetworkError when there is no API, and 1 when there is
// nothing to send. sendQuery treats 1 like any other failure and drops the bit.
int CtpSession::issueQuery(std::uint32_t bit) {
    if (!m_api) return kCtpNetworkError;
    const CtpQryInvestorField who{m_config.brokerId, m_config.accountId};
    const int id = nextRequestId();
    switch (bit) {
    case CtpQuery::kSettlementInfo: {
        CtpQrySettlementInfoField f{m_config.brokerId, m_config.accountId, {}};
        {
            std::lock_guard lock(m_mutex);
            // An empty m_statementDate asks for the current statement; OnRspQrySettlementInfo
            // treats that as the daily one.
            f.TradingDay = m_statementDate;
            // Text from an earlier statement reply is discarded so rows of two replies never mix.
            m_settlementText.clear();
        }
        return m_api->ReqQrySettlementInfo(f, id);
    }
    case CtpQuery::kInvestor: return m_api->ReqQryInvestor(who, id);
    case CtpQuery::kTradingCode: return m_api->ReqQryTradingCode(who, id);
    case CtpQuery::kTradingAccount: {
        std::lock_guard lock(m_mutex);
        // Funds rows are collected per reply, so the list is emptied before each new query.
        m_fundsRows.clear();
    }
        return m_api->ReqQryTradingAccount(who, id);
    case CtpQuery::kPosition: {
        bool first;
        {
            std::lock_guard lock(m_mutex);
            m_positionRows.clear();
            // On the first round, the UI is told that positions are being requested.
            first = !m_firstPositionsDone;
        }
        if (first) progress(gbk("请求查询持仓......"));
        return m_api->ReqQryInvestorPosition(who, id);
    }
    case CtpQuery::kOrder: return m_api->ReqQryOrder(who, id);
    case CtpQuery::kTrade: return m_api->ReqQryTrade(who, id);
    case CtpQuery::kMarginRate: {
        CtpQryInstrumentMarginRateField f{m_config.brokerId, m_config.accountId, {}, '1'};
        {
            std::lock_guard lock(m_mutex);
            // 1 is not a flow-control code, so sendQuery simply drops the bit.
            if (m_marginQueue.empty()) return 1;  // nothing to ask
            // Taken from the back, so the most recently queued instrument is asked for first; one
            // instrument per query.
            f.InstrumentID = m_marginQueue.back();
            m_marginQueue.pop_back();
        }
        return m_api->ReqQryInstrumentMarginRate(f, id);
    }
    case CtpQuery::kNotice: {
        std::lock_guard lock(m_mutex);
        m_noticeText.clear();
    }
        return m_api->ReqQryNotice(who, id);
    case CtpQuery::kTradingNotice: {
        std::lock_guard lock(m_mutex);
        m_tradingNoticeText.clear();
    }
        return m_api->ReqQryTradingNotice(who, id);
    default: return 1;
    }
}

// Only the last row of a reply frees the slot; earlier rows keep m_queryOut set.
void CtpSession::queryAnswered(bool last) {
    if (!last) return;
    std::lock_guard lock(m_mutex);
    m_queryOut = false;
}

// Each call sends at most one query, and only while logged in and not closing.
void CtpSession::tick() {
    std::uint32_t bit = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_loggedIn || m_closing.load()) return;
        const std::int64_t now = m_ui.steadyMs();
        // When the two-minute limit is hit, this call only clears the slot; the next call may
        // send.
        if (m_queryOut && now - m_outstandingMs >= kQueryForgetMs) {
            m_queryOut = false;  // no answer in two minutes: forgotten
            return;
        }
        if (m_queryOut || (m_everQueried && now - m_lastQueryMs < kQueryGapMs)) return;
        // The bit is taken from m_pending here, under the lock, before sendQuery runs. sendQuery
        // puts it back if pacing defers it.
        for (const auto& step : kSequence) {
            if (!(m_pending & step.bit)) continue;
            if (step.group == 2 && !m_settled) continue;
            if (step.group == 3 && !m_firstPositionsDone) continue;
            bit = step.bit;
            m_pending &= ~bit;
            break;
        }
    }
    if (bit) sendQuery(bit);
}

// Only marks the bits; tick() sends them in kSequence order and within the groups' conditions.
void CtpSession::queryNow(std::uint32_t bits) {
    std::lock_guard lock(m_mutex);
    m_pending |= bits;
}

// An instrument already waiting is not queued twice, but the pending bit is set again either way.
void CtpSession::queryMarginRate(std::string instrumentId) {
    std::lock_guard lock(m_mutex);
    if (std::find(m_marginQueue.begin(), m_marginQueue.end(), instrumentId) == m_marginQueue.end())
        m_marginQueue.push_back(std::move(instrumentId));
    m_pending |= CtpQuery::kMarginRate;
}

// --- login

void CtpSession::OnFrontConnected() {
    // A session that is closing, or whose API is gone, does nothing.
    if (m_closing.load() || !m_api) return;
    // With an auth code, login waits for the last row of a successful authentication reply
    // (OnRspAuthenticate).
    if (!m_config.authCode.empty()) {
        CtpReqAuthenticateField f{m_config.brokerId, m_config.accountId, m_config.userProductInfo, m_config.authCode,
                                  m_config.appId};
        progress(gbk("正在认证......"));
        if (m_api->ReqAuthenticate(f, nextRequestId()) != 0) message(gbk("认证请求发送失败"), 128);
        return;
    }
    sendLogin();
}

void CtpSession::sendLogin() {
    {
        std::lock_guard lock(m_mutex);
        // Bit 32 marks a login request in flight. A failed reply may add error bits only while it
        // is set, and success resets the whole field to 0.
        m_loginPhase = 32;
    }
    CtpReqUserLoginField f;
    f.BrokerID = m_config.brokerId;
    f.UserID = m_config.accountId;
    f.Password = m_config.password;
    f.UserProductInfo = m_config.userProductInfo;
    f.OneTimePassword = m_config.oneTimePassword;
    progress(gbk("正在登录......"));
    const int rc = m_api ? m_api->ReqUserLogin(f, nextRequestId()) : kCtpNetworkError;
    // The request's copies of the secrets are cleared as soon as the call returns, whether or not
    // it succeeded.
    wipeSecret(f.Password);
    wipeSecret(f.OneTimePassword);
    if (rc != 0) message(gbk("登录请求发送失败"), 128);
}

void CtpSession::OnFrontDisconnected(int nReason) {
    {
        std::lock_guard lock(m_mutex);
        m_loggedIn = false;
        // Clearing the outstanding query keeps a lost reply from blocking tick() after the next
        // login.
        m_queryOut = false;
    }
    // A disconnect during stop() is not reported.
    if (m_closing.load()) return;
    CtpSessionEvent ev;
    ev.code = CtpSessionEvent::Disconnected;
    ev.text = gbk("交易断线, 正在重连.....");
    ev.level = nReason;
    post(std::move(ev));
}

void CtpSession::OnRspAuthenticate(const CtpRspAuthenticateField*, const CtpRspInfoField* info, int, bool last) {
    if (failed(info, "auth")) {
        CtpSessionEvent ev;
        ev.code = CtpSessionEvent::LoginResult;
        ev.text = gbk("认证失败:") + info->ErrorMsg;
        post(std::move(ev));
        return;
    }
    // Login is sent once, on the last row of a successful reply.
    if (last) sendLogin();
}

void CtpSession::OnRspUserLogin(const CtpRspUserLoginField* row, const CtpRspInfoField* info, int, bool last) {
    if (failed(info, "login")) {
        int reason = 0;
        {
            std::lock_guard lock(m_mutex);
            // Error IDs 131, 140 and 141 become bits 1, 2 and 4 of passwordReason. Those bits are
            // kept in m_loginPhase only while a login request is marked in flight.
            if (m_loginPhase & 32) {
                if (info->ErrorID == 131) reason = 1;
                if (info->ErrorID == 140) reason = 2;
                if (info->ErrorID == 141) reason = 4;
                m_loginPhase |= reason;
            }
        }
        CtpSessionEvent ev;
        ev.code = CtpSessionEvent::LoginResult;
        // With a reason set, the server's message is shown alone; otherwise it gets the generic
        // prefix.
        ev.text = reason ? info->ErrorMsg : gbk("交易登录失败:") + info->ErrorMsg;
        ev.passwordReason = reason;
        post(std::move(ev));
        return;
    }
    if (!last || !row) return;
    // The API's own trading day is preferred; when it is not a number, the reply row's TradingDay
    // is used instead.
    std::int32_t day = static_cast<std::int32_t>(number64(m_api ? m_api->GetTradingDay() : std::string()));
    if (day == 0) day = static_cast<std::int32_t>(number64(row->TradingDay));
    bool reconnect;
    {
        std::lock_guard lock(m_mutex);
        m_loginPhase = 0;
        m_frontId = row->FrontID;
        m_sessionId = row->SessionID;
        // Kept below the largest number a reference can be, whatever the server or the ini says.
        constexpr std::int64_t kLastRef = std::numeric_limits<std::int32_t>::max() - 1;
        // Only when no reference is in use yet does the counter start at the server's MaxOrderRef
        // + 1 (e.g. "57" → 58), capped at kLastRef. Later logins keep the running counter.
        if (m_nextOrderRef.load() == 0)
            m_nextOrderRef.store(static_cast<std::int32_t>(std::min<std::int64_t>(number32(row->MaxOrderRef) + 1LL, kLastRef)));
        // The server may have forgotten references used earlier today (a new front, a new
        // session): continue well past the ones this terminal saved.
        if (day == m_storedDay && m_nextOrderRef.load() < m_storedRef)
            m_nextOrderRef.store(static_cast<std::int32_t>(std::min<std::int64_t>(m_storedRef + 100LL, kLastRef)));
        // A second or later successful login skips the statement step; it only reports success and
        // posts Reconnected.
        reconnect = m_everLoggedIn;
        m_everLoggedIn = true;
        m_loggedIn = true;
        m_tradingDay = day;
    }
    m_store.setTradingDay(day);
    ensureAccount(day);
    const std::string text = info ? info->ErrorMsg : std::string();
    if (reconnect) {
        message(gbk(" 交易登录（重连）成功 ") + text);
        CtpSessionEvent ev;
        ev.code = CtpSessionEvent::Reconnected;
        ev.text = text;
        post(std::move(ev));
        return;
    }
    std::string confirmed;
    if (!m_config.iniPath.empty()) {
        const Profile ini(m_config.iniPath);
        confirmed = ini.getString("AccountDate", "Js" + stateKey());
    }
    // If the ini shows this trading day's statement already confirmed, confirmation goes out
    // directly. Otherwise the statement is fetched, and its reply decides what happens next.
    if (!confirmed.empty() && number64(confirmed) == day)
        sendConfirm();
    else
        sendQuery(CtpQuery::kSettlementInfo);
}

void CtpSession::ensureAccount(std::int32_t day) {
    // The account is looked up by broker key and account id; when it is missing, a record with the
    // CTP transport flag is added.
    auto index = m_store.findAccount(m_config.brokerKey, m_config.accountId);
    if (!index) {
        AccountRecord a;
        a.identity.brokerKey = m_config.brokerKey;
        a.identity.accountNumber = m_config.accountNumber;
        setField(a.identity.accountId, m_config.accountId);
        a.identity.transportFlags = kBrokerFlagCtp;
        index = m_store.addAccount(a);
    }
    m_store.updateAccount(*index, [day](AccountRecord& a) { a.tradingDay = day; });
    // The rates a session of the same trading day kept: not queried again.
    if (!m_config.dataFolder.empty()) {
        if (auto rates = loadMarginRateFile(marginRateFilePath(m_config.dataFolder, m_config.accountId, m_config.brokerKey), day)) {
            m_store.updateAccount(*index, [&rates](AccountRecord& a) {
                // Rates loaded from the file fill only an empty list, so rates already in the
                // store win.
                if (a.marginRates.empty()) a.marginRates = std::move(*rates);
            });
        }
    }
    std::lock_guard lock(m_mutex);
    // Set last, after the account surely exists in the store.
    m_accountIndex = *index;
}

// --- statement

void CtpSession::sendConfirm() {
    // The confirmation is sent with empty date fields; a failed send only posts a message.
    CtpSettlementInfoConfirmField f{m_config.brokerId, m_config.accountId, {}, {}};
    if (!m_api || m_api->ReqSettlementInfoConfirm(f, nextRequestId()) != 0)
        message(gbk("结算单确认发送失败"), 128);
}

// Records the trading day in the ini before confirming, so the next login on the same day skips
// fetching the statement.
void CtpSession::confirmStatement() {
    std::int32_t day;
    {
        std::lock_guard lock(m_mutex);
        day = m_tradingDay;
    }
    if (!m_config.iniPath.empty()) {
        Profile ini(m_config.iniPath);
        (void)ini.setString("AccountDate", "Js" + stateKey(), std::to_string(day));
    }
    sendConfirm();
}

void CtpSession::OnRspQrySettlementInfo(const CtpSettlementInfoField* row, const CtpRspInfoField* info, int, bool last) {
    queryAnswered(last);
    if (failed(info, "statement")) {
        OnRspError(info, 0, true);
        return;
    }
    std::string text;
    bool daily;
    {
        std::lock_guard lock(m_mutex);
        // Statement rows are appended until the last one arrives, then swapped out under the lock.
        if (row) m_settlementText += row->Content;
        if (!last) return;
        text.swap(m_settlementText);
        // An empty m_statementDate means this was the current statement, not one for a chosen
        // date.
        daily = m_statementDate.empty();
    }
    if (!text.empty()) {
        // Group members confirm the daily statement without showing it.
        if (daily && m_config.groupMember) {
            confirmStatement();
            return;
        }
        CtpSessionEvent ev;
        ev.code = CtpSessionEvent::Statement;
        ev.text = std::move(text);
        post(std::move(ev));
    } else if (daily) {
        sendConfirm();
    }
}

void CtpSession::OnRspSettlementInfoConfirm(const CtpSettlementInfoConfirmField*, const CtpRspInfoField* info, int,
                                            bool last) {
    if (failed(info, "confirm")) {
        OnRspError(info, 0, true);
        return;
    }
    if (!last) return;
    {
        std::lock_guard lock(m_mutex);
        // Setting m_settled lets group-2 queries run. Group members do not ask for investor or
        // trading codes.
        m_settled = true;
        if (!m_config.groupMember) m_pending |= CtpQuery::kInvestor | CtpQuery::kTradingCode;
        m_pending |= CtpQuery::kTradingAccount | CtpQuery::kPosition | CtpQuery::kNotice | CtpQuery::kTradingNotice;
    }
    std::weak_ptr<CtpSession> weak = weak_from_this();
    // Posted so that the first of the new pending queries leaves from the event loop at once, not
    // on this callback's thread.
    m_ui.post([weak] {
        if (auto s = weak.lock()) s->tick();
    });
}

// --- query replies

void CtpSession::OnRspQryInvestor(const CtpInvestorField* row, const CtpRspInfoField* info, int, bool last) {
    queryAnswered(last);
    if (failed(info, "investor")) return;
    const std::int32_t index = accountIndex();
    // Only a row for this account is used; the name is cut to its first eight bytes before it is
    // stored.
    if (row && row->InvestorID == m_config.accountId)
        m_store.updateAccount(index, [&](AccountRecord& a) {
            setField(a.funds.customerName, std::string_view(row->InvestorName).substr(0, 8));
        });
    if (last) progress(gbk("查询投资者成功"));
}

void CtpSession::OnRspQryTradingCode(const CtpTradingCodeField* row, const CtpRspInfoField* info, int, bool last) {
    queryAnswered(last);
    if (failed(info, "code")) return;
    if (row && !row->ClientID.empty()) {
        // Rows with no client id, or whose exchange has no market, are skipped. The market is
        // recorded in that exchange's slot.
        if (const auto market = marketOfCtpExchange(row->ExchangeID)) {
            const std::uint8_t ex = exchangeIndexOfMarket(*market);
            if (ex < kExchangeCount)
                m_store.updateAccount(accountIndex(), [&](AccountRecord& a) { a.funds.tradingCodes[ex] = *market; });
        }
    }
    if (last) progress(gbk("查询交易编码成功"));
}

void CtpSession::OnRspQryTradingAccount(const CtpTradingAccountField* row, const CtpRspInfoField* info, int, bool last) {
    queryAnswered(last);
    if (failed(info, "funds")) return;
    std::vector<CtpFundsRow> rows;
    {
        std::lock_guard lock(m_mutex);
        // Each currency of the reply gets one row; the store merges them all when the last row
        // arrives.
        if (row) {
            CtpFundsRow r;
            r.currencyId = row->CurrencyID;
            r.preBalance = row->PreBalance;
            r.available = row->Available;
            r.closeProfit = row->CloseProfit;
            r.positionProfit = row->PositionProfit;
            r.currMargin = row->CurrMargin;
            r.cashDifference = row->CashIn;
            r.deliveryMargin = row->DeliveryMargin;
            r.frozenMargin = row->FrozenMargin;
            r.deposit = row->Deposit;
            r.withdraw = row->Withdraw;
            r.commission = row->Commission;
            r.fundMortgageIn = row->FundMortgageIn;
            r.preDeposit = row->PreDeposit;
            r.withdrawQuota = row->WithdrawQuota;
            r.preFundMortgageIn = row->PreFundMortgageIn;
            r.preFundMortgageOut = row->PreFundMortgageOut;
            r.fundMortgageOut = row->FundMortgageOut;
            r.fundMortgageAvailable = row->FundMortgageAvailable;
            r.mortgageableFund = row->MortgageableFund;
            m_fundsRows.push_back(std::move(r));
        }
        if (!last) return;
        rows.swap(m_fundsRows);
    }
    // All currencies of one reply in one change: the funds are announced once per reply.
    const RiskSetting setting = m_store.riskSetting();
    const std::int64_t now = wallNow();
    // Every row is applied with the current risk setting, and the time is stamped once for the
    // whole reply.
    m_store.updateAccount(accountIndex(), [&](AccountRecord& a) {
        for (const auto& r : rows) applyCtpFunds(a.funds, r, setting);
        a.funds.fundsTime = static_cast<std::int32_t>(now);
    });
    progress(gbk("查询资金账户成功"));
    listed(0);
}

std::optional<CtpInstrument> CtpSession::lookup(const std::string& exchangeId, const std::string& instrumentId,
                                                const char* what, std::uint8_t* market) {
    // An unknown exchange asks the instrument source with market 0.
    const auto m = marketOfCtpExchange(exchangeId);
    std::optional<CtpInstrument> inst;
    if (m_config.instruments) inst = m_config.instruments(m.value_or(0), instrumentId);
    // A result counts only if its reference is valid. The market returned comes from the exchange
    // id, or, when that is unknown, from the instrument itself.
    if (inst && inst->ref.valid()) {
        if (market) *market = m ? *m : inst->ref.key.market;
        return inst;
    }
    // A failed lookup is reported with what as the format, unless what is null or the id is one
    // that ignorable() skips.
    if (!ignorable(instrumentId) && what) message(format(what, instrumentId), 128);
    return std::nullopt;
}

void CtpSession::OnRspQryInvestorPosition(const CtpInvestorPositionField* row, const CtpRspInfoField* info, int,
                                          bool last) {
    queryAnswered(last);
    if (failed(info, "positions")) return;
    std::vector<CtpPositionRow> rows;
    {
        std::lock_guard lock(m_mutex);
        // Only rows for this account are collected, and the list is handed over when the last row
        // arrives.
        if (row && row->InvestorID == m_config.accountId) {
            CtpPositionRow r;
            r.instrumentId = row->InstrumentID;
            r.posiDirection = row->PosiDirection;
            r.hedgeFlag = row->HedgeFlag;
            r.position = row->Position;
            r.ydPosition = row->YdPosition;
            r.todayPosition = row->TodayPosition;
            r.longFrozen = row->LongFrozen;
            r.shortFrozen = row->ShortFrozen;
            r.strikeFrozen = row->StrikeFrozen;
            r.abandonFrozen = row->AbandonFrozen;
            r.positionProfit = row->PositionProfit;
            r.positionCost = row->PositionCost;
            r.openCost = row->OpenCost;
            r.useMargin = row->UseMargin;
            m_positionRows.push_back(std::move(r));
        }
        if (!last) return;
        rows.swap(m_positionRows);
    }
    // Each distinct instrument is looked up once; the empty exchange makes lookup use market 0 and
    // take the market from the instrument.
    std::map<std::string, std::optional<CtpInstrument>, std::less<>> found;
    for (const auto& r : rows)
        if (!found.count(r.instrumentId))
            found[r.instrumentId] =
                lookup(std::string(), r.instrumentId, gbk("Sfit查询持仓有误: 合约%s找不到对应的鹭桥代码!").c_str(), nullptr);
    const std::int32_t index = accountIndex();
    // The store applies the whole round at once and resolves each id through this map. Unresolved
    // ids get nullopt.
    m_store.applyCtpPositionRound(index, rows, [&](std::string_view id) -> std::optional<PositionInstrument> {
        const auto it = found.find(id);
        if (it == found.end() || !it->second) return std::nullopt;
        return PositionInstrument{it->second->ref, it->second->ref.key.market, it->second->multiplier,
                                  it->second->lastPrice};
    });
    bool first;
    bool wantRates = false;
    {
        std::lock_guard lock(m_mutex);
        first = !m_firstPositionsDone;
        m_firstPositionsDone = true;
        // Only after the first position round is a margin query queued for each held, resolved
        // instrument whose rate is not yet in the account. That includes rates loaded from the
        // day's file.
        if (first) {
            // Every held instrument whose margin rate is not known yet.
            const auto account = m_store.account(index);
            for (const auto& entry : found) {
                // Named, not a structured binding: clang 14 cannot capture one in the lambda below.
                const auto& id = entry.first;
                const auto& inst = entry.second;
                if (!inst) continue;
                const bool known = account && std::any_of(account->marginRates.begin(), account->marginRates.end(),
                                                          [&](const MarginRateEntry& e) { return e.instrument == inst->ref; });
                if (!known && std::find(m_marginQueue.begin(), m_marginQueue.end(), id) == m_marginQueue.end())
                    m_marginQueue.push_back(id);
            }
            wantRates = !m_marginQueue.empty();
            if (wantRates) m_pending |= CtpQuery::kMarginRate;
        }
    }
    listed(1);
    CtpSessionEvent ev;
    // The first round tells the UI that login is complete, with the customer name; later rounds
    // post PositionsAgain.
    ev.code = first ? CtpSessionEvent::LoginComplete : CtpSessionEvent::PositionsAgain;
    if (first) {
        const auto account = m_store.account(index);
        if (account) ev.text = std::string(fieldText(account->funds.customerName));
    }
    post(std::move(ev));
}

void CtpSession::OnRspQryOrder(const CtpOrderField* row, const CtpRspInfoField* info, int, bool last) {
    queryAnswered(last);
    if (failed(info, "orders")) return;
    // Query rows of other investors are skipped; the rest go through the same path as live
    // returns, tagged as coming from a query.
    if (row && row->InvestorID == m_config.accountId) applyOrderRow(*row, ReturnOrigin::Query);
    if (last) listed(2);
}

void CtpSession::OnRspQryTrade(const CtpTradeField* row, const CtpRspInfoField* info, int, bool last) {
    queryAnswered(last);
    if (failed(info, "trades")) return;
    if (row && row->InvestorID == m_config.accountId)
        if (const auto t = tradeFromRow(*row))
            m_store.applyTradeReturn(*t, Transport::Ctp, ReturnOrigin::Query, number32(row->OrderRef));
    if (last) listed(3);
}

void CtpSession::OnRspQryInstrumentMarginRate(const CtpInstrumentMarginRateField* row, const CtpRspInfoField* info, int,
                                              bool last) {
    queryAnswered(last);
    if (failed(info, "margin")) return;
    if (row) {
        // A rate for an unknown instrument is dropped silently (what is null).
        if (const auto inst = lookup(std::string(), row->InstrumentID, nullptr, nullptr)) {
            // Only the long by-money ratio is kept. It replaces the entry for the same instrument,
            // or is appended as a new one.
            const double rate = row->LongMarginRatioByMoney;
            m_store.updateAccount(accountIndex(), [&](AccountRecord& a) {
                for (auto& e : a.marginRates)
                    if (e.instrument == inst->ref) {
                        e.rate = rate;
                        return;
                    }
                MarginRateEntry e;
                e.instrument = inst->ref;
                e.rate = rate;
                a.marginRates.push_back(e);
            });
        }
    }
    if (!last) return;
    bool done;
    {
        std::lock_guard lock(m_mutex);
        done = m_marginQueue.empty();
        // More instruments waiting: the bit is set again so a later tick() asks for the next one.
        // MarginRates is posted only once the queue is empty.
        if (!done) m_pending |= CtpQuery::kMarginRate;
    }
    if (done) {
        CtpSessionEvent ev;
        ev.code = CtpSessionEvent::MarginRates;
        post(std::move(ev));
    }
}

void CtpSession::OnRspQryNotice(const CtpNoticeField* row, const CtpRspInfoField* info, int, bool last) {
    queryAnswered(last);
    if (failed(info, "notice")) return;
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        // Rows shorter than five bytes are skipped, and the lines are joined with CRLF.
        if (row && row->Content.size() >= 5) m_noticeText += row->Content + "\r\n";
        if (!last) return;
        text.swap(m_noticeText);
    }
    if (text.empty()) return;
    CtpSessionEvent ev;
    ev.code = CtpSessionEvent::Notice;
    ev.text = std::move(text);
    post(std::move(ev));
}

void CtpSession::OnRspQryTradingNotice(const CtpTradingNoticeField* row, const CtpRspInfoField* info, int, bool last) {
    queryAnswered(last);
    if (failed(info, "notice")) return;
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        if (row) {
            const std::string line = row->SendTime + " " + row->FieldContent;
            // The send time and content are joined, and lines shorter than five bytes are skipped.
            if (line.size() >= 5) m_tradingNoticeText += line + "\r\n";
        }
        if (!last) return;
        text.swap(m_tradingNoticeText);
    }
    if (text.empty()) return;
    CtpSessionEvent ev;
    ev.code = CtpSessionEvent::TradingNotice;
    ev.text = std::move(text);
    post(std::move(ev));
}

void CtpSession::OnRtnTradingNotice(const CtpTradingNoticeField* row) {
    if (!row) return;
    const std::string line = row->SendTime + " " + row->FieldContent;
    // A live notice is posted on its own at once, with no collecting or CRLF.
    if (line.size() < 5) return;
    CtpSessionEvent ev;
    ev.code = CtpSessionEvent::TradingNotice;
    ev.text = line;
    post(std::move(ev));
}

// --- orders

bool CtpSession::sendOrder(std::int32_t orderIndex) {
    const auto o = m_store.order(orderIndex);
    // No order is sent without a stored order, a live API and a login.
    if (!o || !m_api) return false;
    std::int32_t front, session;
    {
        std::lock_guard lock(m_mutex);
        if (!m_loggedIn) return false;
        front = m_frontId;
        session = m_sessionId;
    }
    // fetch_add gives each send its own reference, even if two threads send at once.
    const std::int32_t ref = m_nextOrderRef.fetch_add(1);
    // The order is stamped with its reference, front and session before the request goes out, so
    // that any return carrying them can be matched to it.
    m_store.stampCtpOrder(orderIndex, ref, front, session);
    {
        std::lock_guard lock(m_mutex);
        // Lets a refusal in OnRspOrderInsert find the order index from the reference.
        m_sentOrders[ref] = orderIndex;
    }
    CtpInputOrderField f;
    f.BrokerID = m_config.brokerId;
    f.InvestorID = m_config.accountId;
    f.UserID = m_config.accountId;
    f.InstrumentID = std::string(o->id.idText());
    f.ExchangeID = std::string(ctpExchangeId(exchangeIndexOfMarket(o->id.market)));
    f.OrderRef = std::to_string(ref);
    f.Direction = (o->flags & kFlagSell) ? '1' : '0';
    // Close-today takes priority over close; neither flag means open ("0").
    f.CombOffsetFlag = (o->flags & kFlagCloseToday) ? "3" : (o->flags & kFlagClose) ? "1" : "0";
    f.CombHedgeFlag = (o->flags & kFlagHedge) ? "3" : "1";
    f.LimitPrice = o->price;
    f.VolumeTotalOriginal = o->volume;
    f.MinVolume = 1;
    f.ContingentCondition = '1';
    f.ForceCloseReason = '0';
    f.IsAutoSuspend = 0;
    f.UserForceClose = 0;
    // Price 0 is sent as a market order. Otherwise orderType 0 gives time condition '3'; any other
    // orderType gives '1', and orderType 2 also gives volume condition '3'. orderFromRow reads
    // this back the same way.
    if (o->price == 0) {
        f.OrderPriceType = '1';
        f.TimeCondition = '1';
        f.VolumeCondition = '1';
    } else {
        f.OrderPriceType = '2';
        f.TimeCondition = o->orderType == 0 ? '3' : '1';
        f.VolumeCondition = o->orderType == 2 ? '3' : '1';
    }
    const int rc = m_api->ReqOrderInsert(f, nextRequestId());
    // A failed send removes only the map entry; the stamp in the store stays.
    if (rc != 0) {
        std::lock_guard lock(m_mutex);
        m_sentOrders.erase(ref);
    }
    return rc == 0;
}

bool CtpSession::cancelOrder(std::int32_t orderIndex) {
    const auto o = m_store.order(orderIndex);
    if (!o || !m_api || !loggedIn()) return false;
    CtpInputOrderActionField f;
    f.BrokerID = m_config.brokerId;
    f.InvestorID = m_config.accountId;
    char ref[16];
    // Example for a wide reference: 58 is sent as ten blanks followed by "58", as the server first
    // gave it.
    std::snprintf(ref, sizeof ref, (o->orderMarks & kMarkWideRef) ? "%12d" : "%d", o->requestRef);
    f.OrderRef = ref;
    f.FrontID = o->frontId;
    f.SessionID = o->sessionId;
    f.ExchangeID = std::string(ctpExchangeId(exchangeIndexOfMarket(o->id.market)));
    // The exchange's system number is sent only once one is known.
    if (o->systemNumber != 0) f.OrderSysID = std::to_string(o->systemNumber);
    f.ActionFlag = '0';
    f.InstrumentID = std::string(o->id.idText());
    return m_api->ReqOrderAction(f, nextRequestId()) == 0;
}

void CtpSession::OnRspOrderInsert(const CtpInputOrderField* row, const CtpRspInfoField* info, int, bool) {
    // Only a refusal that carries the order row is handled here.
    if (!failed(info, "insert") || !row) return;
    const std::int32_t ref = number32(row->OrderRef);
    std::int32_t index = -1;
    {
        std::lock_guard lock(m_mutex);
        // The map entry is removed whatever the outcome, so a reference is matched at most once.
        if (const auto it = m_sentOrders.find(ref); it != m_sentOrders.end()) {
            index = it->second;
            m_sentOrders.erase(it);
        }
    }
    // Only an order the exchange has not numbered is this refusal's.
    const auto o = index >= 0 ? m_store.order(index) : std::nullopt;
    // Otherwise only a message is shown; no order is marked as failed.
    if (!o || o->orderNumber != 0 || o->requestRef != ref) {
        message(gbk("报单失败:") + info->ErrorMsg, 128);
        return;
    }
    CtpSessionEvent ev;
    ev.code = CtpSessionEvent::InsertFailed;
    ev.orderIndex = index;
    ev.text = info->ErrorMsg;
    post(std::move(ev));
}

void CtpSession::OnRspOrderAction(const CtpInputOrderActionField*, const CtpRspInfoField* info, int, bool) {
    if (failed(info, "cancel")) message(gbk("撤单错误:") + info->ErrorMsg, 128);
}

void CtpSession::OnRspError(const CtpRspInfoField* info, int, bool) {
    if (!failed(info, "error")) return;
    char buf[200];
    std::snprintf(buf, sizeof buf, gbk("错误: 代码%d, %s").c_str(), info->ErrorID, info->ErrorMsg.c_str());
    message(buf, 128);
}

std::optional<OrderRecord> CtpSession::orderFromRow(const CtpOrderField& row, bool live) {
    std::uint8_t market = 0;
    const auto inst = lookup(row.ExchangeID, row.InstrumentID, gbk("SfitRtnOrder有误: 合约%s找不到对应的鹭桥代码!").c_str(),
                             &market);
    if (!inst) return std::nullopt;
    OrderRecord o;
    const std::int32_t index = accountIndex();
    o.id.instrument = inst->ref;
    o.id.accountHint = static_cast<std::uint16_t>(std::max(index, 0));
    o.id.accountNumber = m_config.accountNumber;
    o.id.market = market;
    // Copied to one byte less than the field, leaving room for the terminator.
    setField(o.id.instrumentId, std::string_view(row.InstrumentID).substr(0, o.id.instrumentId.size() - 1));
    o.flags = static_cast<std::uint8_t>((row.Direction == '1' ? kFlagSell : 0) |
                                        offsetFlags(row.CombOffsetFlag.empty() ? '0' : row.CombOffsetFlag[0]) |
                                        (!row.CombHedgeFlag.empty() && row.CombHedgeFlag[0] == '3' ? kFlagHedge : 0));
    o.state = orderState(row.OrderStatus, row.SequenceNo);
    o.orderNumber = number32(row.OrderLocalID);
    o.systemNumber = systemNumber(row.OrderSysID);
    o.requestRef = number32(row.OrderRef);
    o.orderTime = stamp(row.InsertDate, row.InsertTime);
    o.cancelTime = row.CancelTime.empty() ? 0 : stamp(row.InsertDate, row.CancelTime);
    // A live cancel that carries no cancel time is stamped with the current wall time.
    if (live && o.cancelTime == 0 && (row.OrderStatus == '2' || row.OrderStatus == '4' || row.OrderStatus == '5'))
        o.cancelTime = static_cast<std::int32_t>(wallNow());
    o.volume = row.VolumeTotalOriginal;
    o.tradedVolume = std::max(row.VolumeTraded, 0);
    o.remainingVolume = std::max(row.VolumeTotal, 0);
    o.frontId = row.FrontID;
    o.sessionId = row.SessionID;
    o.sequenceNo = row.SequenceNo;
    o.price = row.LimitPrice;
    // The instrument's decimals are clamped to 0–8 before being narrowed to a byte.
    o.decimals = static_cast<std::uint8_t>(std::clamp(inst->decimals, 0, 8));
    // Time condition '1' with volume condition '3' gives 2, with any other volume condition 1; any
    // other time condition gives 0. This is the reverse of the mapping in sendOrder.
    o.orderType = row.TimeCondition == '1' ? (row.VolumeCondition == '3' ? 2 : 1) : 0;
    // A leading blank in OrderRef sets kMarkWideRef, so cancelOrder sends the reference back in
    // the same width.
    if (!row.OrderRef.empty() && row.OrderRef[0] == ' ') o.orderMarks |= kMarkWideRef;
    return o;
}

void CtpSession::applyOrderRow(const CtpOrderField& row, ReturnOrigin origin) {
    const bool live = origin == ReturnOrigin::Live;
    const auto o = orderFromRow(row, live);
    if (!o) return;
    const auto result = m_store.applyOrderReturn(*o, Transport::Ctp, origin);
    // Rows from a query, and returns the store calls stale, produce no message.
    if (!live || result.status == OrderReturnResult::Status::Stale) return;
    // Only a changed order with an exchange status is reported; a rejection ('5') adds the
    // server's text.
    if (result.changed() && o->state != OrderState::kSubmitUnknown && o->state != OrderState::kSubmitting) {
        std::string line = gbk("报单回报 ") + row.InstrumentID + " " + std::string(orderStateText(o->state));
        if (row.OrderStatus == '5' && !row.StatusMsg.empty()) line += " " + row.StatusMsg;
        message(std::move(line));
    }
}

void CtpSession::OnRtnOrder(const CtpOrderField* row) {
    if (!row || row->InvestorID != m_config.accountId) return;
    applyOrderRow(*row, ReturnOrigin::Live);
}

std::optional<TradeRecord> CtpSession::tradeFromRow(const CtpTradeField& row) {
    std::uint8_t market = 0;
    const auto inst = lookup(row.ExchangeID, row.InstrumentID, gbk("SfitRtnTrade: 合约%s找不到对应的鹭桥代码!").c_str(),
                             &market);
    if (!inst) return std::nullopt;
    TradeRecord t;
    const std::int32_t index = accountIndex();
    t.id.instrument = inst->ref;
    t.id.accountHint = static_cast<std::uint16_t>(std::max(index, 0));
    t.id.accountNumber = m_config.accountNumber;
    t.id.market = market;
    setField(t.id.instrumentId, std::string_view(row.InstrumentID).substr(0, t.id.instrumentId.size() - 1));
    t.flags = static_cast<std::uint8_t>((row.Direction == '1' ? kFlagSell : 0) | offsetFlags(row.OffsetFlag) |
                                        (row.HedgeFlag == '3' ? kFlagHedge : 0));
    t.tradeNumber = number32(row.TradeID);
    t.systemNumber = systemNumber(row.OrderSysID);
    t.orderNumber = number32(row.OrderLocalID);
    t.tradeTime = stamp(row.TradeDate, row.TradeTime);
    t.price = row.Price;
    t.volume = std::max(row.Volume, 0);
    t.sequenceNo = row.SequenceNo;
    return t;
}

void CtpSession::OnRtnTrade(const CtpTradeField* row) {
    // Trades for other investors, or on instruments that cannot be resolved, are dropped.
    if (!row || row->InvestorID != m_config.accountId) return;
    const auto t = tradeFromRow(*row);
    if (!t) return;
    m_store.applyTradeReturn(*t, Transport::Ctp, ReturnOrigin::Live, number32(row->OrderRef));
}

// --- exchange states

void CtpSession::OnRtnInstrumentStatus(const CtpInstrumentStatusField* row) {
    if (!row) return;
    const auto market = marketOfCtpExchange(row->ExchangeID);
    if (!market) return;
    const std::uint8_t ex = exchangeIndexOfMarket(*market);
    if (ex >= kExchangeCount) return;
    const std::int64_t now = wallNow();
    // The enter time is used only when it starts with a digit; an unreadable time counts as 0.
    const int enter = !row->EnterTime.empty() && row->EnterTime[0] >= '0' && row->EnterTime[0] <= '9'
                          ? std::max(secondsOfDay(row->EnterTime), 0)
                          : 0;
    const ChinaTime local = toChinaTime(now);
    const int localSeconds = local.hour * 3600 + local.minute * 60 + local.second;
    // A status from another moment (a replay, a front with a wrong clock) says nothing about now.
    bool check = true;
    {
        std::lock_guard lock(m_mutex);
        // Market '2' with no enter time is the one case where the clock check is skipped, and only
        // after 180 seconds with no applied status from that exchange.
        if (enter == 0 && *market == '2' && now - m_statusTime[ex] > kCzceStaleStatus) check = false;
        // The exchange's time is updated whenever the status will be applied: unchecked, or within
        // 60 seconds of local time.
        if (!check || std::abs(localSeconds - enter) <= kStatusClockSlack) m_statusTime[ex] = now;
    }
    // Example: an enter time of 34205 against a local 34300 differs by 95 seconds, so the status
    // is dropped.
    if (check && std::abs(localSeconds - enter) > kStatusClockSlack) return;
    std::uint8_t state = 0;
    // The status characters map to the store's state codes; any other character maps to 0.
    switch (row->InstrumentStatus) {
    case '0':
    case '1': state = 9; break;
    case '2': state = 8; break;
    case '3': state = 4; break;
    case '5': state = 5; break;
    case '6': state = 11; break;
    default: state = 0;
    }
    if (m_store.reportExchangeState(ex, state, static_cast<std::int32_t>(now))) return;  // order entry logs it
    message(std::string(exchangeMessageName(ex)) + std::string(exchangeStateText(state)), 1);
}

}  // namespace lq
