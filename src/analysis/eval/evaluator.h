#pragma once
// Runs an evaluation program over a chart's series. The ops keep their columns between
// calculations; a calculation names the first bar whose data may have changed (a live update of
// the last bar, appended bars), every op resumes from there or from the first bar one of its inputs
// changed, and the result equals a calculation from bar 0.

#include <array>
#include <optional>
#include <vector>

#include "analysis/chart_data.h"
#include "analysis/eval/program.h"

namespace lq::analysis::eval {

struct DeviationJob;
struct ColumnFill;

class Evaluator {
public:
    // Builds the program; every cache starts empty.
    void prepare(const formula::FormulaRecord& record, const std::array<double, formula::kMaxParams>& params,
                 const FaultSink& fault);
    // Brings every op up to the chart's bar count. Bars before `firstChanged` are taken to be the
    // ones of the last calculation (a last bar that differs from the one seen is noticed anyway).
    void calculate(const ChartData& data, int firstChanged);
    // Forgets every cached value: the next calculation starts at bar 0.
    void invalidate();

    // The stored series of the LineSeries op `op` goes to `target` from the next calculation on
    // (nullptr: to the op's own f). The caller binds again before every calculation.
    void bindSeries(int op, std::vector<float>* target) { m_prog.ops[static_cast<std::size_t>(op)].series = target; }
    // The stored series of LineSeries op `op`, wherever it is kept.
    const std::vector<float>& series(int op) const {
        const Op& o = m_prog.ops[static_cast<std::size_t>(op)];
        return o.series ? *o.series : o.f;
    }

    const Program& program() const { return m_prog; }
    const Op& op(int i) const { return m_prog.ops[static_cast<std::size_t>(i)]; }
    int barCount() const { return m_n; }
    // The first bar any output may have changed in the last calculation.
    int changedFrom() const { return m_changedFrom; }

private:
    // Bars [from, n) of one op; `total` is the chart's bar count.
    void computeOp(Op& op, const ChartData& data, int from, int n, int total);
    void computeLineSeries(Op& op, int from, int n, int total);
    void computeUnary(Op& op, int from, int n);
    void computeCall(Op& op, const ChartData& data, int from, int n);
    void computeTwoPassOp(Op& op, const ChartData& data, int n);
    // Decides which ops keep a column for every bar and which only a chunk's worth.
    void markTransient();

    // Pairs of SMA recursions computed in one loop (see computeSmaPair): for the first of a pair,
    // the line between them (or -1) and the second.
    struct SmaPair {
        int line = -1;
        int second = -1;
    };
    void findSmaPairs();
    // Per MA op of a constant window: a later deviation op of a constant window over the same
    // argument, computed in MA's loop (see DeviationJob; Op::deviationPartner).
    void findDeviationPartners();
    // Per price field read only by an MA and its deviation partner: the MA, which writes its column.
    void findFilledColumns();
    // Per output line whose value is a binary operator read by nothing else: computed by the line's
    // store (see Op::storesOperator).
    void findStoredOperators();
    // What the calculation loops test of every op, gathered into small per-op arrays (see m_steps).
    void indexOps();

    static constexpr int kChunkBars = 2048;

    Program m_prog;
    FaultSink m_fault;
    int m_n = 0;
    int m_changedFrom = 0;
    std::optional<KLineRec> m_lastBar;
    std::vector<int> m_starts;
    // Per transient op: the bars before a chunk its readers look back at, computed with the chunk.
    std::vector<int> m_halo;
    std::vector<SmaPair> m_smaPair;  // per op; second = -1 when the op is not the first of a pair
    std::vector<int> m_doneTo;       // per op: the end of the chunk its pair's loop already computed
    std::vector<int> m_fused;        // the ops another op's loop may compute (m_doneTo is reset for these)
    DeviationJob* m_alongside = nullptr;  // the job of the MA op being computed
    ColumnFill* m_filling = nullptr;      // the column the MA op being computed writes (see Op::filledBy)

    // A live update visits every op three times to compute one bar of a few of them; what those
    // visits test is kept here, contiguous and per op, rather than looked up in the large ops.
    enum : std::uint8_t {
        kTransient = 1,  // Op::transient
        kSource = 2,     // its first changed bar is not found from its arguments alone (data fields,
                         // real-time values, functions reading the bars)
        kTwoPass = 4,    // the whole series at once (fn::isTwoPass)
        kSpecial = 8,    // the chunk loop takes another way for it (see calculate)
        kFused = 16,     // another op's loop may compute it (an SMA pair's second, a deviation partner)
        kMoreArgs = 32,  // it follows more than two arguments (the others are in m_argList)
    };
    struct Step {
        // The first two arguments whose changes the op follows; the op count (an entry of
        // m_changed that never changes) where there are fewer.
        std::int32_t arg0;
        std::int32_t arg1;
        std::int32_t halo;  // m_halo
        std::uint8_t flags;
    };
    std::vector<Step> m_steps;
    // The further arguments of the ops with kMoreArgs: m_argList[m_argAt[i] .. m_argAt[i + 1]).
    std::vector<std::uint32_t> m_argAt;
    std::vector<std::int32_t> m_argList;
    // Per transient argument of a reader, in the order the halos are spread (last reader first).
    struct HaloEdge {
        std::int32_t reader;
        std::int32_t arg;
        std::int32_t halo;  // m_halo of the argument
    };
    std::vector<HaloEdge> m_haloEdges;
    // Per op: the first bar whose value may differ since the last calculation; one entry more,
    // which stays above every bar count.
    std::vector<int> m_changed;
    std::vector<int> m_twoPassOps;
    std::vector<int> m_storedOperators;  // the binary operators computed by their line's store
    // The columns are sized for this many bars and this chunk (-1: not yet).
    int m_sizedBars = -1;
    int m_sizedChunk = -1;
};

}  // namespace lq::analysis::eval
