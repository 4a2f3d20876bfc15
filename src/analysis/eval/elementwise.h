#pragma once
// The steps that work bar by bar with no memory of earlier bars: the operators, and the clean-up
// of a call's results. They run over every bar of every line, so each is one tight loop without
// branches that the compiler turns into vector code.

#include <cstdint>

#include "analysis/eval/op.h"

namespace lq::analysis::eval {

// Bars [from, n) of `l` op `r` into y: a no-value operand gives no value, "/" by 0 gives 0,
// comparisons and AND/OR give exactly 1 or 0, and a result that is not a finite number gives no
// value. A constant operand is read once, not as a column.
void computeBinary(const Op& l, const Op& r, std::uint16_t code, double* y, int from, int n);

// The same straight into a line's stored series, as storeSeries stores it (and into y, the line's
// column, unless y is null): the operator's own column is not written.
void storeBinarySeries(const Op& l, const Op& r, std::uint16_t code, double* y, float* f, int from, int n);

// Whether `op` reads its argument `arg` only on the bar it computes (never an earlier one, and
// never after the calculation).
bool readsSameBar(const Op& op, std::size_t arg);

// Bars [from, n) of a line's stored series: each value as the f32 it is kept as (no value where
// it does not fit), into f and, as the value later steps read, into y.
void storeSeries(const double* x, double* y, float* f, int from, int n);
// The same for a line no later step reads: into f only.
void storeSeriesOnly(const double* x, float* f, int from, int n);

// Bars [from, n) of x divided by d into y, several bars at a time (the same quotients as one by one).
void divideColumn(const double* x, double d, double* y, int from, int n);

// A call's results as they are kept: NaNs and infinities become the no-value marker.
void keepFinite(double* y, int from, int n);

}  // namespace lq::analysis::eval
