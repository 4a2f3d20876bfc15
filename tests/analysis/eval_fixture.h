#pragma once
// Bars and formula indicators for the evaluator tests.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/tech_obj_former.h"
#include "formula/compiler.h"
#include "platform/chinatime.h"

namespace lq::analysis::test {

inline constexpr double kUnit = 100;  // prices carry two decimals

// A random walk of daily bars: positive prices, high and low around open and close, volume and
// open interest above zero. Some bars are flat and some repeat the previous close, so ties and
// zero ranges occur.
inline std::vector<KLineRec> randomBars(int n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> move(-60, 60);
    std::uniform_int_distribution<int> wick(0, 40);
    std::uniform_int_distribution<int> vol(1, 5000);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<KLineRec> out;
    std::int32_t close = 300000;
    const std::int64_t t0 = fromChinaTime(2019, 1, 2, 15, 0, 0);
    for (int i = 0; i < n; ++i) {
        KLineRec b;
        b.time = static_cast<std::int32_t>(t0 + std::int64_t{i} * 86400);
        b.open = close + move(rng) / 4;
        const int k = kind(rng);
        close = k == 0 ? b.open : k == 1 ? close : std::max(1000, close + move(rng));
        b.close = close;
        b.high = std::max(b.open, b.close) + (k == 0 ? 0 : wick(rng));
        b.low = std::max(1, std::min(b.open, b.close) - (k == 0 ? 0 : wick(rng)));
        b.volume = vol(rng);
        b.extra = 100000 + vol(rng);
        out.push_back(b);
    }
    return out;
}

inline ChartData dataOf(const std::vector<KLineRec>& bars, double capital = 0) {
    ChartData d;
    d.own.bars = bars;
    d.own.priceUnit = kUnit;
    d.own.capital = capital;
    d.own.futures = true;
    return d;
}

struct Faults {
    std::vector<std::pair<int, int>> seen;  // (area, code)
    FaultSink sink() {
        return [this](int, int area, int code, const char*) { seen.emplace_back(area, code); };
    }
    bool has(int area, int code) const {
        for (const auto& s : seen)
            if (s.first == area && s.second == code) return true;
        return false;
    }
};

// Compiles `source` with the given parameters (name, value) and sets up a formula indicator.
inline std::unique_ptr<CTechObjFormer> makeFormer(const std::string& source,
                                                  const std::vector<std::pair<std::string, float>>& params = {},
                                                  FormerSetup setup = {}, const std::string& name = "T",
                                                  std::uint8_t type = 1) {
    formula::FormulaRecord rec;
    for (std::size_t i = 0; i < params.size(); ++i) {
        rec.params[i].name = params[i].first;
        rec.params[i].def = params[i].second;
        rec.params[i].cur = params[i].second;
    }
    const auto r = formula::compileFormula(source, rec, type);
    if (!r.ok()) return nullptr;
    formula::IndexEntry entry;
    entry.name = name;
    entry.type = type;
    if (!setup.futures && !setup.spreadChart) setup.futures = true;
    auto f = std::make_unique<CTechObjFormer>();
    if (!f->setUp(entry, rec, setup).empty()) return nullptr;
    return f;
}

inline std::unique_ptr<CTechObjFormer> evaluate(const std::string& source, const std::vector<KLineRec>& bars,
                                                const std::vector<std::pair<std::string, float>>& params = {},
                                                double capital = 0) {
    auto f = makeFormer(source, params);
    if (f && !bars.empty()) f->calculate(dataOf(bars, capital), 0, static_cast<int>(bars.size()));
    return f;
}

}  // namespace lq::analysis::test
