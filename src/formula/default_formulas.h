#pragma once
// The formula store a new installation starts with: former.cfg, FormFun.cfg, FmFunExplain.Cfg and
// the default formula set (defaults/default_formulas.txt, compiled into the program).

#include <string>
#include <string_view>

#include "platform/paths.h"

namespace lq::formula {

// The default set in the "#Former{" import form (UTF-8).
std::string_view defaultFormulaText();

// Writes the configuration files that are missing and imports the default set into an empty
// store. Returns an error text (UTF-8), empty on success. `summary` receives the import's line.
std::string importDefaultFormulas(const Installation& home, std::string* summary = nullptr);

}  // namespace lq::formula
