#pragma once
// Turns a compiled formula into an evaluation program: start counts of lines and calls (memoised
// per line, as the chart asks for the largest one), constant lines evaluated once, and one op per
// distinct leaf, operator and call, in an order where every op follows its inputs.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/eval/diagnostics.h"
#include "analysis/eval/op.h"
#include "formula/formula_record.h"

namespace lq::analysis::eval {

struct LinePlan {
    std::int32_t start = 1;
    bool constant = false;
    double constValue = 0;
    bool hasSeries = false;    // output line, or assignment whose start count is above 1
    bool readsPrice = false;
    bool readsOpenInt = false;
    bool hasSeriesFunction = false;
};

// STICKLINE widths stop here (pixels): wider than any screen, and far from int's limits when the
// painter adds it to a bar's position.
inline constexpr int kMaxStickWidth = 10000;

// One output line (kind 10) as the evaluator produces it.
struct OutputPlan {
    std::int32_t line = -1;
    std::int32_t valueOp = -1;  // the line's LineSeries op (normal and signal lines)
    std::int32_t rootOp = -1;   // the value before it is stored
    std::int32_t start = 1;
    bool signal = false;
    std::int32_t signalCode = 0;
    bool drawing = false;
    std::int16_t drawFunction = 0;
    std::vector<std::int32_t> drawArgs;  // ops of the drawing function's value arguments
    std::string drawText;                // DRAWTEXT's string (GBK)
    std::int32_t stickWidth = 1;
    bool stickEmpty = false;
    std::int32_t icon = 1;
    std::int32_t sarOp = -1;  // a SAR call inside the line, whose directions colour it
    bool readsOpenInt = false;
};

struct Program {
    std::vector<Op> ops;
    std::vector<LinePlan> lines;
    std::vector<OutputPlan> outputs;
    int maxStart = 1;
};

// The binary operators of the language: a no-value operand gives no value; "/" by 0 gives 0;
// comparisons and AND/OR give exactly 1 or 0.
double binaryOp(std::uint16_t code, double l, double r);

// Builds the program for `record` with the current parameter values. Faults found on the way
// (wrong argument counts, zero windows, unknown functions) go to `fault` once.
Program buildProgram(const formula::FormulaRecord& record, const std::array<double, formula::kMaxParams>& params,
                     const FaultSink& fault);

}  // namespace lq::analysis::eval
