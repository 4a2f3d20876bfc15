#pragma once
// Arithmetic on the 32-bit fields of server messages and stored files that stops at the ends of
// the range instead of wrapping: a damaged or hostile value must not turn a volume negative or a
// time into another century, and overflow of a signed sum is undefined in C++.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lq {

inline std::int32_t saturate32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

inline std::int32_t addSat32(std::int32_t a, std::int32_t b) {
    return saturate32(static_cast<std::int64_t>(a) + b);
}

inline std::int32_t subSat32(std::int32_t a, std::int32_t b) {
    return saturate32(static_cast<std::int64_t>(a) - b);
}

// A quantity (volume, turnover) added to a running total that never goes below 0.
inline std::int32_t addCount32(std::int32_t total, std::int32_t more) {
    return saturate32(std::max<std::int64_t>(0, static_cast<std::int64_t>(total) + more));
}

// A double as an int kept to [lo, hi]; NaN gives lo. Casting a double outside int's range is
// undefined, so formula arguments such as a width of 1e30 pass through here.
inline int clampToInt(double v, int lo, int hi) {
    if (std::isnan(v) || v <= lo) return lo;
    if (v >= hi) return hi;
    return static_cast<int>(v);
}

}  // namespace lq
