// CROSS, LONGCROSS, EXIST, EVERY, LAST, UPNDAY, DOWNNDAY, RETRUN, IF, IFN, MAX and MIN. A condition
// holds only where its value is exactly 1.

#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"

namespace lq::analysis::eval {
namespace {

// L(i) = 1 while B is above A.
inline bool below(const double* a, const double* b, int i) { return b[i] > a[i]; }

void longCross(KernelContext& k, Op& op, int from) {
    const double* a = k.arg(op, 0);
    const double* b = k.arg(op, 1);
    const double* nn = k.arg(op, 2);
    for (int h = from; h < k.n; ++h) {
        const int n = countAt(nn[h]);
        // The N bars before h must exist: nothing is read before bar 0.
        bool ok = !below(a, b, h) && h - n >= 0;
        for (int i = h - n; ok && i < h; ++i) ok = below(a, b, i);
        op.v[h] = ok ? 1 : 0;
    }
}

void existEvery(KernelContext& k, Op& op, int from, bool every) {
    const double* c = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    for (int h = from; h < k.n; ++h) {
        const int n = countAt(nn[h]);
        if (n < 1 || h + 1 < n) {
            op.v[h] = 0;
            continue;
        }
        bool any = false;
        bool all = true;
        for (int i = h - n + 1; i <= h; ++i) {
            const bool t = c[i] == 1;
            any = any || t;
            all = all && t;
        }
        op.v[h] = (every ? all : any) ? 1 : 0;
    }
}

void last(KernelContext& k, Op& op, int from) {
    const double* c = k.arg(op, 0);
    const double* aa = k.arg(op, 1);
    const double* bb = k.arg(op, 2);
    for (int h = from; h < k.n; ++h) {
        const int a = countAt(aa[h]);
        const int b = countAt(bb[h]);
        bool ok = a >= 1 && b >= 1 && b < a && h + 1 >= a;
        for (int i = h - a + 1; ok && i <= h - b + 1; ++i) ok = c[i] == 1;
        op.v[h] = ok ? 1 : 0;
    }
}

void nDay(KernelContext& k, Op& op, int from, bool up) {
    const double* x = k.arg(op, 0);
    const double* nn = k.arg(op, 1);
    for (int h = from; h < k.n; ++h) {
        const int n = countAt(nn[h]);
        bool ok = h >= n;
        for (int i = h - n; ok && i < h; ++i) ok = up ? x[i] <= x[i + 1] : x[i] >= x[i + 1];
        op.v[h] = ok ? 1 : 0;
    }
}

}  // namespace

bool computeLogic(KernelContext& k, Op& op, int from) {
    double* y = op.v.data();
    switch (op.code) {
        case fn::CROSS: {
            const double* a = k.arg(op, 0);
            const double* b = k.arg(op, 1);
            for (int h = from; h < k.n; ++h) y[h] = h > 0 && below(a, b, h - 1) && !below(a, b, h) ? 1 : 0;
            return true;
        }
        case fn::LONGCROSS: longCross(k, op, from); return true;
        case fn::EXIST: existEvery(k, op, from, false); return true;
        case fn::EVERY: existEvery(k, op, from, true); return true;
        case fn::LAST: last(k, op, from); return true;
        case fn::UPNDAY: nDay(k, op, from, true); return true;
        case fn::DOWNNDAY: nDay(k, op, from, false); return true;
        case fn::RETRUN:
            for (int h = from; h < k.n; ++h) y[h] = -kNoValueD;
            return true;
        case fn::IF: case fn::IFN: {
            const double* c = k.arg(op, 0);
            const double* a = k.arg(op, 1);
            const double* b = k.arg(op, 2);
            const bool ifn = op.code == fn::IFN;
            for (int h = from; h < k.n; ++h) y[h] = ((c[h] == 1) != ifn) ? a[h] : b[h];
            return true;
        }
        case fn::MAX: case fn::MIN: {
            const double* a = k.arg(op, 0);
            const double* b = k.arg(op, 1);
            if (op.code == fn::MAX)
                for (int h = from; h < k.n; ++h) y[h] = b[h] > a[h] ? b[h] : a[h];
            else
                for (int h = from; h < k.n; ++h) y[h] = b[h] < a[h] ? b[h] : a[h];
            return true;
        }
        default: return false;
    }
}

}  // namespace lq::analysis::eval
