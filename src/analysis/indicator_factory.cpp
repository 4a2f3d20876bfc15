/*
 * Turns an indicator id or name into a created indicator object. A few built-in names and ids give
 * fixed tower, volume or MIKE objects. Anything else is looked up in the formula store, and
 * formula() builds a CTechObjFormer from a copy of the factory's setup. byName may carry a
 * one-letter spread-source prefix, which is stored on the result.
 */
#include "analysis/indicator_factory.h"

#include "analysis/mike_indicator.h"
#include "analysis/tower_indicator.h"
#include "analysis/volume_indicator.h"
#include "formula/formula_store.h"

namespace lq::analysis {

CreatedIndicator IndicatorFactory::byId(int id) const {
    CreatedIndicator out;
    // Only these three ids are built-ins; any other id is read as a 1-based store entry.
    if (id == kIdTower)
        out.object = std::make_unique<CTechAnalysisTow>();
    else if (id == kIdTickVolume)
        out.object = std::make_unique<CTechAnalysisVolume>(true);
    else if (id == kIdMike)
        out.object = std::make_unique<CTechAnalysisMIKE>();
    else
        return byEntry(id);
    return out;
}

CreatedIndicator IndicatorFactory::byEntry(int entry) const {
    // With no store, or an entry outside 1..size, the result is empty.
    if (!m_store || entry < 1 || static_cast<std::size_t>(entry) > m_store->size()) return {};
    return formula(entry - 1, -1);
}

CreatedIndicator IndicatorFactory::byName(std::string_view name) const { return byName(name, nullptr); }

CreatedIndicator IndicatorFactory::byName(std::string_view name, const SavedFormerState* saved) const {
    int source = -1;
    // A prefix such as "B." picks spread source 1 (A is 0, C is 2) and is stripped. The name must
    // be longer than two characters, so something remains after it.
    if (name.size() > 2 && name[1] == '.' && name[0] >= 'A' && name[0] <= 'C') {
        source = name[0] - 'A';
        name.remove_prefix(2);
    }
    CreatedIndicator out;
    if (name == "VOLTICK") {
        out.object = std::make_unique<CTechAnalysisVolume>(true);
    } else if (name == "MIKE2") {
        out.object = std::make_unique<CTechAnalysisMIKE>();
    } else if (name == "Tow") {
        out.object = std::make_unique<CTechAnalysisTow>();
    } else {
        if (!m_store) return {};
        const int i = m_store->find(name);
        // An unknown name yields an empty object except VOL. This early return still carries the
        // spread source.
        if (i < 0) {
            // The volume bars are a built-in object even where no formula stands for them.
            if (name == "VOL") out.object = std::make_unique<CTechAnalysisVolume>(false);
            out.spreadSource = source;
            return out;
        }
        out = formula(i, source, saved);
    }
    if (out.object) out.spreadSource = source;
    return out;
}

CreatedIndicator IndicatorFactory::formula(int index, int spreadSource, const SavedFormerState* saved) const {
    CreatedIndicator out;
    const auto& entry = m_store->entry(static_cast<std::size_t>(index));
    out.formulaType = entry.type;
    const auto* rec = m_store->record(static_cast<std::size_t>(index));
    // An entry without a block or record can only be a built-in name; otherwise formulaType -1
    // marks it as unusable.
    if (!entry.hasBlock() || !rec) {
        if (entry.name == "VOL") out.object = std::make_unique<CTechAnalysisVolume>(false);
        else if (entry.name == "VOLTICK") out.object = std::make_unique<CTechAnalysisVolume>(true);
        else if (entry.name == "MIKE2") out.object = std::make_unique<CTechAnalysisMIKE>();
        else if (entry.name == "Tow") out.object = std::make_unique<CTechAnalysisTow>();
        else out.formulaType = -1;
        return out;
    }
    // A copy, so the per-call spread source leaves the factory's own setup unchanged.
    FormerSetup s = m_setup;
    if (spreadSource >= 0) s.spreadSource = spreadSource;
    auto f = std::make_unique<CTechObjFormer>();
    // A non-empty message means setUp failed. It is passed to the fatal callback when one is set,
    // and an empty result is returned.
    if (const std::string failure = f->setUp(entry, *rec, s, saved); !failure.empty()) {
        if (s.fatal) s.fatal(failure);
        return {};
    }
    out.object = std::move(f);
    return out;
}

}  // namespace lq::analysis
