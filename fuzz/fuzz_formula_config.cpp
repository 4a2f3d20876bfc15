// Arbitrary bytes as former.cfg and as FormFun.cfg + FmFunExplain.Cfg (split at "\n@@\n"): each is
// either refused with the user's message or read, and every explanation of a read catalogue is
// within its limit.
#include <cstddef>
#include <cstdint>

#include "formula/formula_config.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    const auto [first, second] = fuzz::splitTwo(fuzz::text(data, size));
    std::string error;
    if (!formula::loadFormerConfig(fuzz::scratchFile("former.cfg", first), &error) && error.empty()) __builtin_trap();
    error.clear();
    const auto catalogue = formula::loadFunctionCatalogue(fuzz::scratchFile("FormFun.cfg", first),
                                                          fuzz::scratchFile("FmFunExplain.Cfg", second), &error);
    if (!catalogue) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& f : catalogue->functions) {
        if (f.idText.size() > 16) __builtin_trap();
        if (catalogue->explanation(f.number).size() > 399) __builtin_trap();
    }
    return 0;
}
