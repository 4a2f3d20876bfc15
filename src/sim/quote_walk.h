#pragma once
// The price path of the simulated market: a seeded random walk per instrument, one step per
// second of wall time, that can be asked for any second directly (no state, no replay). The
// simulated quote server prices its pushes with it, and whoever makes history bars for the same
// seed (or prices fills) gets prices that agree with the live ones.
//
// The walk is made top-down in three levels, each a Brownian bridge between the points of the
// level above, built by midpoint refinement from a counter-based hash:
//   - quarter-hour points: bridges of 16 quarters (four hours) pinned to the base price at both ends;
//   - minute points inside a quarter;
//   - seconds inside a minute.
// A minute's open and close are its two minute points, its high and low reach a little beyond them
// (drawn per minute) and its seconds stay inside and touch both. A quarter's figures are those of
// its minutes. So a day bar costs one quarter-hour sum per quarter of its sessions, a minute bar one
// step, and both agree exactly with the seconds the pushes count. Lots are drawn per quarter and
// shared out to minutes and seconds the same way; open interest moves with the lots.
//
// Prices are the base times (1 + the walk), on the instrument's tick, inside its daily limits.

#include <cstdint>
#include <span>

#include "core/instrument_key.h"
#include "history/second_path.h"

namespace lq::sim {

struct WalkInstrument {
    InstrumentKey key;
    std::int32_t basePrice = 0;  // scaled price (the instrument's divisor); the reference price
    std::int32_t tick = 1;       // price step, scaled
};

constexpr std::int64_t kWalkSegmentSeconds = 16 * 900;  // the pinned bridges of quarter-hour points
constexpr double kWalkLimit = 0.07;  // daily limits: base ± 7 %, on the tick

// The price at second t (epoch seconds): on the tick, within the limits (never below one tick).
std::int32_t walkPrice(std::uint64_t seed, const WalkInstrument& inst, std::int64_t t);

// The prices of the seconds from, from + 1, …, one per element of `out`: the same values as
// walkPrice, found in one pass.
void walkPrices(std::uint64_t seed, const WalkInstrument& inst, std::int64_t from, std::span<std::int32_t> out);

struct WalkLimits {
    std::int32_t lower = 0, upper = 0;
};
WalkLimits walkLimits(const WalkInstrument& inst);

// Lots traded in second t, around `typicalLots` a second on average.
std::int32_t walkVolume(std::uint64_t seed, const InstrumentKey& key, std::int64_t t, std::int32_t typicalLots);

// The walk as the history generator reads it: sums over runs of seconds (prices, lots around
// `typicalLots` a second, Σ lots × price) and, for futures, the open interest's move from its base,
// all repeatable from (seed, instrument, second).
MarketPath walkPath(std::uint64_t seed, const WalkInstrument& inst, std::int32_t typicalLots, bool futures);

// A uniform number in [0, 1) for (seed, key, t, stream): the other random choices of the server
// (book sizes, buyer or seller), equally repeatable.
double walkUniform(std::uint64_t seed, const InstrumentKey& key, std::int64_t t, std::uint32_t stream);

}  // namespace lq::sim
