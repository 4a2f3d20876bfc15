#pragma once
// CTechAnalysisMIKE ("MIKE2"): weak, medium and strong resistance and support from the N bars
// before each bar, in raw price units. The chart shows the six levels of the cursor bar in a panel.

#include <array>

#include "analysis/tech_analysis_obj.h"

namespace lq::analysis {

class CTechAnalysisMIKE : public CTechAnalysisObj {
public:
    CTechAnalysisMIKE();

    std::string_view runtimeClass() const override { return "CTechAnalysisMIKE"; }
    void calculate(const ChartData& data, int from, int to) override;
    void draw(DrawContext& dc) const override;

    // Weak, medium and strong resistance, weak, medium and strong support at a bar.
    std::array<float, 6> levels(int bar) const;
};

}  // namespace lq::analysis
