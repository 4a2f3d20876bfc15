#include "sim/quote_walk.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lq::sim {

namespace {

std::uint64_t mix(std::uint64_t x) {
    // splitmix64 finaliser
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t hashOf(std::uint64_t seed, const InstrumentKey& key, std::int64_t t, std::uint32_t stream) {
    std::uint64_t h = mix(seed ^ 0x6C7571696171756Full);
    h = mix(h ^ key.packed());
    h = mix(h ^ static_cast<std::uint64_t>(t));
    return mix(h ^ stream);
}

double unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

// A standard normal deviate from one hash: the sum of four uniforms, centred and scaled (close
// enough to normal for a price path, and free of library functions that could differ by platform).
double normal(std::uint64_t h) {
    double s = 0;
    for (int i = 0; i < 4; ++i) s += static_cast<double>((h >> (16 * i)) & 0xFFFF) / 65536.0;
    return (s - 2.0) * 1.7320508075688772;
}

constexpr double kSigma = 0.025 / 64.0;  // per √second: 2.5 % at the middle of a 2^14 s bridge

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int32_t onTick(double price, std::int32_t tick) {
    return static_cast<std::int32_t>(std::llround(price / tick)) * tick;
}

// Fills the seconds strictly inside (l, r) that fall in [from, from + out.size()), refining the
// bridge exactly as walkDeviation does, so both give bit-identical values.
struct RangeFill {
    std::uint64_t seed;
    const WalkInstrument& inst;
    std::int64_t from;
    std::span<std::int32_t> out;
    WalkLimits limits;
    std::int32_t tick;

    std::int32_t price(double deviation) const {
        return std::clamp(onTick(inst.basePrice * (1.0 + deviation), tick), limits.lower, limits.upper);
    }
    void put(std::int64_t t, double deviation) const {
        if (t >= from && t < from + static_cast<std::int64_t>(out.size()))
            out[static_cast<std::size_t>(t - from)] = price(deviation);
    }
    void inside(std::int64_t l, std::int64_t r, double wl, double wr) const {
        if (r - l < 2 || l + 1 >= from + static_cast<std::int64_t>(out.size()) || r - 1 < from) return;
        const std::int64_t m = l + (r - l) / 2;
        const double wm = (wl + wr) / 2 + kSigma * std::sqrt(static_cast<double>(r - l)) / 2 *
                                              normal(hashOf(seed, inst.key, m, 1));
        put(m, wm);
        inside(l, m, wl, wm);
        inside(m, r, wm, wr);
    }
};

}  // namespace

double walkDeviation(std::uint64_t seed, const InstrumentKey& key, std::int64_t t) {
    std::int64_t l = floorDiv(t, kWalkSegmentSeconds) * kWalkSegmentSeconds;
    std::int64_t r = l + kWalkSegmentSeconds;
    double wl = 0, wr = 0;
    while (t != l && t != r) {
        const std::int64_t m = l + (r - l) / 2;
        const double wm = (wl + wr) / 2 + kSigma * std::sqrt(static_cast<double>(r - l)) / 2 *
                                               normal(hashOf(seed, key, m, 1));
        if (t < m) {
            r = m;
            wr = wm;
        } else {
            l = m;
            wl = wm;
        }
    }
    return t == l ? wl : wr;
}

WalkLimits walkLimits(const WalkInstrument& inst) {
    const std::int32_t tick = std::max(inst.tick, 1);
    WalkLimits w;
    w.upper = static_cast<std::int32_t>(std::floor(inst.basePrice * (1 + kWalkLimit) / tick)) * tick;
    w.lower = std::max(tick, static_cast<std::int32_t>(std::ceil(inst.basePrice * (1 - kWalkLimit) / tick)) * tick);
    if (w.upper < w.lower) w.upper = w.lower;
    return w;
}

std::int32_t walkPrice(std::uint64_t seed, const WalkInstrument& inst, std::int64_t t) {
    const std::int32_t tick = std::max(inst.tick, 1);
    const auto lim = walkLimits(inst);
    const double raw = inst.basePrice * (1.0 + walkDeviation(seed, inst.key, t));
    return std::clamp(onTick(raw, tick), lim.lower, lim.upper);
}

void walkPrices(std::uint64_t seed, const WalkInstrument& inst, std::int64_t from, std::span<std::int32_t> out) {
    const RangeFill fill{seed, inst, from, out, walkLimits(inst), std::max(inst.tick, 1)};
    const std::int64_t to = from + static_cast<std::int64_t>(out.size());
    for (std::int64_t l = floorDiv(from, kWalkSegmentSeconds) * kWalkSegmentSeconds; l < to; l += kWalkSegmentSeconds) {
        fill.put(l, 0.0);  // every bridge is pinned to the base at its ends
        fill.inside(l, l + kWalkSegmentSeconds, 0.0, 0.0);
    }
}

std::int32_t walkVolume(std::uint64_t seed, const InstrumentKey& key, std::int64_t t, std::int32_t typicalLots) {
    const std::uint64_t h = hashOf(seed, key, t, 2);
    const double u = unit(h);
    if (u < 1.0 / 6) return 0;
    const double size = unit(mix(h));
    std::int32_t lots = 1 + static_cast<std::int32_t>(std::max(1, typicalLots) * 2 * size * size);
    if (unit(mix(h ^ 0x5555)) < 0.03) lots *= 10;
    return lots;
}

double walkUniform(std::uint64_t seed, const InstrumentKey& key, std::int64_t t, std::uint32_t stream) {
    return unit(hashOf(seed, key, t, 16 + stream));
}

SecondPath walkSeconds(std::uint64_t seed, const WalkInstrument& inst, std::int32_t typicalLots, bool futures) {
    return [seed, inst, typicalLots, futures](std::int64_t from, std::span<PathSecond> out) {
        std::array<std::int32_t, 60> prices;
        for (std::size_t done = 0; done < out.size();) {
            const std::size_t n = std::min(prices.size(), out.size() - done);
            const std::int64_t start = from + static_cast<std::int64_t>(done);
            walkPrices(seed, inst, start, std::span(prices.data(), n));
            for (std::size_t i = 0; i < n; ++i) {
                const std::int64_t t = start + static_cast<std::int64_t>(i);
                PathSecond& p = out[done + i];
                p.price = prices[i];
                p.lots = walkVolume(seed, inst.key, t, typicalLots);
                p.interestMove = futures && p.lots > 0
                                     ? static_cast<std::int32_t>((walkUniform(seed, inst.key, t, 4) - 0.48) * p.lots)
                                     : 0;
            }
            done += n;
        }
    };
}

}  // namespace lq::sim
