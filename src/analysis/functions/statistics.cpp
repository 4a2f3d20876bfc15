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

// The deviation family over full windows of a constant N: 2 × kLanes bars at a time, one bar per
// lane, each lane summing its own window in the order windowValue sums it (the mean first, then
// the squared deviations from it), so every value is the one windowValue gives; the lanes only
// let the bars' sums overlap instead of waiting on one another. Bars [h, end) with h ≥ N − 1;
// returns the first bar it left to the caller.
LQ_WIDE int deviationLanes(int code, const double* x, std::int32_t n, int h, int end, double* y) {
    constexpr int kStep = 2 * kLanes;
    const Lanes count = Lanes{} + static_cast<double>(n);
    for (; h + kStep <= end; h += kStep) {
        const double* w = x + h - n + 1;  // lane k of the first vector starts at w[k]
        Lanes m0{}, m1{};
        for (int t = 0; t < n; ++t) {
            Lanes a, b;
            __builtin_memcpy(&a, w + t, sizeof a);
            __builtin_memcpy(&b, w + t + kLanes, sizeof b);
            m0 += a;
            m1 += b;
        }
        m0 /= count;
        m1 /= count;
        Lanes d0{}, d1{};
        for (int t = 0; t < n; ++t) {
            Lanes a, b;
            __builtin_memcpy(&a, w + t, sizeof a);
            __builtin_memcpy(&b, w + t + kLanes, sizeof b);
            const Lanes u = a - m0;
            const Lanes v = b - m1;
            d0 += u * u;
            d1 += v * v;
        }
        for (int k = 0; k < kLanes; ++k) {
            y[h + k] = d0[k];
            y[h + kLanes + k] = d1[k];
        }
        for (int k = 0; k < kStep; ++k) {
            const double d = y[h + k];
            switch (code) {
                case fn::DEVSQ: break;
                case fn::VARP: y[h + k] = d / n; break;
                case fn::STDP: y[h + k] = std::sqrt(d / n); break;
                case fn::VAR: y[h + k] = n == 1 ? 0 : d / (n - 1); break;
                default: y[h + k] = n == 1 ? 0 : std::sqrt(d / (n - 1)); break;
            }
        }
    }
    return h;
}

}  // namespace

bool computeStatistics(KernelContext& k, Op& op, int from) {
    if (op.code < fn::AVEDEV || op.code > fn::SLOPE) return false;
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    const int first = op.start - 1;
    int h = from;
    if (deviationCode(op.code) && k.argConst(op, 1)) {
        const std::int32_t n = countAt(k.argConstValue(op, 1));
        if (n > 0) {
            for (; h < k.n && (h < first || h < n - 1); ++h)
                op.v[h] = h < first ? 0 : windowValue(op.code, x, windowStart(h, n), h);
            h = deviationLanes(op.code, x, n, h, k.n, op.v.data());
        }
    }
    for (; h < k.n; ++h)
        op.v[h] = h < first ? 0 : windowValue(op.code, x, windowStart(h, countAt(nn[h])), h);
    return true;
}

}  // namespace lq::analysis::eval
