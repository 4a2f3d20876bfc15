#pragma once
// One indicator area of a chart: its indicator, the objects overlaid on it, its price bars and
// the scale it was last drawn with.

#include <memory>
#include <vector>

#include "analysis/tech_analysis_obj.h"

namespace lq::analysis {

enum PriceBarStyle : int { kBarsNone = 0, kBarsCandles = 1, kBarsAmerican = 2, kBarsTower = 3 };

// Scale divisions of a pane whose indicator does not fix its own axis.
inline constexpr int kDefaultDivisions = 5;

struct ChartPane {
    std::unique_ptr<CTechAnalysisObj> indicator;
    std::vector<std::unique_ptr<CTechAnalysisObj>> overlays;
    std::unique_ptr<CTechAnalysisObj> secondAxis;  // spread charts only
    int priceBars = kBarsNone;
    int divisions = kDefaultDivisions;  // set by a fixed-axis formula, else the default
    int decimals = 0;  // 0 automatic
    float height = 0;  // fraction of the chart's height
    // The scale of the last drawing, and for each object (indicator first, then the overlays) the
    // range it is drawn against when it stayed out of the union; an empty range means the pane's.
    ScaleRange scale;
    std::vector<ScaleRange> ownRanges;
    bool fixedScale = false;

    // Every object of the pane, indicator first, then the overlays.
    std::vector<CTechAnalysisObj*> objects() const {
        std::vector<CTechAnalysisObj*> out;
        if (indicator) out.push_back(indicator.get());
        for (const auto& o : overlays) out.push_back(o.get());
        return out;
    }
};

}  // namespace lq::analysis
