#pragma once
// Lays a chart document out in a rectangle and paints it through the canvas: pane frames and
// titles, the scale grid and its labels on the right, the price bars, every indicator object, the
// dates under the panes, the crosshair and the cursor data panel. The desktop paints the same way
// on screen and into images; tests read the primitives back from the recording canvas.

#include <optional>
#include <string>
#include <vector>

#include "analysis/chart_model.h"
#include "analysis/colour_scheme.h"

namespace lq::analysis {

struct ChartFrame {
    Rect chart;              // panes, their axis and the date strip
    Rect axis;               // price labels right of the panes
    Rect dates;              // dates under the panes
    Rect panel;              // the cursor data panel; empty when there is none
    std::vector<Rect> panes; // each pane with its title line, top to bottom
    int titleHeight = 16;

    // The part of pane i the values are drawn in (below its title line).
    Rect plot(int i) const;
};

struct PanelRow {
    std::string label;  // UTF-8
    std::string value;  // UTF-8
    Color colour{192, 192, 192};
};

struct ChartPaint {
    const ColourScheme* scheme = nullptr;
    std::string heading;               // UTF-8, before pane 0's title: instrument and period
    int priceDecimals = 0;             // labels of the main pane's scale
    std::optional<Point> crosshair;    // the mouse over the panes: the horizontal line and its value
    std::vector<PanelRow> panel;
    Font font{{}, 12, false};
    bool minuteBars = false;           // dates under the panes with the time of day
};

inline constexpr int kAxisWidth = 64;
inline constexpr int kDateHeight = 18;

// Where everything goes in `area`; `panelWidth` 0 leaves the panel out. Tells the model how wide
// its panes are, so the number of visible bars follows the window.
ChartFrame layoutChart(ChartModel& model, Rect area, int panelWidth);

// Recomputes the scales of the visible bars and paints the whole chart.
void paintChart(Canvas& canvas, ChartModel& model, const ChartFrame& frame, const ChartPaint& paint);

// The bar under x (-1 outside the bars), the pane under y (-1 outside the panes), and the value
// y stands for in pane i's scale.
int barAtX(const ChartModel& model, const ChartFrame& frame, int x);
int paneAtY(const ChartFrame& frame, int y);
std::optional<double> valueAtY(const ChartModel& model, const ChartFrame& frame, int pane, int y);

}  // namespace lq::analysis
