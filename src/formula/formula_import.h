#pragma once
// Batch import of formulas from a text file: each formula between "#Former{" and "#Former}",
// with its header, "#Param", "#Attr{", "#Sr{" and "#Explain{" parts. Every formula is compiled
// and saved as the editor saves it; the import stops at the first malformed one ("Error!") or
// the first one that does not compile or save ("Translate Error!").

#include <string>
#include <string_view>
#include <vector>

#include "formula/formula_store.h"

namespace lq::formula {

struct ImportResult {
    int imported = 0;
    bool error = false;
    std::vector<std::string> shown;  // "Error!" / "Translate Error!" as they were shown
    std::string detail;              // what was wrong, for the command line (UTF-8)
    // "Translate Finish, Ok:%d Err:%d"
    std::string summary() const;
};

// `text` is GBK.
ImportResult importFormulas(FormulaStore& store, std::string_view text);

// Import files are GBK; a file that is valid UTF-8 (and not plain ASCII) is converted first.
std::string importTextToGbk(std::string_view raw);

}  // namespace lq::formula
