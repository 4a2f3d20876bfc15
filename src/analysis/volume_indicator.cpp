/*
 * Shows volume as bars, or as plain lines on a tick chart, with up to kMaxAverages simple moving
 * averages of it. Parameter text or edits become a list of whole-number periods; a longer list
 * goes through setPeriods, which rebuilds lines and labels, while a list no longer than the
 * current one keeps the existing series. calculate copies every volume into m_volumes, which
 * scaleRange and draw read, and fills each average from the first changed bar to the end of the
 * data.
 */
#include "analysis/volume_indicator.h"

#include <algorithm>

namespace lq::analysis {

CTechAnalysisVolume::CTechAnalysisVolume(bool tickChart) : m_tick(tickChart) {
    // A tick chart starts with no averages; other charts average over 5 and 10 bars.
    m_name = tickChart ? "VOLTICK" : "VOL";
    if (!tickChart) setPeriods({5, 10});
}

void CTechAnalysisVolume::setPeriods(const std::vector<std::int32_t>& periods) {
    m_params = periods;
    m_lines.assign(periods.size(), IndicatorLine{});
    std::string labels;
    for (std::size_t k = 0; k < periods.size(); ++k) {
        if (k) labels += ";";
        labels += std::to_string(periods[k]) + "PMA";
        // Palette slots 50, 51, … match the colours draw uses for average k.
        m_lines[k].desc.paletteSlot = static_cast<std::int16_t>(50 + k);
        // A period below 1 still counts as needing at least one bar before its line starts.
        m_lines[k].startCount = std::max(periods[k], 1);
    }
    setLabels(labels);
    // A count of zero makes the next calculate call resize with the real bar count.
    m_barCount = 0;
}

void CTechAnalysisVolume::applyParamString(std::string_view text) {
    m_paramString = std::string(text);
    std::vector<std::int32_t> periods;
    for (const double v : parseNumbers(text)) {
        // Reading stops at the first value that truncates to zero, or once kMaxAverages are taken:
        // "5 10 0 20" gives {5, 10}.
        if (static_cast<std::int32_t>(v) == 0 || periods.size() >= kMaxAverages) break;
        periods.push_back(static_cast<std::int32_t>(v));
    }
    if (periods.size() > m_params.size()) {
        setPeriods(periods);  // a longer list: new series and labels
        return;
    }
    // Same length or shorter: the averages left keep their series.
    m_params = periods;
    // Surplus averages lose their lines; unlike setPeriods, no resize is forced here.
    m_lines.resize(periods.size());
    std::string labels;
    for (std::size_t k = 0; k < periods.size(); ++k) labels += (k ? ";" : "") + std::to_string(periods[k]) + "PMA";
    setLabels(labels);
}

void CTechAnalysisVolume::applyParameterEdit(const ParameterEdit& edit) {
    std::string text;
    // Values are truncated toward zero, so 7.9 becomes 7.
    for (const double v : edit.values) text += std::to_string(static_cast<std::int32_t>(v)) + " ";
    applyParamString(text);
}

void CTechAnalysisVolume::calculate(const ChartData& data, int from, int to) {
    const ContractData& c = data.own;
    const int n = c.count();
    if (from < 0 || from >= to || to > n) return;
    // Every volume is copied on each call, whatever `from` is.
    m_volumes.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        m_volumes[static_cast<std::size_t>(i)] = c.isTick() ? c.ticks[static_cast<std::size_t>(i)].volume : c.bars[static_cast<std::size_t>(i)].volume;
    if (m_barCount != n) resize(n);
    for (std::size_t k = 0; k < m_lines.size(); ++k) {
        const std::int32_t period = m_params[k];
        if (period <= 0) continue;  // leaves the series as it is
        auto& out = m_lines[k].values;
        // Whole numbers: the running sum is exact, so resuming at `from` changes nothing.
        std::int64_t sum = 0;
        // Primes the sum with up to period-1 volumes before `from`. Example: period 5 and from 7
        // give lo 3 and a sum of v3..v6; at j 7, adding v7 makes five values, and v2 is not
        // subtracted because it lies below lo.
        const int lo = std::max(from - period + 1, 0);
        for (int j = lo; j < from; ++j) sum += m_volumes[static_cast<std::size_t>(j)];
        // Runs to the last bar, not to `to`; bars before period-1 get no value, so period 5 leaves
        // bars 0 to 3 empty.
        for (int j = from; j < n; ++j) {
            sum += m_volumes[static_cast<std::size_t>(j)];
            if (j - period >= 0 && j - period >= lo) sum -= m_volumes[static_cast<std::size_t>(j - period)];
            out[static_cast<std::size_t>(j)] = j < period - 1 ? kNoValue : static_cast<float>(static_cast<double>(sum) / period);
        }
    }
}

ScaleRange CTechAnalysisVolume::scaleRange(int from, int to, const ScaleOptions& options) {
    ScaleRange r = options.reset ? ScaleRange{} : options.start;
    const int end = std::min<int>(to, static_cast<int>(m_volumes.size()));
    if (std::max(from, 0) < end) {
        // The scale always starts at zero, and its top is only raised, to the highest volume in
        // the window; an empty window leaves the range as it came in.
        r.min = 0;
        float top = 0;
        for (int i = std::max(from, 0); i < end; ++i) top = std::max(top, static_cast<float>(m_volumes[static_cast<std::size_t>(i)]));
        r.max = std::max(r.max, top);
    }
    m_range = r;
    return r;
}

void CTechAnalysisVolume::draw(DrawContext& dc) const {
    const int end = std::min<int>(dc.endBar, static_cast<int>(m_volumes.size()));
    const int half = std::max(1, static_cast<int>(dc.barWidth / 2));
    for (int i = std::max(dc.firstBar, 0); i < end; ++i) {
        const int x = dc.x(i);
        const int top = dc.y(m_volumes[static_cast<std::size_t>(i)]);
        const int bottom = dc.y(0);
        if (m_tick) {
            dc.canvas.setPen(Pen{dc.colour(55)});
            dc.canvas.line({x, bottom}, {x, top});
            continue;
        }
        // A bar with no matching price bar counts as rising; rising volume is an outline in colour
        // 55, falling volume a solid colour-56 bar.
        const bool falling = i < static_cast<int>(dc.bars.size()) && dc.bars[static_cast<std::size_t>(i)].close < dc.bars[static_cast<std::size_t>(i)].open;
        dc.canvas.setPen(Pen{dc.colour(falling ? 56 : 55)});
        dc.canvas.setBrush(falling ? dc.colour(56) : dc.colour(kSchemeBackground));
        dc.canvas.rect(Rect{x - half, top, x + half, bottom});
    }
    // Averages take colours 50+k, the palette slots set in setPeriods.
    for (std::size_t k = 0; k < m_lines.size(); ++k) drawLine(dc, m_lines[k], dc.colour(50 + static_cast<int>(k)));
}

}  // namespace lq::analysis
