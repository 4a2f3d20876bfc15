#include "analysis/eval/elementwise.h"

#include <cstring>

#include "analysis/eval/function_codes.h"
#include "analysis/eval/program.h"
#include "analysis/no_value.h"
#include "formula/value.h"

namespace lq::analysis::eval {
namespace {

using formula::OpCode;

// Whether v is a NaN or an infinity, from its exponent bits: a compare the vector code can do.
inline bool notFinite(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull;
}

// The result is computed for every bar and then thrown away where an operand has no value: a
// select instead of a branch. Division by a zero column value is worked out and replaced by 0.
template <typename F>
void columns(const double* __restrict l, const double* __restrict r, double* __restrict y, int from, int n, F f) {
    for (int h = from; h < n; ++h) {
        const double a = l[h];
        const double b = r[h];
        const double v = f(a, b);
        y[h] = (a == kNoValueD) | (b == kNoValueD) | notFinite(v) ? kNoValueD : v;
    }
}

template <bool Right, typename F>
void withConstant(const double* __restrict x, double c, double* __restrict y, int from, int n, F f) {
    for (int h = from; h < n; ++h) {
        const double a = x[h];
        const double v = Right ? f(a, c) : f(c, a);
        y[h] = (a == kNoValueD) | notFinite(v) ? kNoValueD : v;
    }
}

template <typename F>
void dispatch(const Op& lop, const Op& rop, double* y, int from, int n, F f) {
    if (rop.kind == OpKind::Const || lop.kind == OpKind::Const) {
        const bool right = rop.kind == OpKind::Const;
        const double c = right ? rop.constant : lop.constant;
        if (c == kNoValueD) {
            for (int h = from; h < n; ++h) y[h] = kNoValueD;
            return;
        }
        if (right) withConstant<true>(lop.base, c, y, from, n, f);
        else withConstant<false>(rop.base, c, y, from, n, f);
        return;
    }
    columns(lop.base, rop.base, y, from, n, f);
}

inline double div0(double a, double b) {
    const double q = a / b;
    return b == 0 ? 0.0 : q;
}

}  // namespace

void computeBinary(const Op& l, const Op& r, std::uint16_t code, double* y, int from, int n) {
    switch (static_cast<OpCode>(code)) {
        case OpCode::Add: dispatch(l, r, y, from, n, [](double a, double b) { return a + b; }); return;
        case OpCode::Sub: dispatch(l, r, y, from, n, [](double a, double b) { return a - b; }); return;
        case OpCode::Mul: dispatch(l, r, y, from, n, [](double a, double b) { return a * b; }); return;
        case OpCode::Div: dispatch(l, r, y, from, n, div0); return;
        default: dispatch(l, r, y, from, n, [code](double a, double b) { return binaryOp(code, a, b); }); return;
    }
}

bool readsSameBar(const Op& op, std::size_t arg) {
    switch (op.kind) {
        case OpKind::Unary: case OpKind::Binary: case OpKind::LineSeries: return true;
        case OpKind::Call: break;
        default: return false;
    }
    switch (op.code) {
        // Bar by bar: the condition and both values, the two operands, X.
        case fn::IF: case fn::IFN: case fn::MAX: case fn::MIN:
        case fn::SIN: case fn::COS: case fn::TAN: case fn::ASIN: case fn::ACOS: case fn::ATAN: case fn::EXP:
        case fn::LN: case fn::LOG: case fn::ABS: case fn::SQRT: case fn::POW:
        // Recursions that start from X's own value and read N, M and A on the bar.
        case fn::SMA: case fn::EXPMA: case fn::DMA:
            return true;
        // N read on the bar; X over a window.
        case fn::MA: case fn::EMA: case fn::EXPMEMA: case fn::MEMA:
            return arg == 1;
        default: return false;
    }
}

void keepFinite(double* y, int from, int n) {
    for (int h = from; h < n; ++h) y[h] = notFinite(y[h]) ? kNoValueD : y[h];
}

}  // namespace lq::analysis::eval
