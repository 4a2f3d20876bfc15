#pragma once
// A chart document and the layout store together: what a chart view calls when a chart opens and
// on "图表属性存为缺省". The view saves with the current time; the store writes its files at exit.

#include <cstdint>

#include "analysis/chart_model.h"
#include "analysis/layout_store.h"

namespace lq::analysis {

// The file that keeps a chart's layouts: K-line charts with day count 0, intraday charts (day count
// 1-5), tick charts, spread charts.
LayoutFile layoutFileFor(ChartKind kind, int dayCount);

// Builds the panes of a K-line, intraday or tick chart from the layout the store chooses for `key`.
void applyStoredLayout(ChartModel& chart, const LayoutStore& store, const LayoutKey& key);
// Builds the panes of a spread chart from its set-up's layout (which may receive the spread
// default).
void applySpreadLayout(ChartModel& chart, const LayoutStore& store, SpreadSetupRecord& setup);

// "图表属性存为缺省". Nothing is saved while a pane has no height. The chart then remembers where its
// layout is stored, so saving again without a change writes nothing.
SaveOutcome saveLayoutAsDefault(ChartModel& chart, LayoutStore& store, const LayoutKey& key, std::int32_t now);
// The same on a spread chart; the chart's set-up takes the saved layout and save time.
SaveOutcome saveSpreadLayoutAsDefault(ChartModel& chart, LayoutStore& store, SpreadSetupRecord& setup,
                                      std::int32_t now);

}  // namespace lq::analysis
