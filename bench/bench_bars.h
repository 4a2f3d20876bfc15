#pragma once
// The bars the benchmarks run over: a seeded random walk of positive prices with wicks and
// volumes, one bar every `stepSeconds`.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "history/kline_rec.h"

namespace lq::bench {

inline std::vector<KLineRec> walkBars(int n, std::uint64_t seed, std::int32_t stepSeconds = 60) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> move(-60, 60), wick(0, 40), vol(1, 5000);
    std::vector<KLineRec> out(static_cast<std::size_t>(n));
    std::int32_t close = 300000;
    for (int i = 0; i < n; ++i) {
        auto& b = out[static_cast<std::size_t>(i)];
        b.time = 1546300800 + i * stepSeconds;
        b.open = close;
        close = std::max(1000, close + move(rng));
        b.close = close;
        b.high = std::max(b.open, b.close) + wick(rng);
        b.low = std::min(b.open, b.close) - wick(rng);
        b.volume = vol(rng);
    }
    return out;
}

}  // namespace lq::bench
