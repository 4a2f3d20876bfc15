#pragma once
// CTechAnalysisObj: the indicator object a chart pane holds. Formula indicators (CTechObjFormer)
// and the fixed indicators (volume, MIKE, tower) derive from it; the chart calculates, scales,
// titles and draws every one of them through this interface.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/chart_data.h"
#include "analysis/indicator_line.h"
#include "platform/canvas.h"

namespace lq::analysis {

// Colour-scheme entries the indicators use.
inline constexpr int kSchemeBackground = 1;
inline constexpr int kSchemeLines = 49;      // first line colour of ordinary panes
inline constexpr int kSchemeLinesAlt = 144;  // first line colour of the alternative block
inline constexpr int kSchemeAxisLine = 65;

// The chart's colour scheme: entry number → colour word (0x00BBGGRR).
using ColourScheme = std::vector<std::uint32_t>;

struct ScaleOptions {
    bool reset = true;  // start from the empty range; otherwise widen `start`
    ScaleRange start;
    // "坐标考虑均线": whether lines count in the scale of a pane that overlays price bars.
    bool linesWithBars = true;
    std::span<const KLineRec> bars;  // the pane's price bars (overlay scales include them)
    double priceUnit = 1;
};

// Where and how a pane is drawn: bar i sits at x = left + (i − firstBar) × barWidth + barWidth / 2
// (barWidth is the bar spacing), values map linearly from [range.min, range.max] onto
// [bottom, top], or onto [top, bottom] in a pane drawn upside down.
struct DrawContext {
    Canvas& canvas;
    Rect area;
    int firstBar = 0;
    int endBar = 0;  // one past the last visible bar
    float barWidth = 1;
    ScaleRange range;
    const ColourScheme* scheme = nullptr;
    std::span<const KLineRec> bars;
    std::span<const TickPoint> ticks;
    std::uint8_t classByte = 0;
    // Stored bar prices divided by this are prices (signal marks and KSTAR bars sit on them).
    double priceUnit = 1;
    // The pane's price-bar style (PriceBarStyle of chart_pane.h; 0 the pane shows none).
    int priceBarStyle = 0;
    bool spreadChart = false;
    bool upsideDown = false;
    // The drawn width of one price bar; 0 takes seven tenths of the spacing, as the candles do.
    int barBodyWidth = 0;
    // Intraday main pane: bars per trading day, so that no line joins the last minute of one day
    // to the first of the next; 0 elsewhere.
    int daySlots = 0;
    // The series the objects were calculated with; on a spread chart an indicator evaluated
    // against contract A, B or C puts its marks on that contract's bars.
    const ChartData* data = nullptr;

    int x(int bar) const { return area.left + static_cast<int>((bar - firstBar) * barWidth + barWidth / 2); }
    int y(double v) const;
    int bodyWidth() const;
    Color colour(int entry, Color fallback = {}) const;
};

// The parameter-and-colour dialog's result, as the desktop hands it over.
struct ParameterEdit {
    std::vector<double> values;
    std::vector<std::int32_t> colours;  // per visible line, -1 unchanged
};

class CTechAnalysisObj {
public:
    CTechAnalysisObj() = default;
    CTechAnalysisObj(const CTechAnalysisObj&) = delete;
    CTechAnalysisObj& operator=(const CTechAnalysisObj&) = delete;

    // 1. Run-time class.
    virtual std::string_view runtimeClass() const { return "CTechAnalysisObj"; }
    // 2.
    virtual ~CTechAnalysisObj() = default;
    // 3. A notification with a text; indicator objects ignore it.
    virtual void notify(std::string_view /*text*/) {}
    // 4. Frees every series and helper and empties the range.
    virtual void releaseAll();
    // 5. A list of numbers replacing the parameter values, up to the parameter count.
    virtual void applyParamString(std::string_view text);
    // 6. The parameter-and-colour dialog was confirmed with these values.
    virtual void applyParameterEdit(const ParameterEdit& edit);
    // 7. New bar count; values kept, new bars without value. 0 frees the series.
    virtual void resize(int barCount);
    // 8. Title (UTF-8): the name and each line's label and value at the cursor bar.
    virtual std::string title(int cursorBar, int decimals) const;
    // 9. Minimum and maximum over the visible bars [from, to).
    virtual ScaleRange scaleRange(int from, int to, const ScaleOptions& options);
    // 10. Bars needed before the first value.
    virtual int maxStartCount() const;
    // 11. Calculates bars [from, to); `from` is the first bar whose data changed since the last
    //     calculation (0 for a new series). Requires 0 <= from < to <= bar count.
    virtual void calculate(const ChartData& data, int from, int to);
    // 12. Draws the visible bars.
    virtual void draw(DrawContext& dc) const;

    const std::string& name() const { return m_name; }  // GBK
    int paramCount() const { return static_cast<int>(m_params.size()); }
    const std::vector<std::int32_t>& params() const { return m_params; }
    const std::string& paramString() const { return m_paramString; }
    int lineCount() const { return static_cast<int>(m_lines.size()); }
    const IndicatorLine& line(int i) const { return m_lines[static_cast<std::size_t>(i)]; }
    const std::vector<IndicatorLine>& lines() const { return m_lines; }
    const std::vector<float>& axisLines() const { return m_axisLines; }
    const ScaleRange& range() const { return m_range; }
    int barCount() const { return m_barCount; }

    std::uint8_t overlayKind = 0;
    std::uint8_t marketKind = 0;
    std::uint8_t displayFlags = 0;

protected:
    // Labels from a ";"-separated list, one per line.
    void setLabels(std::string_view list);
    static std::vector<double> parseNumbers(std::string_view text);
    void drawLine(DrawContext& dc, const IndicatorLine& l, Color c) const;

    std::string m_name;
    std::vector<std::int32_t> m_params;
    std::string m_paramString;
    std::vector<IndicatorLine> m_lines;
    std::vector<float> m_axisLines;
    ScaleRange m_range;
    int m_barCount = 0;
};

// "%.*f" of a value, or "-" when it has none.
std::string formatValue(double v, int decimals);

}  // namespace lq::analysis
