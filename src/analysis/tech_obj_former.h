#pragma once
// CTechObjFormer: a chart pane's formula indicator. Set up from a formula of the store (its compiled
// record), it evaluates every output line over the chart's bars and keeps one series per line: f32
// values, signal flags or drawing records. Live updates recalculate from the first changed bar.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/eval/evaluator.h"
#include "analysis/tech_analysis_obj.h"
#include "formula/formula_record.h"
#include "formula/index_entry.h"

namespace lq::analysis {

enum class FormerMode {
    Normal,
    ZeroCentred,  // "MACD", "VOLFS": the scale always shows the zero line
    Intraday,     // "FenShiTu" with two or more lines
    Tick,         // "TICK" with two or more lines
};

// The intraday and tick charts compute the price and average lines of the "FenShiTu" and "TICK"
// formulas themselves; the chart installs this to do it.
class SpecialLines {
public:
    virtual ~SpecialLines() = default;
    // Fills bars [from, to) of the first two output lines.
    virtual void compute(FormerMode mode, const ChartData& data, int from, int to, std::vector<float>& line1,
                         std::vector<float>& line2) = 0;
};

struct FormerSetup {
    const ColourScheme* scheme = nullptr;  // none: lines keep their palette slots without a colour
    bool altPalette = false;               // line colours from entry 144 instead of 49
    bool futures = false;                  // the chart's contract is a futures contract (OPENINT lines)
    bool spreadChart = false;
    int spreadSource = 0;                  // 0 contract A, 1 contract B, 2 the virtual contract C
    FaultSink fault;                       // diagnostics "程度:%d, 位置:%d/%d"
    // A failure the program cannot go on after (UTF-8 text): the owner shows it and closes.
    std::function<void(const std::string&)> fatal;
};

// What a chart layout keeps of a formula indicator.
struct SavedFormerState {
    std::vector<float> params;
    std::vector<std::int32_t> colours;
};

// The message of a colour scheme without room for the line colours; the program ends after it.
inline constexpr const char* kPaletteFailure = "程序发生严重错误(error:2717), 退出";

class CTechObjFormer : public CTechAnalysisObj {
public:
    std::string_view runtimeClass() const override { return "CTechObjFormer"; }

    // Takes the formula's index entry and compiled record. Returns an empty text on success, else
    // the message to show (UTF-8) before the program closes.
    std::string setUp(const formula::IndexEntry& entry, const formula::FormulaRecord& record, const FormerSetup& setup,
                      const SavedFormerState* saved = nullptr);

    void releaseAll() override;
    void applyParamString(std::string_view text) override;
    void applyParameterEdit(const ParameterEdit& edit) override;
    void resize(int barCount) override;
    std::string title(int cursorBar, int decimals) const override;
    ScaleRange scaleRange(int from, int to, const ScaleOptions& options) override;
    int maxStartCount() const override;
    void calculate(const ChartData& data, int from, int to) override;
    void draw(DrawContext& dc) const override;

    FormerMode mode() const { return m_mode; }
    const formula::FormulaRecord& record() const { return m_record; }
    const formula::IndexEntry& entry() const { return m_entry; }
    const std::array<float, formula::kMaxParams>& paramValues() const { return m_values; }
    // The colour the formula (or, for a line without one, the colour scheme) gives line i; -1 when
    // neither does. A line whose colour differs carries a colour the user chose.
    std::int32_t formulaColour(int i) const;
    // Replaces the parameter values (as many as the formula has) and prepares again.
    void setParamValues(const std::vector<float>& values);
    // Decimals of values in the title and on the axis for a contract with `priceDecimals`.
    int decimals(int priceDecimals) const;
    // The range of an UNCARE_AXIS line: its own, its minimum lowered by a third of its span.
    ScaleRange ownRange(int line, int from, int to) const;
    void setSpecialLines(SpecialLines* special) { m_special = special; }
    // A spread chart letter before the name ("A." …), empty otherwise.
    const std::string& sourcePrefix() const { return m_sourcePrefix; }
    const eval::Evaluator& evaluator() const { return m_eval; }
    // How many output series are drawn (the line-count byte of the record); the rest only title.
    int drawLimit() const { return m_drawLimit; }

private:
    void prepare();
    void buildLines(const SavedFormerState* saved);
    // The data the formula reads: `data` itself, or a copy in `scratch` with another contract as its own.
    const ChartData& selectContract(const ChartData& data, ChartData& scratch) const;
    // Lets the calculation write each line's series straight into the line's values.
    void bindSeries();
    void storeOutputs(int from, int n);

    formula::IndexEntry m_entry;
    formula::FormulaRecord m_record;
    FormerSetup m_setup;
    std::array<float, formula::kMaxParams> m_values{};
    FormerMode m_mode = FormerMode::Normal;
    eval::Evaluator m_eval;
    std::vector<int> m_outputOf;  // line index in m_lines → output plan index
    SpecialLines* m_special = nullptr;
    int m_drawLimit = 1 << 30;  // output series drawn, from the line-count byte
    std::string m_sourcePrefix;
};

}  // namespace lq::analysis
