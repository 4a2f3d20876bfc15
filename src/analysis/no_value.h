#pragma once
// The no-value marker of indicator series and the rule that keeps impossible numbers out of them.

#include <cmath>
#include <cstdint>
#include <limits>

#include "formula/value.h"

namespace lq::analysis {

// The largest finite 32-bit float: a series value equal to it means "no value". Caches hold it as
// the double of the same value.
inline constexpr float kNoValue = formula::kNoValue;
inline constexpr double kNoValueD = static_cast<double>(formula::kNoValue);

inline bool isNoValue(double v) { return v == kNoValueD; }

// A computed double as it may be kept: a NaN or an infinity (square root of a negative, logarithm
// of zero, an overflowing power) carries no value a chart could show, so it becomes the marker.
inline double finiteOrNoValue(double v) { return std::isfinite(v) ? v : kNoValueD; }

// The f32 a series stores. A double beyond the float range would become an infinity; the marker
// stands in for it.
inline float toSeriesValue(double v) {
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : kNoValue;
}

}  // namespace lq::analysis
