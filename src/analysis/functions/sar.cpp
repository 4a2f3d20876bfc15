// SAR(step, N, max): parabolic stop-and-reverse over the contract's raw high and low prices. The
// whole state of each bar (stop, acceleration, extremes, direction, pending turn) is kept per bar,
// so a change of the last bar resumes from the bar before it instead of going stale.

#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"

namespace lq::analysis::eval {
namespace {

// Trend direction per bar, kept in op.marks; kNone marks the bars before the first full window,
// where no trend has been chosen yet.
constexpr std::uint8_t kRising = 1;
constexpr std::uint8_t kFalling = 0;
constexpr std::uint8_t kNone = 16;

// On a tick contract a tick's price serves as both high and low; for bar data an index past the
// stored bars gives 0.
struct Prices {
    const ContractData& c;
    double high(int i) const {
        if (c.isTick()) return c.ticks[static_cast<std::size_t>(i)].price;
        return i < static_cast<int>(c.bars.size()) ? c.bars[static_cast<std::size_t>(i)].high : 0;
    }
    double low(int i) const {
        if (c.isTick()) return c.ticks[static_cast<std::size_t>(i)].price;
        return i < static_cast<int>(c.bars.size()) ? c.bars[static_cast<std::size_t>(i)].low : 0;
    }
};

}  // namespace

bool computeSar(KernelContext& k, Op& op, int from) {
    if (op.code != fn::SAR) return false;
    const double* stepArg = k.arg(op, 0);
    const double* nArg = k.arg(op, 1);
    const double* maxArg = k.arg(op, 2);
    const Prices p{k.data.own};
    // The stop is divided by this unit on output; a zero unit counts as 1, so that division never
    // has a zero divisor.
    const double unit = k.data.own.priceUnit != 0 ? k.data.own.priceUnit : 1;
    // Each state array keeps one entry per bar, so a run starting at `from` reads the full state
    // of bar from-1 instead of recomputing earlier bars.
    for (auto* v : {&op.s1, &op.s2, &op.s3, &op.s4}) growTo(*v, k.n);
    growTo(op.marks, k.n);
    growTo(op.i1, k.n);
    double* sar = op.s1.data();
    double* af = op.s2.data();
    double* hh = op.s3.data();
    double* ll = op.s4.data();
    std::uint8_t* dir = op.marks.data();
    std::int32_t* turned = op.i1.data();
    // Window length is op.window if positive, else N on bar 0, and never below 1. With N = 4, bars
    // 0 to 2 only gather the highest high and lowest low, and bar 3 picks the first direction.
    const int n0 = std::max<std::int32_t>(1, op.window > 0 ? op.window : (k.n > 0 ? countAt(nArg[0]) : 1));

    for (int i = from; i < k.n; ++i) {
        const double high = p.high(i);
        const double low = p.low(i);
        const double prevHh = i > 0 ? hh[i - 1] : high;
        const double prevLl = i > 0 ? ll[i - 1] : low;
        // Reset on every bar, because a rerun from `from` rewrites bars whose turn flag may have
        // been set before.
        turned[i] = 0;
        if (i < n0 - 1) {
            hh[i] = std::max(prevHh, high);
            ll[i] = std::min(prevLl, low);
            sar[i] = kNoValueD;
            af[i] = 0;
            dir[i] = kNone;
        } else if (i == n0 - 1) {
            hh[i] = std::max(prevHh, high);
            ll[i] = std::min(prevLl, low);
            af[i] = 0;
            // The trend starts falling when the bar's low is nearer the window's lowest low than
            // its high is to the highest high. With hh 10, ll 5, high 9 and low 5.5, 0.5 < 1 gives
            // falling, with the stop at 10.
            if (low - ll[i] < hh[i] - high) {
                dir[i] = kFalling;
                sar[i] = hh[i];
            } else {
                dir[i] = kRising;
                sar[i] = ll[i];
            }
        } else if (turned[i - 1]) {
            // The bar after a turn starts the new trend from the old trend's extreme.
            dir[i] = dir[i - 1] == kRising ? kFalling : kRising;
            sar[i] = dir[i] == kFalling ? hh[i - 1] : ll[i - 1];
            af[i] = 0;
            // The new trend's extremes restart from this bar alone.
            hh[i] = high;
            ll[i] = low;
        } else {
            const bool rising = dir[i - 1] == kRising;
            const double step = stepArg[i];
            const double limit = maxArg[i];
            // The first bar of a trend (af 0 after the start or a turn) takes one step. After
            // that, af grows by a step only while it is below the limit and the bar sets a new
            // extreme in the trend's direction.
            if (af[i - 1] == 0) af[i] = step;
            else if (af[i - 1] < limit && (rising ? high > hh[i - 1] : low < ll[i - 1])) af[i] = af[i - 1] + step;
            else af[i] = af[i - 1];
            hh[i] = std::max(hh[i - 1], high);
            ll[i] = std::min(ll[i - 1], low);
            dir[i] = dir[i - 1];
            if (rising) {
                // The stop moves toward the extreme by the fraction af. With a stop of 10, hh 12
                // and af 0.02, it becomes 10.04.
                sar[i] = sar[i - 1] + af[i] * (hh[i] - sar[i - 1]);
                const double prevLow = p.low(i - 1);
                // A turn happens when this bar's low or the previous one's falls below the stop.
                // The stop moves to that low, and the next bar flips the direction.
                if (low < sar[i] || prevLow < sar[i]) {
                    sar[i] = low < sar[i] ? low : prevLow;
                    turned[i] = 1;
                }
            } else {
                sar[i] = sar[i - 1] + af[i] * (ll[i] - sar[i - 1]);
                const double prevHigh = p.high(i - 1);
                if (high > sar[i] || prevHigh > sar[i]) {
                    sar[i] = high > sar[i] ? high : prevHigh;
                    turned[i] = 1;
                }
            }
        }
        // A stop that is not positive, is infinite or is NaN is shown as no value.
        const bool none = isNoValue(sar[i]) || !(sar[i] > 0) || !std::isfinite(sar[i]);
        op.v[i] = none ? kNoValueD : sar[i] / unit;
    }
    return true;
}

}  // namespace lq::analysis::eval
