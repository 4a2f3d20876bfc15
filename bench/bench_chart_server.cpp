// What a chart request costs the simulated quote server: bars of the walk over a night-session
// futures contract's trading hours. The first request of an instrument (nothing made before) is
// what a trader waits for: 320 day bars (the default amount), 240 month bars (the most) and 2,000
// day bars, each within 20 ms.
#include <benchmark/benchmark.h>

#include "core/default_sessions.h"
#include "core/trading_sessions.h"
#include "history/generated_history.h"
#include "history/period.h"
#include "platform/chinatime.h"
#include "sim/quote_walk.h"

namespace lq {
namespace {

struct Fixture {
    Fixture() {
        sessions.loadJyTime(kDefaultJyTimeCfg);
        sessions.loadNightTrade(kDefaultNightTradeCfg);
        walk = sim::WalkInstrument{InstrumentKey::make('0', "117405"), 70120, 10};
        inst.key = walk.key;
        inst.lotTurnover = 0.0005;
        inst.openInterest = 140000;
        inst.tick = 10;
        inst.session = sessions.classOf(walk.key);
    }
    GeneratedMarket market() const { return GeneratedMarket(inst, sim::walkPath(1, walk, 10, true)); }
    TradingSessions sessions;
    sim::WalkInstrument walk;
    GeneratedInstrument inst;
    std::int64_t now = fromChinaTime(2024, 3, 20, 14, 10, 30);
};

// A first request of a period (nothing cached), count as the argument.
void chart(benchmark::State& state, int periodCode) {
    const Fixture f;
    std::size_t bars = 0;
    for (auto _ : state) {
        const GeneratedMarket m = f.market();
        auto out = generateHistory(m, periodCode, 0, static_cast<int>(state.range(0)), f.now);
        bars += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bars/s"] = benchmark::Counter(static_cast<double>(bars), benchmark::Counter::kIsRate);
}

void BM_MinuteBars(benchmark::State& state) { chart(state, period::kMin1); }
void BM_DayBars(benchmark::State& state) { chart(state, period::kDay); }
void BM_WeekBars(benchmark::State& state) { chart(state, period::kWeek); }
void BM_MonthBars(benchmark::State& state) { chart(state, period::kMonth); }

// The days once made: a later request of the same instrument.
void BM_DayBarsCached(benchmark::State& state) {
    const Fixture f;
    const GeneratedMarket m = f.market();
    generateHistory(m, period::kDay, 0, static_cast<int>(state.range(0)), f.now);
    for (auto _ : state) benchmark::DoNotOptimize(generateHistory(m, period::kDay, 0, static_cast<int>(state.range(0)), f.now));
}

// One push round's catch-up of an instrument's day figures.
void BM_PushSecond(benchmark::State& state) {
    const Fixture f;
    const GeneratedMarket m = f.market();
    DayTally tally;
    std::int64_t t = f.now;
    m.advance(tally, t);
    for (auto _ : state) m.advance(tally, ++t);
}

BENCHMARK(BM_MinuteBars)->Arg(640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayBars)->Arg(320)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekBars)->Arg(160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthBars)->Arg(240)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayBarsCached)->Arg(320)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushSecond);

}  // namespace
}  // namespace lq
