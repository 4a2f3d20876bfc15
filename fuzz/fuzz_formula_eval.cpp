// Arbitrary formula source, compiled and then evaluated over a fixed run of bars as a chart pane
// would: neither step may crash, hang or run away with memory, whatever the source asks for.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/tech_obj_former.h"
#include "formula/compiler.h"
#include "formula/index_entry.h"

namespace {

// 300 bars of a small deterministic walk, one a minute, prices scaled by 100.
std::vector<lq::KLineRec> walk() {
    std::vector<lq::KLineRec> bars;
    std::uint32_t x = 12345;
    std::int32_t price = 350000;
    for (int i = 0; i < 300; ++i) {
        x = x * 1103515245u + 12345u;
        const std::int32_t step = static_cast<std::int32_t>((x >> 16) % 401) - 200;
        lq::KLineRec b;
        b.time = 1700000000 + i * 60;
        b.open = price;
        price = std::max<std::int32_t>(100, price + step);
        b.close = price;
        b.high = std::max(b.open, b.close) + 50;
        b.low = std::min(b.open, b.close) - 50;
        b.volume = static_cast<std::int32_t>(x % 1000);
        b.extra = 100000 + i;
        bars.push_back(b);
    }
    return bars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    static const std::vector<KLineRec> bars = walk();
    if (size < 1) return 0;
    // The first byte picks the formula type (spread types allow the A./B./C. prefixes) and the
    // number of bars.
    formula::IndexEntry entry;
    entry.type = static_cast<std::uint8_t>(data[0] % 8);
    entry.name = "FUZZ";
    formula::FormulaRecord rec;
    for (int k = 0; k < 2; ++k) {
        rec.params[static_cast<std::size_t>(k)].name = k == 0 ? "N" : "M";
        rec.params[static_cast<std::size_t>(k)].def = rec.params[static_cast<std::size_t>(k)].cur = 5.0f * (k + 1);
    }
    const auto compiled = formula::compileFormula(
        std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), rec, entry.type);
    if (!compiled.ok()) return 0;
    analysis::CTechObjFormer former;
    analysis::FormerSetup setup;
    setup.futures = true;
    setup.fault = [](int, int, int, const char*) {};
    if (!former.setUp(entry, rec, setup).empty()) return 0;
    analysis::ChartData chart;
    const std::size_t count = 1 + (data[0] >> 3) % 8 * 40;
    chart.own.bars = std::span<const KLineRec>(bars).first(std::min(count, bars.size()));
    chart.own.priceUnit = 100;
    chart.own.futures = true;
    chart.a = chart.b = chart.c = chart.own;
    former.calculate(chart, 0, chart.own.count());
    // Half the bars again, as a live update does.
    former.calculate(chart, chart.own.count() / 2, chart.own.count());
    return 0;
}
