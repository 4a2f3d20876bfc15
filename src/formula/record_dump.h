#pragma once
// A readable dump of a compiled record, one line per compiled line, trees as S-expressions:
//   0 assign: (- CLOSE OPEN)
//   1 output Y: (+ REF(@0, 1) @0)  attrs: colour=0x0000FF thick=2
// "@n" is a reference to line n, "Pn" the parameter n; call arguments are shown in place.
// Tests compare dumps so that any change in the shape of a tree is seen.

#include <string>

#include "formula/formula_record.h"

namespace lq::formula {

std::string dumpRecord(const FormulaRecord& record);
std::string dumpValue(const FormulaRecord& record, const Value& v);

}  // namespace lq::formula
