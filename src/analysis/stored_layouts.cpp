/*
 * Connects a chart document to the layout store. The layout file is picked from the chart's kind
 * and day count, and the chart is built from the layout the store chooses. A save writes the
 * chart's current layout and passes the returned origin back to the chart.
 */
#include "analysis/stored_layouts.h"

namespace lq::analysis {

namespace {

// A chart with no panes counts as not ready, the same as one with a pane of zero height.
bool everyPaneHasHeight(const ChartModel& chart) {
    for (int i = 0; i < chart.paneCount(); ++i)
        if (!(chart.pane(i).height > 0)) return false;
    return chart.paneCount() > 0;
}

}  // namespace

LayoutFile layoutFileFor(ChartKind kind, int dayCount) {
    switch (kind) {
        case ChartKind::Tick: return LayoutFile::Tick;
        case ChartKind::Spread: return LayoutFile::Spread;
        case ChartKind::KLine: break;
    }
    // Only K-line charts reach this line: a positive day count selects the intraday file, and 0 or
    // less the K-line file.
    return dayCount > 0 ? LayoutFile::Intraday : LayoutFile::KLine;
}

void applyStoredLayout(ChartModel& chart, const LayoutStore& store, const LayoutKey& key) {
    chart.buildFromLayout(store.chooseFor(layoutFileFor(chart.kind(), chart.dayCount()), key));
}

void applySpreadLayout(ChartModel& chart, const LayoutStore& store, SpreadSetupRecord& setup) {
    chart.buildFromLayout(store.chooseForSpread(setup));
}

SaveOutcome saveLayoutAsDefault(ChartModel& chart, LayoutStore& store, const LayoutKey& key, std::int32_t now) {
    // A refused save returns the chart's current origin, so the chart keeps pointing where it did.
    if (!everyPaneHasHeight(chart)) return {SaveResult::NotSaved, chart.layoutOrigin()};
    const auto out = store.save(layoutFileFor(chart.kind(), chart.dayCount()), key, chart.layoutOrigin(),
                                chart.currentLayout(), now);
    chart.setLayoutOrigin(out.origin);
    return out;
}

SaveOutcome saveSpreadLayoutAsDefault(ChartModel& chart, LayoutStore& store, SpreadSetupRecord& setup,
                                      std::int32_t now) {
    if (!everyPaneHasHeight(chart)) return {SaveResult::NotSaved, chart.layoutOrigin()};
    // The layout is taken once, so the store and the set-up receive the same value.
    const ChartLayout layout = chart.currentLayout();
    const auto out = store.saveSpread(setup, chart.layoutOrigin(), layout, now);
    // The set-up takes the layout and save time only when the store wrote something; NotSaved and
    // Unchanged leave both alone.
    if (out.result != SaveResult::NotSaved && out.result != SaveResult::Unchanged) {
        setup.layout = layout;
        setup.setSaveTime(now);
    }
    chart.setLayoutOrigin(out.origin);
    return out;
}

}  // namespace lq::analysis
