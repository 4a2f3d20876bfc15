// The trade gateway link: an order's round trip over loopback (insert -> 0x8800 -> fill in the
// trade store) against the simulated broker's gateway front, and the envelope of a 100-byte
// message sealed and opened.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/eventloop.h"
#include "sim/broker_accounts.h"
#include "sim/broker_market.h"
#include "sim/broker_service.h"
#include "sim/gateway_front.h"
#include "trading/account_transport.h"
#include "trading/gateway_envelope.h"
#include "trading/order_request.h"
#include "trading/trade_codes.h"

namespace lq {
namespace {

void BM_EnvelopeSealOpen100(benchmark::State& state) {
    const GatewayEnvelope envelope(kDefaultGatewayKey);
    const auto key = makeGatewaySessionKey();
    Bytes message(100);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7);
    for (auto _ : state) {
        const Bytes sealed = envelope.seal(message, key);
        auto opened = envelope.open(sealed);
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 100);
}
BENCHMARK(BM_EnvelopeSealOpen100);

// Always trading, deep enough that every order fills at once: the round trip is the link's.
class DeepQuotes : public sim::QuoteSource {
public:
    sim::SecondQuote quoteAt(const sim::BrokerInstrument& inst, std::int64_t) const override {
        sim::SecondQuote q;
        q.last = inst.walk.basePrice;
        q.bid = q.last - inst.tick;
        q.ask = q.last;
        q.lots = 1'000'000;
        q.trading = true;
        return q;
    }
};

// p50 and p99 of the time from sendOrder() to the trade store showing the order filled, over
// loopback with the broker's journal on tmpfs (the journal's own sync is bench_broker's).
void BM_InsertAckFillRoundTrip(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir = base / ("lq-bench-gateway-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!sim::addBrokerAccount(dir / "accounts", "B1", "pw", 1e12).empty()) {
        state.SkipWithError("cannot make the account");
        return;
    }

    const auto market = sim::BrokerMarket::builtIn(1);
    DeepQuotes quotes;
    PlainEventLoop brokerLoop;
    sim::BrokerServiceOptions options;
    options.stateDir = dir / "state";
    options.fixedClock = 1710468000;
    sim::BrokerService service(brokerLoop, *market, quotes, options);
    if (!service.open(*sim::loadBrokerAccounts(dir / "accounts")).empty()) {
        state.SkipWithError("broker does not open");
        return;
    }
    sim::GatewayFront front(brokerLoop, service, *market, quotes, {});
    if (!front.start().empty()) {
        state.SkipWithError("front does not listen");
        return;
    }
    std::thread brokerThread([&] { brokerLoop.run(); });

    PlainEventLoop ui;
    TradeManager store;
    store.setNotifier([&ui](const TradeNotice&) { ui.post([] {}); });  // wakes the waiting loop
    TradeLogin login;
    login.addresses = {"127.0.0.1:" + std::to_string(front.port())};
    login.accountId = "B1";
    login.password = "pw";
    login.home = dir;
    std::optional<bool> loggedIn;
    AccountTransportEvents events;
    events.loggedIn = [&](bool ok, std::string_view) { loggedIn = ok; };
    std::string error;
    auto transport = makeAccountTransport(login, store, ui, events, &error);
    transport->start();
    ui.runUntil([&] { return loggedIn.has_value(); }, 10'000);
    if (!loggedIn || !*loggedIn) {
        state.SkipWithError("login failed");
    } else {
        const auto* inst = market->find("cu2405");
        std::vector<double> micros;
        std::int64_t n = 0;
        for (auto _ : state) {
            OrderRequest r;
            r.accountHint = static_cast<std::uint16_t>(transport->accountIndex());
            r.accountNumber = store.account(transport->accountIndex())->identity.accountNumber;
            r.market = inst->market;
            r.instrumentId = inst->id;
            // Buy open and sell close in turn, at prices that cross.
            const bool sell = n++ % 2 == 1;
            r.flags = sell ? static_cast<std::uint8_t>(kFlagSell | kFlagCloseToday) : 0;
            r.price = inst->price(sell ? inst->walk.basePrice - inst->tick : inst->walk.basePrice);
            r.volume = 1;
            const std::int32_t index = store.addOrder(makeOrderFromRequest(r, RequestSequence::next(), 0), Transport::Gateway);
            const auto t0 = std::chrono::steady_clock::now();
            transport->sendOrder(index);
            const bool filled = ui.runUntil(
                [&] {
                    const auto o = store.order(index);
                    return o && o->state == OrderState::kAllTraded && o->tradedVolume == 1;
                },
                5000);
            const auto t1 = std::chrono::steady_clock::now();
            if (!filled) {
                state.SkipWithError("an order did not fill");
                break;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        if (!micros.empty()) {
            std::sort(micros.begin(), micros.end());
            state.counters["p50_us"] = micros[micros.size() / 2];
            state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
        }
    }
    transport->stop();
    brokerLoop.post([&] {
        front.stop();
        brokerLoop.quit(0);
    });
    brokerThread.join();
    fs::remove_all(dir);
}
BENCHMARK(BM_InsertAckFillRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
}  // namespace lq
