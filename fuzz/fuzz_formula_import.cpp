// Arbitrary bytes as a formula import text, imported into an empty store: whatever the text, the
// store left on disk loads again with the formulas the import reported.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "formula/formula_import.h"
#include "formula/formula_store.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    const Installation home(fuzz::scratchDir() / "home");
    std::filesystem::remove_all(home.root());
    std::filesystem::create_directories(home.root());
    formula::FormulaStore store(home);
    store.load();
    const auto result = formula::importFormulas(store, formula::importTextToGbk(fuzz::text(data, size)));
    (void)result.summary();
    if (result.imported > 0) {
        formula::FormulaStore again(home);
        if (!again.load() || again.size() != store.size()) __builtin_trap();
        for (std::size_t i = 0; i < again.size(); ++i)
            if (store.record(i) && !again.record(i)) __builtin_trap();
    }
    return 0;
}
