// The gateway transport against the simulated broker's gateway front in one process: the broker
// on a loop thread of its own, the terminal's user-interface loop on a fake clock, so the
// 60-second reconnect and the 90-second silence rule run in moments.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/eventloop.h"
#include "sim/broker_accounts.h"
#include "sim/broker_market.h"
#include "sim/broker_service.h"
#include "sim/gateway_front.h"
#include "support/process.h"
#include "trading/account_transport.h"
#include "trading/gateway_transport.h"
#include "trading/order_request.h"
#include "trading/trade_codes.h"

namespace lq::sim {
namespace {

using namespace std::chrono_literals;

// Always trading and deep: every crossing order fills at once.
class DeepQuotes : public QuoteSource {
public:
    SecondQuote quoteAt(const BrokerInstrument& inst, std::int64_t) const override {
        SecondQuote q;
        q.last = inst.walk.basePrice;
        q.bid = q.last - inst.tick;
        q.ask = q.last;
        q.lots = 1000;
        q.trading = true;
        return q;
    }
};

class GatewayFrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(addBrokerAccount(dir / "accounts", "A1", "pw", 1e7), "");
        BrokerServiceOptions o;
        o.stateDir = dir / "state";
        o.fixedClock = 1710468000;
        service = std::make_unique<BrokerService>(brokerLoop, *market, quotes, o);
        ASSERT_EQ(service->open(*loadBrokerAccounts(dir / "accounts")), "");
        GatewayFrontOptions fo;
        fo.log = [this](const std::string& line) {
            if (line.find(" insert ") != std::string::npos) ++inserts;
            if (line.find(" logged in") != std::string::npos) ++logins;
        };
        front = std::make_unique<GatewayFront>(brokerLoop, *service, *market, quotes, fo);
        ASSERT_EQ(front->start(), "");
        brokerThread = std::thread([this] { brokerLoop.run(); });

        store.setNotifier([this](const TradeNotice&) { ++notices; });
        TradeLogin login;
        login.addresses = {"127.0.0.1:" + std::to_string(front->port())};
        login.accountId = "A1";
        login.password = password;
        login.home = dir.path();
        AccountTransportEvents e;
        e.loggedIn = [this](bool ok, std::string_view r) {
            loggedIn = ok;
            reason = std::string(r);
        };
        e.link = [this](bool up, std::string_view) { (up ? ups : downs)++; };
        e.insertFailed = [this](std::int32_t, std::string_view) { ++insertFailures; };
        GatewayTransportOptions to;  // the real 60 s and 90 s
        transport = std::make_unique<GatewayTransport>(login, store, ui, e, to);
    }
    void TearDown() override {
        if (transport) transport->stop();
        brokerLoop.post([this] {
            front->stop();
            brokerLoop.quit(0);
        });
        if (brokerThread.joinable()) brokerThread.join();
    }
    // Runs the terminal's posted work until pred holds (real time passes for the sockets).
    bool pump(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            ui.runPending();
            if (pred()) return true;
            std::this_thread::sleep_for(2ms);
        }
        ui.runPending();
        return pred();
    }
    void onBroker(std::function<void()> fn) {
        std::atomic<bool> done{false};
        brokerLoop.post([&] {
            fn();
            done = true;
        });
        while (!done) std::this_thread::sleep_for(1ms);
    }
    std::int32_t buy(int lots) {
        OrderRequest r;
        r.accountHint = static_cast<std::uint16_t>(transport->accountIndex());
        r.accountNumber = store.account(transport->accountIndex())->identity.accountNumber;
        r.market = '0';
        r.instrumentId = "cu2405";
        r.price = market->find("cu2405")->price(market->find("cu2405")->walk.basePrice);
        r.volume = lots;
        return store.addOrder(makeOrderFromRequest(r, RequestSequence::next(), 0), Transport::Gateway);
    }
    bool login() {
        transport->start();
        return pump([this] { return loggedIn.has_value(); }) && *loggedIn;
    }

    test::TempDir dir;
    std::string password = "pw";
    std::unique_ptr<BrokerMarket> market = BrokerMarket::builtIn(1);
    DeepQuotes quotes;
    PlainEventLoop brokerLoop;
    std::unique_ptr<BrokerService> service;
    std::unique_ptr<GatewayFront> front;
    std::thread brokerThread;
    std::atomic<int> inserts{0}, logins{0};

    ManualEventLoop ui;
    TradeManager store;
    std::atomic<int> notices{0};
    std::unique_ptr<GatewayTransport> transport;
    std::optional<bool> loggedIn;
    std::string reason;
    int ups = 0, downs = 0, insertFailures = 0;
};

TEST_F(GatewayFrontTest, LoginOrderFillAndPosition) {
    ASSERT_TRUE(login()) << reason;
    const std::int32_t o = buy(2);
    ASSERT_TRUE(transport->sendOrder(o));
    // The order's return and the trade's come as two messages: wait for both.
    ASSERT_TRUE(pump([&] {
        return store.order(o)->state == OrderState::kAllTraded && store.order(o)->tradedVolume == 2 &&
               store.tradeCount() > 0;
    }));
    EXPECT_NE(store.order(o)->orderNumber, 0);
    EXPECT_EQ(store.tradeCount(), 1u);
    transport->query(QueryKind::Positions);
    ASSERT_TRUE(pump([&] { return !store.positions().empty(); }));
    EXPECT_EQ(store.positions()[0].longVolume, 2);
}

TEST_F(GatewayFrontTest, WrongPasswordFailsTheLoginWithTheGatewaysReason) {
    transport.reset();
    password = "nope";
    TradeLogin l;
    l.addresses = {"127.0.0.1:" + std::to_string(front->port())};
    l.accountId = "A1";
    l.password = password;
    AccountTransportEvents e;
    e.loggedIn = [this](bool ok, std::string_view r) {
        loggedIn = ok;
        reason = std::string(r);
    };
    transport = std::make_unique<GatewayTransport>(l, store, ui, e, GatewayTransportOptions{});
    transport->start();
    ASSERT_TRUE(pump([this] { return loggedIn.has_value(); }));
    EXPECT_FALSE(*loggedIn);
    EXPECT_NE(reason.find("A1"), std::string::npos);
    // No retry after a refusal, however long one waits.
    ui.advance(120'000);
    transport->tick();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(transport->link().state(), GatewayLinkState::Idle);
}

TEST_F(GatewayFrontTest, MaximumVolumeAnswersTheMarginRateOfTheOrderPanels) {
    // The broker's instrument list stands in for the futures table.
    transport.reset();
    TradeLogin l;
    l.addresses = {"127.0.0.1:" + std::to_string(front->port())};
    l.accountId = "A1";
    l.password = password;
    AccountTransportEvents e;
    e.loggedIn = [this](bool ok, std::string_view r) {
        loggedIn = ok;
        reason = std::string(r);
    };
    GatewayTransportOptions to;
    to.instrumentAt = [this](std::int16_t index) -> std::optional<PositionInstrument> {
        if (index < 0 || static_cast<std::size_t>(index) >= market->instruments().size()) return std::nullopt;
        const BrokerInstrument& inst = market->instruments()[static_cast<std::size_t>(index)];
        return PositionInstrument{InstrumentRef{InstrumentKey::make(inst.market, inst.id), index, 0}, inst.market, inst.multiplier, 0};
    };
    transport = std::make_unique<GatewayTransport>(l, store, ui, e, to);
    ASSERT_TRUE(login()) << reason;
    const std::int32_t account = transport->accountIndex();
    ASSERT_TRUE(pump([&] { return store.account(account)->funds.available > 0 && store.account(account)->hasTradingCode('0'); }));

    const BrokerInstrument& cu = *market->find("cu2405");
    MarginRateQuestion q;
    q.instrument = InstrumentRef{InstrumentKey::make(cu.market, cu.id), static_cast<std::int16_t>(cu.index), 0};
    q.market = cu.market;
    q.instrumentId = cu.id;
    q.slot = 1;
    q.price = cu.price(cu.walk.basePrice);
    // Not known yet: asked (the slot says so), then derived from the answer.
    EXPECT_FALSE(lookupMarginRate(store, *transport, account, q));
    EXPECT_EQ(store.account(account)->maxVolumeIndex[1], cu.index);
    ASSERT_TRUE(pump([&] { return store.account(account)->maxVolume[1] > 0; }));
    const auto rate = lookupMarginRate(store, *transport, account, q);
    ASSERT_TRUE(rate);
    // The broker's rate, up to the whole lots its answer rounds down to.
    EXPECT_NEAR(*rate, service->core().ratesOf(cu).marginRate, 0.01 * service->core().ratesOf(cu).marginRate);

    // An exchange the account has no trading code for is not asked.
    q.market = '9';
    q.slot = 0;
    EXPECT_FALSE(transport->queryMarginRate(q));
    EXPECT_EQ(store.account(account)->maxVolume[0], -1);
}

TEST_F(GatewayFrontTest, DropWhileAnOrderIsInFlightReconnectsAfterSixtySecondsAndSendsItOnce) {
    ASSERT_TRUE(login()) << reason;
    // Answers come late: the insert is booked while its acknowledgement is still to come.
    onBroker([&] { service->command("delay 2000", [](const std::string&) {}); });
    const std::int32_t o = buy(2);
    ASSERT_TRUE(transport->sendOrder(o));
    ASSERT_TRUE(pump([&] { return inserts.load() == 1; }));
    int dropped = 0;
    onBroker([&] {
        dropped = front->dropAll();
        service->command("delay 0", [](const std::string&) {});
    });
    EXPECT_EQ(dropped, 1);
    ASSERT_TRUE(pump([&] { return downs == 1; }));
    EXPECT_EQ(store.order(o)->orderNumber, 0);  // the acknowledgement went down with the link

    // 59 seconds after the last attempt: no new one yet. At 60: the link comes back.
    ui.advance(59'000);
    transport->tick();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(transport->link().state(), GatewayLinkState::Idle);
    EXPECT_EQ(logins.load(), 1);
    ui.advance(1'000);
    transport->tick();
    ASSERT_TRUE(pump([&] { return ups == 1; }));
    EXPECT_EQ(logins.load(), 2);
    // The orders list of the new session finds the order by its reference: filled, once.
    ASSERT_TRUE(pump([&] { return store.order(o)->state == OrderState::kAllTraded && store.order(o)->tradedVolume == 2; }));
    EXPECT_EQ(inserts.load(), 1);
    EXPECT_EQ(insertFailures, 0);
    std::size_t brokerOrders = 0;
    onBroker([&] { brokerOrders = service->core().orders("A1").size(); });
    EXPECT_EQ(brokerOrders, 1u);
}

TEST_F(GatewayFrontTest, AReloginOnTheBrokersNextTradingDayStartsWithItsLists) {
    ASSERT_TRUE(login()) << reason;
    const std::int32_t day = store.tradingDay();
    const std::int32_t o = buy(1);
    ASSERT_TRUE(transport->sendOrder(o));
    ASSERT_TRUE(pump([&] { return store.order(o)->state == OrderState::kAllTraded; }));
    // The link goes down, and the broker settles and opens the next day meanwhile.
    std::string answer;
    onBroker([&] {
        front->dropAll();
        service->command("day", [&](const std::string& a) { answer = a; });
        service->flush();
    });
    ASSERT_EQ(answer.rfind("ok trading day", 0), 0u) << answer;
    ASSERT_TRUE(pump([&] { return downs == 1; }));
    ui.advance(60'000);
    transport->tick();
    ASSERT_TRUE(pump([&] { return ups == 1; }));
    // The old day's order and trade are gone before the new day's (empty) lists come in.
    EXPECT_GT(store.tradingDay(), day);
    EXPECT_TRUE(pump([&] { return store.orders().empty() && store.tradeCount() == 0; }));
}

TEST_F(GatewayFrontTest, AnInsertWhileTheLinkIsDownIsRefusedAtOnceAndNeverSentLater) {
    ASSERT_TRUE(login()) << reason;
    onBroker([&] { front->dropAll(); });
    ASSERT_TRUE(pump([&] { return downs == 1; }));
    const std::int32_t o = buy(1);
    EXPECT_FALSE(transport->sendOrder(o));  // link down: the caller's insert-failure path
    ui.advance(60'000);
    transport->tick();
    ASSERT_TRUE(pump([&] { return ups == 1; }));
    EXPECT_EQ(inserts.load(), 0);
}

TEST_F(GatewayFrontTest, DuplicateReturnsAddOneTradeAndSilenceClosesTheLink) {
    ASSERT_TRUE(login()) << reason;
    onBroker([&] { service->command("duplicate next", [](const std::string&) {}); });
    const std::int32_t o = buy(1);
    ASSERT_TRUE(transport->sendOrder(o));
    ASSERT_TRUE(pump([&] { return store.order(o)->state == OrderState::kAllTraded && store.tradeCount() == 1; }));
    std::this_thread::sleep_for(200ms);
    ui.runPending();
    EXPECT_EQ(store.tradeCount(), 1u);
    EXPECT_EQ(store.order(o)->tradedVolume, 1);

    // Each check more than 90 s after the last compares the received count: the first still sees
    // the login's traffic, the second nothing (the heartbeat is every 20 s of real time, and the
    // fake clock runs far ahead of it). The link is closed, and comes back 60 s later.
    ui.advance(91'000);
    transport->tick();
    EXPECT_EQ(transport->link().state(), GatewayLinkState::Connected);
    ui.advance(91'000);
    transport->tick();
    ASSERT_TRUE(pump([&] { return downs == 1 && transport->link().state() == GatewayLinkState::Idle; }));
    ui.advance(60'000);
    transport->tick();
    ASSERT_TRUE(pump([&] { return ups == 1; }));
}

}  // namespace
}  // namespace lq::sim
