#include "analysis/axis_steps.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

namespace lq::analysis {

namespace {
// Grid lines closer than this on screen make the first line move off the minimum's label.
constexpr double kCloseLinesPx = 24;
}  // namespace

AxisSteps axisSteps(double min, double max, int divisions, int decimals, int heightPx) {
    AxisSteps out;
    const double range = max - min;
    if (!std::isfinite(range) || !(range > 0)) return out;  // nothing to divide
    const int n = divisions > 0 ? divisions : 5;
    int d = decimals;
    if (d == 0 && range <= 2) d = 2;
    out.decimals = d;
    const double scale = std::pow(10.0, d);
    const double raw = range / n;
    const double sd = std::trunc(raw * scale);
    double step;
    if (sd > 1) {
        const double p = std::pow(10.0, std::floor(std::log10(sd)));
        const int u = static_cast<int>(sd / p);
        double mult;
        if (u <= 1)
            mult = 1;
        else if (u <= 3)
            mult = n < 4 ? 2.5 : 5;
        else if (u <= 7)
            mult = 5;
        else
            mult = 10;
        step = mult * p / scale;
        if (!(step > 0)) step = raw;
    } else {
        step = 1 / scale;
    }
    out.step = step;
    double first = std::floor(min / step + 1e-9) * step;
    if (min > 0) first += step;
    const double stepPx = heightPx > 0 ? step * heightPx / range : 0;
    if (first - min < step / 3 && first >= min && stepPx < kCloseLinesPx) first += step;
    // A pathological range (huge span over a tiny step) would never end; a pane has no room for
    // more lines than pixels anyway.
    const int cap = std::max(heightPx, 1000);
    for (double v = first; v <= max + step * 1e-9 && static_cast<int>(out.values.size()) < cap; v += step)
        out.values.push_back(v);
    return out;
}

std::vector<double> explicitAxisValues(const std::vector<double>& values, double min, double max, bool upsideDown) {
    std::vector<double> out;
    const double span = max - min;
    if (!(span > 0)) return out;
    for (const double v : values) {
        if (v < min || v > max) continue;
        const double fromEdge = upsideDown ? max - v : v - min;
        if (fromEdge < span * 0.05) continue;
        out.push_back(v);
    }
    return out;
}

std::string axisLabel(double v, int decimals, bool percent) {
    char buf[64];
    std::snprintf(buf, sizeof buf, percent ? "%+.*f" : "%.*f", std::max(0, std::min(decimals, 9)), v);
    return buf;
}

}  // namespace lq::analysis
