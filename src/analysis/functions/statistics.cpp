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

[[gnu::always_inline]] inline Lanes lanesAt(const double* p) {
    Lanes a;
    __builtin_memcpy(&a, p, sizeof a);
    return a;
}

// The last steps of windowValue on one vector of sums of squared deviations.
[[gnu::always_inline]] inline void finishDeviation(int code, std::int32_t n, Lanes d, double* y) {
    switch (code) {
        case fn::DEVSQ: break;
        case fn::VARP: case fn::STDP: d /= Lanes{} + static_cast<double>(n); break;
        default: d = n == 1 ? Lanes{} : d / (Lanes{} + static_cast<double>(n - 1)); break;
    }
    __builtin_memcpy(y, &d, sizeof d);
    // The roots one by one where they are stored (lanes taken out of a register go through memory
    // anyway, and a wide load would wait for the narrow stores).
    if (code == fn::STDP || (code == fn::STD && n != 1))
        for (int k = 0; k < kLanes; ++k) y[k] = std::sqrt(y[k]);
}

// The deviation family over full windows of a constant N: four vectors of bars at a time, one
// bar per lane, each lane summing its own window in the order windowValue sums it (the mean first,
// then the squared deviations from it), so every value is the one windowValue gives; the lanes and
// the four independent chains only let the bars' sums overlap instead of waiting on one another (a sum
// of N terms is N additions in a row; the other chains keep the adders busy meanwhile). The final
// division and root are taken lane by lane as windowValue takes them. Bars [h, end) with
// h ≥ N − 1; returns the first bar it left to the caller.
LQ_WIDE int deviationLanes(int code, const double* x, std::int32_t n, int h, int end, double* y) {
    constexpr int kStep = 4 * kLanes;
    const Lanes count = Lanes{} + static_cast<double>(n);
    for (; h + kStep <= end; h += kStep) {
        const double* w = x + h - n + 1;  // lane k of chain c starts at w[c * kLanes + k]
        Lanes m0{}, m1{}, m2{}, m3{};
        for (int t = 0; t < n; ++t) {
            m0 += lanesAt(w + t);
            m1 += lanesAt(w + t + kLanes);
            m2 += lanesAt(w + t + 2 * kLanes);
            m3 += lanesAt(w + t + 3 * kLanes);
        }
        m0 /= count;
        m1 /= count;
        m2 /= count;
        m3 /= count;
        Lanes d0{}, d1{}, d2{}, d3{};
        for (int t = 0; t < n; ++t) {
            const Lanes u0 = lanesAt(w + t) - m0;
            const Lanes u1 = lanesAt(w + t + kLanes) - m1;
            const Lanes u2 = lanesAt(w + t + 2 * kLanes) - m2;
            const Lanes u3 = lanesAt(w + t + 3 * kLanes) - m3;
            d0 += u0 * u0;
            d1 += u1 * u1;
            d2 += u2 * u2;
            d3 += u3 * u3;
        }
        finishDeviation(code, n, d0, y + h);
        finishDeviation(code, n, d1, y + h + kLanes);
        finishDeviation(code, n, d2, y + h + 2 * kLanes);
        finishDeviation(code, n, d3, y + h + 3 * kLanes);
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
