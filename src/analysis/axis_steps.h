#pragma once
// Where a pane's scale puts its grid lines and labels: a round step (1, 2.5, 5 or 10 times a
// power of ten) chosen from the range, the divisions and the label decimals.

#include <string>
#include <vector>

namespace lq::analysis {

struct AxisSteps {
    double step = 0;
    int decimals = 0;
    std::vector<double> values;  // grid lines from the bottom up
};

// Lines of the scale [min, max] over `divisions` (5 when 0) with `decimals` (0 automatic) on a
// pane `heightPx` pixels high. An empty or zero range has no lines.
AxisSteps axisSteps(double min, double max, int divisions, int decimals, int heightPx);

// A formula's explicit axis values inside [min, max], leaving out those within 5 % of the span
// of the pane's bottom (of its top when the pane is drawn upside down).
std::vector<double> explicitAxisValues(const std::vector<double>& values, double min, double max, bool upsideDown);

// The label of a grid line: `decimals` decimals, with a sign on percentage axes.
std::string axisLabel(double v, int decimals, bool percent = false);

}  // namespace lq::analysis
