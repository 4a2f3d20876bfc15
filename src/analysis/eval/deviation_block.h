#pragma once
// One block of the deviation family's vector loop (DEVSQ, VARP, VAR, STDP, STD over a constant
// window): 4 * kWide bars, each lane summing its own window in the order the bar-by-bar
// computation sums it. Shared by the family's own loop and by MA's loop over the same column,
// which runs blocks of it in between (see DeviationJob).

#include <cstdint>

#include "analysis/eval/function_codes.h"
#include "analysis/eval/lanes.h"
#include "analysis/eval/op.h"

namespace lq::analysis::eval {

// Eight bars per vector: processors with 64-byte registers take one register, the others a pair
// or four of their own (the compiler splits the vector). Every lane computes what windowValue
// computes, whatever the width.
#if defined(__clang__)
typedef Lanes Wide;  // clang keeps to its two-lane vectors (see lanes.h)
#define LQ_WIDER LQ_WIDE
#else
typedef double Wide __attribute__((vector_size(64)));
#if defined(__SANITIZE_THREAD__)
#define LQ_WIDER  // see lanes.h
#else
#define LQ_WIDER __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
#endif
constexpr int kWide = static_cast<int>(sizeof(Wide) / sizeof(double));

[[gnu::always_inline]] inline Wide wideAt(const double* p) {
    Wide a;
    __builtin_memcpy(&a, p, sizeof a);
    return a;
}

// The last steps of windowValue on one vector of sums of squared deviations. A root is correctly
// rounded whether it is taken lane by lane or for the whole vector: the vector's are windowValue's.
[[gnu::always_inline]] inline void finishDeviation(int code, std::int32_t n, Wide d, double* y) {
    switch (code) {
        case fn::DEVSQ: break;
        case fn::VARP: case fn::STDP: d /= Wide{} + static_cast<double>(n); break;
        default: d = n == 1 ? Wide{} : d / (Wide{} + static_cast<double>(n - 1)); break;
    }
    if (code == fn::STDP || (code == fn::STD && n != 1)) {
        Wide r;
        for (int k = 0; k < kWide; ++k) r[k] = __builtin_sqrt(d[k]);
        d = r;
    }
    __builtin_memcpy(y, &d, sizeof d);
}

// Nothing between a block's steps (see deviationBlock).
struct NoSteps {
    static constexpr int kSteps = 0;
    void operator()() {}
};

// `between` is called Between::kSteps times, spread evenly over the block's 2n steps: work of
// another loop whose own steps wait on each other (MA's running sum) runs among the block's
// independent additions instead of after them.
template <class Between = NoSteps>
[[gnu::always_inline]] inline void deviationBlock(int code, const double* x, std::int32_t n, int h, double* y,
                                                  Between& between) {
    const Wide count = Wide{} + static_cast<double>(n);
    const double* w = x + h - n + 1;  // lane k of chain c starts at w[c * kWide + k]
    const int period = 2 * n;
    int due = 0;
    Wide m0{}, m1{}, m2{}, m3{};
    for (int t = 0; t < n; ++t) {
        m0 += wideAt(w + t);
        m1 += wideAt(w + t + kWide);
        m2 += wideAt(w + t + 2 * kWide);
        m3 += wideAt(w + t + 3 * kWide);
        for (due += Between::kSteps; due >= period; due -= period) between();
    }
    m0 /= count;
    m1 /= count;
    m2 /= count;
    m3 /= count;
    Wide d0{}, d1{}, d2{}, d3{};
    for (int t = 0; t < n; ++t) {
        const Wide u0 = wideAt(w + t) - m0;
        const Wide u1 = wideAt(w + t + kWide) - m1;
        const Wide u2 = wideAt(w + t + 2 * kWide) - m2;
        const Wide u3 = wideAt(w + t + 3 * kWide) - m3;
        d0 += u0 * u0;
        d1 += u1 * u1;
        d2 += u2 * u2;
        d3 += u3 * u3;
        for (due += Between::kSteps; due >= period; due -= period) between();
    }
    finishDeviation(code, n, d0, y + h);
    finishDeviation(code, n, d1, y + h + kWide);
    finishDeviation(code, n, d2, y + h + 2 * kWide);
    finishDeviation(code, n, d3, y + h + 3 * kWide);
}

[[gnu::always_inline]] inline void deviationBlock(int code, const double* x, std::int32_t n, int h, double* y) {
    NoSteps none;
    deviationBlock(code, x, n, h, y, none);
}

inline bool deviationCode(int code) {
    return code == fn::DEVSQ || code == fn::VARP || code == fn::VAR || code == fn::STDP || code == fn::STD;
}

// A deviation op over the column an MA reads, computed by MA's loop a block at a time with MA's
// own steps in between (see deviationBlock): the running sum waits on its additions, the
// deviations keep the adders busy meanwhile. Bars [h, end) are still to be computed; blocks are
// taken only once h is past the bars the family computes one by one (`ready`), and whatever is
// left afterwards by the family's own loop.
struct DeviationJob {
    Op* op = nullptr;
    int code = 0;
    const double* x = nullptr;
    std::int32_t n = 0;
    double* y = nullptr;
    int from = 0;
    int h = 0;
    int end = 0;
    bool ready = false;
};

}  // namespace lq::analysis::eval
