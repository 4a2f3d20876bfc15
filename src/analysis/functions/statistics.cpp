// AVEDEV, DEVSQ, VARP, VAR, STDP, STD, FORCAST and SLOPE over the N bars ending at each bar.
// Each bar is summed afresh over its window (two passes: mean, then deviations), which keeps the
// deviations exact where running sums of squares would cancel.

#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"
#include "analysis/eval/lanes.h"

namespace lq::analysis::eval {
namespace {

double windowValue(int code, const double* x, int lo, int h) {
    const int n = h - lo + 1;
    double mean = 0;
    for (int j = lo; j <= h; ++j) mean += x[j];
    mean /= n;
    switch (code) {
        case fn::AVEDEV: {
            double d = 0;
            for (int j = lo; j <= h; ++j) d += std::fabs(x[j] - mean);
            return d / n;
        }
        case fn::DEVSQ: case fn::VARP: case fn::VAR: case fn::STDP: case fn::STD: {
            double d = 0;
            for (int j = lo; j <= h; ++j) d += (x[j] - mean) * (x[j] - mean);
            if (code == fn::DEVSQ) return d;
            if (code == fn::VARP) return d / n;
            if (code == fn::STDP) return std::sqrt(d / n);
            // One bar has no sample variance: as with "/", a zero divisor gives 0.
            if (n == 1) return 0;
            return code == fn::VAR ? d / (n - 1) : std::sqrt(d / (n - 1));
        }
        case fn::SLOPE: case fn::FORCAST: {
            // Least squares through (i, X(i)); x̄ = h − (N − 1) / 2.
            const double xbar = h - (n - 1) / 2.0;
            double sxy = 0;
            double sxx = 0;
            for (int j = lo; j <= h; ++j) {
                sxy += static_cast<double>(j) * x[j];
                sxx += static_cast<double>(j) * j;
            }
            double den = sxx - n * xbar * xbar;
            if (den == 0) den = 1;
            const double slope = (sxy - n * xbar * mean) / den;
            return code == fn::SLOPE ? slope : mean + slope * (h + 1 - xbar);
        }
        default: return 0;
    }
}

bool deviationCode(int code) {
    return code == fn::DEVSQ || code == fn::VARP || code == fn::VAR || code == fn::STDP || code == fn::STD;
}

// Eight bars per vector: processors with 64-byte registers take one register, the others a pair
// or four of their own (the compiler splits the vector). Every lane computes what windowValue
// computes, whatever the width.
#if defined(__clang__)
typedef Lanes Wide;  // clang keeps to its two-lane vectors (see lanes.h)
#define LQ_WIDER LQ_WIDE
#else
typedef double Wide __attribute__((vector_size(64)));
#if defined(__SANITIZE_THREAD__)
#define LQ_WIDER  // see lanes.h
#else
#define LQ_WIDER __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
#endif
constexpr int kWide = static_cast<int>(sizeof(Wide) / sizeof(double));

[[gnu::always_inline]] inline Wide wideAt(const double* p) {
    Wide a;
    __builtin_memcpy(&a, p, sizeof a);
    return a;
}

// The last steps of windowValue on one vector of sums of squared deviations. A root is correctly
// rounded whether it is taken lane by lane or for the whole vector: the vector's are windowValue's.
[[gnu::always_inline]] inline void finishDeviation(int code, std::int32_t n, Wide d, double* y) {
    switch (code) {
        case fn::DEVSQ: break;
        case fn::VARP: case fn::STDP: d /= Wide{} + static_cast<double>(n); break;
        default: d = n == 1 ? Wide{} : d / (Wide{} + static_cast<double>(n - 1)); break;
    }
    if (code == fn::STDP || (code == fn::STD && n != 1)) {
        Wide r;
        for (int k = 0; k < kWide; ++k) r[k] = __builtin_sqrt(d[k]);
        d = r;
    }
    __builtin_memcpy(y, &d, sizeof d);
}

[[gnu::always_inline]] inline void deviationBlock(int code, const double* x, std::int32_t n, int h, double* y) {
    const Wide count = Wide{} + static_cast<double>(n);
    const double* w = x + h - n + 1;  // lane k of chain c starts at w[c * kWide + k]
    Wide m0{}, m1{}, m2{}, m3{};
    for (int t = 0; t < n; ++t) {
        m0 += wideAt(w + t);
        m1 += wideAt(w + t + kWide);
        m2 += wideAt(w + t + 2 * kWide);
        m3 += wideAt(w + t + 3 * kWide);
    }
    m0 /= count;
    m1 /= count;
    m2 /= count;
    m3 /= count;
    Wide d0{}, d1{}, d2{}, d3{};
    for (int t = 0; t < n; ++t) {
        const Wide u0 = wideAt(w + t) - m0;
        const Wide u1 = wideAt(w + t + kWide) - m1;
        const Wide u2 = wideAt(w + t + 2 * kWide) - m2;
        const Wide u3 = wideAt(w + t + 3 * kWide) - m3;
        d0 += u0 * u0;
        d1 += u1 * u1;
        d2 += u2 * u2;
        d3 += u3 * u3;
    }
    finishDeviation(code, n, d0, y + h);
    finishDeviation(code, n, d1, y + h + kWide);
    finishDeviation(code, n, d2, y + h + 2 * kWide);
    finishDeviation(code, n, d3, y + h + 3 * kWide);
}

// The deviation family over full windows of a constant N: four vectors of bars at a time, one
// bar per lane, each lane summing its own window in the order windowValue sums it (the mean first,
// then the squared deviations from it), so every value is the one windowValue gives; the lanes and
// the four independent chains only let the bars' sums overlap instead of waiting on one another (a sum
// of N terms is N additions in a row; the other chains keep the adders busy meanwhile). The final
// division and root are taken lane by lane as windowValue takes them. No multiply is fused with an
// addition (the library is built without contraction), so every build gives the same bits.
// Bars [h, end) with h >= N - 1; returns the first bar it left to the caller.
LQ_WIDER int deviationLanes(int code, const double* x, std::int32_t n, int h, int end, double* y) {
    constexpr int kStep = 4 * kWide;
    const int begin = h;
    for (; h + kStep <= end; h += kStep) deviationBlock(code, x, n, h, y);
    // The rest as one more block ending at the last bar: the bars it computes again get the same
    // values, and the scalar loop would take a window's whole chain per bar.
    if (h < end && end - kStep >= begin) {
        deviationBlock(code, x, n, end - kStep, y);
        h = end;
    }
    return h;
}

}  // namespace

int statisticsReach(const std::vector<Op>& ops, const Op& op) {
    if (op.kind != OpKind::Call || op.code < fn::AVEDEV || op.code > fn::SLOPE || op.args.size() < 2) return -1;
    const Op& n = ops[static_cast<std::size_t>(op.args[1])];
    if (n.kind != OpKind::Const) return -1;
    const std::int32_t cn = countAt(n.constant);
    return cn > 0 ? cn - 1 : -1;
}

bool computeStatistics(KernelContext& k, Op& op, int from) {
    if (op.code < fn::AVEDEV || op.code > fn::SLOPE) return false;
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    double* y = op.base;  // a chunk's window when the column is transient
    const int first = op.start - 1;
    int h = from;
    if (deviationCode(op.code) && k.argConst(op, 1)) {
        const std::int32_t n = countAt(k.argConstValue(op, 1));
        if (n > 0) {
            for (; h < k.n && (h < first || h < n - 1); ++h)
                y[h] = h < first ? 0 : windowValue(op.code, x, windowStart(h, n), h);
            h = deviationLanes(op.code, x, n, h, k.n, y);
        }
    }
    for (; h < k.n; ++h)
        y[h] = h < first ? 0 : windowValue(op.code, x, windowStart(h, countAt(nn[h])), h);
    return true;
}

}  // namespace lq::analysis::eval
