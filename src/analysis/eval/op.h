#pragma once
// One step of an evaluation program. Every leaf, operator and function call of a compiled formula
// becomes an op whose result is a column of doubles, one per bar, computed from bar 0 onwards and
// kept between calculations; identical steps are shared. Every column is valid up to the bar count
// of the last calculation (Evaluator::barCount); a later calculation resumes from there, or from the
// first bar one of its inputs changed.

#include <cstdint>
#include <vector>

namespace lq::analysis::eval {

enum class OpKind : std::uint8_t {
    Const,       // the same value on every bar (numbers, parameters, constant lines)
    Price,       // a bar field of one contract
    Time,        // a calendar field of the bar time
    Volatile,    // real-time and financial fields: one value for all bars, re-read every calculation
    LineSeries,  // a line kept as a 32-bit series; readers see the stored values
    Unary,
    Binary,
    Call,
};

struct Op {
    OpKind kind = OpKind::Const;
    std::uint16_t code = 0;    // field or time code, operator code, function code
    std::uint8_t prefix = 0;   // contract of data fields (0 own, 1 A, 2 B, 3 C)
    bool finance = false;      // Volatile: a financial field rather than a quote field
    double constant = 0;       // Const; Volatile: the value of the last calculation
    std::vector<std::int32_t> args;  // input ops, in argument order
    std::int32_t line = -1;    // LineSeries: the compiled line
    std::int32_t start = 1;    // start count (calls, line series)
    std::int32_t window = 0;   // the window N the start count was computed with
    std::int32_t firstValid = 0;  // first valid bar of the first argument
    bool signalLine = false;   // LineSeries of a trade-signal line: readers see 1 or 0

    // Where the column is read and written: bar h is base[h]. A persistent column is v itself; a
    // transient one (see below) is a window of v over the bars of the chunk being calculated.
    double* base = nullptr;
    // The op's consumers read it only on the bar they compute and nothing reads it after the
    // calculation: its column need not outlive a chunk, so it stays in the cache instead of being
    // written out for every bar of the chart.
    bool transient = false;
    bool keepSeries = true;  // LineSeries: an output line's stored series (f) is kept
    // MA of a constant window: a deviation op over the same argument computed in its loop, or -1
    // (see Evaluator::findDeviationPartners).
    std::int32_t deviationPartner = -1;
    // LineSeries: no step reads the line's column and nothing after the calculation does; only
    // its stored series is written.
    bool unread = false;
    // Price: every reader takes the field straight from the bars (see BarField), so the column
    // is not filled where the chart has such bars.
    bool readFromBars = false;
    // Price read only by one MA of a constant window and its deviation partner: where the chart
    // has such bars, the MA writes the column as it reads the bars, instead of a pass of its own
    // (see ColumnFill); the MA's index, or -1.
    std::int32_t filledBy = -1;
    // LineSeries of an output line whose value is a binary operator nothing else reads: the
    // operator is computed in the store's own loop, straight into the series, and its column is
    // never written.
    bool storesOperator = false;

    // Cache.
    std::vector<double> v;
    std::vector<float> f;                 // LineSeries: the stored series
    // LineSeries of an output line: where the stored series is written instead of f (the line's
    // own values, which then need no copy). Nothing reads the series back from here.
    std::vector<float>* series = nullptr;
    std::vector<double> s1, s2, s3, s4;   // per-bar state of recursive functions
    std::vector<std::int32_t> i1;         // per-bar state (bar indexes)
    std::vector<std::uint8_t> marks;      // ZIG turning points, SAR directions
    // MA of a constant window: bars [sumsFrom, sumsTo) of s1 hold the running sums of the last
    // bars calculated (see movingAverageFixed).
    std::int32_t sumsFrom = 0;
    std::int32_t sumsTo = 0;
};

}  // namespace lq::analysis::eval
