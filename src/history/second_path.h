#pragma once
// A market's path as whoever owns it (the simulated server's seeded walk, a test) hands it to the
// history generator: what happened over any run of seconds, summed, and the open interest at any
// second. Kept apart from the generator so that the path's owner need not see the session classes.
//
// The generator asks for whole minutes, sessions and days at once, so an owner that can sum a run
// of seconds without visiting each one (the seeded walk does it from coarser levels of its own
// path) makes long histories cheap; the sums agree exactly with those of the seconds inside.

#include <cstdint>
#include <functional>

namespace lq {

// The seconds [from, to) summed.
struct PathSpan {
    std::int32_t open = 0, high = 0, low = 0, close = 0;  // scaled prices of the seconds
    std::int64_t lots = 0;                                 // traded
    double value = 0;                                      // Σ lots × price (scaled)
};

struct MarketPath {
    // The seconds [from, to); to > from.
    std::function<PathSpan(std::int64_t from, std::int64_t to)> span;
    // How far the open interest has moved from the instrument's base by the end of second t
    // (none for markets without open interest).
    std::function<std::int32_t(std::int64_t t)> interest;
};

// Merges a later span into an earlier one.
inline void mergeSpan(PathSpan& into, const PathSpan& later) {
    into.high = later.high > into.high ? later.high : into.high;
    into.low = later.low < into.low ? later.low : into.low;
    into.close = later.close;
    into.lots += later.lots;
    into.value += later.value;
}

}  // namespace lq
