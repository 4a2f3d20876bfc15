#include "analysis/eval/program.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "analysis/eval/function_codes.h"
#include "analysis/no_value.h"
#include "formula/functions.h"
#include "platform/saturate.h"

namespace lq::analysis::eval {
namespace {

using formula::FormulaRecord;
using formula::Kind;
using formula::LineKind;
using formula::Value;

// Windows beyond this many bars are taken as this many; no chart holds more.
constexpr std::int32_t kMaxWindow = 1 << 24;

std::int32_t truncWindow(double v) {
    if (!std::isfinite(v) || v <= 0) return 0;
    return v >= kMaxWindow ? kMaxWindow : static_cast<std::int32_t>(v);
}

// How many arguments a function takes, and the fault of a wrong count.
struct Arity {
    int min = 0;
    int max = 99;
    int fault = 0;
    int pad = 0;  // arguments read by the computation; missing ones read 0 (fault 133)
};

Arity arityOf(int code) {
    switch (code) {
        case fn::SMA: return {3, 99, kSmaArgs, 3};
        case fn::SAR: return {2, 99, kSeriesArgs, 3};
        case fn::DMA: return {2, 2, kDmaArgs, 2};
        case fn::WINNER: case fn::COST: return {1, 1, kChipArgs, 1};
        case fn::ZIG: return {2, 99, kZigArgs, 2};
        case fn::PEAK: case fn::PEAKBARS: case fn::TROUGH: case fn::TROUGHBARS: return {2, 99, kZigArgs, 3};
        case fn::BARSCOUNT: case fn::BARSLAST: case fn::BARSSINCE: case fn::BARSLASTCOUNT: case fn::RETRUN:
            return {1, 1, kOneArg, 1};
        case fn::SUMBARS: case fn::FILTER: case fn::REFDATE: case fn::UPNDAY: case fn::DOWNNDAY: case fn::MAX:
        case fn::MIN: case fn::POW: case fn::EXIST: case fn::EVERY: case fn::CROSS:
            return {2, 2, kTwoArgs, 2};
        case fn::LONGCROSS: case fn::LAST: case fn::IF: case fn::IFN: return {3, 3, kTwoArgs, 3};
        default: break;
    }
    if (code < fn::SeriesEnd) return {2, 99, kSeriesArgs, 2};
    if (code >= fn::SIN && code <= fn::SQRT) return {1, 1, kOneArg, 1};
    return {0, 99, 0, 0};
}

bool implemented(int code) {
    switch (code) {
        case fn::MA: case fn::EMA: case fn::EXPMEMA: case fn::SMA: case fn::MEMA: case fn::REF: case fn::EXPMA:
        case fn::SUM: case fn::COUNT: case fn::HHV: case fn::LLV: case fn::HHVBARS: case fn::LLVBARS:
        case fn::SAR: case fn::BACKSET: case fn::AVEDEV: case fn::DEVSQ: case fn::VARP: case fn::VAR:
        case fn::STDP: case fn::STD: case fn::FORCAST: case fn::SLOPE: case fn::DMA: case fn::WINNER:
        case fn::COST: case fn::BARSCOUNT: case fn::SUMBARS: case fn::FILTER: case fn::REFDATE:
        case fn::BARSLAST: case fn::BARSSINCE: case fn::BARSLASTCOUNT: case fn::ZIG: case fn::PEAK:
        case fn::PEAKBARS: case fn::TROUGH: case fn::TROUGHBARS: case fn::CROSS: case fn::LONGCROSS:
        case fn::EXIST: case fn::EVERY: case fn::LAST: case fn::UPNDAY: case fn::DOWNNDAY: case fn::RETRUN:
        case fn::IF: case fn::IFN: case fn::MAX: case fn::MIN: case fn::POW:
            return true;
        default: return code >= fn::SIN && code <= fn::SQRT;
    }
}

class Builder {
public:
    Builder(const FormulaRecord& rec, const std::array<double, formula::kMaxParams>& params, const FaultSink& fault)
        : m_rec(rec), m_params(params), m_fault(fault) {
        const std::size_t n = rec.lines.size();
        m_lineStart.assign(n, -1);
        m_lineConst.assign(n, -1);
        m_lineOp.assign(n, -1);
        m_lineBusy.assign(n, 0);
        m_prog.lines.resize(n);
    }

    Program build() {
        for (std::size_t i = 0; i < m_rec.lines.size(); ++i) {
            const int s = lineStart(static_cast<int>(i));
            m_prog.lines[i].start = s;
            m_prog.maxStart = std::max(m_prog.maxStart, s);
            m_prog.lines[i].constant = lineConstant(static_cast<int>(i));
            if (m_prog.lines[i].constant) m_prog.lines[i].constValue = constNode(m_rec.lines[i].root);
            m_prog.lines[i].hasSeries = m_rec.lines[i].kind == LineKind::Output || s > 1;
            Scan scan;
            scanNode(m_rec.lines[i].root, scan, 0);
            m_prog.lines[i].readsPrice = scan.price;
            m_prog.lines[i].readsOpenInt = scan.openInt;
            m_prog.lines[i].hasSeriesFunction = scan.seriesFunction;
        }
        for (std::size_t i = 0; i < m_rec.lines.size(); ++i)
            if (m_rec.lines[i].kind == LineKind::Output) buildOutput(static_cast<int>(i));
        return std::move(m_prog);
    }

private:
    void report(int code, int area = kEvalArea) {
        if (m_fault) m_fault(code == 136 ? 200 : kEvalLevel, area, code, "");
    }

    bool validLine(int line) const { return line >= 0 && line < static_cast<int>(m_rec.lines.size()); }
    bool validNode(int node) const { return node >= 0 && node < static_cast<int>(m_rec.nodes.size()); }

    // The arguments of a call, as far as the table holds them.
    std::vector<Value> callArgs(const Value& call) const {
        std::vector<Value> out;
        if (call.firstArg < 0 || call.lastArg < call.firstArg) return out;
        for (int i = call.firstArg; i <= call.lastArg && i < static_cast<int>(m_rec.args.size()); ++i)
            out.push_back(m_rec.args[static_cast<std::size_t>(i)]);
        return out;
    }

    // --- start counts ---

    int lineStart(int line) {
        if (!validLine(line)) return 1;
        auto& memo = m_lineStart[static_cast<std::size_t>(line)];
        if (memo >= 0) return memo;
        if (m_lineBusy[static_cast<std::size_t>(line)]) return 1;  // a damaged record refers to itself
        m_lineBusy[static_cast<std::size_t>(line)] = 1;
        memo = nodeStart(m_rec.lines[static_cast<std::size_t>(line)].root, 0);
        m_lineBusy[static_cast<std::size_t>(line)] = 0;
        return memo;
    }

    int nodeStart(int node, int depth) {
        if (!validNode(node) || depth > formula::kMaxDepth) return 1;
        const auto& n = m_rec.nodes[static_cast<std::size_t>(node)];
        if (!n.isLeaf()) {
            const int l = nodeStart(n.left, depth + 1);
            if (formula::isUnaryOp(n.code)) return l;
            return std::max(l, nodeStart(n.right, depth + 1));
        }
        return leafStart(n.leaf);
    }

    int leafStart(const Value& v) {
        if (v.kind == Kind::LineRef) return lineStart(v.code);
        if (v.kind == Kind::Call) return callStart(v).start;
        return 1;
    }

    int argStart(const Value& v) { return v.kind == Kind::LineRef ? lineStart(v.code) : 1; }

    std::int32_t windowOf(const Value& v) {
        switch (v.kind) {
            case Kind::Number: return truncWindow(v.number);
            case Kind::Param:
                return v.code >= 0 && v.code < static_cast<std::int32_t>(formula::kMaxParams) ? truncWindow(m_params[static_cast<std::size_t>(v.code)]) : 0;
            case Kind::LineRef:
                if (validLine(v.code) && lineConstant(v.code)) return truncWindow(constNode(m_rec.lines[static_cast<std::size_t>(v.code)].root));
                return 0;
            default: return 0;
        }
    }

    struct CallStart {
        std::int32_t start = 1;
        std::int32_t window = 0;
        std::int32_t firstValid = 0;
        bool zeroWindow = false;
    };

    CallStart callStart(const Value& call) {
        CallStart cs;
        const auto args = callArgs(call);
        const int code = call.code;
        if (!args.empty()) cs.firstValid = argStart(args[0]) - 1;
        if (code == fn::CROSS) {
            int m = 1;
            for (std::size_t i = 0; i < args.size() && i < 2; ++i) m = std::max(m, argStart(args[i]));
            cs.start = 1 + m;
            return cs;
        }
        if (code >= fn::SeriesEnd) {
            int m = 1;
            for (const auto& a : args)
                if (a.kind == Kind::LineRef) m = std::max(m, lineStart(a.code));
            cs.start = m;
            return cs;
        }
        const std::int32_t n = args.size() >= 2 ? windowOf(args[1]) : 0;
        cs.window = n;
        std::int32_t w = n;
        if (code == fn::REF) w = n + 1;
        else if (code == fn::SMA) w = 2;
        else if (code == fn::EXPMA) w = 1;
        else if (n == 0) {
            w = 1;
            if (code != fn::SUM && code != fn::COUNT && code != fn::HHV && code != fn::LLV && code != fn::HHVBARS &&
                code != fn::LLVBARS)
                cs.zeroWindow = true;
        }
        const int first = args.empty() ? 1 : argStart(args[0]);
        cs.start = w + (args.empty() || args[0].kind != Kind::LineRef || first <= 1 ? 0 : first - 1);
        return cs;
    }

    // --- constant lines ---

    bool lineConstant(int line) {
        if (!validLine(line)) return false;
        auto& memo = m_lineConst[static_cast<std::size_t>(line)];
        if (memo >= 0) return memo == 1;
        if (m_lineBusy[static_cast<std::size_t>(line)]) return false;
        m_lineBusy[static_cast<std::size_t>(line)] = 1;
        const auto& l = m_rec.lines[static_cast<std::size_t>(line)];
        const bool c = l.kind == LineKind::Assign && nodeConstant(l.root, 0);
        m_lineBusy[static_cast<std::size_t>(line)] = 0;
        memo = c ? 1 : 0;
        return c;
    }

    // Real-time and financial fields are not constant here: the quote moves while the chart is
    // open, and a value fixed at the first calculation would go stale.
    bool nodeConstant(int node, int depth) {
        if (!validNode(node) || depth > formula::kMaxDepth) return false;
        const auto& n = m_rec.nodes[static_cast<std::size_t>(node)];
        if (!n.isLeaf())
            return nodeConstant(n.left, depth + 1) && (formula::isUnaryOp(n.code) || nodeConstant(n.right, depth + 1));
        switch (n.leaf.kind) {
            case Kind::Number: case Kind::Param: case Kind::String: case Kind::IndexMone: case Kind::Composite:
                return true;
            case Kind::TimeField: return n.leaf.code == 0 || n.leaf.code == 100;
            case Kind::LineRef: return lineConstant(n.leaf.code);
            default: return false;
        }
    }

    double constNode(int node, int depth = 0) {
        if (!validNode(node) || depth > formula::kMaxDepth) return 0;
        const auto& n = m_rec.nodes[static_cast<std::size_t>(node)];
        if (!n.isLeaf()) {
            const double l = constNode(n.left, depth + 1);
            if (n.code == static_cast<std::uint16_t>(formula::OpCode::Neg)) return -l;
            if (n.code == static_cast<std::uint16_t>(formula::OpCode::Not)) return l == 0 ? 1 : 0;
            const double r = constNode(n.right, depth + 1);
            return binary(n.code, l, r);
        }
        const auto& v = n.leaf;
        switch (v.kind) {
            case Kind::Number: return v.number;
            case Kind::Param: return v.code >= 0 && v.code < static_cast<std::int32_t>(formula::kMaxParams) ? m_params[static_cast<std::size_t>(v.code)] : 0;
            case Kind::TimeField: return v.code == 100 ? kNoValueD : 0;
            case Kind::LineRef:
                return validLine(v.code) ? constNode(m_rec.lines[static_cast<std::size_t>(v.code)].root, depth + 1) : 0;
            default: report(kNoValueLeaf); return 0;
        }
    }

public:
    static double binary(std::uint16_t code, double l, double r) {
        if (isNoValue(l) || isNoValue(r)) return kNoValueD;
        switch (static_cast<formula::OpCode>(code)) {
            case formula::OpCode::Add: return l + r;
            case formula::OpCode::Sub: return l - r;
            case formula::OpCode::Mul: return l * r;
            case formula::OpCode::Div: return r == 0 ? 0 : l / r;
            case formula::OpCode::Eq: return l == r ? 1 : 0;
            case formula::OpCode::Gt: return l > r ? 1 : 0;
            case formula::OpCode::Ge: return l >= r ? 1 : 0;
            case formula::OpCode::Lt: return l < r ? 1 : 0;
            case formula::OpCode::Le: return l <= r ? 1 : 0;
            case formula::OpCode::And: return l == 1 && r == 1 ? 1 : 0;
            case formula::OpCode::Or: return l == 1 || r == 1 ? 1 : 0;
            default: return 0;
        }
    }

private:
    // --- what a line reads ---

    struct Scan {
        bool price = false;
        bool openInt = false;
        bool seriesFunction = false;
        std::int32_t sarCall = -1;
    };

    void scanValue(const Value& v, Scan& s, int depth) {
        if (depth > formula::kMaxDepth) return;
        switch (v.kind) {
            case Kind::PriceField:
                s.price = true;
                if (v.code == 6) s.openInt = true;
                break;
            case Kind::LineRef:
                if (validLine(v.code) && !m_lineBusy[static_cast<std::size_t>(v.code)]) {
                    m_lineBusy[static_cast<std::size_t>(v.code)] = 1;
                    scanNode(m_rec.lines[static_cast<std::size_t>(v.code)].root, s, depth + 1);
                    m_lineBusy[static_cast<std::size_t>(v.code)] = 0;
                }
                break;
            case Kind::Call:
                if (v.code < fn::SeriesEnd) s.seriesFunction = true;
                for (const auto& a : callArgs(v)) scanValue(a, s, depth + 1);
                break;
            default: break;
        }
    }

    void scanNode(int node, Scan& s, int depth) {
        if (!validNode(node) || depth > formula::kMaxDepth) return;
        const auto& n = m_rec.nodes[static_cast<std::size_t>(node)];
        if (!n.isLeaf()) {
            scanNode(n.left, s, depth + 1);
            if (!formula::isUnaryOp(n.code)) scanNode(n.right, s, depth + 1);
            return;
        }
        scanValue(n.leaf, s, depth);
    }

    // --- ops ---

    int addOp(Op op) {
        std::vector<std::int64_t> key{static_cast<std::int64_t>(op.kind), op.code, op.prefix, op.finance ? 1 : 0,
                                      op.line, op.signalLine ? 1 : 0};
        std::int64_t bits = 0;
        std::memcpy(&bits, &op.constant, sizeof bits);
        key.push_back(bits);
        for (auto a : op.args) key.push_back(a);
        const auto it = m_dedupe.find(key);
        if (it != m_dedupe.end()) return it->second;
        const int index = static_cast<int>(m_prog.ops.size());
        m_prog.ops.push_back(std::move(op));
        m_dedupe.emplace(std::move(key), index);
        return index;
    }

    int constOp(double v) {
        Op op;
        op.kind = OpKind::Const;
        op.constant = v;
        return addOp(std::move(op));
    }

    int leafOp(const Value& v, bool asArg, int depth) {
        switch (v.kind) {
            case Kind::Number: return constOp(v.number);
            case Kind::Param:
                return constOp(v.code >= 0 && v.code < static_cast<std::int32_t>(formula::kMaxParams) ? m_params[static_cast<std::size_t>(v.code)] : 0);
            case Kind::PriceField: {
                Op op;
                op.kind = OpKind::Price;
                op.code = static_cast<std::uint16_t>(v.code);
                op.prefix = v.prefix;
                return addOp(std::move(op));
            }
            case Kind::TimeField: {
                if (v.code == 100) return constOp(kNoValueD);
                if (v.code < 1 || v.code > 8) return constOp(0);
                Op op;
                op.kind = OpKind::Time;
                op.code = static_cast<std::uint16_t>(v.code);
                op.prefix = v.prefix;
                return addOp(std::move(op));
            }
            case Kind::RealField:
            case Kind::Finance: {
                if (v.kind == Kind::Finance && v.code != 7) return constOp(0);
                Op op;
                op.kind = OpKind::Volatile;
                op.finance = v.kind == Kind::Finance;
                op.code = static_cast<std::uint16_t>(v.code);
                op.prefix = v.prefix;
                return addOp(std::move(op));
            }
            case Kind::LineRef: return lineOp(v.code, depth);
            case Kind::Call: return asArg ? (report(kNoValueArg), constOp(0)) : callOp(v, depth);
            default: report(asArg ? kNoValueArg : kNoValueLeaf); return constOp(0);
        }
    }

    int nodeOp(int node, int depth) {
        if (!validNode(node) || depth > formula::kMaxDepth) return constOp(0);
        const auto& n = m_rec.nodes[static_cast<std::size_t>(node)];
        if (n.isLeaf()) return leafOp(n.leaf, false, depth);
        Op op;
        op.code = n.code;
        op.args.push_back(nodeOp(n.left, depth + 1));
        if (formula::isUnaryOp(n.code)) {
            op.kind = OpKind::Unary;
        } else {
            op.kind = OpKind::Binary;
            op.args.push_back(nodeOp(n.right, depth + 1));
        }
        return addOp(std::move(op));
    }

    int lineOp(int line, int depth) {
        if (!validLine(line) || m_lineBusy[static_cast<std::size_t>(line)] || depth > 4 * formula::kMaxDepth) {
            report(kNoSuchLine);
            return constOp(0);
        }
        auto& memo = m_lineOp[static_cast<std::size_t>(line)];
        if (memo >= 0) return memo;
        const auto& plan = m_prog.lines[static_cast<std::size_t>(line)];
        const auto& l = m_rec.lines[static_cast<std::size_t>(line)];
        m_lineBusy[static_cast<std::size_t>(line)] = 1;
        int result;
        if (plan.constant) {
            result = constOp(plan.constValue);
        } else {
            const int root = isDrawingRoot(l.root) ? constOp(0) : nodeOp(l.root, depth + 1);
            if (plan.hasSeries) {
                Op op;
                op.kind = OpKind::LineSeries;
                op.line = line;
                op.start = plan.start;
                op.signalLine = l.kind == LineKind::Output && signalOf(l) >= 0;
                op.args.push_back(root);
                result = addOp(std::move(op));
            } else {
                result = root;
            }
        }
        m_lineBusy[static_cast<std::size_t>(line)] = 0;
        memo = result;
        return result;
    }

    bool isDrawingRoot(int node) const {
        if (!validNode(node)) return false;
        const auto& n = m_rec.nodes[static_cast<std::size_t>(node)];
        return n.isLeaf() && n.leaf.kind == Kind::Call && formula::isDrawingFunction(static_cast<std::int16_t>(n.leaf.code));
    }

    int signalOf(const formula::Line& l) const {
        if (l.firstAttr < 0) return -1;
        for (int i = l.firstAttr; i <= l.lastAttr && i < static_cast<int>(m_rec.attrs.size()); ++i)
            if (m_rec.attrs[static_cast<std::size_t>(i)].kind == Kind::Signal) return m_rec.attrs[static_cast<std::size_t>(i)].value;
        return -1;
    }

    int callOp(const Value& call, int depth) {
        const int code = call.code;
        if (formula::isDrawingFunction(static_cast<std::int16_t>(code)) || !implemented(code)) {
            report(kUnknownFunction);
            return constOp(0);
        }
        const auto args = callArgs(call);
        const Arity ar = arityOf(code);
        const int count = static_cast<int>(args.size());
        if (count < ar.min || count > ar.max) {
            report(ar.fault);
            return constOp(0);
        }
        Op op;
        op.kind = OpKind::Call;
        op.code = static_cast<std::uint16_t>(code);
        for (const auto& a : args) op.args.push_back(leafOp(a, true, depth + 1));
        while (static_cast<int>(op.args.size()) < ar.pad) {
            report(kMissingArg);
            op.args.push_back(constOp(0));
        }
        const CallStart cs = callStart(call);
        if (cs.zeroWindow) report(kZeroWindow, kWindowArea);
        op.start = cs.start;
        op.window = cs.window;
        op.firstValid = cs.firstValid;
        return addOp(std::move(op));
    }

    // The first SAR call a line computes (through its variables too).
    int findSar(int lineOrNode, bool isLine, int depth) {
        if (depth > formula::kMaxDepth) return -1;
        if (isLine) {
            if (!validLine(lineOrNode)) return -1;
            return findSar(m_rec.lines[static_cast<std::size_t>(lineOrNode)].root, false, depth + 1);
        }
        if (!validNode(lineOrNode)) return -1;
        const auto& n = m_rec.nodes[static_cast<std::size_t>(lineOrNode)];
        if (!n.isLeaf()) {
            const int l = findSar(n.left, false, depth + 1);
            if (l >= 0 || formula::isUnaryOp(n.code)) return l;
            return findSar(n.right, false, depth + 1);
        }
        return findSarValue(n.leaf, depth);
    }

    int findSarValue(const Value& v, int depth) {
        if (v.kind == Kind::LineRef) return findSar(v.code, true, depth + 1);
        if (v.kind != Kind::Call) return -1;
        if (v.code == fn::SAR) {
            const int op = callOp(v, depth);
            return m_prog.ops[static_cast<std::size_t>(op)].kind == OpKind::Call ? op : -1;
        }
        for (const auto& a : callArgs(v)) {
            const int r = findSarValue(a, depth + 1);
            if (r >= 0) return r;
        }
        return -1;
    }

    void buildOutput(int line) {
        const auto& l = m_rec.lines[static_cast<std::size_t>(line)];
        const auto& plan = m_prog.lines[static_cast<std::size_t>(line)];
        OutputPlan out;
        out.line = line;
        out.start = plan.start;
        out.readsOpenInt = plan.readsOpenInt;
        const int sig = signalOf(l);
        out.signal = sig >= 0;
        out.signalCode = std::max(sig, 0);
        if (isDrawingRoot(l.root)) {
            buildDrawing(out, m_rec.nodes[static_cast<std::size_t>(l.root)].leaf);
        } else {
            out.valueOp = lineOp(line, 0);
            const auto& op = m_prog.ops[static_cast<std::size_t>(out.valueOp)];
            out.rootOp = op.kind == OpKind::LineSeries ? op.args[0] : out.valueOp;
            out.sarOp = findSar(line, true, 0);
        }
        m_prog.outputs.push_back(std::move(out));
    }

    void buildDrawing(OutputPlan& out, const Value& call) {
        out.drawing = true;
        out.drawFunction = static_cast<std::int16_t>(call.code);
        const auto args = callArgs(call);
        const auto numberArg = [&](std::size_t i, double def) {
            return i < args.size() && args[i].kind == Kind::Number ? args[i].number : def;
        };
        std::size_t valueArgs = 0;
        switch (call.code) {
            case fn::DRAWTEXT:
                valueArgs = 2;
                if (args.size() >= 3 && args[2].kind == Kind::String) out.drawText = m_rec.poolText(args[2].code);
                break;
            case fn::DRAWICON:
                valueArgs = 2;
                out.icon = clampToInt(numberArg(2, 1), 1, 4);
                break;
            case fn::STICKLINE:
                valueArgs = 3;
                out.stickWidth = clampToInt(numberArg(3, 1), 1, kMaxStickWidth);
                out.stickEmpty = numberArg(4, 0) != 0;
                break;
            case fn::PARTLINE: {
                // The price and whole (condition, colour) pairs, at most 7; a condition without its
                // colour is not a pair. A block may carry any count (the compiler refuses wrong ones,
                // a stored block is outside input): without a whole pair only the price is taken
                // (0 when missing too) and nothing is drawn.
                const std::size_t pairs = args.size() < 3 ? 0 : std::min<std::size_t>((args.size() - 1) / 2, 7);
                valueArgs = 1 + 2 * pairs;
                break;
            }
            default: break;
        }
        if (args.size() < valueArgs || (call.code == fn::PARTLINE && (args.size() < 3 || args.size() % 2 == 0))) {
            report(kMissingArg);
        }
        for (std::size_t i = 0; i < valueArgs; ++i)
            out.drawArgs.push_back(i < args.size() ? leafOp(args[i], true, 0) : constOp(0));
        out.start = 1;
        for (const auto& a : args)
            if (a.kind == Kind::LineRef) out.start = std::max(out.start, lineStart(a.code));
    }

    const FormulaRecord& m_rec;
    const std::array<double, formula::kMaxParams>& m_params;
    const FaultSink& m_fault;
    Program m_prog;
    std::vector<int> m_lineStart;
    std::vector<int> m_lineConst;
    std::vector<int> m_lineOp;
    std::vector<char> m_lineBusy;
    std::map<std::vector<std::int64_t>, int> m_dedupe;
};

}  // namespace

double binaryOp(std::uint16_t code, double l, double r) { return Builder::binary(code, l, r); }

Program buildProgram(const FormulaRecord& record, const std::array<double, formula::kMaxParams>& params,
                     const FaultSink& fault) {
    return Builder(record, params, fault).build();
}

}  // namespace lq::analysis::eval
