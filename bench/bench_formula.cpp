// Compiling the whole default formula set, as the import of a new installation does, and loading
// the stored blocks back, as the store does at start-up.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formula/compiler.h"
#include "formula/default_formulas.h"
#include "formula/formula_import.h"
#include "formula/record_block.h"
#include "platform/gbk.h"

namespace {

struct Source {
    lq::formula::FormulaRecord params;
    std::string text;
    int type;
};

// The default set's sources with their parameter names, cut out of the import text.
std::vector<Source> defaultSources() {
    std::vector<Source> out;
    const std::string text = lq::utf8ToGbk(lq::formula::defaultFormulaText());
    std::size_t pos = 0;
    while ((pos = text.find("#Former{", pos)) != std::string::npos) {
        const std::size_t end = text.find("#Former}", pos);
        const std::string part = text.substr(pos, end - pos);
        Source s;
        s.type = std::atoi(part.c_str() + part.find(' ', 9) + 1);
        std::size_t p = part.find("#Param");
        if (p != std::string::npos) {
            const int n = std::atoi(part.c_str() + p + 6);
            p = part.find('\n', p) + 1;
            for (int i = 0; i < n; ++i) {
                const std::size_t q = part.find('\n', p);
                s.params.params[static_cast<std::size_t>(i)].name = part.substr(p, part.find(' ', p) - p);
                p = q + 1;
            }
        }
        const std::size_t a = part.find('\n', part.find("#Sr{")) + 1;
        s.text = part.substr(a, part.find("#Sr}") - a);
        out.push_back(std::move(s));
        pos = end;
    }
    return out;
}

void BM_CompileDefaultSet(benchmark::State& state) {
    const auto sources = defaultSources();
    for (auto _ : state) {
        for (const auto& s : sources) {
            lq::formula::FormulaRecord rec = s.params;
            const auto r = lq::formula::compileFormula(s.text, rec, s.type);
            if (!r.ok()) state.SkipWithError("a default formula does not compile");
            benchmark::DoNotOptimize(rec.nodes.data());
        }
    }
    state.counters["formulas"] = static_cast<double>(sources.size());
}
BENCHMARK(BM_CompileDefaultSet)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_LoadDefaultBlocks(benchmark::State& state) {
    std::vector<lq::Bytes> blocks;
    for (const auto& s : defaultSources()) {
        lq::formula::FormulaRecord rec = s.params;
        lq::formula::compileFormula(s.text, rec, s.type);
        blocks.push_back(lq::formula::encodeBlock(rec, 4096));
    }
    for (auto _ : state) {
        for (const auto& b : blocks) benchmark::DoNotOptimize(lq::formula::decodeBlock(b, 4096));
    }
}
BENCHMARK(BM_LoadDefaultBlocks)->Unit(benchmark::kMicrosecond);

}  // namespace
