#pragma once
// Several bars at a time in vector registers. The compiler does not turn every loop into vector
// code by itself (it sees the compares of a NaN-aware double as control flow, and it keeps a sum
// in its written order), so some loops say it themselves; every lane computes exactly what the
// scalar code computes. Those loops come in two builds, chosen when the program starts: one for
// processors with 32-byte registers, one for any other (there a 32-byte value is a pair of 16-byte
// ones). Clang refuses 32-byte values in code built for 16-byte registers, so its builds work two
// bars at a time.

#include <cstdint>

// Vector values never cross a file's boundary (every helper is inlined into the loops), so the
// note that passing them changed ABI in an old compiler does not concern the files using them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace lq::analysis::eval {

#if defined(__clang__)
inline constexpr int kLanes = 2;
#define LQ_WIDE
#else
inline constexpr int kLanes = 4;
// The build is chosen by a resolver that runs while the program is loaded, before
// ThreadSanitizer's runtime is up; instrumented, it crashes every program at start. The
// ThreadSanitizer build keeps only the build for any processor.
#if defined(__SANITIZE_THREAD__)
#define LQ_WIDE
#else
#define LQ_WIDE __attribute__((target_clones("avx2", "default")))
#endif
#endif

typedef double Lanes __attribute__((vector_size(8 * kLanes)));
typedef std::int64_t LaneMask __attribute__((vector_size(8 * kLanes)));

}  // namespace lq::analysis::eval
