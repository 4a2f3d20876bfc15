/*
 * Adapts a CtpSession to the AccountTransport interface and builds it from a trade login. Calls
 * from order entry are forwarded to the session. The session reports back through one callback,
 * onEvent, which turns each CtpSessionEvent into the matching AccountTransportEvents callback, and
 * only when that callback is set. makeCtpTransport checks the login, chooses the account number
 * from the store, and derives the flow folder and every other session setting from that number
 * before the transport is created.
 */
#include "trading/ctp_transport.h"

#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/quote_link_login.h"
#include "trading/ctp_front_address.h"

namespace lq {

namespace {

class CtpTransport final : public AccountTransport {
public:
    CtpTransport(CtpSessionConfig config, TradeManager& store, EventLoop& ui, AccountTransportEvents events,
                 CtpSession::ApiFactory factory)
        : m_events(std::move(events)) {
        // The event callback captures this, so the destructor stops the session before the
        // transport's members are destroyed.
        m_session = CtpSession::create(
            std::move(config), store, ui, [this](const CtpSessionEvent& e) { onEvent(e); }, std::move(factory));
    }
    ~CtpTransport() override { stop(); }

    Transport transport() const override { return Transport::Ctp; }
    std::int32_t accountIndex() const override { return m_session->accountIndex(); }
    void start() override { m_session->start(); }
    void confirmStatement() override { m_session->confirmStatement(); }
    bool linkUp() const override { return m_session->loggedIn(); }
    bool sendOrder(std::int32_t orderIndex) override { return m_session->sendOrder(orderIndex); }
    bool cancelOrder(std::int32_t orderIndex) override { return m_session->cancelOrder(orderIndex); }
    // Positions and PositionsAgain both ask the session for the same position query.
    void query(QueryKind kind) override {
        switch (kind) {
        case QueryKind::Funds: m_session->queryNow(CtpQuery::kTradingAccount); break;
        case QueryKind::Positions:
        case QueryKind::PositionsAgain: m_session->queryNow(CtpQuery::kPosition); break;
        case QueryKind::Orders: m_session->queryNow(CtpQuery::kOrder); break;
        case QueryKind::Trades: m_session->queryNow(CtpQuery::kTrade); break;
        }
    }
    // The session's margin-rate query of the instrument (queued with the others).
    bool queryMarginRate(const MarginRateQuestion& q) override {
        // An empty instrument queues nothing, and the caller sees false.
        if (q.instrumentId.empty()) return false;
        m_session->queryMarginRate(q.instrumentId);
        return true;
    }
    void tick() override { m_session->tick(); }
    void stop() override { m_session->stop(); }

private:
    // On the user-interface loop (the session posts every event there).
    void onEvent(const CtpSessionEvent& e) {
        switch (e.code) {
        case CtpSessionEvent::Progress:
            if (m_events.progress) m_events.progress(e.text);
            break;
        case CtpSessionEvent::Message:
            if (m_events.message) m_events.message(e.text, e.level);
            break;
        case CtpSessionEvent::InsertFailed:
            if (m_events.insertFailed) m_events.insertFailed(e.orderIndex, e.text);
            break;
        case CtpSessionEvent::Statement:
            if (m_events.statement) m_events.statement(e.text);
            break;
        case CtpSessionEvent::Disconnected:
            // A disconnect is reported twice with the same text: once as a message with level 128
            // and once as the link going down.
            if (m_events.message) m_events.message(e.text, 128);
            if (m_events.link) m_events.link(false, e.text);
            break;
        case CtpSessionEvent::Reconnected:
            if (m_events.link) m_events.link(true, {});
            break;
        case CtpSessionEvent::LoginResult:
            // LoginResult always reports a failed login with the session's text; success comes
            // only from LoginComplete.
            if (m_events.loggedIn) m_events.loggedIn(false, e.text);
            break;
        case CtpSessionEvent::LoginComplete:
            // The day's orders and trades as the broker has them: a terminal started afresh (or
            // whose flow file is ahead of its lists) would otherwise show only new returns.
            m_session->queryNow(CtpQuery::kOrder | CtpQuery::kTrade);
            // The login message is the event text with a fixed GBK suffix, at level 0;
            // loggedIn(true) follows it.
            if (m_events.message) m_events.message(e.text + gbk(" 交易登录成功 "), 0);
            if (m_events.loggedIn) m_events.loggedIn(true, {});
            break;
        case CtpSessionEvent::Listed:
            // For Listed, the level field carries the QueryKind of the finished query.
            if (m_events.listed) m_events.listed(static_cast<QueryKind>(e.level));
            break;
        case CtpSessionEvent::Notice:
        case CtpSessionEvent::TradingNotice:
            if (m_events.message) m_events.message(gbk("交易通知: ") + e.text, 0);
            break;
        case CtpSessionEvent::MarginRates:
            if (m_events.marginRates) m_events.marginRates();
            break;
        default: break;  // positions again: the lists refresh from the store
        }
    }

    AccountTransportEvents m_events;
    std::shared_ptr<CtpSession> m_session;
};

}  // namespace

std::filesystem::path ctpFlowFolder(const std::filesystem::path& home, int accountNumber) {
    return home / "ctpflow" / std::to_string(accountNumber);
}

std::unique_ptr<AccountTransport> makeCtpTransport(const TradeLogin& login, TradeManager& store, EventLoop& ui,
                                                   AccountTransportEvents events, CtpTransportOptions options,
                                                   std::string* error) {
    // Stores the GBK form of the reason in *error when the caller passed one, and yields a null
    // transport.
    const auto fail = [&](const char* why) -> std::unique_ptr<AccountTransport> {
        if (error) *error = gbk(why);
        return nullptr;
    };
    if (login.addresses.empty()) return fail("CTP服务器没有前置地址");
    if (login.accountId.empty()) return fail("没有资金帐号");
    CtpSessionConfig c;
    // The broker key is narrowed here, and the lookup below compares against this narrowed value.
    c.brokerKey = static_cast<std::uint8_t>(login.brokerKey);
    // The account keeps its number in this store; a new one takes the next free number.
    std::int16_t number = 1;
    bool known = false;
    for (const auto& a : store.accounts()) {
        if (a.identity.brokerKey == c.brokerKey && a.identity.idText() == login.accountId) {
            number = a.identity.accountNumber;
            known = true;
            break;
        }
        if (login.accountNumber <= 0)
            number = static_cast<std::int16_t>(std::max<int>(number, a.identity.accountNumber + 1));
    }
    // A known account ignores the number asked for in the login.
    if (!known && login.accountNumber > 0) number = login.accountNumber;
    c.accountNumber = number;
    c.brokerId = std::string(fieldText(login.broker.brokerId));
    c.accountId = login.accountId;
    c.password = login.password;
    c.authCode = std::string(fieldText(login.broker.authCode));
    c.userProductInfo = login.builtIns.userProductInfo;
    c.appId = login.builtIns.appId;
    // Every front (or name server) is reached through the terminal's proxy when one is set.
    for (const auto& a : login.addresses) c.fronts.push_back(ctpFrontAddress(a, options.proxy));
    c.nameServers = login.server.isNameServerList();
    // The flow folder follows the chosen number, so a known account finds its earlier flow files
    // again.
    c.flowFolder = ctpFlowFolder(login.home, number);
    c.iniPath = login.home / "LqTrade.ini";
    c.dataFolder = Installation(login.home).file("LqTrade");
    c.clearFlow = options.clearFlow;
    c.groupMember = options.groupMember;
    c.instruments = std::move(options.instruments);
    c.clock = std::move(options.clock);
    auto t = std::make_unique<CtpTransport>(std::move(c), store, ui, std::move(events), std::move(options.apiFactory));
    return t;
}

}  // namespace lq
