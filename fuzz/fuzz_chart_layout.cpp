// Arbitrary bytes as chart layout files: a stored layout record must re-encode to the bytes it was
// read from, and any layout, applied to a K-line, spread or no-volume chart, must build panes
// without crashing and turn back into a layout that applies again.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "analysis/chart_model.h"
#include "analysis/layout_store.h"
#include "formula/default_formulas.h"
#include "formula/formula_store.h"

namespace {

namespace fs = std::filesystem;
using namespace lq::analysis;

struct Setup {
    Setup()
        : home(fs::temp_directory_path() / ("lq-fuzz-layout-" + std::to_string(::getpid()))), store(home),
          factory(&store, FormerSetup{}) {
        fs::create_directories(home.root());
        if (!lq::formula::importDefaultFormulas(home).empty() || !store.load()) __builtin_trap();
    }
    lq::Installation home;
    lq::formula::FormulaStore store;
    IndicatorFactory factory;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    const lq::ByteView in(data, size);
    if (size >= LayoutRecord::kSize) {
        lq::ByteReader r(in.first(LayoutRecord::kSize));
        const LayoutRecord rec = LayoutRecord::decode(r);
        lq::Bytes again;
        lq::ByteWriter w(again);
        rec.encode(w);
        if (!std::equal(again.begin(), again.end(), data)) __builtin_trap();
    }
    lq::Bytes padded(in.begin(), in.end());
    padded.resize(std::max(padded.size(), ChartLayout::kSize));
    lq::ByteReader r(padded);
    const ChartLayout layout = ChartLayout::decode(r);
    const std::uint8_t classByte = size > 0 ? data[size - 1] : 0;
    for (auto kind : {ChartKind::KLine, ChartKind::Spread}) {
        ChartModel m(kind, setup.factory);
        m.setClassByte(classByte);
        m.buildFromLayout({{LayoutSource::KindDefault, -1}, layout});
        if (m.paneCount() < 1 || m.paneCount() > kMaxPanes) __builtin_trap();
        const ChartLayout back = m.currentLayout();
        ChartModel again(kind, setup.factory);
        again.setClassByte(classByte);
        again.buildFromLayout({{}, back});
    }

    // The same bytes as a layout file at start.
    if (lq::writeFileAtomic(setup.home.file("TorTick.dat"), std::string_view(reinterpret_cast<const char*>(data), size))
            .empty()) {
        auto store = LayoutStore::load(setup.home);
        (void)store.chooseFor(LayoutFile::Tick, LayoutKey{});
    }
    return 0;
}
