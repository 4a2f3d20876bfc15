// REF, SUM, COUNT, HHV, LLV, HHVBARS, LLVBARS, BARSCOUNT, BARSLAST, BARSSINCE, BARSLASTCOUNT,
// SUMBARS, REFDATE and FILTER: functions that look back over earlier bars.

#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"

namespace lq::analysis::eval {
namespace {

void ref(KernelContext& k, Op& op, int from) {
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    for (int h = from; h < k.n; ++h) op.v[static_cast<std::size_t>(h)] = x[std::max(h - countAt(nn[h]), 0)];
}

// SUM's window starts no earlier than the first bar its argument has a value, so the sum of N
// bars is complete on the line's first bar and no leading no-value marker is added in.
void sum(KernelContext& k, Op& op, int from) {
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    double* y = op.v.data();
    const int fx = std::max(op.firstValid, 0);
    if (k.argConst(op, 1)) {
        const std::int32_t n = countAt(k.argConstValue(op, 1));
        for (int h = from; h < k.n; ++h) {
            if (h < fx) {
                y[h] = 0;
                continue;
            }
            const int lo = std::max(windowStart(h, n), fx);
            if (h == fx) {
                y[h] = x[h];
            } else if (n == 0) {
                y[h] = y[h - 1] + x[h];
            } else if (hugeValue(y[h - 1]) || hugeValue(x[h]) || (h - n >= fx && hugeValue(x[h - n]))) {
                double s = 0;
                for (int j = lo; j <= h; ++j) s += x[j];
                y[h] = s;
            } else {
                y[h] = y[h - 1] + x[h] - (h - n >= fx ? x[h - n] : 0);
            }
        }
        return;
    }
    for (int h = from; h < k.n; ++h) {
        double s = 0;
        for (int j = std::max(windowStart(h, countAt(nn[h])), fx); j <= h; ++j) s += x[j];
        y[h] = s;
    }
}

void count(KernelContext& k, Op& op, int from) {
    const double* c = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    double* y = op.v.data();
    if (k.argConst(op, 1)) {
        const std::int32_t n = countAt(k.argConstValue(op, 1));
        for (int h = from; h < k.n; ++h) {
            const double prev = h > 0 ? y[h - 1] : 0;
            const double out = n > 0 && h - n >= 0 && c[h - n] != 0 ? 1 : 0;
            y[h] = prev + (c[h] != 0 ? 1 : 0) - out;
        }
        return;
    }
    for (int h = from; h < k.n; ++h) {
        double cnt = 0;
        for (int j = windowStart(h, countAt(nn[h])); j <= h; ++j) cnt += c[j] != 0 ? 1 : 0;
        y[h] = cnt;
    }
}

// HHV's running value is replaced by a greater value (a running no-value marker always is);
// LLV's when it is not at or below the new value. Both keep the earliest bar on ties.
struct Extreme {
    double value;
    int bar;
};

inline Extreme step(Extreme r, double x, int j, bool high) {
    const bool take = high ? (x > r.value || isNoValue(r.value)) : !(r.value <= x);
    return take ? Extreme{x, j} : r;
}

Extreme scan(const double* x, int lo, int hi, bool high) {
    Extreme r{x[lo], lo};
    for (int j = lo + 1; j <= hi; ++j) r = step(r, x[j], j, high);
    return r;
}

// Short windows are scanned afresh on every bar (or, for the value alone, taken from blocks);
// longer ones carry the extreme forward while it stays inside the window and no no-value marker is
// in it.
constexpr std::int32_t kScanWindow = 24;

// The plain extreme of every window of N bars, three comparisons a bar whatever N: bars are cut
// into blocks of N aligned on bar 0, and a window that straddles two blocks is the extreme of the
// first block's tail and the second block's head. Ties keep the earliest bar, as a scan does, so
// even a -0 beside a 0 comes out the same.
template <bool High>
void blockExtreme(const double* x, double* y, int from, int end, int n) {
    // a is strictly beyond b: the later of two equal values never replaces the earlier.
    const auto beyond = [](double a, double b) { return High ? a > b : a < b; };
    double tail[kScanWindow];
    int h = from;
    while (h < end) {
        const int b = h / n * n;
        const int blockEnd = std::min(b + n, end);
        if (b > 0) {
            const int b0 = b - n;
            double t = x[b - 1];
            tail[n - 1] = t;
            for (int j = b - 2; j >= b0; --j) {
                t = beyond(t, x[j]) ? t : x[j];
                tail[j - b0] = t;
            }
        }
        double head = x[b];
        for (int j = b + 1; j < h; ++j) head = beyond(x[j], head) ? x[j] : head;
        for (; h < blockEnd; ++h) {
            head = beyond(x[h], head) ? x[h] : head;
            const int lo = h - n + 1;
            if (b == 0 || lo == b) {
                y[h] = head;  // the window lies in one block (the first one starts at bar 0)
            } else {
                const double t = tail[lo - (b - n)];
                y[h] = beyond(head, t) ? head : t;
            }
        }
    }
}

void extreme(KernelContext& k, Op& op, int from, bool high, bool bars) {
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    double* y = op.base;
    const bool constN = k.argConst(op, 1);
    const std::int32_t cn = constN ? countAt(k.argConstValue(op, 1)) : 0;
    if (constN && cn > 0 && cn <= kScanWindow && !bars) {
        if (high) blockExtreme<true>(x, y, from, k.n, cn);
        else blockExtreme<false>(x, y, from, k.n, cn);
        // Without a no-value marker in the window both rules give the plain extreme; HHV of a window
        // whose plain extreme is the marker follows the marker rule.
        if (high)
            for (int h = from; h < k.n; ++h)
                if (y[h] == kNoValueD) y[h] = scan(x, windowStart(h, cn), h, true).value;
        return;
    }
    if (constN && cn > 0 && cn <= kScanWindow) {
        for (int h = from; h < k.n; ++h) {
            const int lo = windowStart(h, cn);
            if (!bars) {
                // Without a no-value marker in the window both rules give the plain extreme.
                double m = x[lo];
                if (high)
                    for (int j = lo + 1; j <= h; ++j) m = x[j] > m ? x[j] : m;
                else
                    for (int j = lo + 1; j <= h; ++j) m = x[j] < m ? x[j] : m;
                if (!high || m != kNoValueD) {
                    y[h] = m;
                    continue;
                }
            }
            const Extreme r = scan(x, lo, h, high);
            y[h] = bars ? h - r.bar : r.value;
        }
        return;
    }
    growTo(op.s1, k.n);  // the extreme's value
    growTo(op.i1, k.n);  // its bar
    growTo(op.s2, k.n);  // markers among bars 0..h
    for (int h = from; h < k.n; ++h) {
        op.s2[h] = (h > 0 ? op.s2[h - 1] : 0) + (isNoValue(x[h]) ? 1 : 0);
        const std::int32_t n = constN ? cn : countAt(nn[h]);
        const int lo = windowStart(h, n);
        Extreme r;
        if (h > 0 && constN && (n == 0 || (op.i1[h - 1] >= lo &&
                                           op.s2[h] - (lo > 0 ? op.s2[lo - 1] : 0) == 0)))
            r = step(Extreme{op.s1[h - 1], op.i1[h - 1]}, x[h], h, high);
        else
            r = scan(x, lo, h, high);
        op.s1[h] = r.value;
        op.i1[h] = r.bar;
        y[h] = bars ? h - r.bar : r.value;
    }
}

void barsCount(KernelContext& k, Op& op, int from) {
    const double* x = k.arg(op, 0);
    int first = 0;
    while (first < k.n && isNoValue(x[first])) ++first;
    for (int h = from; h < k.n; ++h) op.v[h] = first <= h ? h - first + 1 : 0;
}

// BARSLAST (last bar where C is not 0) and BARSSINCE (first such bar), kept per bar.
void barsLastSince(KernelContext& k, Op& op, int from, bool last) {
    const double* c = k.arg(op, 0);
    growTo(op.i1, k.n);
    for (int h = from; h < k.n; ++h) {
        const int prev = h > 0 ? op.i1[h - 1] : -1;
        int j = prev;
        if (c[h] != 0 && (last || prev < 0)) j = h;
        op.i1[h] = j;
        op.v[h] = j >= 0 ? h - j + 1 : 0;
    }
}

void barsLastCount(KernelContext& k, Op& op, int from) {
    const double* c = k.arg(op, 0);
    for (int h = from; h < k.n; ++h) op.v[h] = c[h] != 0 ? (h > 0 ? op.v[h - 1] : 0) + 1 : 0;
}

void sumBars(KernelContext& k, Op& op, int from) {
    const double* x = k.arg(op, 0);
    const double* a = k.arg(op, 1);
    for (int h = from; h < k.n; ++h) {
        double s = 0;
        double result = 0;
        for (int j = h; j >= 0; --j) {
            s += x[j];
            if (s >= a[h]) {
                result = h - j + 1;
                break;
            }
        }
        op.v[h] = result;
    }
}

// FILTER keeps a signal and drops the signals of the N bars after it.
void filter(KernelContext& k, Op& op, int from) {
    const double* c = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    growTo(op.i1, k.n);
    for (int h = from; h < k.n; ++h) {
        const int kept = h > 0 ? op.i1[h - 1] : -1;
        const bool take = c[h] == 1 && (kept < 0 || h - kept > countAt(nn[h]));
        op.i1[h] = take ? h : kept;
        op.v[h] = take ? 1 : 0;
    }
}

}  // namespace

int windowReach(const std::vector<Op>& ops, const Op& op) {
    if (op.kind != OpKind::Call || (op.code != fn::HHV && op.code != fn::LLV) || op.args.size() < 2) return -1;
    const Op& n = ops[static_cast<std::size_t>(op.args[1])];
    if (n.kind != OpKind::Const) return -1;
    const std::int32_t cn = countAt(n.constant);
    // The blocks: the window's own bars and the tail of the block before it.
    return cn > 0 && cn <= kScanWindow ? 2 * cn : -1;
}

bool computeReference(KernelContext& k, Op& op, int from) {
    switch (op.code) {
        case fn::REF: ref(k, op, from); return true;
        case fn::SUM: sum(k, op, from); return true;
        case fn::COUNT: count(k, op, from); return true;
        case fn::HHV: extreme(k, op, from, true, false); return true;
        case fn::LLV: extreme(k, op, from, false, false); return true;
        case fn::HHVBARS: extreme(k, op, from, true, true); return true;
        case fn::LLVBARS: extreme(k, op, from, false, true); return true;
        case fn::BARSCOUNT: barsCount(k, op, from); return true;
        case fn::BARSLAST: barsLastSince(k, op, from, true); return true;
        case fn::BARSSINCE: barsLastSince(k, op, from, false); return true;
        case fn::BARSLASTCOUNT: barsLastCount(k, op, from); return true;
        case fn::SUMBARS: sumBars(k, op, from); return true;
        case fn::REFDATE: {
            const double* x = k.arg(op, 0);
            for (int h = from; h < k.n; ++h) op.v[h] = x[h];
            return true;
        }
        case fn::FILTER: filter(k, op, from); return true;
        default: return false;
    }
}

}  // namespace lq::analysis::eval
