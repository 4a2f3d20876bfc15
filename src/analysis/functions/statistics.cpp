// AVEDEV, DEVSQ, VARP, VAR, STDP, STD, FORCAST and SLOPE over the N bars ending at each bar.
// Each bar is summed afresh over its window (two passes: mean, then deviations), which keeps the
// deviations exact where running sums of squares would cancel.

#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"
#include "analysis/eval/deviation_block.h"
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
