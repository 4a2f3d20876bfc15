// Functions whose value on a bar depends on later bars too: ZIG with PEAK, PEAKBARS, TROUGH and
// TROUGHBARS, BACKSET, and COST (whose price grid follows the highest price of all bars). They
// compute the whole series at once; the evaluator compares it with the previous one to find the
// first bar that changed.

#include <algorithm>

#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"
#include "platform/saturate.h"

namespace lq::analysis::eval {
namespace {

constexpr std::uint8_t kPeak = 2;
constexpr std::uint8_t kTrough = 1;

// Turning points of K for a fraction f; marks 2 peak, 1 trough.
void zigMarks(const double* k, int n, double f, std::vector<std::uint8_t>& marks) {
    marks.assign(static_cast<std::size_t>(n), 0);
    if (n == 0) return;
    int imax = 0;
    int imin = 0;
    for (int i = 1; i < n; ++i) {
        if (k[i] > k[imax]) imax = i;
        if (k[i] < k[imin]) imin = i;
    }
    const int start = std::min(imax, imin);
    const bool startPeak = start == imax;
    marks[static_cast<std::size_t>(start)] = startPeak ? kPeak : kTrough;

    // Forwards: the candidate of the opposite kind moves to any more extreme value and is confirmed
    // by a move of the fraction away from it. The last candidate counts as a turning point.
    bool lastPeak = startPeak;
    int cand = start + 1;
    for (int i = start + 1; i < n; ++i) {
        if (lastPeak) {
            if (k[i] < k[cand]) cand = i;
            else if (k[i] > k[cand] * (1 + f)) {
                marks[static_cast<std::size_t>(cand)] = kTrough;
                lastPeak = false;
                cand = i;
            }
        } else {
            if (k[i] > k[cand]) cand = i;
            else if (k[i] < k[cand] * (1 - f)) {
                marks[static_cast<std::size_t>(cand)] = kPeak;
                lastPeak = true;
                cand = i;
            }
        }
    }
    if (cand < n && cand > start) marks[static_cast<std::size_t>(cand)] = lastPeak ? kTrough : kPeak;

    // Backwards to bar 0: the same moves, and consecutive turning points at least the fraction
    // apart. The earliest candidate stays unconfirmed.
    bool laterPeak = startPeak;
    int later = start;
    cand = start - 1;
    for (int i = start - 1; i >= 0; --i) {
        if (laterPeak) {
            if (k[i] < k[cand]) cand = i;
            else if (k[i] > k[cand] * (1 + f) && k[cand] * (1 + f) <= k[later]) {
                marks[static_cast<std::size_t>(cand)] = kTrough;
                laterPeak = false;
                later = cand;
                cand = i;
            }
        } else {
            if (k[i] > k[cand]) cand = i;
            else if (k[i] < k[cand] * (1 - f) && k[cand] * (1 - f) >= k[later]) {
                marks[static_cast<std::size_t>(cand)] = kPeak;
                laterPeak = true;
                later = cand;
                cand = i;
            }
        }
    }
}

// Straight lines between turning points, from K(0) at bar 0 and to K(last) at the last bar.
void zigLine(const double* k, int n, const std::vector<std::uint8_t>& marks, std::vector<double>& out) {
    int a = 0;
    double va = k[0];
    out[0] = va;
    for (int b = 1; b < n; ++b) {
        if (!marks[static_cast<std::size_t>(b)] && b != n - 1) continue;
        const double vb = k[b];
        for (int j = a + 1; j <= b; ++j) out[static_cast<std::size_t>(j)] = va + (vb - va) * (j - a) / (b - a);
        a = b;
        va = vb;
    }
}

double zigFraction(KernelContext& k, const Op& op) {
    double f = k.n > 0 ? k.arg(op, 1)[k.n - 1] / 100 : 0;
    if (f == 0 || f == 1 || !std::isfinite(f)) f = 0.5;
    return f;
}

void zigFamily(KernelContext& k, Op& op, std::vector<double>& out) {
    const double* kk = k.arg(op, 0);
    if (k.n == 0) return;
    zigMarks(kk, k.n, zigFraction(k, op), op.marks);
    std::vector<double> line(static_cast<std::size_t>(k.n));
    zigLine(kk, k.n, op.marks, line);
    if (op.code == fn::ZIG) {
        out = std::move(line);
        return;
    }
    const std::uint8_t want = op.code == fn::PEAK || op.code == fn::PEAKBARS ? kPeak : kTrough;
    const bool bars = op.code == fn::PEAKBARS || op.code == fn::TROUGHBARS;
    std::vector<int> points;
    for (int i = 0; i < k.n; ++i)
        if (op.marks[static_cast<std::size_t>(i)] == want) points.push_back(i);
    const double* mm = k.arg(op, 2);
    for (int h = 0; h < k.n; ++h) {
        const auto it = std::upper_bound(points.begin(), points.end(), h);
        const long have = it - points.begin();
        const int m = countAt(mm[h]);
        if (m < 1 || m > have) {
            out[static_cast<std::size_t>(h)] = kNoValueD;
            continue;
        }
        const int bar = points[static_cast<std::size_t>(have - m)];
        out[static_cast<std::size_t>(h)] = bars ? h - bar : line[static_cast<std::size_t>(bar)];
    }
}

void backset(KernelContext& k, const Op& op, std::vector<double>& out) {
    const double* c = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    long reach = k.n;  // the earliest bar covered by a signal at or after the current bar
    for (int i = k.n - 1; i >= 0; --i) {
        if (c[i] == 1) reach = std::min<long>(reach, std::max(0, i - countAt(nn[i]) + 1));
        out[static_cast<std::size_t>(i)] = reach <= i ? 1 : 0;
    }
}

// COST(p): the price below which p % of the chips lie, on a grid of at most about 4000 cells.
void cost(KernelContext& k, const Op& op, std::vector<double>& out) {
    const double* pp = k.arg(op, 0);
    const ContractData& c = k.data.own;
    const double capital = c.capital * 10000;
    const int n = std::min<int>(k.n, static_cast<int>(c.bars.size()));
    if (capital <= 0 || n == 0) return;
    const double unit = c.priceUnit != 0 ? c.priceUnit : 1;
    double highest = 0;
    for (int i = 0; i < n; ++i) highest = std::max(highest, c.bars[static_cast<std::size_t>(i)].high / unit);
    const double step = highest >= 40 ? highest / 4010 : 0.01;
    const int cells = std::clamp(static_cast<int>(highest / step) + 1, 1, 4011);
    std::vector<double> dist(static_cast<std::size_t>(cells), 0.0);
    double scale = 1;  // the true distribution is dist × scale
    // A bar's low can lie far below the grid (a negative price from a server): kept to the grid, not cast.
    const auto cellOf = [&](double price) { return clampToInt(price / step, 0, cells - 1); };
    for (int h = 0; h < n; ++h) {
        const auto& b = c.bars[static_cast<std::size_t>(h)];
        const double r = turnoverRate(100, b.volume, capital);
        if (1 - r <= 0) {
            std::fill(dist.begin(), dist.end(), 0.0);
            scale = 1;
        } else {
            scale *= 1 - r;
            if (scale < 1e-150) {
                for (auto& d : dist) d *= scale;
                scale = 1;
            }
        }
        const int lo = cellOf(std::min(b.low, b.high) / unit);
        const int hi = cellOf(std::max(b.low, b.high) / unit);
        const double add = r / (hi - lo + 1) / scale;
        double total = 0;
        for (int j = lo; j <= hi; ++j) dist[static_cast<std::size_t>(j)] += add;
        for (const double d : dist) total += d;
        const double p = pp[h] / 100;
        if (!(p > 0 && p < 1) || total <= 0) {
            out[static_cast<std::size_t>(h)] = 0;
            continue;
        }
        double cum = 0;
        int at = cells - 1;
        for (int j = 0; j < cells; ++j) {
            cum += dist[static_cast<std::size_t>(j)];
            if (cum > p * total) {
                at = j;
                break;
            }
        }
        out[static_cast<std::size_t>(h)] = at * step;
    }
}

}  // namespace

bool computeTwoPass(KernelContext& k, Op& op, std::vector<double>& out) {
    out.assign(static_cast<std::size_t>(k.n), 0.0);
    if (op.code == fn::BACKSET) backset(k, op, out);
    else if (op.code == fn::COST) cost(k, op, out);
    else if (op.code >= fn::ZIG && op.code <= fn::TROUGHBARS) zigFamily(k, op, out);
    else return false;
    return true;
}

}  // namespace lq::analysis::eval
