#pragma once
// The price path of the simulated market: a seeded random walk per instrument, one step per
// second of wall time, that can be asked for any second directly (no state, no replay). The
// simulated quote server prices its pushes with it, and whoever makes history bars for the same
// seed gets prices that agree with the live ones.
//
// The walk is a chain of Brownian bridges, each 2^14 seconds (about four and a half hours) long
// and pinned to the base price at both ends, built by midpoint refinement from a counter-based
// hash: the value at second t takes 14 halvings. Prices are the base times (1 + the walk), on the
// instrument's tick, inside its daily limits.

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

constexpr std::int64_t kWalkSegmentSeconds = 1 << 14;
constexpr double kWalkLimit = 0.07;  // daily limits: base ± 7 %, on the tick

// Relative deviation from the base at second t (epoch seconds): 0 at every segment boundary,
// about 2.5 % standard deviation in the middle of a segment.
double walkDeviation(std::uint64_t seed, const InstrumentKey& key, std::int64_t t);

// The price at second t: base × (1 + deviation), rounded to the tick and kept within the limits
// (never below one tick).
std::int32_t walkPrice(std::uint64_t seed, const WalkInstrument& inst, std::int64_t t);

// The prices of the seconds from, from + 1, …, one per element of `out`: the same values as
// walkPrice, found in one pass down the bridges (about one step per second instead of fourteen),
// for whoever builds bars from whole runs of seconds.
void walkPrices(std::uint64_t seed, const WalkInstrument& inst, std::int64_t from, std::span<std::int32_t> out);

struct WalkLimits {
    std::int32_t lower = 0, upper = 0;
};
WalkLimits walkLimits(const WalkInstrument& inst);

// Lots traded in second t: 0 in about one second of six, mostly near `typicalLots`, now and then
// ten times as many (the big deals of the stock side).
std::int32_t walkVolume(std::uint64_t seed, const InstrumentKey& key, std::int64_t t, std::int32_t typicalLots);

// The walk second by second as the history generator reads it: the price, the lots traded (around
// `typicalLots`) and, for futures, the change of open interest (roughly as many positions opened
// as closed), all repeatable from (seed, instrument, second).
SecondPath walkSeconds(std::uint64_t seed, const WalkInstrument& inst, std::int32_t typicalLots, bool futures);

// A uniform number in [0, 1) for (seed, key, t, stream): the other random choices of the server
// (book sizes, open-interest moves), equally repeatable.
double walkUniform(std::uint64_t seed, const InstrumentKey& key, std::int64_t t, std::uint32_t stream);

}  // namespace lq::sim
