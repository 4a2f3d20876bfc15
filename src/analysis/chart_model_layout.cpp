// A chart document built from a stored layout, and its panes turned back into one.

#include <algorithm>
#include <cmath>
#include <span>

#include "analysis/chart_model.h"
#include "analysis/tower_indicator.h"
#include "formula/formula_store.h"

namespace lq::analysis {

namespace {

// The parameters and colours a record kept. Values that are not numbers (a damaged file) leave the
// formula's own values: a period of NaN bars means nothing to any formula.
SavedFormerState savedStateOf(const LayoutObject& rec) {
    SavedFormerState s;
    const auto params = std::span(rec.params).first(static_cast<std::size_t>(rec.usableParams()));
    if (std::all_of(params.begin(), params.end(), [](float v) { return std::isfinite(v); }))
        s.params.assign(params.begin(), params.end());
    s.colours.assign(rec.colours.begin(), rec.colours.begin() + rec.usableColours());
    return s;
}

bool containsVol(std::string_view name) { return name.find("VOL") != std::string_view::npos; }

}  // namespace

// The records are read in order. The first must be for pane 0 and creates it; a record for the
// current pane adds an overlay to it; a record for the pane after it creates that pane; anything
// else is skipped. Second-axis records (bit 7) belong to spread charts only; elsewhere they are
// skipped. Indexes are the stored ones: a pane the no-volume rule leaves out still takes its index,
// so the panes below it (and their overlays) are found, while its own overlays go with it.
void ChartModel::buildFromLayout(const LayoutChoice& choice) {
    const ChartLayout& layout = choice.layout;
    const auto names = defaultNames();
    const bool spread = m_kind == ChartKind::Spread;
    const bool noVolume = (m_class & kClassNoVolume) != 0;
    m_panes.clear();
    m_current = 0;
    int stored = -1;              // stored index of the current pane
    bool currentLeftOut = false;  // the current pane was left out by the no-volume rule
    const int count = layout.objectCount();
    for (int i = 0; i < count; ++i) {
        const LayoutObject& rec = layout.objects[static_cast<std::size_t>(i)];
        int paneByte = rec.pane;
        const bool second = (paneByte & kPaneSecondAxis) != 0;
        if (second) {
            if (!spread) continue;
            paneByte &= ~kPaneSecondAxis;
        }
        const bool sameAsCurrent = stored >= 0 && paneByte == stored;
        const bool next = paneByte == stored + 1;
        const std::string name(rec.nameText());
        if (noVolume && containsVol(name)) {
            if (next && !second) {
                stored = paneByte;
                currentLeftOut = true;
            }
            continue;
        }
        const SavedFormerState saved = savedStateOf(rec);
        if (second || sameAsCurrent) {
            if (!sameAsCurrent || currentLeftOut || m_panes.empty()) continue;
            auto created = m_factory.byName(name, &saved);
            if (!created.object) continue;
            calculateObject(*created.object, 0);
            ChartPane& p = m_panes.back();
            if (second)
                p.secondAxis = std::move(created.object);
            else if (!p.indicator)
                p.indicator = std::move(created.object);
            else
                p.overlays.push_back(std::move(created.object));
            continue;
        }
        if (!next || paneCount() >= kMaxPanes) continue;
        ChartPane p;
        auto created = m_factory.byName(name, &saved);
        if (!created.object && !names.empty()) {
            const auto idx = static_cast<std::size_t>(paneCount());
            created = m_factory.byName(idx < names.size() ? names[idx] : names.front());
        }
        p.indicator = std::move(created.object);
        if (p.indicator) calculateObject(*p.indicator, 0);
        m_panes.push_back(std::move(p));
        stored = paneByte;
        currentLeftOut = false;
    }
    if (m_panes.empty()) {
        buildDefault();
        m_origin = choice.origin;
        return;
    }
    if (m_kind == ChartKind::KLine && m_days == 0)
        m_panes[0].priceBars = dynamic_cast<const CTechAnalysisTow*>(m_panes[0].indicator.get()) ? kBarsTower : kBarsCandles;
    applyStoredHeights(layout);
    m_origin = choice.origin;
    rememberPaneNames();
}

// The stored heights when they describe exactly the panes built, else the usual shares. Heights
// that do not add up to the whole chart are scaled to it.
void ChartModel::applyStoredHeights(const ChartLayout& layout) {
    if (layout.usablePanes() != paneCount()) return redistributeHeights();
    float sum = 0;
    for (int i = 0; i < paneCount(); ++i) {
        const float h = layout.heights[static_cast<std::size_t>(i)];
        if (!(h > 0) || !std::isfinite(h)) return redistributeHeights();
        sum += h;
    }
    const float scale = std::fabs(sum - 1) > 1e-3f ? 1 / sum : 1;
    for (int i = 0; i < paneCount(); ++i) pane(i).height = layout.heights[static_cast<std::size_t>(i)] * scale;
}

// Fixed objects keep nothing but their name. A formula keeps its parameter values only when one of
// them differs from the values stored with the formula, and its line colours only when a line has a
// colour of its own (the other lines get kKeepColour and follow the formula and the colour scheme).
LayoutObject ChartModel::layoutObjectOf(const CTechAnalysisObj& o, std::uint8_t paneByte) const {
    LayoutObject rec;
    rec.pane = paneByte;
    const auto* f = dynamic_cast<const CTechObjFormer*>(&o);
    if (!f) {
        rec.setName(o.name());
        return rec;
    }
    const std::string prefixed = f->sourcePrefix() + f->name();
    rec.setName(prefixed.size() <= LayoutObject::kNameSize ? prefixed : f->name());

    const formula::FormulaRecord* stored = &f->record();
    if (const auto* store = m_factory.store()) {
        const int i = store->find(f->name());
        if (i >= 0 && store->record(static_cast<std::size_t>(i))) stored = store->record(static_cast<std::size_t>(i));
    }
    const int params = std::min({stored->paramCount(), f->record().paramCount(), static_cast<int>(kLayoutValues)});
    bool differs = false;
    for (int k = 0; k < params; ++k)
        differs = differs || f->paramValues()[static_cast<std::size_t>(k)] != stored->params[static_cast<std::size_t>(k)].cur;
    if (differs) {
        rec.paramCount = static_cast<std::uint8_t>(params);
        for (int k = 0; k < params; ++k) rec.params[static_cast<std::size_t>(k)] = f->paramValues()[static_cast<std::size_t>(k)];
    }

    const int lines = std::min(f->lineCount(), static_cast<int>(kLayoutValues));
    bool own = false;
    for (int k = 0; k < lines; ++k) {
        const std::int32_t c = f->line(k).desc.colour;
        const bool mine = c >= 0 && c != f->formulaColour(k);
        rec.colours[static_cast<std::size_t>(k)] = mine ? c : kKeepColour;
        own = own || mine;
    }
    if (own)
        rec.colourCount = static_cast<std::uint8_t>(lines);
    else
        rec.colours.fill(0);
    return rec;
}

ChartLayout ChartModel::currentLayout() const {
    ChartLayout layout;
    std::size_t n = 0;
    auto add = [&](const CTechAnalysisObj& o, int paneByte) {
        if (n < kLayoutObjects) layout.objects[n++] = layoutObjectOf(o, static_cast<std::uint8_t>(paneByte));
    };
    int index = 0;
    float kept = 0;
    for (const auto& p : m_panes) {
        // An empty pane has no record to stand for it; keeping its index would make the records of
        // the panes below it unreadable. The panes kept share its height.
        if (!p.indicator && p.overlays.empty()) continue;
        layout.heights[static_cast<std::size_t>(index)] = p.height;
        kept += p.height;
        for (const auto* o : p.objects()) add(*o, index);
        if (p.secondAxis && m_kind == ChartKind::Spread) add(*p.secondAxis, index | kPaneSecondAxis);
        ++index;
    }
    layout.paneCount = static_cast<std::uint8_t>(index);
    if (index < paneCount() && kept > 0)
        for (int i = 0; i < index; ++i) layout.heights[static_cast<std::size_t>(i)] /= kept;
    return layout;
}

}  // namespace lq::analysis
