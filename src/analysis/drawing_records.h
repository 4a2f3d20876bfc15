#pragma once
// The drawing functions (DRAWTEXT, DRAWICON, STICKLINE, PARTLINE) as the root of an output line:
// one drawing record per bar.

#include <vector>

#include "analysis/eval/evaluator.h"
#include "analysis/indicator_line.h"

namespace lq::analysis {

// Clears the records of bars [from, n) and fills them from the line's first valid bar on.
void fillDrawRecords(const eval::Evaluator& ev, const eval::OutputPlan& plan, std::vector<DrawRecord>& records,
                     int from, int n);

}  // namespace lq::analysis
