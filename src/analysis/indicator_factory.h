#pragma once
// Creates the indicator objects a chart pane holds, by formula entry number, by the fixed ids of
// the built-in objects or by name ("VOLTICK", "MIKE2", the tower's name, a formula's name, or
// «A.NAME» / «B.NAME» / «C.NAME» on a spread chart).

#include <memory>
#include <string>
#include <string_view>

#include "analysis/tech_obj_former.h"

namespace lq::formula {
class FormulaStore;
}

namespace lq::analysis {

inline constexpr int kIdTower = 5000;
inline constexpr int kIdTickVolume = 5001;
inline constexpr int kIdMike = 5004;

struct CreatedIndicator {
    std::unique_ptr<CTechAnalysisObj> object;
    int spreadSource = -1;  // 0, 1, 2 for the «A.», «B.», «C.» prefixes; -1 none
    int formulaType = -1;   // the formula's type, -1 for the fixed objects
};

class IndicatorFactory {
public:
    IndicatorFactory(const formula::FormulaStore* store, FormerSetup setup) : m_store(store), m_setup(std::move(setup)) {}

    // Entry numbers count from 1 in index order.
    CreatedIndicator byEntry(int entry) const;
    CreatedIndicator byId(int id) const;
    // Name in GBK bytes.
    CreatedIndicator byName(std::string_view name) const;
    // The same with the parameters and line colours a stored layout kept for a formula (fixed
    // objects ignore them).
    CreatedIndicator byName(std::string_view name, const SavedFormerState* saved) const;

    const formula::FormulaStore* store() const { return m_store; }
    FormerSetup& setup() { return m_setup; }

private:
    CreatedIndicator formula(int index, int spreadSource, const SavedFormerState* saved = nullptr) const;
    const formula::FormulaStore* m_store;
    FormerSetup m_setup;
};

}  // namespace lq::analysis
