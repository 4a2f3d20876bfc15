/*
 * Holds the behaviour shared by all indicator objects. resize sizes each line's value, signal or
 * drawing series to the bar count, and scaleRange folds the visible values into m_range. title
 * formats the values at the cursor bar, and draw paints each plain line through drawStyledLine.
 * DrawContext's helpers turn bars and values into pixels and scheme entries into colours, while
 * derived indicators fill the series in calculate, which does nothing here.
 */
#include "analysis/tech_analysis_obj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/line_drawing.h"
#include "platform/gbk.h"

namespace lq::analysis {

// A new PaneY is built on every call; code that maps many values can keep one PaneY instead.
int DrawContext::y(double v) const { return PaneY(*this).unclamped(v); }

int DrawContext::bodyWidth() const {
    // A spacing of 6 gives 4 pixels (4.2 truncated); a spacing of 1 gives 0.7, which is raised to
    // 1.
    if (barBodyWidth > 0) return barBodyWidth;
    return std::max(1, static_cast<int>(barWidth * 0.7f));
}

Color DrawContext::colour(int entry, Color fallback) const {
    // With no scheme, a negative entry or an entry past the scheme's end, the fallback is
    // returned.
    if (!scheme || entry < 0 || static_cast<std::size_t>(entry) >= scheme->size()) return fallback;
    return Color::fromBgr((*scheme)[static_cast<std::size_t>(entry)]);
}

std::string formatValue(double v, int decimals) {
    if (v == kNoValueD || v == static_cast<double>(kNoValue)) return "-";
    char fmt[16];
    // Decimals are held to 0-9: 2 builds "%.2lf", so 3.14159 prints as 3.14.
    std::snprintf(fmt, sizeof fmt, "%%.%dlf", std::clamp(decimals, 0, 9));
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

void CTechAnalysisObj::releaseAll() {
    // Lines, names, colours and parameters stay; only the per-bar data is cleared.
    for (auto& l : m_lines) {
        l.values.clear();
        l.signal.clear();
        l.draws.clear();
        l.sarDirections.clear();
    }
    m_range = ScaleRange{};
    m_barCount = 0;
}

std::vector<double> CTechAnalysisObj::parseNumbers(std::string_view text) {
    std::vector<double> out;
    std::string s(text);
    const char* p = s.c_str();
    while (*p) {
        char* end = nullptr;
        // A sign or a dot starts a number only when another character follows it. If strtod takes
        // nothing there, as with "-x", the scan moves on by one character. "12, -3.5 x" gives 12
        // and -3.5.
        const bool start = (*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+' || *p == '.') && p[1] != 0);
        if (start) {
            const double v = std::strtod(p, &end);
            if (end != p) {
                out.push_back(v);
                p = end;
                continue;
            }
        }
        ++p;
    }
    return out;
}

void CTechAnalysisObj::applyParamString(std::string_view text) {
    m_paramString = std::string(text);
    const auto values = parseNumbers(text);
    // Values are truncated to int, so 2.7 becomes 2. Extra numbers are ignored, and parameters
    // without a number keep their values.
    for (std::size_t i = 0; i < values.size() && i < m_params.size(); ++i) m_params[i] = static_cast<std::int32_t>(values[i]);
}

void CTechAnalysisObj::applyParameterEdit(const ParameterEdit& edit) {
    for (std::size_t i = 0; i < edit.values.size() && i < m_params.size(); ++i)
        m_params[i] = static_cast<std::int32_t>(edit.values[i]);
    for (std::size_t i = 0; i < edit.colours.size() && i < m_lines.size(); ++i)
        if (edit.colours[i] >= 0) m_lines[i].desc.colour = edit.colours[i];
}

void CTechAnalysisObj::resize(int barCount) {
    if (barCount <= 0) {
        releaseAll();
        return;
    }
    for (auto& l : m_lines) {
        // Each line grows only its own kind of series: new signal bars get 0 and new value bars
        // the no-value marker, while values already there are kept.
        if (l.isDrawing()) l.draws.resize(static_cast<std::size_t>(barCount));
        else if (l.isSignal()) l.signal.resize(static_cast<std::size_t>(barCount), 0);
        else l.values.resize(static_cast<std::size_t>(barCount), kNoValue);
    }
    m_barCount = barCount;
}

std::string CTechAnalysisObj::title(int cursorBar, int decimals) const {
    std::string out = gbkToUtf8(m_name);
    for (const auto& l : m_lines) {
        if (l.isHidden() || l.isSignal() || l.isDrawing()) continue;
        out += "  ";
        if (!l.name.empty()) out += gbkToUtf8(l.name) + ":";
        const bool have = cursorBar >= 0 && static_cast<std::size_t>(cursorBar) < l.values.size();
        out += formatValue(have ? l.values[static_cast<std::size_t>(cursorBar)] : kNoValue, decimals);
    }
    return out;
}

ScaleRange CTechAnalysisObj::scaleRange(int from, int to, const ScaleOptions& options) {
    ScaleRange r = options.reset ? ScaleRange{} : options.start;
    for (const auto& l : m_lines) {
        if (l.isHidden() || l.isSignal() || l.isDrawing()) continue;
        const int end = std::min<int>(to, static_cast<int>(l.values.size()));
        for (int i = std::max(from, 0); i < end; ++i) r.include(l.values[static_cast<std::size_t>(i)]);
    }
    // A flat range is given height: 10 to 10 becomes 5 to 10, and 0 to 0 becomes 0 to 1.
    if (!r.empty() && r.min == r.max) {
        if (r.min != 0) r.min = r.min * 0.5f;
        else r.max = 1;
    }
    m_range = r;
    return r;
}

int CTechAnalysisObj::maxStartCount() const {
    int m = 0;
    // Gives the largest parameter, or 0 when there are no parameters.
    for (const auto p : m_params) m = std::max(m, static_cast<int>(p));
    return m;
}

void CTechAnalysisObj::calculate(const ChartData& /*data*/, int /*from*/, int /*to*/) {}

void CTechAnalysisObj::drawLine(DrawContext& dc, const IndicatorLine& l, Color c) const { drawStyledLine(dc, l, c); }

void CTechAnalysisObj::draw(DrawContext& dc) const {
    if (m_barCount == 0) return;
    // Separators are drawn first so the lines lie over them.
    drawSeparators(dc, m_axisLines);
    for (std::size_t k = 0; k < m_lines.size(); ++k) {
        const auto& l = m_lines[k];
        if (l.isHidden() || l.isSignal() || l.isDrawing()) continue;
        // A negative colour word means the line has no colour of its own, so line k takes scheme
        // entry 49 + k.
        const Color c = l.desc.colour >= 0 ? Color::fromBgr(static_cast<std::uint32_t>(l.desc.colour))
                                          : dc.colour(kSchemeLines + static_cast<int>(k));
        drawLine(dc, l, c);
    }
}

void CTechAnalysisObj::setLabels(std::string_view list) {
    std::size_t k = 0;
    std::size_t pos = 0;
    while (k < m_lines.size()) {
        const std::size_t end = list.find(';', pos);
        m_lines[k++].name = std::string(list.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
}

}  // namespace lq::analysis
