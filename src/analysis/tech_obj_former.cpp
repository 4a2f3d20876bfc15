/*
 * Turns a compiled formula into an indicator object. setUp copies the formula record and chooses
 * parameter values; prepare() passes them to the evaluator m_eval, and buildLines() makes one
 * IndicatorLine per output plan, with m_outputOf mapping each line back to its plan. calculate
 * picks the contract the formula reads, binds the value lines so the evaluator writes straight
 * into them, and evaluates; storeOutputs then copies signals, drawing records, shared series and
 * SAR directions. scaleRange and draw both stop at the line-count limit m_drawLimit. setUp has to
 * run before calculate, and every parameter change runs prepare again.
 */
#include "analysis/tech_obj_former.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/chart_pane.h"
#include "analysis/drawing_lines.h"
#include "analysis/drawing_records.h"
#include "analysis/line_drawing.h"
#include "analysis/signal_marks.h"
#include "platform/gbk.h"
#include "platform/saturate.h"

namespace lq::analysis {
namespace {

using formula::Kind;

// Example: MACD is always zero-centred. A FenShiTu or TICK formula gets the intraday or tick mode
// only with at least two output lines; with fewer it is Normal.
FormerMode modeOf(const std::string& name, int outputs) {
    if (name == "MACD" || name == "VOLFS") return FormerMode::ZeroCentred;
    if (name == "FenShiTu" && outputs >= 2) return FormerMode::Intraday;
    if (name == "TICK" && outputs >= 2) return FormerMode::Tick;
    return FormerMode::Normal;
}

// STICKLINE's fifth argument with its sign: 0 fills the sticks, a positive value outlines them, a
// negative value outlines them dotted.
std::int32_t stickEmptyOf(const formula::FormulaRecord& rec, int line) {
    // An index that does not resolve, a root that is not a call, or a call with fewer than five
    // arguments all give 0, which means filled sticks.
    if (line < 0 || line >= static_cast<int>(rec.lines.size())) return 0;
    const int root = rec.lines[static_cast<std::size_t>(line)].root;
    if (root < 0 || root >= static_cast<int>(rec.nodes.size())) return 0;
    const auto& call = rec.nodes[static_cast<std::size_t>(root)].leaf;
    if (call.kind != Kind::Call || call.firstArg < 0) return 0;
    // The fifth argument sits four places after the call's first argument in the argument table.
    const int a = call.firstArg + 4;
    if (a > call.lastArg || a >= static_cast<int>(rec.args.size())) return 0;
    const auto& v = rec.args[static_cast<std::size_t>(a)];
    double flag = 0;
    if (v.kind == Kind::Number) {
        flag = v.number;
    } else if (v.kind == Kind::LineRef && v.code >= 0 && v.code < static_cast<int>(rec.lines.size())) {
        // «-1» is compiled as a hidden line that negates the number.
        const int r = rec.lines[static_cast<std::size_t>(v.code)].root;
        if (r < 0 || r >= static_cast<int>(rec.nodes.size())) return 0;
        const auto& n = rec.nodes[static_cast<std::size_t>(r)];
        // A hidden line whose root negates a number gives the negated number, so «-1» gives -1. A
        // root that is itself a number leaf gives that number, and anything else gives 0.
        const auto* operand = n.code == static_cast<std::uint16_t>(formula::OpCode::Neg) && n.left >= 0 &&
                                      n.left < static_cast<int>(rec.nodes.size())
                                  ? &rec.nodes[static_cast<std::size_t>(n.left)]
                                  : &n;
        if (!operand->isLeaf() || operand->leaf.kind != Kind::Number) return 0;
        flag = operand == &n ? n.leaf.number : -operand->leaf.number;
    }
    return flag > 0 ? 1 : flag < 0 ? -1 : 0;
}

}  // namespace

std::string CTechObjFormer::setUp(const formula::IndexEntry& entry, const formula::FormulaRecord& record,
                                  const FormerSetup& setup, const SavedFormerState* saved) {
    // The entry, record and set-up are kept as member copies, and all later steps read them from
    // there.
    m_entry = entry;
    m_record = record;
    m_setup = setup;
    m_name = entry.name;
    overlayKind = record.display.overlay;
    displayFlags = record.display.reverse ? 1 : 0;
    // Only the first separatorCount entries are separators, held to the size of the array.
    m_axisLines.assign(record.display.separators.begin(),
                       record.display.separators.begin() + std::min<std::size_t>(record.display.separatorCount, record.display.separators.size()));
    const int count = record.paramCount();
    // Every kMaxParams slot starts from the record's current value, so slots beyond the parameter
    // count still reach the evaluator.
    for (std::size_t i = 0; i < formula::kMaxParams; ++i) m_values[i] = record.params[i].cur;
    // Saved values apply only when their count equals this formula's parameter count; otherwise
    // the saved parameters are ignored.
    if (saved && static_cast<int>(saved->params.size()) == count) {
        bool differs = false;
        for (int i = 0; i < count; ++i) differs = differs || saved->params[static_cast<std::size_t>(i)] != m_values[static_cast<std::size_t>(i)];
        if (differs)
            for (int i = 0; i < count; ++i) m_values[static_cast<std::size_t>(i)] = saved->params[static_cast<std::size_t>(i)];
    }
    m_sourcePrefix.clear();
    // On a spread chart, a formula not of the spread types reads one contract. spreadSource 0, 1
    // or 2 gives the prefix A., B. or C., and any other value gives A.
    if (setup.spreadChart && entry.type != formula::kTypeSpreadA && entry.type != formula::kTypeSpreadB) {
        static constexpr const char* kLetters[] = {"A.", "B.", "C."};
        m_sourcePrefix = setup.spreadSource >= 0 && setup.spreadSource <= 2 ? kLetters[setup.spreadSource] : "A.";
    }
    // prepare has to run before buildLines, because buildLines reads the output plans of the
    // program prepared here.
    prepare();
    int outputs = 0;
    for (const auto& l : record.lines) outputs += l.kind == formula::LineKind::Output ? 1 : 0;
    m_mode = modeOf(m_name, outputs);
    buildLines(saved);

    // Palette slots for the visible lines without their own colour.
    const int base = setup.altPalette ? kSchemeLinesAlt : kSchemeLines;
    // Example: with base 49, three visible lines without a COLOUR attribute get slots 49, 50 and
    // 51, and needed becomes 52, the scheme size those slots require. Hidden lines take no slot.
    int slot = 0;
    int needed = 0;
    for (auto& l : m_lines) {
        if (l.isHidden() || (l.desc.attrFlags & kAttrColour)) continue;
        l.desc.paletteSlot = static_cast<std::int16_t>(base + slot++);
        needed = base + slot;
    }
    if (m_mode == FormerMode::ZeroCentred && m_name == "VOLFS") {
        // VOLFS's first two lines take these fixed entries, and the scheme must then hold at least
        // 68 entries.
        static constexpr std::int16_t kVolfs[] = {67, 66};
        for (std::size_t k = 0; k < m_lines.size() && k < 2; ++k) {
            m_lines[k].desc.paletteSlot = kVolfs[k];
            needed = std::max(needed, 68);
        }
    }
    // A scheme too short for the slots ends setUp with kPaletteFailure after the lines are built
    // but before any line gets a palette colour. Without a scheme the check is skipped.
    if (setup.scheme && static_cast<int>(setup.scheme->size()) < needed) return kPaletteFailure;
    for (auto& l : m_lines) {
        if (!(l.desc.attrFlags & kAttrColour) && l.desc.paletteSlot >= 0 && setup.scheme)
            l.desc.colour = static_cast<std::int32_t>((*setup.scheme)[static_cast<std::size_t>(l.desc.paletteSlot)]);
    }
    // Saved colours come last and override both the formula's colours and the palette's; a saved
    // -1 leaves the line as it is.
    if (saved)
        for (std::size_t k = 0; k < saved->colours.size() && k < m_lines.size(); ++k)
            if (saved->colours[k] >= 0) m_lines[k].desc.colour = saved->colours[k];
    // An empty string means success.
    return {};
}

void CTechObjFormer::prepare() {
    const int count = m_record.paramCount();
    std::array<double, formula::kMaxParams> values{};
    m_params.assign(static_cast<std::size_t>(count), 0);
    for (std::size_t i = 0; i < formula::kMaxParams; ++i) {
        values[i] = m_values[i];
        // (A value from a damaged layout may lie outside int's range, or be no number.)
        if (static_cast<int>(i) < count)
            m_params[i] = std::isnan(m_values[i]) ? 0
                                                  : clampToInt(m_values[i], std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max());
    }
    m_eval.prepare(m_record, values, m_setup.fault);
    const auto& outs = m_eval.program().outputs;
    // New parameter values can move where each output starts, so the lines' start counts are
    // refreshed from the prepared program.
    for (std::size_t k = 0; k < m_lines.size() && k < m_outputOf.size(); ++k)
        m_lines[k].startCount = outs[static_cast<std::size_t>(m_outputOf[k])].start;
}

void CTechObjFormer::buildLines(const SavedFormerState* /*saved*/) {
    m_lines.clear();
    m_outputOf.clear();
    const auto& outs = m_eval.program().outputs;
    // The line-count byte: '0' + n draws only the first n output series (the others still show
    // their values in the title); a byte below '0' sets no limit.
    const auto limitByte = static_cast<std::uint8_t>(m_record.display.lineLimit);
    m_drawLimit = limitByte >= '0' ? limitByte - '0' : 1 << 30;
    for (std::size_t o = 0; o < outs.size(); ++o) {
        const auto& plan = outs[o];
        // Open interest means nothing outside futures: such lines are left out.
        if (plan.readsOpenInt && !m_setup.futures) continue;
        IndicatorLine l;
        const auto& rl = m_record.lines[static_cast<std::size_t>(plan.line)];
        l.desc.line = static_cast<std::int16_t>(plan.line);
        l.name = rl.nameOffset >= 0 ? m_record.poolText(rl.nameOffset) : std::string();
        l.startCount = plan.start;
        // The attributes run from the record line's firstAttr to its lastAttr. A SIGNAL attribute
        // stores its code in thickness, where drawSignalLine reads it.
        for (int a = rl.firstAttr; a >= 0 && a <= rl.lastAttr && a < static_cast<int>(m_record.attrs.size()); ++a) {
            const auto& attr = m_record.attrs[static_cast<std::size_t>(a)];
            switch (attr.kind) {
                case Kind::Colour: l.desc.attrFlags |= kAttrColour; l.desc.colour = attr.value; break;
                case Kind::LineThick: l.desc.attrFlags |= kAttrThickness; l.desc.thickness = attr.value; break;
                case Kind::DrawStyle: l.desc.attrFlags |= kAttrStyle; l.desc.style = attr.value; break;
                case Kind::Signal: l.desc.attrFlags |= kAttrSignal; l.desc.thickness = attr.value; break;
                default: break;
            }
        }
        if (plan.drawing) {
            l.desc.kindFlags |= kLineDrawing;
            l.drawFunction = plan.drawFunction;
            l.drawText = plan.drawText;
            l.stickWidth = plan.stickWidth;
            l.stickEmpty = stickEmptyOf(m_record, plan.line);
            l.icon = plan.icon;
        } else if (plan.signal) {
            l.desc.kindFlags |= kLineSignal;
        }
        m_lines.push_back(std::move(l));
        m_outputOf.push_back(static_cast<int>(o));
    }
    // The new lines are empty, and a bar count of 0 makes the next calculate size them.
    m_barCount = 0;
}

void CTechObjFormer::releaseAll() {
    CTechAnalysisObj::releaseAll();
    // The evaluator's state is invalidated along with the freed series.
    m_eval.invalidate();
}

void CTechObjFormer::setParamValues(const std::vector<float>& values) {
    const int count = m_record.paramCount();
    // Only the first count values are taken, and missing ones keep their previous values; prepare
    // then passes them to the evaluator.
    for (int i = 0; i < count && i < static_cast<int>(values.size()); ++i) m_values[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
    prepare();
}

// Unlike the base version, this one sends the numbers to the evaluator through setParamValues
// instead of only setting the integer parameters.
void CTechObjFormer::applyParamString(std::string_view text) {
    m_paramString = std::string(text);
    const auto numbers = parseNumbers(text);
    std::vector<float> values(numbers.begin(), numbers.end());
    setParamValues(values);
}

void CTechObjFormer::applyParameterEdit(const ParameterEdit& edit) {
    std::vector<float> values(edit.values.begin(), edit.values.end());
    setParamValues(values);
    for (std::size_t i = 0; i < edit.colours.size() && i < m_lines.size(); ++i)
        if (edit.colours[i] >= 0) m_lines[i].desc.colour = edit.colours[i];
}

void CTechObjFormer::resize(int barCount) {
    // Freeing the series also invalidates the evaluator.
    if (barCount <= 0) m_eval.invalidate();
    CTechAnalysisObj::resize(barCount);
}

int CTechObjFormer::maxStartCount() const { return m_eval.program().maxStart; }

int CTechObjFormer::decimals(int priceDecimals) const {
    const char d = m_record.display.decimals;
    // A digit from '0' to '9' gives that many decimals, 'P' gives the price's own decimals, and
    // anything else gives 2.
    if (d >= '0' && d <= '9') return d - '0';
    if (d == 'P') return priceDecimals;
    return 2;
}

std::string CTechObjFormer::title(int cursorBar, int decimals) const {
    // On a spread chart the title starts with the contract letter, such as "B." before the name.
    return m_sourcePrefix + CTechAnalysisObj::title(cursorBar, decimals);
}

const ChartData& CTechObjFormer::selectContract(const ChartData& data, ChartData& scratch) const {
    // Most formulas read their own chart: its data as it is, without a copy of every bar.
    if (m_sourcePrefix.empty()) return data;
    // Copies the whole chart data and replaces its own series with contract a, b or c. The
    // returned reference points into scratch, so scratch has to stay alive while the result is
    // used.
    scratch = data;
    scratch.own = m_sourcePrefix[0] == 'B' ? data.b : m_sourcePrefix[0] == 'C' ? data.c : data.a;
    return scratch;
}

void CTechObjFormer::calculate(const ChartData& data, int from, int to) {
    ChartData scratch;
    const ChartData& d = selectContract(data, scratch);
    const int n = d.barCount();
    // The bounds are checked against the chosen contract's bar count, not the chart's.
    if (from < 0 || from >= to || to > n) return;
    // Binding happens before evaluation so the evaluator writes the value lines in place.
    bindSeries();
    m_eval.calculate(d, from);
    if (m_barCount != n) CTechAnalysisObj::resize(n);
    // Storing starts at the earlier of `from` and the evaluator's first changed bar: with from 100
    // and changedFrom 95, bars from 95 on are stored.
    storeOutputs(std::min(m_eval.changedFrom(), from), n);
    if ((m_mode == FormerMode::Intraday || m_mode == FormerMode::Tick) && m_special && m_lines.size() >= 2)
        m_special->compute(m_mode, d, from, to, m_lines[0].values, m_lines[1].values);
}

void CTechObjFormer::bindSeries() {
    const auto& outs = m_eval.program().outputs;
    // The special intraday lines rewrite the first two lines' values after each calculation: those
    // keep their copy.
    const bool special = (m_mode == FormerMode::Intraday || m_mode == FormerMode::Tick) && m_special;
    // plain() gives the plan only for a line the evaluator can write directly. That is a value
    // output with a value op, and not one of the first two lines when the special computation owns
    // them.
    const auto plain = [&](std::size_t k) -> const eval::OutputPlan* {
        if (special && k < 2) return nullptr;
        const auto& plan = outs[static_cast<std::size_t>(m_outputOf[k])];
        return plan.drawing || plan.signal || plan.valueOp < 0 ? nullptr : &plan;
    };
    // Bound already (the usual case: the same lines and program as at the last calculation)?
    bool bound = true;
    for (std::size_t k = 0; k < m_lines.size() && bound; ++k)
        if (const auto* plan = plain(k)) bound = m_eval.op(plan->valueOp).series == &m_lines[k].values;
    if (bound) return;
    // All the ops are unbound first so the next loop can tell which ones are already taken.
    for (std::size_t k = 0; k < m_lines.size(); ++k)
        if (const auto* plan = plain(k)) m_eval.bindSeries(plan->valueOp, nullptr);
    // A series shared by two lines is written into the first; the other copies it.
    for (std::size_t k = 0; k < m_lines.size(); ++k)
        if (const auto* plan = plain(k); plan && !m_eval.op(plan->valueOp).series)
            m_eval.bindSeries(plan->valueOp, &m_lines[k].values);
}

void CTechObjFormer::storeOutputs(int from, int n) {
    const auto& outs = m_eval.program().outputs;
    for (std::size_t k = 0; k < m_lines.size(); ++k) {
        auto& l = m_lines[k];
        const auto& plan = outs[static_cast<std::size_t>(m_outputOf[k])];
        if (plan.drawing) {
            fillDrawRecords(m_eval, plan, l.draws, from, n);
            continue;
        }
        // plan.start counts from 1: with start 5, bars 0-3 are never marked.
        const int first = plan.start - 1;
        if (plan.signal) {
            const auto& root = m_eval.op(plan.rootOp).v;
            for (int h = from; h < n; ++h)
                l.signal[static_cast<std::size_t>(h)] = h >= first && root[static_cast<std::size_t>(h)] == 1 ? 1 : 0;
        } else {
            // Written in place by the calculation unless another line has the same series.
            const auto& f = m_eval.series(plan.valueOp);
            if (&f != &l.values) std::copy(f.begin() + from, f.begin() + n, l.values.begin() + from);
        }
        if (plan.sarOp >= 0) {
            const auto& marks = m_eval.op(plan.sarOp).marks;
            // New entries take 16 before the marks over [from, n) are copied.
            l.sarDirections.resize(static_cast<std::size_t>(n), 16);
            std::copy(marks.begin() + from, marks.begin() + n, l.sarDirections.begin() + from);
        }
    }
}

ScaleRange CTechObjFormer::scaleRange(int from, int to, const ScaleOptions& options) {
    ScaleRange r = options.reset ? ScaleRange{} : options.start;
    // Lines count unless the formula overlays price bars and the options leave lines out of such
    // scales.
    const bool lines = !(overlayKind != 0 && !options.linesWithBars);
    bool volStick = false;
    from = std::max(from, 0);
    for (std::size_t k = 0; k < m_lines.size(); ++k) {
        const auto& l = m_lines[k];
        // Lines past the line-count limit are not drawn, so they do not widen the pane either.
        if (!lines || l.isHidden() || l.isSignal() || static_cast<int>(k) >= m_drawLimit) continue;
        if (l.isDrawing()) {
            const int end = std::min<int>(to, static_cast<int>(l.draws.size()));
            for (int i = from; i < end; ++i) {
                const auto& d = l.draws[static_cast<std::size_t>(i)];
                // Drawing records without flags are skipped; function 2502 adds its second value
                // as well.
                if (!d.flags) continue;
                r.include(d.value1);
                if (l.drawFunction == 2502) r.include(d.value2);
            }
            continue;
        }
        // UNCARE_AXIS lines are drawn against their own range, given by ownRange, and leave the
        // pane's range alone.
        if (l.desc.style == kStyleUncareAxis) continue;
        if (l.desc.style == kStyleVolStick) volStick = true;
        const int end = std::min<int>(to, static_cast<int>(l.values.size()));
        for (int i = from; i < end; ++i) r.include(l.values[static_cast<std::size_t>(i)]);
    }
    // A volume-stick line keeps 0 inside the range: [3, 9] becomes [0, 9].
    if (volStick && !r.empty() && r.min > 0) r.min = 0;
    if (overlayKind != 0) {
        // Bar highs and lows are stored raw and divided by the price unit here; a unit of 0 is
        // treated as 1.
        const double unit = options.priceUnit != 0 ? options.priceUnit : 1;
        const int end = std::min<int>(to, static_cast<int>(options.bars.size()));
        for (int i = from; i < end; ++i) {
            r.include(static_cast<float>(options.bars[static_cast<std::size_t>(i)].high / unit));
            r.include(static_cast<float>(options.bars[static_cast<std::size_t>(i)].low / unit));
        }
    }
    if (!r.empty()) {
        if (m_mode == FormerMode::ZeroCentred) {
            // Zero-centred formulas keep 0 just inside the range: [2, 10] becomes [-0.05, 10], and
            // [-10, -2] becomes [-10, 0.05].
            if (r.min > 0) r.min = -0.005f * r.max;
            if (r.max < 0) r.max = -0.005f * r.min;
        }
        if (r.min == r.max) {
            // A flat range is given height: 100 to 100 becomes 99.5 to 100, and 0 to 0 becomes 0
            // to 1.
            if (r.min != 0) r.min = r.min * 0.995f;
            else r.max = 1;
        }
    }
    m_range = r;
    return r;
}

ScaleRange CTechObjFormer::ownRange(int line, int from, int to) const {
    // A line index out of range gives the empty range.
    if (line < 0 || line >= lineCount()) return {};
    return uncareRange(m_lines[static_cast<std::size_t>(line)], from, to);
}

void CTechObjFormer::draw(DrawContext& pane) const {
    if (m_barCount == 0) return;
    // The context is copied so that the reversed flag and contract data set here do not reach the
    // pane's own context.
    DrawContext dc = pane;
    dc.upsideDown = pane.upsideDown || m_record.display.reverse != 0;
    // Evaluated against one contract of a spread chart: marks and bar colours follow its bars.
    if (dc.data && !m_sourcePrefix.empty()) {
        ChartData scratch;
        const ContractData& c = selectContract(*dc.data, scratch).own;
        dc.bars = c.bars;
        dc.ticks = c.ticks;
        dc.priceUnit = c.priceUnit;
    }
    drawSeparators(dc, m_axisLines);
    // KSTAR bars take the pane's price-bar style, except on a spread chart or in a pane without
    // price bars, where the formula's own overlay setting decides.
    const int barStyle = dc.priceBarStyle != kBarsNone && !dc.spreadChart ? dc.priceBarStyle : overlayKind;
    for (std::size_t k = 0; k < m_lines.size() && static_cast<int>(k) < m_drawLimit; ++k) {
        const auto& l = m_lines[k];
        if (l.isHidden()) continue;
        // Scheme entry 49 + k is the last fallback, after the line's colour word and its palette
        // slot.
        const Color c = lineColour(dc, l, dc.colour(kSchemeLines + static_cast<int>(k)));
        const bool own = l.desc.attrFlags & kAttrColour;
        // Drawings and signals are handled first. A value line with SAR directions is drawn by
        // drawSarLine, and any other value line in its own style.
        if (l.isDrawing()) drawFunctionLine(dc, l, c, own);
        else if (l.isSignal()) drawSignalLine(dc, l, c, own, barStyle);
        else if (!l.sarDirections.empty()) drawSarLine(dc, l, c);
        else drawStyledLine(dc, l, c, dc.priceUnit);
    }
}

std::int32_t CTechObjFormer::formulaColour(int i) const {
    if (i < 0 || i >= lineCount()) return -1;
    const OutputDescriptor& d = m_lines[static_cast<std::size_t>(i)].desc;
    // A line with its own colour answers with the COLOUR attribute of its record line, not
    // desc.colour, which edits and saved state may have changed. It gives -1 when the record holds
    // no such attribute.
    if (d.attrFlags & kAttrColour) {
        if (d.line < 0 || static_cast<std::size_t>(d.line) >= m_record.lines.size()) return -1;
        const auto& rl = m_record.lines[static_cast<std::size_t>(d.line)];
        for (int a = rl.firstAttr; a >= 0 && a <= rl.lastAttr && a < static_cast<int>(m_record.attrs.size()); ++a)
            if (m_record.attrs[static_cast<std::size_t>(a)].kind == Kind::Colour) return m_record.attrs[static_cast<std::size_t>(a)].value;
        return -1;
    }
    // Otherwise the line answers with the scheme entry of its palette slot, or -1 without a usable
    // slot or scheme.
    if (d.paletteSlot >= 0 && m_setup.scheme && static_cast<std::size_t>(d.paletteSlot) < m_setup.scheme->size())
        return static_cast<std::int32_t>((*m_setup.scheme)[static_cast<std::size_t>(d.paletteSlot)]);
    return -1;
}

}  // namespace lq::analysis
