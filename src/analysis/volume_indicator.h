#pragma once
// CTechAnalysisVolume ("VOL"): the volume bars and their moving averages. On a tick chart it is
// "VOLTICK", the volume of every push without averages.

#include "analysis/tech_analysis_obj.h"

namespace lq::analysis {

class CTechAnalysisVolume : public CTechAnalysisObj {
public:
    static constexpr int kMaxAverages = 6;

    explicit CTechAnalysisVolume(bool tickChart = false);

    std::string_view runtimeClass() const override { return "CTechAnalysisVolume"; }
    // A 0 ends the list: «5 0» keeps one average, «0» none.
    void applyParamString(std::string_view text) override;
    void applyParameterEdit(const ParameterEdit& edit) override;
    ScaleRange scaleRange(int from, int to, const ScaleOptions& options) override;
    void calculate(const ChartData& data, int from, int to) override;
    void draw(DrawContext& dc) const override;

    bool tickChart() const { return m_tick; }

private:
    void setPeriods(const std::vector<std::int32_t>& periods);

    bool m_tick;
    std::vector<std::int32_t> m_volumes;  // the bar volumes of the last calculation
};

}  // namespace lq::analysis
