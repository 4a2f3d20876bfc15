// AVEDEV, DEVSQ, VARP, VAR, STDP, STD, FORCAST and SLOPE over the N bars ending at each bar.
// Each bar is summed afresh over its window (two passes: mean, then deviations), which keeps the
// deviations exact where running sums of squares would cancel.

#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"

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

}  // namespace

bool computeStatistics(KernelContext& k, Op& op, int from) {
    if (op.code < fn::AVEDEV || op.code > fn::SLOPE) return false;
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    const int first = op.start - 1;
    for (int h = from; h < k.n; ++h)
        op.v[h] = h < first ? 0 : windowValue(op.code, x, windowStart(h, countAt(nn[h])), h);
    return true;
}

}  // namespace lq::analysis::eval
