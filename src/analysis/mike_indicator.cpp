/*
 * Computes MIKE's six support and resistance levels, plus the close, into seven value lines with
 * one entry per bar. levels() hands back the first six for one bar, and draw paints nothing.
 */
#include "analysis/mike_indicator.h"

#include <algorithm>

namespace lq::analysis {

CTechAnalysisMIKE::CTechAnalysisMIKE() {
    m_name = "MIKE2";
    m_params = {25};
    // The seven lines are the six levels in label order, then the bar's close as C.
    m_lines.assign(7, IndicatorLine{});
    setLabels("WR;MR;SR;WS;MS;SS;C");
}

void CTechAnalysisMIKE::calculate(const ChartData& data, int from, int to) {
    const auto& bars = data.own.bars;
    const int n = static_cast<int>(bars.size());
    if (from < 0 || from >= to || to > n) return;
    const int period = m_params.empty() ? 0 : m_params[0];
    if (period < 1) return;
    if (m_barCount != n) resize(n);
    // Every bar from `from` to the end of the series is recomputed, not only those up to `to`.
    // Bars before `period` keep all seven values at 0, because v is zero-initialised, and not the
    // no-value marker.
    for (int j = from; j < n; ++j) {
        std::array<float, 7> v{};
        if (j >= period) {
            double typ = 0;
            double hh = bars[static_cast<std::size_t>(j - period)].high;
            double ll = bars[static_cast<std::size_t>(j - period)].low;
            // The window is the `period` bars before j and leaves j out: with period 25, bar 25
            // reads bars 0-24.
            for (int i = j - period; i < j; ++i) {
                const auto& b = bars[static_cast<std::size_t>(i)];
                typ += (static_cast<double>(b.high) + b.low + b.close) / 3;
                hh = std::max<double>(hh, b.high);
                ll = std::min<double>(ll, b.low);
            }
            typ /= period;
            // With a mean typical price of 10, highest high 12 and lowest low 8, the levels are WR
            // 12, MR 14, SR 16, WS 8, MS 6 and SS 4.
            v = {static_cast<float>(2 * typ - ll), static_cast<float>(typ + (hh - ll)), static_cast<float>(2 * hh - ll),
                 static_cast<float>(2 * typ - hh), static_cast<float>(typ - (hh - ll)), static_cast<float>(2 * ll - hh),
                 static_cast<float>(bars[static_cast<std::size_t>(j)].close)};
        }
        for (std::size_t k = 0; k < 7; ++k) m_lines[k].values[static_cast<std::size_t>(j)] = v[k];
    }
}

std::array<float, 6> CTechAnalysisMIKE::levels(int bar) const {
    std::array<float, 6> out{};
    // A bar outside the calculated series gives six zeros.
    if (bar < 0 || bar >= m_barCount) return out;
    for (std::size_t k = 0; k < 6; ++k) out[k] = m_lines[k].values[static_cast<std::size_t>(bar)];
    return out;
}

// The levels are shown in the cursor panel, not as lines.
void CTechAnalysisMIKE::draw(DrawContext& /*dc*/) const {}

}  // namespace lq::analysis
