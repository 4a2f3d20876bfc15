/*
 * Sets up a new installation's formula files. Each missing configuration file is written
 * atomically from its default text, and existing ones are left alone. The embedded default set is
 * converted to GBK and imported only when the store has no index or its index loads with no
 * entries. Errors come back as text, empty on success.
 */
#include "formula/default_formulas.h"

#include "formula/formula_config.h"
#include "formula/formula_import.h"
#include "formula/formula_store.h"
#include "platform/gbk.h"

namespace lq::formula {
namespace embedded {
std::string_view default_formulas();
}

std::string_view defaultFormulaText() { return embedded::default_formulas(); }

std::string importDefaultFormulas(const Installation& home, std::string* summary) {
    struct File {
        const char* name;
        std::string (*content)();
    };
    for (const File f : {File{"former.cfg", defaultFormerCfg}, File{"FormFun.cfg", defaultFormFunCfg},
                         File{"FmFunExplain.Cfg", defaultFunctionExplanations}}) {
        const auto path = home.file(f.name);
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) continue;
        if (auto err = writeFileAtomic(path, f.content()); !err.empty()) return err;
    }
    FormulaStore store(home);
    std::error_code ec;
    // An index that loads empty but cannot be written is reported as an error and nothing is
    // imported.
    if (std::filesystem::exists(store.indexPath(), ec)) {
        store.load();
        if (store.size() > 0) return {};  // an existing store is never overwritten
        if (!store.writable()) return "the formula store cannot be written";
    }
    const ImportResult r = importFormulas(store, utf8ToGbk(defaultFormulaText()));
    if (summary) *summary = r.summary();
    if (r.error) return "default formulas: " + r.detail;
    return {};
}

}  // namespace lq::formula
