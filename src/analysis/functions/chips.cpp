// WINNER(P): the share of holdings bought below P, estimated bar by bar from the turnover rate.
// Only for contracts with a capital figure; 0 elsewhere.

#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"

namespace lq::analysis::eval {

// The share of a bar's range [low, high] below p.
double shareBelow(double p, double low, double high) {
    if (high == low) return p == low ? 0.5 : (p > low ? 1 : 0);
    if (p <= low) return 0;
    if (p >= high) return 1;
    return (p - low) / (high - low);
}

// The turnover rate of a bar, as the weight of its own chips. A rate above 1 (a capital figure
// smaller than the bar's volume) would give the older chips a negative weight; it counts as 1.
double turnoverRate(double factor, double volume, double capital) {
    if (capital <= 0) return 0;
    return std::clamp(factor * volume / capital, 0.0, 1.0);
}

bool computeChips(KernelContext& k, Op& op, int from) {
    if (op.code != fn::WINNER) return false;
    const double* p = k.arg(op, 0);
    const ContractData& c = k.data.own;
    const double unit = c.priceUnit != 0 ? c.priceUnit : 1;
    const double capital = c.capital * 10000;
    for (int h = from; h < k.n; ++h) {
        if (capital <= 0 || c.bars.size() <= static_cast<std::size_t>(h)) {
            op.v[h] = 0;
            continue;
        }
        const auto& b = c.bars[static_cast<std::size_t>(h)];
        const double f = shareBelow(p[h], b.low / unit, b.high / unit);
        if (h == 0) {
            op.v[h] = f;
            continue;
        }
        const double r = turnoverRate(130, b.volume, capital);
        op.v[h] = (1 - r) * op.v[h - 1] + r * f;
    }
    return true;
}

}  // namespace lq::analysis::eval
