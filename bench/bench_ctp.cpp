// The CTP path end to end in one process: order insert through our loopback API, the broker's CTP
// front and exchange core (journal synced per batch), back as OnRtnOrder and OnRtnTrade. Reports
// the p50 and p99 of insert → first OnRtnOrder and insert → OnRtnTrade (target p99 ≤ 1 ms).
//
// The journal goes to /dev/shm when it exists (memory: the disk's sync time is measured by
// bench_broker's BM_JournalBatchedSync), else to /var/tmp.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/eventloop.h"
#include "sim/broker_accounts.h"
#include "sim/broker_market.h"
#include "sim/broker_service.h"
#include "sim/ctp_front.h"
#include "trading/ctp_api.h"

namespace lq {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kT0 = 1710468000;  // Friday 10:00 China time

// State shared between the API callbacks and the benchmark loop, guarded by `mutex`; every change
// that can end a wait notifies `cv` so the waiting predicate is checked again.
struct Waiter : CtpSpi {
    std::mutex mutex;
    std::condition_variable cv;
    bool connected = false, loggedIn = false;
    std::string want;  // OrderRef awaited
    Clock::time_point orderAt{}, tradeAt{};
    // `done` ends the wait for one order: it is set by a trade, by a cancelled order status or by
    // a rejected insert.
    bool orderSeen = false, done = false, filled = false;

    void OnFrontConnected() override {
        std::lock_guard l(mutex);
        connected = true;
        cv.notify_all();
    }
    void OnRspUserLogin(const CtpRspUserLoginField*, const CtpRspInfoField* info, int, bool) override {
        std::lock_guard l(mutex);
        // A login reply with no error info, or with ErrorID 0, counts as logged in.
        loggedIn = !info || info->ErrorID == 0;
        cv.notify_all();
    }
    void OnRtnOrder(const CtpOrderField* o) override {
        std::lock_guard l(mutex);
        // Returns for any other OrderRef, such as late returns of earlier orders, are ignored so
        // they cannot end or time the current wait.
        if (o->OrderRef != want) return;
        // Only the first OnRtnOrder of the order is timed; later status updates leave `orderAt` as
        // it is.
        if (!orderSeen) orderAt = Clock::now(), orderSeen = true;
        // A FAK that found nothing is cancelled: no trade comes.
        if (o->OrderStatus == '5') done = true, cv.notify_all();
    }
    void OnRtnTrade(const CtpTradeField* t) override {
        std::lock_guard l(mutex);
        if (t->OrderRef != want) return;
        // A later trade of the same OrderRef would overwrite this time.
        tradeAt = Clock::now();
        filled = done = true;
        cv.notify_all();
    }
    void OnRspOrderInsert(const CtpInputOrderField*, const CtpRspInfoField* info, int, bool) override {
        std::lock_guard l(mutex);
        // A rejected insert ends the wait with neither time taken, so that iteration adds no
        // sample.
        if (info && info->ErrorID) done = true, cv.notify_all();
    }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_CtpInsertToTrade(benchmark::State& state) {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/var/tmp";
    const auto dir = base / ("lq-bench-ctp-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same pid left behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (!sim::addBrokerAccount(dir / "accounts.txt", "A1", "pw", 1e11).empty()) return state.SkipWithError("account");

    // Moves the clock so that now reads as kT0. The quote lookup in the loop adds the same shift,
    // so its quotes are taken at the same moment as the broker's.
    const std::int64_t shift = kT0 - static_cast<std::int64_t>(std::time(nullptr));
    const auto market = sim::BrokerMarket::builtIn(1);
    sim::WalkQuoteSource quotes(1);
    quotes.setMarket(market.get());
    PlainEventLoop loop;
    sim::BrokerServiceOptions options;
    options.stateDir = dir / "state";
    options.timeShift = shift;
    sim::BrokerService service(loop, *market, quotes, options);
    auto accounts = sim::loadBrokerAccounts(dir / "accounts.txt", nullptr);
    if (!accounts || !service.open(std::move(*accounts)).empty()) return state.SkipWithError("broker");
    sim::CtpFront front(loop, service, *market, quotes, {});
    if (!front.start().empty()) return state.SkipWithError("front");
    // The broker's event loop runs on its own thread until `loop.quit` at the end.
    std::thread brokerThread([&] { loop.run(); });

    Waiter spi;
    auto api = CreateFtdcTraderApi(dir / "flow");
    api->RegisterSpi(&spi);
    api->SubscribePrivateTopic(CtpResumeType::Quick);
    api->RegisterFront("tcp://127.0.0.1:" + std::to_string(front.port()));
    api->Init();
    {
        std::unique_lock l(spi.mutex);
        spi.cv.wait_for(l, std::chrono::seconds(10), [&] { return spi.connected; });
    }
    CtpReqUserLoginField login;
    login.BrokerID = "9999";
    login.UserID = "A1";
    login.Password = "pw";
    api->ReqUserLogin(login, 1);
    {
        std::unique_lock l(spi.mutex);
        spi.cv.wait_for(l, std::chrono::seconds(10), [&] { return spi.loggedIn; });
        if (!spi.loggedIn) state.SkipWithError("login");
    }

    const char* ids[] = {"cu2405", "m2405", "IF2404", "SR405", "au2406"};
    std::vector<double> toOrder, toTrade;
    // `ref` is the OrderRef and picks the contract; `request` starts past 1, the login's request
    // id.
    int ref = 0, request = 1;
    for (auto _ : state) {
        const auto& inst = *market->find(ids[ref % 5]);
        const auto q = quotes.quoteAt(inst, std::time(nullptr) + shift);
        CtpInputOrderField f;
        f.BrokerID = "9999";
        f.InvestorID = "A1";
        f.InstrumentID = inst.id;
        f.OrderRef = std::to_string(++ref);
        // ref 1–4 buy, 5–9 sell, 10–14 buy, and so on.
        f.Direction = (ref / 5) % 2 ? '1' : '0';
        f.CombOffsetFlag = "0";
        f.CombHedgeFlag = "1";
        // Two ticks through the opposite best, so the FAK can match at once.
        f.LimitPrice = inst.price(f.Direction == '0' ? q.ask + 2 * inst.tick : q.bid - 2 * inst.tick);
        f.VolumeTotalOriginal = 1;
        f.TimeCondition = '1';  // FAK: what does not fill at once is cancelled
        f.VolumeCondition = '1';
        {
            // The awaited ref and the cleared flags are set before sending, so no callback for
            // this order can arrive before it is recognised.
            std::lock_guard l(spi.mutex);
            spi.want = f.OrderRef;
            spi.orderSeen = spi.done = spi.filled = false;
        }
        const auto sent = Clock::now();
        api->ReqOrderInsert(f, ++request);
        std::unique_lock l(spi.mutex);
        // Waits up to 5 s for `done`; a timeout stops the run.
        if (!spi.cv.wait_for(l, std::chrono::seconds(5), [&] { return spi.done; })) {
            state.SkipWithError("no answer in 5 s");
            break;
        }
        // Both latencies are in microseconds from just before `ReqOrderInsert`.
        if (spi.orderSeen) toOrder.push_back(std::chrono::duration<double, std::micro>(spi.orderAt - sent).count());
        if (spi.filled) toTrade.push_back(std::chrono::duration<double, std::micro>(spi.tradeAt - sent).count());
    }
    state.counters["order_p50_us"] = percentile(toOrder, 0.50);
    state.counters["order_p99_us"] = percentile(toOrder, 0.99);
    state.counters["trade_p50_us"] = percentile(toTrade, 0.50);
    state.counters["trade_p99_us"] = percentile(toTrade, 0.99);
    state.counters["filled"] = static_cast<double>(toTrade.size());

    // The API is released first, then the broker loop is stopped and joined, and only then is the
    // front stopped and the directory removed.
    api->Release();
    loop.quit(0);
    brokerThread.join();
    front.stop();
    std::filesystem::remove_all(dir);
}
// A fixed 2,000 iterations gives the p99 about 20 samples above it.
BENCHMARK(BM_CtpInsertToTrade)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
}  // namespace lq
