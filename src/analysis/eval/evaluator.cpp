#include "analysis/eval/evaluator.h"

#include <algorithm>

#include "analysis/eval/function_codes.h"
#include "analysis/eval/kernel.h"

namespace lq::analysis::eval {

void Evaluator::prepare(const formula::FormulaRecord& record, const std::array<double, formula::kMaxParams>& params,
                        const FaultSink& fault) {
    m_fault = fault;
    m_prog = buildProgram(record, params, m_fault);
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
    // between one op and the next; each op resumes where the previous chunk left it.
    const int chunk = twoPassAny ? std::max(n, 1) : kChunkBars;
    for (int lo = first; lo < n; lo += chunk) {
        const int hi = std::min(n, lo + chunk);
        for (std::size_t i = 0; i < m_prog.ops.size(); ++i) {
            Op& op = m_prog.ops[i];
            const int from = std::max(starts[i], lo);
            if (from >= hi) continue;
            if (op.kind == OpKind::Call && fn::isTwoPass(op.code)) {
                computeTwoPassOp(op, data, n);
                continue;
            }
            computeOp(op, data, from, hi, n);
        }
    }
    for (const auto& op : m_prog.ops) changed = std::min(changed, op.changedFrom);
    m_n = n;
    m_changedFrom = std::min(changed, k);
}

void Evaluator::computeTwoPassOp(Op& op, const ChartData& data, int n) {
    const int oldValid = m_n;
    growTo(op.v, n);
    KernelContext kc{m_prog.ops, data, n};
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
    growTo(op.v, total);
    double* y = op.v.data();
    switch (op.kind) {
        case OpKind::Const:
        case OpKind::Volatile:
            std::fill(y + from, y + n, op.constant);
            return;
        case OpKind::Price: computePriceField(data, op, op.v, from, n); return;
        case OpKind::Time: computeTimeField(data, op, op.v, from, n); return;
        case OpKind::LineSeries: {
            growTo(op.f, total);
            const double* x = m_prog.ops[static_cast<std::size_t>(op.args[0])].v.data();
            const int first = op.start - 1;
            float* f = op.f.data();
            for (int h = from; h < n; ++h) {
                float s;
                if (op.signalLine) s = h >= first && x[h] == 1 ? 1.0f : 0.0f;
                else s = h < first ? kNoValue : toSeriesValue(x[h]);
                f[h] = s;
                y[h] = s;
            }
            return;
        }
        case OpKind::Unary: {
            const double* x = m_prog.ops[static_cast<std::size_t>(op.args[0])].v.data();
            if (op.code == static_cast<std::uint16_t>(formula::OpCode::Not))
                for (int h = from; h < n; ++h) y[h] = x[h] == 0 ? 1 : 0;
            else
                for (int h = from; h < n; ++h) y[h] = -x[h];
            return;
        }
        case OpKind::Binary: {
            const Op& lop = m_prog.ops[static_cast<std::size_t>(op.args[0])];
            const Op& rop = m_prog.ops[static_cast<std::size_t>(op.args[1])];
            const double* l = lop.v.data();
            const double* r = rop.v.data();
            using formula::OpCode;
            if (rop.kind == OpKind::Const || lop.kind == OpKind::Const) {
                // A constant operand is read once, not as a column.
                const bool right = rop.kind == OpKind::Const;
                const double c = right ? rop.constant : lop.constant;
                const double* x = right ? l : r;
                const auto scalar = [&](auto f) {
                    if (c == kNoValueD) {
                        std::fill(y + from, y + n, kNoValueD);
                        return;
                    }
                    for (int h = from; h < n; ++h) {
                        const double a = x[h];
                        y[h] = a == kNoValueD ? kNoValueD : finiteOrNoValue(right ? f(a, c) : f(c, a));
                    }
                };
                switch (static_cast<OpCode>(op.code)) {
                    case OpCode::Add: scalar([](double a, double b) { return a + b; }); break;
                    case OpCode::Sub: scalar([](double a, double b) { return a - b; }); break;
                    case OpCode::Mul: scalar([](double a, double b) { return a * b; }); break;
                    case OpCode::Div: scalar([](double a, double b) { return b == 0 ? 0.0 : a / b; }); break;
                    default: scalar([&](double a, double b) { return binaryOp(op.code, a, b); }); break;
                }
                return;
            }
            const auto loop = [&](auto f) {
                for (int h = from; h < n; ++h) {
                    const double a = l[h];
                    const double b = r[h];
                    y[h] = (a == kNoValueD || b == kNoValueD) ? kNoValueD : finiteOrNoValue(f(a, b));
                }
            };
            switch (static_cast<OpCode>(op.code)) {
                case OpCode::Add: loop([](double a, double b) { return a + b; }); break;
                case OpCode::Sub: loop([](double a, double b) { return a - b; }); break;
                case OpCode::Mul: loop([](double a, double b) { return a * b; }); break;
                case OpCode::Div: loop([](double a, double b) { return b == 0 ? 0.0 : a / b; }); break;
                default: loop([&](double a, double b) { return binaryOp(op.code, a, b); }); break;
            }
            return;
        }
        case OpKind::Call: {
            KernelContext kc{m_prog.ops, data, n};
            if (!computeMovingAverage(kc, op, from) && !computeReference(kc, op, from) &&
                !computeStatistics(kc, op, from) && !computeLogic(kc, op, from) && !computeMath(kc, op, from) &&
                !computeSar(kc, op, from) && !computeChips(kc, op, from))
                std::fill(y + from, y + n, 0.0);
            for (int h = from; h < n; ++h) y[h] = finiteOrNoValue(y[h]);
            return;
        }
    }
}

}  // namespace lq::analysis::eval
