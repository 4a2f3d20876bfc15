#pragma once
// The chart layouts of the terminal, one file per chart kind in the installation directory:
// "TorPanhou.dat" (K-line), "TorZoushi.dat" (intraday), "TorTick.dat" (tick) and "Cvi.dat"
// (spread set-ups). Each file holds the kind's default layout followed by its records. The files
// are read at start, changed in memory by "图表属性存为缺省", and written whole at exit.
//
// Use from a chart view:
//   open:  choice = store.chooseFor(kind, key)   (spread: store.chooseForSpread(setupRecord))
//          model.buildFromLayout(choice)
//   "图表属性存为缺省":
//          auto out = store.save(kind, key, model.layoutOrigin(), model.currentLayout(), now)
//          (spread: store.saveSpread(setupRecord, …)); then model.setLayoutOrigin(out.origin)
//   exit:  store.writeChanged()

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/chart_layout.h"
#include "platform/paths.h"

namespace lq::analysis {

enum class LayoutFile : int { KLine = 0, Intraday = 1, Tick = 2, Spread = 3 };
inline constexpr int kLayoutFileCount = 4;

inline constexpr std::size_t kMaxLayoutRecords = 300;
inline constexpr std::size_t kMaxSpreadSetups = 100;

// "TorPanhou.dat", "TorZoushi.dat", "TorTick.dat", "Cvi.dat".
const char* layoutFileName(LayoutFile f);

enum class SaveResult {
    NotSaved,        // a pane without height, or no pane at all
    Unchanged,       // the layout equals the stored one it came from
    DefaultSet,      // it became the chart kind's default
    Overwritten,     // a stored record (or set-up) was replaced in place
    Appended,        // a new record (or set-up) was added
    ReplacedOldest,  // the file was full: the record saved longest ago was replaced
};

struct SaveOutcome {
    SaveResult result = SaveResult::NotSaved;
    // Where the chart's layout is now stored (unchanged when nothing was saved).
    LayoutOrigin origin;
};

class LayoutStore {
public:
    LayoutStore() = default;
    explicit LayoutStore(Installation home) : m_home(std::move(home)) {}

    // Reads the four files. A file shorter than one layout leaves its kind's default empty;
    // otherwise as many whole records as follow are loaded. What was left out is told in notes().
    static LayoutStore load(const Installation& home);

    const ChartLayout& defaultLayout(LayoutFile f) const { return m_files[index(f)].defaultLayout; }
    const std::vector<LayoutRecord>& records(LayoutFile f) const { return m_files[index(f)].records; }
    const std::vector<SpreadSetupRecord>& spreadSetups() const { return m_spread; }
    // Messages about the files as they were read (UTF-8), for the log.
    const std::vector<std::string>& notes() const { return m_notes; }

    // The layout a K-line, intraday or tick chart opens with: the first record that matches the key
    // exactly, else (K-line and intraday) the first that matches loosely, else the kind's default;
    // an empty default leaves the chart to its default pane names.
    LayoutChoice chooseFor(LayoutFile f, const LayoutKey& key) const;
    // A spread chart uses the layout kept with its set-up; when that is empty it receives a copy of
    // the spread default; when both are empty the chart takes its default pane names.
    LayoutChoice chooseForSpread(SpreadSetupRecord& setup) const;

    // "图表属性存为缺省" on a K-line, intraday or tick chart. `now`: seconds since 1970.
    SaveOutcome save(LayoutFile f, const LayoutKey& key, const LayoutOrigin& builtFrom, const ChartLayout& layout,
                     std::int32_t now);
    // The same on a spread chart; `chart` is the chart's set-up (its layout is ignored). The result
    // tells what became of the set-up; a chart of default names also sets the spread default.
    SaveOutcome saveSpread(const SpreadSetupRecord& chart, const LayoutOrigin& builtFrom, const ChartLayout& layout,
                           std::int32_t now);
    // "删除套利记录".
    bool removeSpreadSetup(std::size_t i);

    bool changed(LayoutFile f) const { return m_files[index(f)].changed; }
    // Writes every changed file whole. Returns the error texts (UTF-8), one per file that failed;
    // a failed file stays marked changed.
    std::vector<std::string> writeChanged();

    // The file's bytes as they would be written.
    Bytes serialise(LayoutFile f) const;

private:
    struct File {
        ChartLayout defaultLayout;
        std::vector<LayoutRecord> records;
        bool changed = false;
        bool unreadable = false;  // present but not readable: never overwritten
    };
    static std::size_t index(LayoutFile f) { return static_cast<std::size_t>(f); }
    void loadFile(LayoutFile f);
    SaveOutcome storeRecord(LayoutFile f, const LayoutKey& key, const ChartLayout& layout, std::int32_t now);

    Installation m_home{""};
    std::array<File, kLayoutFileCount> m_files{};
    std::vector<SpreadSetupRecord> m_spread;
    std::vector<std::string> m_notes;
};

// A layout worth saving: at least one pane, and every pane with a height.
bool saveable(const ChartLayout& layout);

}  // namespace lq::analysis
