#pragma once
// Run-time faults of indicator objects go to the diagnostic window (severity, area, code); the
// calculation goes on with the value the fault's rule gives.

#include <functional>

namespace lq::analysis {

inline constexpr int kEvalArea = 300;
inline constexpr int kWindowArea = 310;
inline constexpr int kEvalLevel = 100;

enum EvalFault {
    kMissingSeries = 90,
    kMissingTimeSeries = 91,
    kNoSuchLine = 110,
    kZigArgs = 112,
    kSeriesArgs = 113,
    kSmaArgs = 116,
    kUnknownFunction = 130,
    kDmaArgs = 120,
    kChipArgs = 123,
    kTwoArgs = 128,
    kOneArg = 131,
    kNoValueLeaf = 132,
    kMissingArg = 133,
    kNoValueArg = 135,
    kZeroWindow = 140,
};

// (level, area, code, GBK text). May be empty.
using FaultSink = std::function<void(int, int, int, const char*)>;

}  // namespace lq::analysis
