#pragma once
// A market's path second by second, as whoever owns it (the simulated server's seeded walk, a
// test) hands it to the history generator. Kept apart from the generator so that the path's owner
// need not see the session classes.

#include <cstdint>
#include <functional>
#include <span>

namespace lq {

// What happened in one second.
struct PathSecond {
    std::int32_t price = 0;         // scaled
    std::int32_t lots = 0;          // traded in the second
    std::int32_t interestMove = 0;  // change of the open interest
};
// Fills `out` with the seconds from, from + 1, … (one per element).
using SecondPath = std::function<void(std::int64_t from, std::span<PathSecond> out)>;

}  // namespace lq
