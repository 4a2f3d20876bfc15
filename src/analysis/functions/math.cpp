// SIN … SQRT and POW. A result that is not a finite number (square root of a negative, logarithm
// of zero, an overflowing power) becomes the no-value marker when the call is stored.

#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"

namespace lq::analysis::eval {
namespace {

template <typename F>
void apply(KernelContext& k, Op& op, int from, F f) {
    const double* x = k.arg(op, 0);
    for (int h = from; h < k.n; ++h) op.v[h] = f(x[h]);
}

}  // namespace

bool computeMath(KernelContext& k, Op& op, int from) {
    switch (op.code) {
        case fn::SIN: apply(k, op, from, [](double x) { return std::sin(x); }); return true;
        case fn::COS: apply(k, op, from, [](double x) { return std::cos(x); }); return true;
        case fn::TAN: apply(k, op, from, [](double x) { return std::tan(x); }); return true;
        case fn::ASIN: apply(k, op, from, [](double x) { return std::asin(x); }); return true;
        case fn::ACOS: apply(k, op, from, [](double x) { return std::acos(x); }); return true;
        case fn::ATAN: apply(k, op, from, [](double x) { return std::atan(x); }); return true;
        case fn::EXP: apply(k, op, from, [](double x) { return std::exp(x); }); return true;
        case fn::LN: apply(k, op, from, [](double x) { return std::log(x); }); return true;
        case fn::LOG: apply(k, op, from, [](double x) { return std::log10(x); }); return true;
        case fn::ABS: apply(k, op, from, [](double x) { return std::fabs(x); }); return true;
        case fn::SQRT: apply(k, op, from, [](double x) { return std::sqrt(x); }); return true;
        case fn::POW: {
            const double* a = k.arg(op, 0);
            const double* b = k.arg(op, 1);
            for (int h = from; h < k.n; ++h) op.v[h] = std::pow(a[h], b[h]);
            return true;
        }
        default: return false;
    }
}

}  // namespace lq::analysis::eval
