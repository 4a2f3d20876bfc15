// MA, EMA (and EXPMEMA, its smoothing started from a simple mean), EXPMA, SMA, MEMA and DMA.
// Every recursive average resumes from its own value on the bar before the first changed one, so
// a live update of the last bar gives exactly what a calculation from bar 0 gives.

#include "analysis/eval/elementwise.h"
#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"

namespace lq::analysis::eval {
namespace {

double directSum(const double* x, int lo, int hi) {
    double s = 0;
    for (int j = lo; j <= hi; ++j) s += x[j];
    return s;
}

void movingAverage(KernelContext& k, Op& op, int from) {
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    double* y = op.base;  // a chunk's window when the column is transient; the sums are kept per bar
    const int first = op.start - 1;
    if (k.argConst(op, 1) && countAt(k.argConstValue(op, 1)) > 0) {
        // A running sum per bar, resumed from the bar before `from`.
        const std::int32_t n = countAt(k.argConstValue(op, 1));
        growTo(op.s1, k.n);
        double* sum = op.s1.data();
        const double dn = n;
        for (int h = from; h < k.n;) {
            if (h < first) {
                y[h] = 0;
                sum[h] = 0;
                ++h;
                continue;
            }
            if (h == first || h - n < 0 || hugeValue(x[h]) || hugeValue(x[h - n]) || hugeValue(sum[h - 1])) {
                const int lo = windowStart(h, n);
                const double s = directSum(x, lo, h);
                sum[h] = s;
                y[h] = s / (h - lo + 1);
                ++h;
                continue;
            }
            // A full window: the running sum stays in a register until a huge value turns up. The
            // means are divided out afterwards, several bars at a time, so the division (the
            // slowest step) no longer waits in the loop that carries the sum.
            double s = sum[h - 1];
            const int run = h;
            for (; h < k.n; ++h) {
                const double in = x[h];
                const double out = x[h - n];
                if (hugeValue(in) || hugeValue(out) || hugeValue(s)) break;
                s = s + in - out;
                sum[h] = s;
            }
            divideColumn(sum, dn, y, run, h);
        }
        return;
    }
    for (int h = from; h < k.n; ++h) {
        if (h < first) {
            y[h] = 0;
            continue;
        }
        const int lo = windowStart(h, countAt(nn[h]));
        y[h] = directSum(x, lo, h) / (h - lo + 1);
    }
}

// The first value of EMA: the mean of the N bars ending at the line's first valid bar.
void ema(KernelContext& k, Op& op, int from) {
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    double* y = op.v.data();
    const int first = op.start - 1;
    const bool fixed = k.argConst(op, 1);
    for (int h = from; h < k.n; ++h) {
        if (h < first) {
            y[h] = 0;
        } else if (h == first) {
            const std::int32_t n = op.window > 0 ? op.window : countAt(nn[h]);
            const int lo = std::max(first - n + 1, 0);
            y[h] = directSum(x, lo, h) / (h - lo + 1);
        } else if (fixed) {
            // A fixed N: the same recursion without reading N on every bar, the step taken as a
            // multiply by the constant 2 / (N + 1) rather than a division on every bar, which the
            // next bar would wait for. The two can differ in a double's last bit, far below the
            // f32 a line keeps: the stored values are the same (the formula benchmark and the
            // tests compare them with the division's, bar for bar). Every bar after the first
            // takes this form, whichever bar a calculation resumes from.
            const double step = 2 / (static_cast<double>(countAt(k.argConstValue(op, 1))) + 1);
            double p = y[h - 1];
            for (; h < k.n; ++h) {
                p = p + (x[h] - p) * step;
                y[h] = p;
            }
            return;
        } else {
            const double n = countAt(nn[h]);
            y[h] = y[h - 1] + (x[h] - y[h - 1]) * 2 / (n + 1);
        }
    }
}

void expma(KernelContext& k, Op& op, int from) {
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    double* y = op.v.data();
    const int first = op.firstValid;
    for (int h = from; h < k.n; ++h) {
        if (h < first) y[h] = 0;
        else if (h == first) y[h] = x[h];
        else y[h] = y[h - 1] + (x[h] - y[h - 1]) * 2 / (countAt(nn[h]) + 1.0);
    }
}

// SMA(X,N,M) and MEMA(X,N) (M = 1, started from the mean of N bars).
void sma(KernelContext& k, Op& op, int from, bool mema) {
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    const double* mm = mema ? nullptr : k.arg(op, 2);
    double* y = op.v.data();
    const int first = op.start - 1;
    for (int h = from; h < k.n; ++h) {
        if (h < first) {
            y[h] = kNoValueD;
        } else if (h == first) {
            if (mema) {
                const std::int32_t n = op.window > 0 ? op.window : countAt(nn[h]);
                const int lo = std::max(first - n + 1, 0);
                y[h] = directSum(x, lo, h) / (h - lo + 1);
            } else {
                y[h] = x[h];
            }
        } else if (k.argConst(op, 1) && (mema || k.argConst(op, 2))) {
            const double n = countAt(k.argConstValue(op, 1));
            const double m = mema ? 1.0 : k.argConstValue(op, 2);
            if (n == 0) {
                for (; h < k.n; ++h) y[h] = 0;
                return;
            }
            const double rest = n - m;
            double p = y[h - 1];
            for (; h < k.n; ++h) {
                p = (m * x[h] + rest * p) / n;
                y[h] = p;
            }
            return;
        } else {
            const double n = countAt(nn[h]);
            const double m = mema ? 1.0 : mm[h];
            y[h] = n == 0 ? 0 : (m * x[h] + (n - m) * y[h - 1]) / n;
        }
    }
}

// DMA starts on the first bar where both its arguments have values: an argument line that has
// none yet holds the no-value marker, which would otherwise be carried into every later bar.
void dma(KernelContext& k, Op& op, int from) {
    const double* x = k.arg(op, 0);
    const double* aa = k.arg(op, 1);
    double* y = op.v.data();
    const int first = op.start - 1;
    for (int h = from; h < k.n; ++h) {
        if (h < first) {
            y[h] = 0;
            continue;
        }
        if (h == first) {
            y[h] = x[h];
            continue;
        }
        double a = aa[h];
        if (isNoValue(a) || std::trunc(a) != 0) a = 0;
        y[h] = (1 - a) * y[h - 1] + a * x[h];
    }
}

}  // namespace

bool smaPairFusable(const std::vector<Op>& ops, const Op& a, const Op& b) {
    const auto constArg = [&](const Op& op, std::size_t i) {
        return ops[static_cast<std::size_t>(op.args[i])].kind == OpKind::Const;
    };
    const auto steady = [&](const Op& op) {
        return op.kind == OpKind::Call && op.code == fn::SMA && op.args.size() >= 3 && constArg(op, 1) &&
               constArg(op, 2) && countAt(ops[static_cast<std::size_t>(op.args[1])].constant) > 0;
    };
    return steady(a) && steady(b);
}

void computeSmaPair(KernelContext& k, Op& a, const Op* line, Op& b, int from) {
    const double* x = k.arg(a, 0);
    double* ya = a.v.data();
    double* yb = b.v.data();
    const double na = countAt(k.argConstValue(a, 1));
    const double ma = k.argConstValue(a, 2);
    const double ra = na - ma;
    const double nb = countAt(k.argConstValue(b, 1));
    const double mb = k.argConstValue(b, 2);
    const double rb = nb - mb;
    const int lineFirst = line ? line->start - 1 : 0;
    double pa = ya[from - 1];
    double pb = yb[from - 1];
    for (int h = from; h < k.n; ++h) {
        pa = (ma * x[h] + ra * pa) / na;
        const double va = finiteOrNoValue(pa);
        ya[h] = va;
        // What the line between them holds: the stored f32, no value before its first bar.
        const double xb = !line ? va : h < lineFirst ? kNoValueD : static_cast<double>(toSeriesValue(va));
        pb = (mb * xb + rb * pb) / nb;
        yb[h] = finiteOrNoValue(pb);
    }
}

int averageReach(const std::vector<Op>& ops, const Op& op) {
    if (op.kind != OpKind::Call || op.args.size() < 2) return -1;
    if (op.code != fn::MA && op.code != fn::EMA && op.code != fn::EXPMEMA && op.code != fn::MEMA) return -1;
    const Op& n = ops[static_cast<std::size_t>(op.args[1])];
    if (n.kind != OpKind::Const) return -1;
    const std::int32_t cn = countAt(n.constant);
    if (cn <= 0) return -1;
    // MA's running sum drops the bar N back; the first value of the others is a mean of N bars
    // (of the window the start count was computed with).
    return std::max(cn, op.window);
}

bool computeMovingAverage(KernelContext& k, Op& op, int from) {
    switch (op.code) {
        case fn::MA: movingAverage(k, op, from); return true;
        case fn::EMA: case fn::EXPMEMA: ema(k, op, from); return true;
        case fn::EXPMA: expma(k, op, from); return true;
        case fn::SMA: sma(k, op, from, false); return true;
        case fn::MEMA: sma(k, op, from, true); return true;
        case fn::DMA: dma(k, op, from); return true;
        default: return false;
    }
}

}  // namespace lq::analysis::eval
