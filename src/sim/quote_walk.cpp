#include "sim/quote_walk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace lq::sim {

namespace {

std::uint64_t mix(std::uint64_t x) {
    // splitmix64 finaliser
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

// A standard normal deviate from the low 48 bits of a hash: the sum of three uniforms, centred
// and scaled (close enough to normal for a price path, and free of library functions that could
// differ by platform). The top 16 bits stay free for the excursions of a minute.
double normal(std::uint64_t h) {
    double s = 0;
    for (int i = 0; i < 3; ++i) s += static_cast<double>((h >> (16 * i)) & 0xFFFF) / 65536.0;
    return (s - 1.5) * 2.0;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

constexpr std::int64_t kQuarter = 900;
constexpr int kMinutes = 15;   // minutes a quarter
constexpr int kQuarters = 16;  // quarters a pinned bridge
constexpr double kSigma = 0.025 / 64.0;  // per √second: about 2.5 % in the middle of a bridge
constexpr double kInterestSigma = 75.0;  // typical lots of open interest per √quarter

// Hash streams: what each random choice is drawn from.
enum Stream : std::uint32_t {
    kPoint = 1,      // quarter and minute points
    kSecond = 2,     // seconds inside a minute
    kExcursion = 3,  // a minute's reach beyond its open and close (first minute of a quarter)
    kQuarterLots = 4,
    kMinuteLots = 5,
    kSecondLots = 6,
    kTouch = 7,      // the seconds that reach a minute's high and low
    kInterest = 8,
};

// Half the standard deviation of a bridge's midpoint over `seconds`.
double bridgeScale(std::int64_t seconds) { return kSigma * std::sqrt(static_cast<double>(seconds)) / 2; }

struct Scales {
    std::array<double, kQuarters + 1> quarter{};
    std::array<double, kMinutes + 1> minute{};
    std::array<double, 60> second{};
    Scales() {
        for (int k = 0; k <= kQuarters; ++k) quarter[static_cast<std::size_t>(k)] = bridgeScale(k * kQuarter);
        for (int k = 0; k <= kMinutes; ++k) minute[static_cast<std::size_t>(k)] = bridgeScale(k * 60);
        for (int k = 0; k < 60; ++k) second[static_cast<std::size_t>(k)] = bridgeScale(k);
    }
};
const Scales& scales() {
    static const Scales s;
    return s;
}

struct Hasher {
    std::uint64_t h0;
    Hasher(std::uint64_t seed, const InstrumentKey& key) : h0(mix(mix(seed ^ 0x6C7571696171756Full) ^ key.packed())) {}
    std::uint64_t at(std::int64_t t, std::uint32_t stream) const {
        return mix(h0 ^ (static_cast<std::uint64_t>(t) * 0xD6E8FEB86659FD93ull) ^ (static_cast<std::uint64_t>(stream) << 56));
    }
};

// Midpoint refinement of points[l..r] (both ends set), point i at second t0 + i × step.
void refine(const Hasher& h, std::int64_t t0, std::int64_t step, const double* scale, std::uint32_t stream,
            double* points, std::uint64_t* hashes, int l, int r) {
    if (r - l < 2) return;
    const int m = l + (r - l) / 2;
    const std::uint64_t hv = h.at(t0 + m * step, stream);
    points[m] = (points[l] + points[r]) / 2 + scale[r - l] * normal(hv);
    if (hashes) hashes[m] = hv;
    refine(h, t0, step, scale, stream, points, hashes, l, m);
    refine(h, t0, step, scale, stream, points, hashes, m, r);
}

std::int32_t onTick(double price, std::int32_t tick) {
    return static_cast<std::int32_t>(std::floor(price / tick + 0.5)) * tick;
}

// −ln(u) for u drawn from 16 bits: an exponential deviate, from a table (the logarithm itself
// was the largest single cost of a long history).
double exponential(std::uint64_t bits) {
    static const std::array<double, 4096> table = [] {
        std::array<double, 4096> t{};
        for (std::size_t k = 0; k < t.size(); ++k) t[k] = -std::log((static_cast<double>(k) + 0.5) / 4096.0);
        return t;
    }();
    return table[(bits & 0xFFFF) >> 4];
}

// Lots: a quarter's total is drawn, then shared out to its minutes and a minute's to its seconds
// by cumulative counts, so every sum over a run of seconds is a difference of two counts.
class Lots {
public:
    Lots(const Hasher& h, std::int32_t typicalLots) : m_h(h), m_typical(std::max(1, typicalLots)) {}

    std::int64_t quarter(std::int64_t start) const {
        const double u = unit(m_h.at(start, kQuarterLots));
        return static_cast<std::int64_t>(m_typical * static_cast<double>(kQuarter) * (0.3 + 1.4 * u) + 0.5);
    }
    // Lots of the quarter through its minute i (−1: none).
    std::int64_t throughMinute(std::int64_t start, std::int64_t total, int i) const {
        if (i < 0) return 0;
        if (i >= kMinutes - 1) return total;
        // Each minute gets between half and one and a half of an even share.
        const double w = unit(m_h.at(start + 60 * i, kMinuteLots)) / 2;
        return static_cast<std::int64_t>(std::floor(static_cast<double>(total) * (i + 1 - w) / kMinutes));
    }
    // Lots of a minute through its second s (−1: none).
    std::int64_t throughSecond(std::int64_t minuteStart, std::int64_t total, int s) const {
        if (s < 0) return 0;
        if (s >= 59) return total;
        const double w = unit(m_h.at(minuteStart + s, kSecondLots)) / 2;
        return static_cast<std::int64_t>(std::floor(static_cast<double>(total) * (s + 1 - w) / 60));
    }
    // Lots of the quarter holding t through second t.
    std::int64_t throughSecondOfQuarter(std::int64_t t) const {
        const std::int64_t start = floorDiv(t, kQuarter) * kQuarter;
        const std::int64_t total = quarter(start);
        const int i = static_cast<int>((t - start) / 60);
        const std::int64_t before = throughMinute(start, total, i - 1);
        const std::int64_t minute = throughMinute(start, total, i) - before;
        return before + throughSecond(start + 60 * i, minute, static_cast<int>(t - start - 60 * i));
    }
    std::int32_t second(std::int64_t t) const {
        const std::int64_t start = floorDiv(t, kQuarter) * kQuarter;
        const std::int64_t total = quarter(start);
        const int i = static_cast<int>((t - start) / 60);
        const std::int64_t minute = throughMinute(start, total, i) - throughMinute(start, total, i - 1);
        const int s = static_cast<int>(t - start - 60 * i);
        const std::int64_t ms = start + 60 * i;
        return static_cast<std::int32_t>(throughSecond(ms, minute, s) - throughSecond(ms, minute, s - 1));
    }

private:
    const Hasher& m_h;
    double m_typical;
};

// One quarter hour of the walk. Its figures come first, drawn from its two quarter points: the
// highest and lowest the minute points reach (from the distribution of a bridge's extremes), the
// minutes that reach them, and how far the quarter's high and low reach beyond. The minute points
// are made only when a minute inside is asked for: a bridge through the quarter's open, extremes
// and close, folded into the extremes.
struct Quarter {
    std::int64_t start = 0;
    // figures
    std::int32_t open = 0, close = 0, qHigh = 0, qLow = 0;
    double devHigh = 0, devLow = 0;  // the extremes of the minute points, relative to the base
    int highMinute = 0, lowMinute = 0;  // the minutes whose start point is an extreme (1..14)
    std::int64_t lots = 0;
    double typical = 0;  // the price every lot of the quarter is valued at
    // minutes, once made
    bool detailed = false;
    std::array<double, kMinutes + 1> dev{};          // minute points, relative to the base
    std::array<std::int32_t, kMinutes + 1> point{};  // their prices
    std::array<std::int32_t, kMinutes> high{}, low{};
};

class Walker {
public:
    Walker(std::uint64_t seed, const WalkInstrument& inst, std::int32_t typicalLots, bool futures)
        : m_h(seed, inst.key), m_inst(inst), m_tick(std::max(inst.tick, 1)), m_limits(walkLimits(inst)),
          m_lots(m_h, typicalLots), m_futures(futures), m_interestScale(std::max(1, typicalLots) * kInterestSigma) {
        // How far a minute reaches beyond its open and close: up to about one minute's spread.
        m_reach = std::max(0.0, inst.basePrice * kSigma * std::sqrt(60.0) / m_tick);
    }

    std::int32_t price(double deviation) const {
        return std::clamp(onTick(m_inst.basePrice * (1.0 + deviation), m_tick), m_limits.lower, m_limits.upper);
    }

    // The quarter points of the bridge holding quarter q (17 values, both ends 0).
    const std::array<double, kQuarters + 1>& segment(std::int64_t quarterIndex) {
        const std::int64_t seg = floorDiv(quarterIndex, kQuarters);
        if (!m_segmentValid || seg != m_segment) {
            m_segmentPoints.fill(0);
            refine(m_h, seg * kWalkSegmentSeconds, kQuarter, scales().quarter.data(), kPoint, m_segmentPoints.data(),
                   nullptr, 0, kQuarters);
            m_segment = seg;
            m_segmentValid = true;
        }
        return m_segmentPoints;
    }

    std::int32_t reach(std::uint64_t bits) const {
        const double u = static_cast<double>(bits & 0xFF) / 256.0;
        return static_cast<std::int32_t>(m_reach * u * u) * m_tick;
    }

    const Quarter& quarter(std::int64_t start) {
        const auto slot = static_cast<std::size_t>(floorDiv(start, kQuarter) & 1);
        Quarter& q = m_quarters[slot];
        if (m_quarterValid[slot] && q.start == start) return q;
        m_quarterValid[slot] = true;
        q.start = start;
        q.detailed = false;
        const std::int64_t index = floorDiv(start, kQuarter);
        const auto& seg = segment(index);
        const auto k = static_cast<std::size_t>(index - floorDiv(index, kQuarters) * kQuarters);
        const double a = seg[k], b = seg[k + 1];
        q.dev[0] = a;
        q.dev[kMinutes] = b;
        // The extremes of a bridge from a to b: P(max ≥ y) = exp(−2 (y − a)(y − b) / (σ² T)).
        const std::uint64_t h = m_h.at(start, kExcursion);
        const double variance = kSigma * kSigma * static_cast<double>(kQuarter);
        const auto extreme = [&](std::uint64_t bits) {
            return std::sqrt((a - b) * (a - b) + 2 * variance * exponential(bits));
        };
        q.devHigh = (a + b + extreme(h)) / 2;
        q.devLow = (a + b - extreme(h >> 16)) / 2;
        q.highMinute = 1 + static_cast<int>((h >> 32) % (kMinutes - 1));
        q.lowMinute = 1 + static_cast<int>((h >> 40) % (kMinutes - 1));
        if (q.lowMinute == q.highMinute) q.lowMinute = q.highMinute % (kMinutes - 1) + 1;
        q.open = price(a);
        q.close = price(b);
        q.qHigh = std::min(m_limits.upper, price(q.devHigh) + reach(h >> 48));
        q.qLow = std::max(m_limits.lower, price(q.devLow) - reach(h >> 56));
        q.lots = m_lots.quarter(start);
        q.typical = (static_cast<double>(q.open) + q.qHigh + q.qLow + q.close) / 4;
        return q;
    }

    const Quarter& detailed(std::int64_t start) {
        const Quarter& qc = quarter(start);
        Quarter& q = m_quarters[static_cast<std::size_t>(floorDiv(start, kQuarter) & 1)];
        if (qc.detailed) return q;
        q.dev[static_cast<std::size_t>(q.highMinute)] = q.devHigh;
        q.dev[static_cast<std::size_t>(q.lowMinute)] = q.devLow;
        const int first = std::min(q.highMinute, q.lowMinute), second = std::max(q.highMinute, q.lowMinute);
        std::array<std::uint64_t, kMinutes + 1> hashes{};
        for (const auto& [l, r] : {std::pair{0, first}, std::pair{first, second}, std::pair{second, kMinutes}})
            refine(m_h, start, 60, scales().minute.data(), kPoint, q.dev.data(), hashes.data(), l, r);
        for (std::size_t i = 0; i <= kMinutes; ++i) {
            // Folded back inside the extremes (a reflection keeps the steps small).
            double v = q.dev[i];
            for (int n = 0; n < 4 && (v > q.devHigh || v < q.devLow); ++n) v = v > q.devHigh ? 2 * q.devHigh - v : 2 * q.devLow - v;
            q.dev[i] = std::clamp(v, q.devLow, q.devHigh);
            q.point[i] = price(q.dev[i]);
        }
        q.point[0] = q.open;
        q.point[kMinutes] = q.close;
        for (std::size_t i = 0; i < kMinutes; ++i) {
            const std::uint64_t bits = hashes[i] >> 48;  // minute 0's start point has none: no reach
            q.high[i] = std::min(q.qHigh, std::max(q.point[i], q.point[i + 1]) + reach(bits));
            q.low[i] = std::max(q.qLow, std::min(q.point[i], q.point[i + 1]) - reach(bits >> 8));
        }
        q.high[static_cast<std::size_t>(q.highMinute)] = q.qHigh;
        q.low[static_cast<std::size_t>(q.lowMinute)] = q.qLow;
        q.detailed = true;
        return q;
    }

    // The prices of the 60 seconds of minute i of a quarter: a bridge between its two minute
    // points, kept within the minute's high and low, reaching each at a second of its own.
    void seconds(const Quarter& q, int i, std::array<std::int32_t, 60>& out) {
        const auto ui = static_cast<std::size_t>(i);
        const std::int64_t ms = q.start + 60 * i;
        std::array<double, 60> dev{};
        dev[0] = q.dev[ui];
        dev[59] = q.dev[ui + 1];
        refine(m_h, ms, 1, scales().second.data(), kSecond, dev.data(), nullptr, 0, 59);
        for (std::size_t s = 1; s < 59; ++s) out[s] = std::clamp(price(dev[s]), q.low[ui], q.high[ui]);
        out[0] = q.point[ui];
        out[59] = q.point[ui + 1];
        const std::uint64_t touch = m_h.at(ms, kTouch);
        const auto hi = static_cast<std::size_t>(1 + touch % 58);
        auto lo = static_cast<std::size_t>(1 + (touch >> 8) % 58);
        if (lo == hi) lo = hi % 58 + 1;
        out[hi] = q.high[ui];
        out[lo] = q.low[ui];
    }

    std::int32_t priceAt(std::int64_t t) {
        const std::int64_t start = floorDiv(t, kQuarter) * kQuarter;
        const Quarter& q = detailed(start);
        const int i = static_cast<int>((t - start) / 60);
        const int s = static_cast<int>(t - start - 60 * i);
        if (s == 0) return q.point[static_cast<std::size_t>(i)];
        if (s == 59) return q.point[static_cast<std::size_t>(i) + 1];
        std::array<std::int32_t, 60> sec{};
        seconds(q, i, sec);
        return sec[static_cast<std::size_t>(s)];
    }

    PathSpan span(std::int64_t from, std::int64_t to) {
        PathSpan out;
        bool any = false;
        const auto add = [&](std::int32_t open, std::int32_t high, std::int32_t low, std::int32_t close,
                             std::int64_t lots, double typical) {
            const PathSpan p{open, high, low, close, lots, static_cast<double>(lots) * typical};
            if (!any) out = p;
            else mergeSpan(out, p);
            any = true;
        };
        std::int64_t t = from;
        while (t < to) {
            const std::int64_t start = floorDiv(t, kQuarter) * kQuarter;
            const Quarter& q = quarter(start);
            if (t == start && to >= start + kQuarter) {
                add(q.open, q.qHigh, q.qLow, q.close, q.lots, q.typical);
                t = start + kQuarter;
                continue;
            }
            detailed(start);
            const int i = static_cast<int>((t - start) / 60);
            const auto ui = static_cast<std::size_t>(i);
            const std::int64_t ms = start + 60 * i;
            const std::int64_t before = m_lots.throughMinute(start, q.lots, i - 1);
            const std::int64_t minuteLots = m_lots.throughMinute(start, q.lots, i) - before;
            if (t == ms && to >= ms + 60) {
                add(q.point[ui], q.high[ui], q.low[ui], q.point[ui + 1], minuteLots, q.typical);
                t = ms + 60;
                continue;
            }
            std::array<std::int32_t, 60> sec{};
            seconds(q, i, sec);
            const int a = static_cast<int>(t - ms);
            const int b = static_cast<int>(std::min(to, ms + 60) - ms);  // exclusive
            std::int32_t hi = sec[static_cast<std::size_t>(a)], lo = hi;
            for (int s = a; s < b; ++s) {
                hi = std::max(hi, sec[static_cast<std::size_t>(s)]);
                lo = std::min(lo, sec[static_cast<std::size_t>(s)]);
            }
            const std::int64_t lots =
                m_lots.throughSecond(ms, minuteLots, b - 1) - m_lots.throughSecond(ms, minuteLots, a - 1);
            add(sec[static_cast<std::size_t>(a)], hi, lo, sec[static_cast<std::size_t>(b - 1)], lots, q.typical);
            t = ms + b;
        }
        return out;
    }

    // Open interest moves along a bridge of its own through the quarter points, and inside a
    // quarter only as its lots trade.
    std::int32_t interest(std::int64_t t) {
        if (!m_futures) return 0;
        const std::int64_t index = floorDiv(t, kQuarter);
        const std::int64_t seg = floorDiv(index, kQuarters);
        if (!m_interestValid || seg != m_interestSegment) {
            m_interestPoints.fill(0);
            static const std::array<double, kQuarters + 1> kScale = [] {
                std::array<double, kQuarters + 1> a{};
                for (std::size_t k = 0; k < a.size(); ++k) a[k] = std::sqrt(static_cast<double>(k)) / 2;
                return a;
            }();
            refine(m_h, seg * kWalkSegmentSeconds, kQuarter, kScale.data(), kInterest, m_interestPoints.data(), nullptr,
                   0, kQuarters);
            m_interestSegment = seg;
            m_interestValid = true;
        }
        const auto k = static_cast<std::size_t>(index - seg * kQuarters);
        const double a = m_interestPoints[k] * m_interestScale, b = m_interestPoints[k + 1] * m_interestScale;
        const std::int64_t total = m_lots.quarter(index * kQuarter);
        const double share = total > 0 ? static_cast<double>(m_lots.throughSecondOfQuarter(t)) / static_cast<double>(total) : 1.0;
        return static_cast<std::int32_t>(std::llround(a + (b - a) * share));
    }

private:
    Hasher m_h;
    WalkInstrument m_inst;
    std::int32_t m_tick;
    WalkLimits m_limits;
    Lots m_lots;
    bool m_futures;
    double m_interestScale;
    double m_reach = 0;
    std::int64_t m_segment = 0;
    bool m_segmentValid = false;
    std::array<double, kQuarters + 1> m_segmentPoints{};
    std::array<Quarter, 2> m_quarters{};  // the last two used (a span crosses from one to the next)
    std::array<bool, 2> m_quarterValid{};
    std::int64_t m_interestSegment = 0;
    bool m_interestValid = false;
    std::array<double, kQuarters + 1> m_interestPoints{};
};

}  // namespace

WalkLimits walkLimits(const WalkInstrument& inst) {
    const std::int32_t tick = std::max(inst.tick, 1);
    WalkLimits w;
    w.upper = static_cast<std::int32_t>(std::floor(inst.basePrice * (1 + kWalkLimit) / tick)) * tick;
    w.lower = std::max(tick, static_cast<std::int32_t>(std::ceil(inst.basePrice * (1 - kWalkLimit) / tick)) * tick);
    if (w.upper < w.lower) w.upper = w.lower;
    return w;
}

std::int32_t walkPrice(std::uint64_t seed, const WalkInstrument& inst, std::int64_t t) {
    Walker w(seed, inst, 1, false);
    return w.priceAt(t);
}

void walkPrices(std::uint64_t seed, const WalkInstrument& inst, std::int64_t from, std::span<std::int32_t> out) {
    Walker w(seed, inst, 1, false);
    std::array<std::int32_t, 60> sec{};
    std::int64_t cachedMinute = 0;
    bool cached = false;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::int64_t t = from + static_cast<std::int64_t>(k);
        const std::int64_t minute = floorDiv(t, 60);
        if (!cached || minute != cachedMinute) {
            const std::int64_t start = floorDiv(t, kQuarter) * kQuarter;
            w.seconds(w.detailed(start), static_cast<int>((minute * 60 - start) / 60), sec);
            cachedMinute = minute;
            cached = true;
        }
        out[k] = sec[static_cast<std::size_t>(t - minute * 60)];
    }
}

std::int32_t walkVolume(std::uint64_t seed, const InstrumentKey& key, std::int64_t t, std::int32_t typicalLots) {
    const Hasher h(seed, key);
    return Lots(h, typicalLots).second(t);
}

double walkUniform(std::uint64_t seed, const InstrumentKey& key, std::int64_t t, std::uint32_t stream) {
    return unit(Hasher(seed, key).at(t, 16 + stream));
}

MarketPath walkPath(std::uint64_t seed, const WalkInstrument& inst, std::int32_t typicalLots, bool futures) {
    // One walker per path keeps the last quarters it made; a path is used from one thread.
    auto w = std::make_shared<Walker>(seed, inst, typicalLots, futures);
    MarketPath p;
    p.span = [w](std::int64_t from, std::int64_t to) { return w->span(from, to); };
    p.interest = [w](std::int64_t t) { return w->interest(t); };
    return p;
}

}  // namespace lq::sim
