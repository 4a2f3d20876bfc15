#pragma once
// "luqiao-cli formula eval": the evaluation step of the formula command.

#include "cli/command.h"

namespace lq::cli {

int formulaEval(const Args& args);

}  // namespace lq::cli
