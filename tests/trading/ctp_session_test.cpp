// The CTP session against a scripted CtpApi: login paths, statement confirmation, query pacing,
// order references across restarts, and what each reply and return does to the store.

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "support/process.h"
#include "trading/ctp_session.h"
#include "trading/margin_rate_file.h"

namespace lq {
namespace {

// The fixed clock for every session: trading day kDay at ten in the morning, China time, so a
// trade stamped "10:00:01" is expected to land at kNow + 1 and instrument status times are judged
// against it.
const std::int64_t kNow = fromChinaTime(2026, 12, 14, 10, 0, 0);
constexpr const char* kDay = "20261214";

// Records every request; query returns follow a script (0 when it runs out).
class FakeCtpApi : public CtpApi {
public:
    // One recorded request; order and action are filled only for inserts and cancels, and text
    // only where the request carries a day or an instrument.
    struct Call {
        std::string name;
        int requestId = 0;
        CtpInputOrderField order;
        CtpInputOrderActionField action;
        std::string text;  // settlement day, margin instrument
    };
    // Kept in the order the session sent them; tests clear it to look only at what follows a given
    // point.
    std::vector<Call> calls;
    // Consumed front first by query requests alone, so login, confirmation and order calls never
    // take a scripted return. For example, {kCtpTooManyPerSecond, kCtpTooManyUnanswered} refuses
    // the first two queries and lets the third through with 0.
    std::deque<int> queryReturns;
    bool released = false;

    // The spi is dropped because tests call the session's callbacks directly in place of a network
    // thread.
    void RegisterSpi(CtpSpi*) override {}
    // Fronts, name servers and user info are recorded so a test can tell which registration path
    // the session took.
    void RegisterFront(const std::string& a) override { fronts.push_back(a); }
    void RegisterFensUserInfo(const CtpFensUserInfoField& f) override { fens = f; }
    void RegisterNameServer(const std::string& a) override { nameServers.push_back(a); }
    std::vector<std::string> fronts, nameServers;
    std::optional<CtpFensUserInfoField> fens;
    void SubscribePrivateTopic(CtpResumeType) override {}
    void SubscribePublicTopic(CtpResumeType) override {}
    // No thread or connection is started; OnFrontConnected and every reply are driven by hand.
    void Init() override {}
    bool Release() override { return released = true; }
    // Returns day, which defaults to kDay so the session's trading day matches the saved statement
    // and order-reference dates.
    std::string GetTradingDay() const override { return day; }
    std::string day = kDay;

    // Every non-query request is accepted with 0 and cannot be scripted to fail.
    int ReqAuthenticate(const CtpReqAuthenticateField&, int id) override { return add("ReqAuthenticate", id); }
    int ReqUserLogin(const CtpReqUserLoginField&, int id) override { return add("ReqUserLogin", id); }
    int ReqSettlementInfoConfirm(const CtpSettlementInfoConfirmField&, int id) override {
        return add("ReqSettlementInfoConfirm", id);
    }
    // The requested trading day is kept in text so the call can be told apart from its siblings.
    int ReqQrySettlementInfo(const CtpQrySettlementInfoField& f, int id) override {
        return query("ReqQrySettlementInfo", id, f.TradingDay);
    }
    int ReqQryInvestor(const CtpQryInvestorField&, int id) override { return query("ReqQryInvestor", id); }
    int ReqQryTradingCode(const CtpQryInvestorField&, int id) override { return query("ReqQryTradingCode", id); }
    int ReqQryTradingAccount(const CtpQryInvestorField&, int id) override { return query("ReqQryTradingAccount", id); }
    int ReqQryInvestorPosition(const CtpQryInvestorField&, int id) override { return query("ReqQryInvestorPosition", id); }
    int ReqQryOrder(const CtpQryInvestorField&, int id) override { return query("ReqQryOrder", id); }
    int ReqQryTrade(const CtpQryInvestorField&, int id) override { return query("ReqQryTrade", id); }
    int ReqQryInstrumentMarginRate(const CtpQryInstrumentMarginRateField& f, int id) override {
        return query("ReqQryInstrumentMarginRate", id, f.InstrumentID);
    }
    int ReqQryNotice(const CtpQryInvestorField&, int id) override { return query("ReqQryNotice", id); }
    int ReqQryTradingNotice(const CtpQryInvestorField&, int id) override { return query("ReqQryTradingNotice", id); }
    // The field is copied after add so tests read the sent OrderRef and flags from
    // calls.back().order.
    int ReqOrderInsert(const CtpInputOrderField& f, int id) override {
        add("ReqOrderInsert", id);
        calls.back().order = f;
        return 0;
    }
    int ReqOrderAction(const CtpInputOrderActionField& f, int id) override {
        add("ReqOrderAction", id);
        calls.back().action = f;
        return 0;
    }

    // Names only, so whole request sequences compare against a plain list.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.name);
        return out;
    }

private:
    // Starts a record with empty order and action fields and returns 0 as an accepted request.
    int add(const char* name, int id, std::string text = {}) {
        calls.push_back({name, id, {}, {}, std::move(text)});
        return 0;
    }
    // The call is recorded before its return is chosen, so a refused query still appears in calls;
    // the flow-control test counts those refused entries.
    int query(const char* name, int id, std::string text = {}) {
        add(name, id, std::move(text));
        if (queryReturns.empty()) return 0;
        const int rc = queryReturns.front();
        queryReturns.pop_front();
        return rc;
    }
};

// The only instrument the lookup in make knows; any other id yields nullopt and a return for it is
// treated as not this account's.
CtpInstrument cu() {
    CtpInstrument i;
    i.ref.key = InstrumentKey::make('0', "cu2405");
    i.ref.index = 3;
    i.multiplier = 5;
    i.lastPrice = 70000;
    return i;
}

// Each test gets a fresh temp directory, clock, store and session, so ini values and saved files
// never leak between tests.
class CtpSessionTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Time moves only through advance or setWallSeconds; work the session posts runs on runPending
    // or advance, which is why tests run pending work before reading events.
    ManualEventLoop ui{kNow};
    TradeManager store;
    std::vector<CtpSessionEvent> events;
    std::vector<TradeNotice> notices;
    // Points into the FakeCtpApi the session owns; the factory in make sets it, and every make
    // replaces it.
    FakeCtpApi* api = nullptr;
    bool nameServers = false;  // the server's address reads "Fens"
    std::shared_ptr<CtpSession> session;
    // A success reply info, passed wherever a callback needs an error field.
    const CtpRspInfoField ok{0, "ok"};

    // Builds the config and creates the session with a factory that hands back a FakeCtpApi and
    // keeps a pointer to it; start false leaves the session unstarted.
    void make(std::string authCode = {}, bool start = true) {
        CtpSessionConfig c;
        c.brokerKey = 0;
        c.accountNumber = 2;
        c.brokerId = "9999";
        c.accountId = "A1";
        c.password = "secret";
        c.authCode = std::move(authCode);
        // Two addresses that go either to RegisterFront or to RegisterNameServer, depending on
        // nameServers.
        c.fronts = {"tcp://127.0.0.1:1", "tcp://127.0.0.1:2"};
        c.nameServers = nameServers;
        // Flow, ini and data paths all live under the temp directory, so each test starts with no
        // saved state.
        c.flowFolder = dir / "flow";
        c.iniPath = dir / "LqTrade.ini";
        c.dataFolder = dir / "LqTrade";
        c.instruments = [](std::uint8_t, std::string_view id) -> std::optional<CtpInstrument> {
            if (id == "cu2405") return cu();
            return std::nullopt;
        };
        // Every store notice is collected so tests can count Funds notices per reply set.
        store.setNotifier([this](const TradeNotice& n) { notices.push_back(n); });
        store.setShownTab(ListKind::TwoLists);
        session = CtpSession::create(
            c, store, ui, [this](const CtpSessionEvent& e) { events.push_back(e); },
            [this](const std::filesystem::path&) {
                auto a = std::make_unique<FakeCtpApi>();
                api = a.get();
                return a;
            });
        if (start) session->start();
    }
    // Writes one ini value through Profile and fails the test if the write is refused.
    void setIni(const char* section, const std::string& key, const std::string& value) {
        Profile ini(dir / "LqTrade.ini");
        ASSERT_EQ(ini.setString(section, key, value), "");
    }
    // Request id 1 and session 77 match what orderRow and the cancel test expect; maxRef feeds the
    // order-reference rules.
    void loginReply(const std::string& maxRef = "0", std::int32_t sessionId = 77) {
        CtpRspUserLoginField r;
        r.TradingDay = kDay;
        r.FrontID = 1;
        r.SessionID = sessionId;
        r.MaxOrderRef = maxRef;
        session->OnRspUserLogin(&r, &ok, 1, true);
        ui.runPending();
    }
    // Logged in, statement confirmed, queries pending.
    void loggedIn(const std::string& maxRef = "0") {
        // Setting today's AccountDate before connecting makes the login go straight to
        // confirmation without querying the statement.
        make();
        setIni("AccountDate", "JsA1_0", kDay);
        session->OnFrontConnected();
        loginReply(maxRef);
        // Cleared so that afterwards calls holds only what the confirmation reply sets going, the
        // first paced query.
        api->calls.clear();
        session->OnRspSettlementInfoConfirm(nullptr, &ok, 2, true);
        ui.runPending();
    }
    // True when any collected event carries the code.
    bool hasEvent(std::uint32_t code) const {
        for (const auto& e : events)
            if (e.code == code) return true;
        return false;
    }
    int countEvents(std::uint32_t code) const {
        int n = 0;
        for (const auto& e : events) n += e.code == code;
        return n;
    }
    // Adds a three-lot cu2405 order for account 2 to the store and returns its index; flags, price
    // and type drive the insert fields.
    std::int32_t addOrder(std::uint8_t flags = 0, double price = 70000, std::uint8_t type = 0) {
        OrderRecord o;
        o.id.instrument = cu().ref;
        o.id.accountNumber = 2;
        o.id.market = '0';
        setField(o.id.instrumentId, "cu2405");
        o.flags = flags;
        o.price = price;
        o.volume = 3;
        o.remainingVolume = 3;
        o.state = 'g';
        o.orderType = type;
        return store.addOrder(o, Transport::Ctp);
    }
    // FrontID 1 and SessionID 77 match the login so the row maps to an order this session sent;
    // VolumeTotal is 3 minus traded, so traded 1 gives 2.
    CtpOrderField orderRow(const std::string& ref, char status, std::int32_t seq, std::int32_t traded = 0) {
        CtpOrderField r;
        r.InvestorID = "A1";
        r.InstrumentID = "cu2405";
        r.ExchangeID = "SHFE";
        r.OrderRef = ref;
        r.FrontID = 1;
        r.SessionID = 77;
        r.OrderStatus = status;
        r.SequenceNo = seq;
        r.OrderLocalID = "501";
        r.OrderSysID = "501";
        r.VolumeTotalOriginal = 3;
        r.VolumeTraded = traded;
        r.VolumeTotal = 3 - traded;
        r.InsertDate = kDay;
        r.InsertTime = "10:00:00";
        return r;
    }
};

// --- login scripts

enum class Step { Connect, AuthOk, AuthRefused, LoginOk, LoginWeakPassword, LoginRefused };

// Each script starts from no ini and a new session, plays its steps, then compares the requests
// sent and the events whose codes exceed 65000.
TEST_F(CtpSessionTest, LoginScripts) {
    struct Script {
        const char* name;
        std::string authCode;
        bool confirmedToday;
        std::vector<Step> steps;
        std::vector<std::string> calls;
        std::vector<std::uint32_t> events;  // the numbered ones, in order
        int passwordReason = 0;
    };
    // Refusals of authentication or login each expect one numbered event, 65288; the weak-password
    // reply, error 131, is also expected to carry passwordReason 1.
    const std::vector<Script> scripts = {
        {"no authentication code: login at once", "", false, {Step::Connect}, {"ReqUserLogin"}, {}},
        {"authentication first", "AC01", false, {Step::Connect, Step::AuthOk}, {"ReqAuthenticate", "ReqUserLogin"}, {}},
        {"authentication refused", "AC01", false, {Step::Connect, Step::AuthRefused}, {"ReqAuthenticate"}, {65288}},
        {"weak password", "", false, {Step::Connect, Step::LoginWeakPassword}, {"ReqUserLogin"}, {65288}, 1},
        {"login refused", "", false, {Step::Connect, Step::LoginRefused}, {"ReqUserLogin"}, {65288}},
        {"statement not confirmed today: query it", "", false, {Step::Connect, Step::LoginOk},
         {"ReqUserLogin", "ReqQrySettlementInfo"}, {}},
        {"statement confirmed today: confirm at once", "", true, {Step::Connect, Step::LoginOk},
         {"ReqUserLogin", "ReqSettlementInfoConfirm"}, {}},
    };
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.name);
        events.clear();
        // Removed so a script with confirmedToday false really has no saved confirmation date.
        std::filesystem::remove(dir / "LqTrade.ini");
        make(s.authCode);
        // Written after make but before the connect, which is when the session reads it.
        if (s.confirmedToday) setIni("AccountDate", "JsA1_0", kDay);
        const CtpRspInfoField weak{131, "weak"}, refused{3, "refused"};
        for (Step step : s.steps) {
            switch (step) {
            case Step::Connect: session->OnFrontConnected(); break;
            case Step::AuthOk: session->OnRspAuthenticate(nullptr, &ok, 1, true); break;
            case Step::AuthRefused: session->OnRspAuthenticate(nullptr, &refused, 1, true); break;
            case Step::LoginOk: loginReply(); break;
            case Step::LoginWeakPassword: session->OnRspUserLogin(nullptr, &weak, 1, true); break;
            case Step::LoginRefused: session->OnRspUserLogin(nullptr, &refused, 1, true); break;
            }
        }
        ui.runPending();
        EXPECT_EQ(api->names(), s.calls);
        std::vector<std::uint32_t> numbered;
        for (const auto& e : events)
            if (e.code > 65000) numbered.push_back(e.code);
        EXPECT_EQ(numbered, s.events);
        if (s.passwordReason) {
            EXPECT_EQ(events.back().passwordReason, s.passwordReason);
        }
        // Stopped so the next script's session is the only live one.
        session->stop();
    }
}

// Statement parts are joined in arrival order until the one marked last; nothing is confirmed
// until confirmStatement, which then stores today under AccountDate JsA1_0, the value loggedIn
// presets.
TEST_F(CtpSessionTest, StatementShownThenConfirmedAndRemembered) {
    make();
    session->OnFrontConnected();
    loginReply();
    CtpSettlementInfoField part;
    part.Content = "line one ";
    session->OnRspQrySettlementInfo(&part, &ok, 2, false);
    part.Content = "line two";
    session->OnRspQrySettlementInfo(&part, &ok, 2, true);
    ui.runPending();
    ASSERT_TRUE(hasEvent(CtpSessionEvent::Statement));
    EXPECT_EQ(events.back().text, "line one line two");
    EXPECT_EQ(api->names().back(), "ReqQrySettlementInfo");  // nothing confirmed before the user agrees

    session->confirmStatement();
    EXPECT_EQ(api->names().back(), "ReqSettlementInfoConfirm");
    EXPECT_EQ(Profile(dir / "LqTrade.ini").getString("AccountDate", "JsA1_0"), kDay);
}

// A null body in the last reply means no statement text, so no Statement event is raised and
// confirmation follows at once.
TEST_F(CtpSessionTest, EmptyStatementIsConfirmedWithoutAsking) {
    make();
    session->OnFrontConnected();
    loginReply();
    session->OnRspQrySettlementInfo(nullptr, &ok, 2, true);
    ui.runPending();
    EXPECT_FALSE(hasEvent(CtpSessionEvent::Statement));
    EXPECT_EQ(api->names().back(), "ReqSettlementInfoConfirm");
}

// --- pacing

TEST_F(CtpSessionTest, QueriesGoOutOneAtATimeAtLeastTwoSecondsApart) {
    // Once the confirmation reply arrives, the sequencer has already sent one query, the investor
    // query.
    loggedIn();
    // The confirmation ran the sequencer once: the investor query is out.
    ASSERT_EQ(api->names(), std::vector<std::string>{"ReqQryInvestor"});
    std::vector<std::pair<std::int64_t, std::string>> sent;
    // Replies with a null body, marked last, to the request id of the latest call.
    const auto answer = [&](const std::string& name) {
        const int id = api->calls.back().requestId;
        if (name == "ReqQryInvestor") session->OnRspQryInvestor(nullptr, &ok, id, true);
        if (name == "ReqQryTradingCode") session->OnRspQryTradingCode(nullptr, &ok, id, true);
        if (name == "ReqQryTradingAccount") session->OnRspQryTradingAccount(nullptr, &ok, id, true);
        if (name == "ReqQryInvestorPosition") session->OnRspQryInvestorPosition(nullptr, &ok, id, true);
        if (name == "ReqQryOrder") session->OnRspQryOrder(nullptr, &ok, id, true);
        if (name == "ReqQryNotice") session->OnRspQryNotice(nullptr, &ok, id, true);
        if (name == "ReqQryTradingNotice") session->OnRspQryTradingNotice(nullptr, &ok, id, true);
    };
    // A query asked for while one is out is only marked.
    session->queryNow(CtpQuery::kOrder);
    EXPECT_EQ(api->calls.size(), 1U);
    std::size_t seen = 1;
    sent.emplace_back(ui.steadyMs(), api->calls.back().name);
    // Each simulated second answers any outstanding query at +500 ms and ticks at +1000 ms; twenty
    // seconds leave room for all seven queries at two-second spacing.
    for (int second = 0; second < 20; ++second) {
        ui.advance(500);
        if (api->calls.size() == seen) answer(api->calls.back().name);  // answered half a second later
        ui.advance(500);
        session->tick();
        if (api->calls.size() > seen) {
            seen = api->calls.size();
            sent.emplace_back(ui.steadyMs(), api->calls.back().name);
        }
    }
    const std::vector<std::string> order = {"ReqQryInvestor", "ReqQryTradingCode", "ReqQryTradingAccount",
                                            "ReqQryInvestorPosition", "ReqQryOrder", "ReqQryNotice",
                                            "ReqQryTradingNotice"};
    // Exactly seven entries also shows the order query asked for early went out once, in its usual
    // place.
    ASSERT_EQ(sent.size(), order.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].second, order[i]);
        if (i) {
            EXPECT_GE(sent[i].first - sent[i - 1].first, 2000) << order[i];
        }
    }
}

// An unanswered query blocks the queue for 119 ticks; at 120 s it is dropped, and only the
// following tick sends the next query.
TEST_F(CtpSessionTest, UnansweredQueryForgottenAfterTwoMinutes) {
    loggedIn();
    ASSERT_EQ(api->calls.size(), 1U);
    for (int s = 0; s < 119; ++s) {
        ui.advance(1000);
        session->tick();
    }
    EXPECT_EQ(api->calls.size(), 1U);
    ui.advance(1000);
    session->tick();  // forgotten, nothing sent in this tick
    EXPECT_EQ(api->calls.size(), 1U);
    ui.advance(1000);
    session->tick();
    EXPECT_EQ(api->calls.size(), 2U);
    EXPECT_EQ(api->calls.back().name, "ReqQryTradingCode");
}

// Each refused query is put back on the loop one second later with a fresh request id; ticks are
// never called, so the loop alone drives the resends.
TEST_F(CtpSessionTest, FlowControlRequeuesOnTheLoopWithANewRequestId) {
    make();
    setIni("AccountDate", "JsA1_0", kDay);
    session->OnFrontConnected();
    loginReply();
    api->queryReturns = {kCtpTooManyPerSecond, kCtpTooManyUnanswered};
    session->OnRspSettlementInfoConfirm(nullptr, &ok, 2, true);
    ui.runPending();
    ASSERT_EQ(api->names().back(), "ReqQryInvestor");
    const int first = api->calls.back().requestId;
    ui.advance(999);
    // The three calls are the login, the confirmation and the query refused with
    // kCtpTooManyPerSecond.
    EXPECT_EQ(api->calls.size(), 3U);  // login, confirm, the refused query: nothing waits in between
    ui.advance(1);
    // At exactly 1000 ms the resend goes out and is refused again with kCtpTooManyUnanswered.
    ASSERT_EQ(api->calls.size(), 4U);
    ui.advance(1000);
    ASSERT_EQ(api->calls.size(), 5U);
    EXPECT_EQ(api->calls.back().name, "ReqQryInvestor");
    EXPECT_GT(api->calls.back().requestId, first);
    // The third try was accepted, so five more seconds send nothing while it waits for an answer.
    ui.advance(5000);
    EXPECT_EQ(api->calls.size(), 5U);  // accepted: out, and nothing more until it is answered
}

// --- order references

TEST_F(CtpSessionTest, OrderReferenceContinuesPastTheSavedOneOnTheSameDay) {
    struct Case {
        const char* saved;  // "AccountState" value, "" = none
        const char* maxOrderRef;
        std::int32_t next;
    };
    // Today's saved value wins only while it exceeds what MaxOrderRef reports: saved 50 with
    // server 5 expects 150, but server 80 expects 81.
    const std::vector<Case> cases = {
        {"", "5", 6},
        {"32 20261214", "5", 150},   // saved 0x32 = 50 on this day, the server knows less
        {"32 20261213", "5", 6},     // saved on another day
        {"32 20261214", "80", 81},   // the server knows more
        {"garbage", "5", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        std::filesystem::remove(dir / "LqTrade.ini");
        setIni("AccountDate", "JsA1_0", kDay);
        if (*c.saved) setIni("AccountState", "A1_0", c.saved);
        make();
        session->OnFrontConnected();
        loginReply(c.maxOrderRef);
        EXPECT_EQ(session->nextOrderRef(), c.next);
        const auto index = addOrder();
        ASSERT_TRUE(session->sendOrder(index));
        EXPECT_EQ(api->calls.back().order.OrderRef, std::to_string(c.next));
        EXPECT_EQ(store.order(index)->requestRef, c.next);
        EXPECT_EQ(store.order(index)->sessionId, 77);
        session->stop();
        char expect[32];
        // The saved state after stop is next+1 in hex followed by the day; next 150 gives 151,
        // written "97 20261214", and next 6 gives "7 20261214".
        std::snprintf(expect, sizeof expect, "%x %s", static_cast<unsigned>(c.next + 1), kDay);
        EXPECT_EQ(Profile(dir / "LqTrade.ini").getString("AccountState", "A1_0"), expect);
    }
}

// MaxOrderRef 9 makes the first reference 10; after reconnecting with a lower MaxOrderRef of 3 and
// session 78, counting continues at 11, and only the login is sent again.
TEST_F(CtpSessionTest, ReconnectLogsInAgainWithoutAnotherStatementAndKeepsCounting) {
    loggedIn("9");
    ASSERT_TRUE(session->sendOrder(addOrder()));
    session->OnFrontDisconnected(kCtpReadFailed);
    ui.runPending();
    EXPECT_TRUE(hasEvent(CtpSessionEvent::Disconnected));
    EXPECT_FALSE(session->sendOrder(addOrder()));  // link down: nothing goes out
    api->calls.clear();
    session->OnFrontConnected();
    loginReply("3", 78);
    EXPECT_EQ(api->names(), std::vector<std::string>{"ReqUserLogin"});
    EXPECT_TRUE(hasEvent(CtpSessionEvent::Reconnected));
    EXPECT_EQ(session->sessionId(), 78);
    EXPECT_EQ(session->nextOrderRef(), 11);  // 10 used; nothing spent while the link was down
}

// Each row pairs a record's flags, price and order type with the characters expected in the
// insert; a zero price is expected to switch OrderPriceType from '2' to '1'.
TEST_F(CtpSessionTest, OrderFieldsFollowTheRecord) {
    loggedIn();
    struct Case {
        std::uint8_t flags;
        double price;
        std::uint8_t type;
        char direction, offset, hedge, priceType, time, volume;
    };
    const std::vector<Case> cases = {
        {0, 70000, 0, '0', '0', '1', '2', '3', '1'},
        {kFlagSell | kFlagClose, 70000, 1, '1', '1', '1', '2', '1', '1'},
        {kFlagCloseToday | kFlagClose, 70000, 2, '0', '3', '1', '2', '1', '3'},
        {kFlagHedge, 0, 0, '0', '0', '3', '1', '1', '1'},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(session->sendOrder(addOrder(c.flags, c.price, c.type)));
        const auto& f = api->calls.back().order;
        EXPECT_EQ(f.Direction, c.direction);
        EXPECT_EQ(f.CombOffsetFlag, std::string(1, c.offset));
        EXPECT_EQ(f.CombHedgeFlag, std::string(1, c.hedge));
        EXPECT_EQ(f.OrderPriceType, c.priceType);
        EXPECT_EQ(f.TimeCondition, c.time);
        EXPECT_EQ(f.VolumeCondition, c.volume);
        EXPECT_EQ(f.ExchangeID, "SHFE");
        EXPECT_EQ(f.MinVolume, 1);
    }
}

// --- replies and returns into the store

TEST_F(CtpSessionTest, SecondPositionsReplyDoesNotAnnounceTheLoginAgain) {
    // Two position replies, each marked last, should announce login completion once and
    // PositionsAgain once, leaving one position of two lots rather than four.
    loggedIn();
    CtpInvestorPositionField p;
    p.InvestorID = "A1";
    p.InstrumentID = "cu2405";
    p.PosiDirection = '2';
    p.Position = p.TodayPosition = 2;
    p.OpenCost = 700000;
    session->OnRspQryInvestorPosition(&p, &ok, 5, true);
    session->OnRspQryInvestorPosition(&p, &ok, 6, true);
    ui.runPending();
    EXPECT_EQ(countEvents(CtpSessionEvent::LoginComplete), 1);
    EXPECT_EQ(countEvents(CtpSessionEvent::PositionsAgain), 1);
    ASSERT_EQ(store.positions().size(), 1U);
    EXPECT_EQ(store.positions()[0].longVolume, 2);
    // The held instrument's margin rate is asked for once the login is complete.
    EXPECT_TRUE(session->pendingQueries() & CtpQuery::kMarginRate);
}

// The margin rates of today are kept in "LqRatio<account>_<broker key>.dat" when the session ends
// and read at the next login of the same trading day: a held instrument is not asked for again.
// Rates of a trading day that is not today's date (a night session) are not kept.
TEST_F(CtpSessionTest, MarginRatesOfTodayOutliveTheSession) {
    // Built by the same helper the session uses, for account A1 and broker key 0.
    const auto file = marginRateFilePath(dir / "LqTrade", "A1", 0);
    CtpInvestorPositionField p;
    p.InvestorID = "A1";
    p.InstrumentID = "cu2405";
    p.PosiDirection = '2';
    p.Position = p.TodayPosition = 1;
    CtpInstrumentMarginRateField rate;
    rate.InstrumentID = "cu2405";
    rate.LongMarginRatioByMoney = 0.12;
    // Empties the account's rates in the store as a terminal started afresh would have them.
    const auto clearRates = [&] {
        store.updateAccount(session->accountIndex(), [](AccountRecord& a) { a.marginRates.clear(); });
    };

    loggedIn();
    session->OnRspQryInvestorPosition(&p, &ok, 5, true);
    ASSERT_TRUE(session->pendingQueries() & CtpQuery::kMarginRate);
    session->OnRspQryInstrumentMarginRate(&rate, &ok, 6, true);
    session->stop();
    // The kept file is read back for trading day 20261214 and must hold exactly the cu2405 rate.
    const auto kept = loadMarginRateFile(file, 20261214);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 1U);
    EXPECT_EQ((*kept)[0].instrument, cu().ref);
    EXPECT_DOUBLE_EQ((*kept)[0].rate, 0.12);

    clearRates();  // as a terminal started afresh
    // The second loggedIn creates a new session, which loads the file at login, so holding cu2405
    // does not ask for its rate again.
    loggedIn();
    EXPECT_EQ(store.account(session->accountIndex())->marginRates.size(), 1U);
    session->OnRspQryInvestorPosition(&p, &ok, 5, true);
    EXPECT_FALSE(session->pendingQueries() & CtpQuery::kMarginRate);

    // The evening before the trading day: the list is not written over the file.
    std::filesystem::remove(file);
    // Fourteen hours before kNow is eight the previous evening, when the trading day differs from
    // the date, so stop must leave the deleted file absent.
    ui.setWallSeconds(kNow - 14 * 3600);
    session->stop();
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A CNY row not marked last and a USD row marked last make one reply set and one Funds notice; USD
// goes to funds.usd and leaves the CNY figures as sent.
TEST_F(CtpSessionTest, FundsNotifiedOncePerReplySetAndUsdLeavesCnyAlone) {
    loggedIn();
    notices.clear();
    CtpTradingAccountField cny;
    cny.CurrencyID = "CNY";
    cny.Available = 900000;
    cny.PreBalance = 1000000;
    CtpTradingAccountField usd;
    usd.CurrencyID = "USD";
    usd.Available = 1234;
    usd.Deposit = 10;
    session->OnRspQryTradingAccount(&cny, &ok, 5, false);
    session->OnRspQryTradingAccount(&usd, &ok, 5, true);
    int funds = 0;
    for (const auto& n : notices) funds += n.kind == ListKind::Funds;
    EXPECT_EQ(funds, 1);
    const auto a = store.account(session->accountIndex());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->funds.available, 900000);
    EXPECT_EQ(a->funds.preBalance, 1000000);
    EXPECT_EQ(a->funds.usd.available, 1234);
}

TEST_F(CtpSessionTest, InstrumentStatusFarFromTheClockChangesNothing) {
    loggedIn();
    struct Case {
        const char* enterTime;
        bool applied;
    };
    // The cases bracket kNow: 10:01:00 and 09:59:00 are applied, one second further either way is
    // not, and empty or unreadable times are ignored.
    const std::vector<Case> cases = {{"10:01:01", false}, {"09:58:59", false}, {"10:01:00", true}, {"09:59:00", true},
                                     {"", false},         {"xx", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enterTime);
        // The state is reset to 0 before each case so only that case's status can set it to 8.
        store.setExchangeState(0, 0, 0);
        CtpInstrumentStatusField s{"SHFE", "", '2', c.enterTime, '1'};
        session->OnRtnInstrumentStatus(&s);
        EXPECT_EQ(store.exchangeState(0), c.applied ? 8 : 0);
    }
}

TEST_F(CtpSessionTest, LiveReturnsNeverMoveBackAndATradeSeenTwiceCountsOnce) {
    loggedIn();
    const auto index = addOrder();
    ASSERT_TRUE(session->sendOrder(index));
    const std::string ref = api->calls.back().order.OrderRef;
    auto queued = orderRow(ref, '3', 1);
    // Ten digits of a seventeen-character system id still exceed what the field holds, hence the
    // nine-digit value checked below.
    queued.OrderSysID = "    1234567890123";  // longer than ten digits: its last ten, in 64 bits
    session->OnRtnOrder(&queued);
    EXPECT_EQ(store.order(index)->state, OrderState::kQueued);
    EXPECT_EQ(store.order(index)->systemNumber, 567890123);  // 4567890123 does not fit: last nine digits
    EXPECT_EQ(store.order(index)->orderNumber, 501);

    auto filled = orderRow(ref, '0', 3, 3);
    session->OnRtnOrder(&filled);
    // Sequence 2 arrives after sequence 3 and must not undo the full fill.
    auto late = orderRow(ref, '1', 2, 1);  // overtaken on the way
    session->OnRtnOrder(&late);
    EXPECT_EQ(store.order(index)->state, OrderState::kAllTraded);
    EXPECT_EQ(store.order(index)->tradedVolume, 3);

    CtpTradeField t;
    t.InvestorID = "A1";
    t.InstrumentID = "cu2405";
    t.ExchangeID = "SHFE";
    t.OrderRef = ref;
    t.TradeID = "9001";
    t.OrderLocalID = "501";
    t.Price = 70010;
    t.Volume = 3;
    t.SequenceNo = 4;
    t.TradeDate = kDay;
    t.TradeTime = "10:00:01";
    session->OnRtnTrade(&t);
    // The same TradeID delivered twice is stored once.
    session->OnRtnTrade(&t);
    ASSERT_EQ(store.tradeCount(), 1U);
    EXPECT_EQ(store.trades()[0].tradeTime, kNow + 1);

    // Another investor's returns and unknown instruments are not ours.
    auto other = orderRow("999", '3', 5);
    other.InvestorID = "B2";
    session->OnRtnOrder(&other);
    auto unknown = orderRow("998", '3', 6);
    unknown.InstrumentID = "zz9999";
    session->OnRtnOrder(&unknown);
    auto combination = orderRow("997", '3', 7);
    combination.InstrumentID = "SP cu2405&cu2406";
    session->OnRtnOrder(&combination);
    // None of the three foreign returns adds an order, so the count stays at the one sent.
    EXPECT_EQ(store.orderCount(), 1U);
    ui.runPending();
    int unknownLogged = 0;
    for (const auto& e : events) unknownLogged += e.text.find("zz9999") != std::string::npos;
    EXPECT_EQ(unknownLogged, 1);  // the combination is left out quietly
}

// The refused insert is matched back to the store order, and the event carries the reply's
// ErrorMsg.
TEST_F(CtpSessionTest, RefusedInsertPostsTheFailureForThatOrder) {
    loggedIn();
    const auto index = addOrder();
    ASSERT_TRUE(session->sendOrder(index));
    const CtpRspInfoField refused{31, "no money"};
    session->OnRspOrderInsert(&api->calls.back().order, &refused, 9, true);
    ui.runPending();
    ASSERT_TRUE(hasEvent(CtpSessionEvent::InsertFailed));
    EXPECT_EQ(events.back().orderIndex, index);
    EXPECT_EQ(events.back().text, "no money");
}

// A cancel reuses the order's reference and the FrontID and SessionID from login; ActionFlag '0'
// is expected.
TEST_F(CtpSessionTest, CancelCarriesTheOrdersKeys) {
    loggedIn();
    const auto index = addOrder();
    ASSERT_TRUE(session->sendOrder(index));
    ASSERT_TRUE(session->cancelOrder(index));
    const auto& a = api->calls.back().action;
    EXPECT_EQ(a.OrderRef, std::to_string(store.order(index)->requestRef));
    EXPECT_EQ(a.FrontID, 1);
    EXPECT_EQ(a.SessionID, 77);
    EXPECT_EQ(a.ActionFlag, '0');
    // An order of another session found by a query keeps its 12-wide reference.
    store.updateOrder(index, [](OrderRecord& o) { o.orderMarks |= 0x80; });
    ASSERT_TRUE(session->cancelOrder(index));
    EXPECT_EQ(api->calls.back().action.OrderRef.size(), 12U);
}

// Stopping before pending work runs drops the posted Disconnected event.
TEST_F(CtpSessionTest, NoEventAfterStop) {
    loggedIn();
    session->OnFrontDisconnected(kCtpReadFailed);
    session->stop();
    ui.runPending();
    EXPECT_FALSE(hasEvent(CtpSessionEvent::Disconnected));
}

// A "Fens" server's addresses are name servers: the user is registered with them, and no front is.
TEST_F(CtpSessionTest, NameServerListRegistersTheUserAndNameServersInPlaceOfFronts) {
    // Both modes run on the same fixture; each pass makes a new session and stops it before the
    // next.
    for (const bool fens : {false, true}) {
        SCOPED_TRACE(fens);
        nameServers = fens;
        make();
        const std::vector<std::string> addresses{"tcp://127.0.0.1:1", "tcp://127.0.0.1:2"};
        EXPECT_EQ(api->fronts, fens ? std::vector<std::string>{} : addresses);
        EXPECT_EQ(api->nameServers, fens ? addresses : std::vector<std::string>{});
        ASSERT_EQ(api->fens.has_value(), fens);
        if (fens) {
            EXPECT_EQ(api->fens->BrokerID, "9999");
            EXPECT_EQ(api->fens->UserID, "A1");
            EXPECT_EQ(api->fens->LoginMode, '0');
        }
        session->stop();
    }
}

}  // namespace
}  // namespace lq
