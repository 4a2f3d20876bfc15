/*
 * Computes a pane's vertical scale over the visible bars. A lone formula with a fixed axis sets
 * the scale outright. Otherwise the price bars and each object's range join one union, and an
 * overlay far out of proportion keeps its own range in ownRanges. The intraday main pane is then
 * centred on the reference price, while other main panes get a 10 % margin on the union and every
 * own range.
 */
#include "analysis/chart_scale.h"

#include <algorithm>
#include <cmath>

#include "analysis/tech_obj_former.h"

namespace lq::analysis {

namespace {

void widen(ScaleRange& r, double fraction) {
    if (r.empty()) return;
    const float m = static_cast<float>((static_cast<double>(r.max) - r.min) * fraction);
    r.min -= m;
    r.max += m;
}

}  // namespace

// The ratio uses the object's maximum, or its minimum when the maximum is 0. A union topping at
// 100 against an object topping at 30 gives 3.33, which is out of proportion; against 60 it gives
// 1.67, which is kept. An object whose extremes are both 0 is never out of proportion.
bool outOfProportion(float unionMax, float objMin, float objMax) {
    const double e = objMax != 0 ? objMax : objMin;
    if (e == 0) return false;
    const double q = std::fabs(unionMax / e);
    return q < 0.4 || q > 2;
}

void computePaneScale(ChartPane& pane, const ScaleInput& in) {
    pane.fixedScale = false;
    // A fixed-axis formula's divisions go with it when another indicator takes the pane.
    pane.divisions = kDefaultDivisions;
    pane.ownRanges.clear();
    const auto objs = pane.objects();
    pane.ownRanges.resize(objs.size());
    if (objs.size() == 1) {
        if (const auto* f = dynamic_cast<const CTechObjFormer*>(objs[0])) {
            const auto& d = f->record().display;
            if (d.axisForm > 1 && d.axis[1] > d.axis[0]) {
                pane.scale = {d.axis[0], d.axis[1]};
                pane.divisions = d.axisForm - 1;
                pane.fixedScale = true;
                return;
            }
        }
    }
    ScaleRange u;
    // Price bars shown in the pane always fit in its scale.
    if (pane.priceBars != kBarsNone && in.options.priceUnit > 0) {
        const int end = std::min<int>(in.to, static_cast<int>(in.options.bars.size()));
        for (int i = std::max(in.from, 0); i < end; ++i) {
            const auto& b = in.options.bars[static_cast<std::size_t>(i)];
            u.include(static_cast<float>(b.high / in.options.priceUnit));
            u.include(static_cast<float>(b.low / in.options.priceUnit));
        }
    }
    for (std::size_t k = 0; k < objs.size(); ++k) {
        const ScaleRange r = objs[k]->scaleRange(in.from, in.to, in.options);
        if (r.empty()) continue;
        if (k > 0 && !u.empty() && outOfProportion(u.max, r.min, r.max)) {
            pane.ownRanges[k] = r;
            continue;
        }
        u.include(r.min);
        u.include(r.max);
    }
    if (in.intradayMain) {
        const double b = in.referencePrice;
        // The half-height is the union's larger distance from the reference, raised to at least
        // 0.5 % of it: reference 10 with a union of 9.98–10.01 gives 0.02, raised to 0.05, so the
        // scale is 9.95–10.05.
        double c = u.empty() ? 0 : std::max(std::fabs(u.max - b), std::fabs(b - u.min));
        if (b != 0 && c < std::fabs(b) * 0.005) c = std::fabs(b) * 0.005;
        if (b == 0 && c == 0) c = 1;
        pane.scale = {static_cast<float>(b - c), static_cast<float>(b + c)};
        return;
    }
    if (in.mainPane) {
        widen(u, 0.10);
        for (auto& r : pane.ownRanges) widen(r, 0.10);
    }
    pane.scale = u;
}

}  // namespace lq::analysis
