/*
 * Steps the bar spacing up by a quarter or down by a fifth, truncated to whole pixels from 1 up,
 * and turns a spacing into a clamped bar count.
 */
#include "analysis/chart_zoom.h"

#include <algorithm>
#include <cmath>

namespace lq::analysis {

float zoomIn(float w) {
    if (w > kMaxZoomInSpacing) return w;
    float n = w + 0.25f * w;
    if (n >= 1) n = std::trunc(n);
    // 3 gives 3.75, truncated back to 3, then 4, since truncation gained nothing.
    if (n >= 1 && n / 16 > n - w) n += 1;
    return n;
}

float zoomOut(float w, int paneWidth) {
    float n = w - 0.2f * w;
    if (n >= 1) n = std::trunc(n);
    if (n >= 2 && n / 16 > w - n) n -= 1;
    if (n < kMinBarSpacing) return w;
    if (paneWidth > 0 && paneWidth / n > kMaxBarsPerScreen) return w;
    return n;
}

int barsPerScreen(int paneWidth, float w) {
    if (!(w > 0) || paneWidth <= 0) return 1;
    const double n = std::floor(paneWidth / static_cast<double>(w));
    return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(kMaxBarsPerScreen)));
}

}  // namespace lq::analysis
