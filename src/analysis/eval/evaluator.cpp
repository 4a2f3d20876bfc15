#include "analysis/eval/evaluator.h"

#include <algorithm>
#include <cstdint>

#include "analysis/eval/deviation_block.h"
#include "analysis/eval/function_codes.h"
#include "analysis/eval/elementwise.h"
#include "analysis/eval/kernel.h"
#include "analysis/eval/lanes.h"

namespace lq::analysis::eval {
namespace {

// A transient column seen from the chunk that starts at bar lo: bar h is scratch[h - lo]. Only
// bars of the chunk are read or written through it. The address is formed as an integer, which
// the compiler defines, rather than as a pointer before the start of the buffer.
double* windowOf(std::vector<double>& scratch, int lo) {
    return reinterpret_cast<double*>(reinterpret_cast<std::uintptr_t>(scratch.data()) -
                                     static_cast<std::uintptr_t>(lo) * sizeof(double));
}

}  // namespace

void Evaluator::markTransient() {
    auto& ops = m_prog.ops;
    std::vector<bool> persistent(ops.size(), false);
    for (const auto& out : m_prog.outputs) {
        // The chart reads these after the calculation (a signal line's values, not its series).
        if (out.rootOp >= 0 && out.signal) persistent[static_cast<std::size_t>(out.rootOp)] = true;
        if (out.sarOp >= 0) persistent[static_cast<std::size_t>(out.sarOp)] = true;
        for (const auto a : out.drawArgs)
            if (a >= 0) persistent[static_cast<std::size_t>(a)] = true;
    }
    // How far back each reader looks at each argument; -1 is any bar, or after the calculation.
    const auto reach = [&](const Op& op, std::size_t i) {
        if (readsSameBar(op, i)) return 0;
        if (i != 0) return -1;
        // A column read by an average or a deviation of a constant window need not be kept for
        // every bar.
        if (const int window = windowReach(ops, op); window >= 0) return window;
        if (const int window = statisticsReach(ops, op); window >= 0) return window;
        return averageReach(ops, op);
    };
    for (const auto& op : ops)
        for (std::size_t i = 0; i < op.args.size(); ++i)
            if (reach(op, i) < 0) persistent[static_cast<std::size_t>(op.args[i])] = true;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        Op& op = ops[i];
        const bool stateless = op.kind == OpKind::Price || op.kind == OpKind::Time || op.kind == OpKind::Unary ||
                               op.kind == OpKind::Binary || op.kind == OpKind::LineSeries ||
                               windowReach(ops, op) >= 0 || statisticsReach(ops, op) >= 0 ||
                               // MA of a constant window resumes from its own running sums, never
                               // from the means it wrote.
                               (op.kind == OpKind::Call && op.code == fn::MA && averageReach(ops, op) >= 0);
        op.transient = stateless && !persistent[i];
        op.keepSeries = false;
    }
    for (const auto& out : m_prog.outputs)
        if (out.valueOp >= 0) ops[static_cast<std::size_t>(out.valueOp)].keepSeries = true;
    std::vector<bool> barReader(ops.size(), false), otherReader(ops.size(), false);
    for (const auto& op : ops)
        for (std::size_t i = 0; i < op.args.size(); ++i) {
            const auto a = static_cast<std::size_t>(op.args[i]);
            if (readsBarFieldItself(ops, op, i)) barReader[a] = true;
            else otherReader[a] = true;
        }
    for (std::size_t i = 0; i < ops.size(); ++i) {
        ops[i].readFromBars = barReader[i] && !otherReader[i] && ops[i].kind == OpKind::Price && ops[i].transient;
        ops[i].unread = !barReader[i] && !otherReader[i] && !persistent[i] && ops[i].kind == OpKind::LineSeries;
    }
    // A transient op computes the bars before each chunk that its readers look back at, and so do
    // its own transient inputs for it.
    m_halo.assign(ops.size(), 0);
    for (std::size_t i = ops.size(); i-- > 0;) {
        const int own = ops[i].transient ? m_halo[i] : 0;
        for (std::size_t a = 0; a < ops[i].args.size(); ++a) {
            const auto arg = static_cast<std::size_t>(ops[i].args[a]);
            if (ops[arg].transient) m_halo[arg] = std::max(m_halo[arg], own + reach(ops[i], a));
        }
    }
}

void Evaluator::findSmaPairs() {
    auto& ops = m_prog.ops;
    m_smaPair.assign(ops.size(), SmaPair{});
    for (std::size_t b = 0; b < ops.size(); ++b) {
        if (ops[b].kind != OpKind::Call || ops[b].code != fn::SMA || ops[b].args.empty()) continue;
        int a = ops[b].args[0];
        int line = -1;
        const Op& x = ops[static_cast<std::size_t>(a)];
        if (x.kind == OpKind::LineSeries && !x.signalLine) {
            line = a;
            a = x.args[0];
        }
        auto& pair = m_smaPair[static_cast<std::size_t>(a)];
        if (pair.second >= 0 || !smaPairFusable(ops, ops[static_cast<std::size_t>(a)], ops[b])) continue;
        pair.line = line;
        pair.second = static_cast<int>(b);
    }
}

void Evaluator::findDeviationPartners() {
    auto& ops = m_prog.ops;
    for (auto& op : ops) op.deviationPartner = -1;
    const auto constWindow = [&](const Op& op) {
        return op.kind == OpKind::Call && op.args.size() >= 2 &&
               ops[static_cast<std::size_t>(op.args[1])].kind == OpKind::Const &&
               countAt(ops[static_cast<std::size_t>(op.args[1])].constant) > 0;
    };
    std::vector<bool> taken(ops.size(), false);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].code != fn::MA || !constWindow(ops[i])) continue;
        for (std::size_t j = i + 1; j < ops.size(); ++j)
            // (Its window's column must be filled before MA's turn in a chunk: the family's
            // bar-by-bar loop reads it.)
            if (!taken[j] && deviationCode(ops[j].code) && constWindow(ops[j]) && ops[j].args[0] == ops[i].args[0] &&
                static_cast<std::size_t>(ops[j].args[1]) < i) {
                ops[i].deviationPartner = static_cast<std::int32_t>(j);
                taken[j] = true;
                break;
            }
    }
}

void Evaluator::findFilledColumns() {
    auto& ops = m_prog.ops;
    std::vector<int> reads(ops.size(), 0);
    for (const auto& op : ops)
        for (const auto a : op.args) ++reads[static_cast<std::size_t>(a)];
    for (auto& op : ops) op.filledBy = -1;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Op& ma = ops[i];
        if (ma.deviationPartner < 0) continue;
        Op& field = ops[static_cast<std::size_t>(ma.args[0])];
        // (MA and its partner read it as X, and nothing else reads it.)
        if (field.kind == OpKind::Price && field.transient && reads[static_cast<std::size_t>(ma.args[0])] == 2)
            field.filledBy = static_cast<std::int32_t>(i);
    }
}

void Evaluator::prepare(const formula::FormulaRecord& record, const std::array<double, formula::kMaxParams>& params,
                        const FaultSink& fault) {
    m_fault = fault;
    m_prog = buildProgram(record, params, m_fault);
    markTransient();
    findSmaPairs();
    findDeviationPartners();
    findFilledColumns();
    invalidate();
}

void Evaluator::invalidate() {
    for (auto& op : m_prog.ops) {
        op.valid = 0;
        op.changedFrom = 0;
    }
    m_n = 0;
    m_changedFrom = 0;
    m_lastBar.reset();
}

void Evaluator::calculate(const ChartData& data, int firstChanged) {
    const int n = data.barCount();
    int k = std::clamp(firstChanged, 0, m_n);
    // A caller that names too late a bar would leave stale values behind; the last bar it showed
    // is checked here, since a live update moves exactly that one.
    const auto& bars = data.own.bars;
    if (m_lastBar && !data.own.isTick() && m_n > 0 && m_n <= static_cast<int>(bars.size()) &&
        !(bars[static_cast<std::size_t>(m_n - 1)] == *m_lastBar))
        k = std::min(k, m_n - 1);
    if (!data.own.isTick() && n > 0 && n <= static_cast<int>(bars.size())) m_lastBar = bars[static_cast<std::size_t>(n - 1)];
    else m_lastBar.reset();

    bool reportedMissing = false;
    bool twoPassAny = false;
    std::vector<int>& starts = m_starts;
    starts.assign(m_prog.ops.size(), n);
    int changed = n;
    int first = n;
    for (std::size_t i = 0; i < m_prog.ops.size(); ++i) {
        Op& op = m_prog.ops[i];
        int from = std::min(op.valid, n);
        switch (op.kind) {
            case OpKind::Const: break;
            case OpKind::Price:
            case OpKind::Time: {
                from = std::min(from, k);
                const ContractData* c = data.byPrefix(op.prefix);
                if ((!c || !c->present()) && n > 0 && !reportedMissing && m_fault) {
                    m_fault(kEvalLevel, kEvalArea, op.kind == OpKind::Price ? kMissingSeries : kMissingTimeSeries,
                            "m_pData==NULL!");
                    reportedMissing = true;
                }
                break;
            }
            case OpKind::Volatile: {
                // One value for every bar: when the quote moved, every bar changed.
                const double x = realTimeValue(data, op);
                if (op.valid == 0 || x != op.constant) from = 0;
                op.constant = x;
                break;
            }
            default:
                for (const auto a : op.args) from = std::min(from, m_prog.ops[static_cast<std::size_t>(a)].changedFrom);
                if (op.kind == OpKind::Call && fn::readsBars(op.code)) {
                    from = std::min(from, k);
                    if (op.valid == 0 || data.own.capital != op.constant) from = 0;
                    op.constant = data.own.capital;
                }
                break;
        }
        const bool twoPass = op.kind == OpKind::Call && fn::isTwoPass(op.code);
        if (twoPass && (from < n || op.valid != n)) {
            // The whole series at once, from inputs that are complete: nothing runs in chunks.
            twoPassAny = true;
            from = 0;
        }
        starts[i] = from;
        op.changedFrom = from;
        op.valid = n;
        first = std::min(first, from);
    }

    // Bars are computed in chunks small enough for every op's columns to stay in the cache
    // between one op and the next; each op resumes where the previous chunk left it. A transient
    // op is computed on every bar one of its readers computes, whatever changed.
    const int chunk = twoPassAny ? std::max(n, 1) : kChunkBars;
    for (std::size_t i = m_prog.ops.size(); i-- > 0;) {
        Op& op = m_prog.ops[i];
        if (op.transient) {
            const auto size = static_cast<std::size_t>(chunk + m_halo[i]);
            if (op.v.size() != size) op.v.assign(size, 0.0);
        } else {
            growTo(op.v, n);
            op.base = op.v.data();
        }
        for (const auto a : op.args) {
            const auto ai = static_cast<std::size_t>(a);
            if (m_prog.ops[ai].transient) starts[ai] = std::min(starts[ai], std::max(starts[i] - m_halo[ai], 0));
        }
    }
    m_doneTo.assign(m_prog.ops.size(), -1);
    BarField unused;
    DeviationJob job;
    ColumnFill fill;
    int fillFor = -1;  // the MA op that writes `fill`
    for (int lo = first; lo < n; lo += chunk) {
        const int hi = std::min(n, lo + chunk);
        for (std::size_t i = 0; i < m_prog.ops.size(); ++i) {
            Op& op = m_prog.ops[i];
            const int halo = op.transient ? m_halo[i] : 0;
            const int from = std::max(starts[i], lo - halo);
            if (from >= hi || m_doneTo[i] == hi) continue;
            if (op.transient) op.base = windowOf(op.v, lo - halo);
            if (const SmaPair& pair = m_smaPair[i]; pair.second >= 0) {
                // Both recursions past their first bars over the same bars: one loop for the two.
                Op& second = m_prog.ops[static_cast<std::size_t>(pair.second)];
                const Op* line = pair.line >= 0 ? &m_prog.ops[static_cast<std::size_t>(pair.line)] : nullptr;
                if (std::max(starts[static_cast<std::size_t>(pair.second)], lo) == from &&
                    from >= std::max(op.start, second.start) &&
                    (!line || std::max(starts[static_cast<std::size_t>(pair.line)], lo) <= from)) {
                    KernelContext kc{m_prog.ops, data, hi, nullptr, nullptr};
                    computeSmaPair(kc, op, line, second, from);
                    m_doneTo[static_cast<std::size_t>(pair.second)] = hi;
                    continue;
                }
            }
            if (op.kind == OpKind::Call && fn::isTwoPass(op.code)) {
                computeTwoPassOp(op, data, n);
                continue;
            }
            if (op.readFromBars && barFieldOf(data, op, &unused)) continue;
            if (const int ma = op.filledBy; ma >= 0) {
                // Left to the MA where it runs over this chunk (see Op::filledBy).
                const auto m = static_cast<std::size_t>(ma);
                const int maFrom = std::max(starts[m], lo - (m_prog.ops[m].transient ? m_halo[m] : 0));
                if (maFrom < hi && m_doneTo[m] != hi && barFieldOf(data, op, &fill.field)) {
                    fill.column = op.base;
                    fill.filledTo = from;
                    fillFor = ma;
                    continue;
                }
            }
            if (const int j = op.deviationPartner; j >= 0 && m_doneTo[static_cast<std::size_t>(j)] != hi) {
                Op& dev = m_prog.ops[static_cast<std::size_t>(j)];
                const int devHalo = dev.transient ? m_halo[static_cast<std::size_t>(j)] : 0;
                const int devFrom = std::max(starts[static_cast<std::size_t>(j)], lo - devHalo);
                if (devFrom < hi) {
                    if (dev.transient) dev.base = windowOf(dev.v, lo - devHalo);
                    const std::int32_t devN = countAt(m_prog.ops[static_cast<std::size_t>(dev.args[1])].constant);
                    job = DeviationJob{&dev, dev.code, m_prog.ops[static_cast<std::size_t>(dev.args[0])].base, devN,
                                       dev.base, devFrom, devFrom, hi, devFrom >= dev.start - 1 && devFrom >= devN - 1};
                    m_alongside = &job;
                }
            }
            if (fillFor == static_cast<int>(i)) m_filling = &fill;
            computeOp(op, data, from, hi, n);
            if (m_filling) {
                // The bars MA's loop did not write (before and after its runs, past its end).
                m_filling->upTo(hi);
                m_filling = nullptr;
                fillFor = -1;
            }
            if (m_alongside) {
                m_alongside = nullptr;
                // What MA's loop left of the deviation op: its first bars, its last ones, all of it
                // where MA took another way.
                KernelContext kc{m_prog.ops, data, hi, nullptr, nullptr};
                computeStatistics(kc, *job.op, job.h);
                keepFinite(job.op->base, job.from, hi);
                m_doneTo[static_cast<std::size_t>(job.op - m_prog.ops.data())] = hi;
            }
        }
    }
    for (const auto& op : m_prog.ops) changed = std::min(changed, op.changedFrom);
    m_n = n;
    m_changedFrom = std::min(changed, k);
}

void Evaluator::computeTwoPassOp(Op& op, const ChartData& data, int n) {
    const int oldValid = m_n;
    growTo(op.v, n);
    KernelContext kc{m_prog.ops, data, n, nullptr, nullptr};
    std::vector<double> fresh;
    computeTwoPass(kc, op, fresh);
    for (auto& x : fresh) x = finiteOrNoValue(x);
    int firstDiff = std::min(oldValid, n);
    for (int i = 0; i < firstDiff; ++i)
        if (fresh[static_cast<std::size_t>(i)] != op.v[static_cast<std::size_t>(i)]) {
            firstDiff = i;
            break;
        }
    std::copy(fresh.begin(), fresh.end(), op.v.begin());
    op.changedFrom = firstDiff;
}

void Evaluator::computeOp(Op& op, const ChartData& data, int from, int n, int total) {
    double* y = op.base;
    switch (op.kind) {
        case OpKind::Const:
        case OpKind::Volatile:
            std::fill(y + from, y + n, op.constant);
            return;
        case OpKind::Price: computePriceField(data, op, y, from, n); return;
        case OpKind::Time: computeTimeField(data, op, y, from, n); return;
        case OpKind::LineSeries: {
            const double* x = m_prog.ops[static_cast<std::size_t>(op.args[0])].base;
            const int first = op.start - 1;
            if (!op.keepSeries) {
                // Read only by later steps: the values they see, without a stored series.
                for (int h = from; h < n; ++h)
                    y[h] = op.signalLine ? (h >= first && x[h] == 1 ? 1.0 : 0.0)
                                         : (h < first ? kNoValueD : static_cast<double>(toSeriesValue(x[h])));
                return;
            }
            std::vector<float>& store = op.series ? *op.series : op.f;
            growTo(store, total);
            float* f = store.data();
            if (op.signalLine) {
                for (int h = from; h < n; ++h) {
                    const float s = h >= first && x[h] == 1 ? 1.0f : 0.0f;
                    f[h] = s;
                    y[h] = s;
                }
                return;
            }
            int h = from;
            for (; h < std::min(first, n); ++h) {
                f[h] = kNoValue;
                y[h] = kNoValue;
            }
            if (op.unread && n - h >= kLanes) storeSeriesOnly(x, f, h, n);
            else storeSeries(x, y, f, h, n);
            return;
        }
        case OpKind::Unary: {
            const double* x = m_prog.ops[static_cast<std::size_t>(op.args[0])].base;
            if (op.code == static_cast<std::uint16_t>(formula::OpCode::Not))
                for (int h = from; h < n; ++h) y[h] = x[h] == 0 ? 1 : 0;
            else
                for (int h = from; h < n; ++h) y[h] = -x[h];
            return;
        }
        case OpKind::Binary:
            computeBinary(m_prog.ops[static_cast<std::size_t>(op.args[0])], m_prog.ops[static_cast<std::size_t>(op.args[1])],
                          op.code, y, from, n);
            return;
        case OpKind::Call: {
            KernelContext kc{m_prog.ops, data, n, m_alongside, m_filling};
            if (!computeMovingAverage(kc, op, from) && !computeReference(kc, op, from) &&
                !computeStatistics(kc, op, from) && !computeLogic(kc, op, from) && !computeMath(kc, op, from) &&
                !computeSar(kc, op, from) && !computeChips(kc, op, from))
                std::fill(y + from, y + n, 0.0);
            // MA keeps its own values finite, where they can be otherwise (most of its bars
            // cannot).
            if (op.code != fn::MA) keepFinite(y, from, n);
            return;
        }
    }
}

}  // namespace lq::analysis::eval
