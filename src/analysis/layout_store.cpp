/*
 * Reads, chooses, saves and writes the chart layout files. loadFile decodes each file into a File
 * (the kind's default layout plus its records; spread set-ups go to m_spread instead) and writes
 * notes about anything skipped. chooseFor and chooseForSpread give the layout a chart opens with,
 * together with its origin. save and saveSpread compare the current layout with that origin to
 * decide between leaving it alone, setting a default, overwriting, appending or replacing the
 * oldest entry, and each of those changes marks the file changed. writeChanged then writes only
 * the changed, readable files.
 */
#include "analysis/layout_store.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace lq::analysis {

const char* layoutFileName(LayoutFile f) {
    switch (f) {
        case LayoutFile::KLine: return "TorPanhou.dat";
        case LayoutFile::Intraday: return "TorZoushi.dat";
        case LayoutFile::Tick: return "TorTick.dat";
        case LayoutFile::Spread: return "Cvi.dat";
    }
    return "";
}

bool saveable(const ChartLayout& layout) {
    if (layout.empty()) return false;
    for (int i = 0; i < layout.usablePanes(); ++i) {
        const float h = layout.heights[static_cast<std::size_t>(i)];
        // `!(h > 0)` also rejects NaN, and isfinite rejects infinities; only the first
        // usablePanes() heights are checked.
        if (!(h > 0) || !std::isfinite(h)) return false;
    }
    return true;
}

LayoutStore LayoutStore::load(const Installation& home) {
    LayoutStore s(home);
    for (int f = 0; f < kLayoutFileCount; ++f) s.loadFile(static_cast<LayoutFile>(f));
    return s;
}

void LayoutStore::loadFile(LayoutFile f) {
    File& file = m_files[index(f)];
    // The slot is reset first so that loading again keeps nothing from before; spread set-ups live
    // in m_spread, so that is cleared too.
    file = File{};
    if (f == LayoutFile::Spread) m_spread.clear();
    const std::string name = layoutFileName(f);
    const fs::path path = m_home.file(name);
    std::error_code ec;
    // A missing file is not an error: there is no note, the kind stays empty and not unreadable,
    // and writeChanged can create the file later.
    if (!fs::exists(path, ec)) return;
    // A path that exists but is not a regular file is treated like one whose read failed.
    const auto content = fs::is_regular_file(path, ec) ? lq::readFile(path) : std::nullopt;
    if (!content) {
        // Writing it at exit would throw away layouts we could not even look at.
        file.unreadable = true;
        m_notes.push_back(name + ": 无法读取, 本次不会改写");
        return;
    }
    // A file shorter than one layout leaves the default empty; only a non-empty short file gets a
    // note.
    if (content->size() < ChartLayout::kSize) {
        if (!content->empty())
            m_notes.push_back(name + ": 长度 " + std::to_string(content->size()) + " 不足一个图表布局, 已忽略");
        return;
    }
    ByteReader r(asBytes(*content));
    file.defaultLayout = ChartLayout::decode(r);
    const std::size_t recordSize = f == LayoutFile::Spread ? SpreadSetupRecord::kSize : LayoutRecord::kSize;
    // The count only sizes the reservation; the loop decodes the records.
    const std::size_t count = r.remaining() / recordSize;
    if (f == LayoutFile::Spread)
        m_spread.reserve(count);
    else
        file.records.reserve(count);
    // Only whole records are read. With 2·recordSize + 10 bytes after the default, two records
    // load and the note reports 10 bytes.
    while (r.has(recordSize)) {
        ByteReader one = r.sub(recordSize);
        if (f == LayoutFile::Spread)
            m_spread.push_back(SpreadSetupRecord::decode(one));
        else
            file.records.push_back(LayoutRecord::decode(one));
    }
    if (!r.atEnd())
        m_notes.push_back(name + ": 末尾 " + std::to_string(r.remaining()) + " 字节不足一条记录, 已忽略");
}

Bytes LayoutStore::serialise(LayoutFile f) const {
    const File& file = m_files[index(f)];
    Bytes out;
    ByteWriter w(out);
    // The default comes first, then the records or set-ups, in the same order loadFile reads them.
    file.defaultLayout.encode(w);
    if (f == LayoutFile::Spread)
        for (const auto& s : m_spread) s.encode(w);
    else
        for (const auto& r : file.records) r.encode(w);
    return out;
}

std::vector<std::string> LayoutStore::writeChanged() {
    std::vector<std::string> errors;
    for (int i = 0; i < kLayoutFileCount; ++i) {
        const auto f = static_cast<LayoutFile>(i);
        File& file = m_files[index(f)];
        if (!file.changed) continue;
        const std::string name = layoutFileName(f);
        // An unreadable file stays marked changed and is reported on every call.
        if (file.unreadable) {
            errors.push_back(name + ": 启动时无法读取, 未改写");
            continue;
        }
        if (m_home.root().empty()) {
            // A store made without an installation has nowhere to go but the working directory.
            errors.push_back(name + ": 没有安装目录, 未保存");
            continue;
        }
        const Bytes bytes = serialise(f);
        const std::string err = writeFileAtomic(m_home.file(name), asChars(bytes));
        // An empty error text counts as success. On failure the file stays changed, so a later
        // call tries again.
        if (err.empty())
            file.changed = false;
        else
            errors.push_back(name + ": " + err);
    }
    return errors;
}

LayoutChoice LayoutStore::chooseFor(LayoutFile f, const LayoutKey& key) const {
    const File& file = m_files[index(f)];
    LayoutChoice c;
    // Returns the first match in file order and records its index, which save uses to overwrite
    // that record in place.
    auto pick = [&](bool exact) {
        for (std::size_t i = 0; i < file.records.size(); ++i) {
            const auto& r = file.records[i];
            if (exact ? matchesExactly(r.key, key) : matchesLoosely(r.key, key)) {
                c.origin = {LayoutSource::Record, static_cast<int>(i)};
                c.layout = r.layout;
                return true;
            }
        }
        return false;
    };
    // Spread charts choose through chooseForSpread; here they get a default-constructed choice.
    if (f == LayoutFile::Spread) return c;
    if (pick(true)) return c;
    // Tick charts skip loose matching and go straight to the default.
    if (f != LayoutFile::Tick && pick(false)) return c;
    if (!file.defaultLayout.empty()) {
        c.origin = {LayoutSource::KindDefault, -1};
        c.layout = file.defaultLayout;
    }
    return c;
}

LayoutChoice LayoutStore::chooseForSpread(SpreadSetupRecord& setup) const {
    LayoutChoice c;
    if (!setup.layout.empty()) {
        c.origin = {LayoutSource::SpreadSetup, -1};
        c.layout = setup.layout;
    } else if (const auto& def = defaultLayout(LayoutFile::Spread); !def.empty()) {
        // The copy goes into the caller's set-up, not into m_spread.
        setup.layout = def;
        c.origin = {LayoutSource::KindDefault, -1};
        c.layout = def;
    }
    return c;
}

SaveOutcome LayoutStore::save(LayoutFile f, const LayoutKey& key, const LayoutOrigin& builtFrom,
                              const ChartLayout& layout, std::int32_t now) {
    // Spread layouts are saved only through saveSpread.
    if (f == LayoutFile::Spread || !saveable(layout)) return {SaveResult::NotSaved, builtFrom};
    File& file = m_files[index(f)];
    // Default names become the kind's default only while it is empty; otherwise the layout goes to
    // storeRecord like any other.
    if (builtFrom.source == LayoutSource::DefaultNames && file.defaultLayout.empty()) {
        file.defaultLayout = layout;
        file.changed = true;
        return {SaveResult::DefaultSet, {LayoutSource::KindDefault, -1}};
    }
    if (builtFrom.source == LayoutSource::Record && builtFrom.record >= 0 &&
        static_cast<std::size_t>(builtFrom.record) < file.records.size()) {
        LayoutRecord& r = file.records[static_cast<std::size_t>(builtFrom.record)];
        // A loosely matched record whose layout has not changed is not copied under the exact key.
        if (matchesLoosely(r.key, key) && r.layout == layout) return {SaveResult::Unchanged, builtFrom};
        // When the keys match loosely but the layout changed, this branch is skipped and
        // storeRecord stores a record under the exact key, leaving the loosely matched one intact.
        if (matchesExactly(r.key, key)) {
            r = LayoutRecord{key, now, layout};
            file.changed = true;
            return {SaveResult::Overwritten, builtFrom};
        }
    } else if (builtFrom.source == LayoutSource::KindDefault && layout == file.defaultLayout) {
        return {SaveResult::Unchanged, builtFrom};
    }
    return storeRecord(f, key, layout, now);
}

SaveOutcome LayoutStore::storeRecord(LayoutFile f, const LayoutKey& key, const ChartLayout& layout,
                                     std::int32_t now) {
    File& file = m_files[index(f)];
    auto& recs = file.records;
    SaveResult result = SaveResult::Overwritten;
    // A record with the exact key is overwritten; failing that, a record is appended below
    // kMaxLayoutRecords; otherwise the record with the smallest saveTime is replaced, the first of
    // any tie. For example, with 300 records saved at times 100 to 399, the one saved at 100 is
    // replaced.
    auto at = std::find_if(recs.begin(), recs.end(), [&](const LayoutRecord& r) { return matchesExactly(r.key, key); });
    if (at == recs.end()) {
        if (recs.size() < kMaxLayoutRecords) {
            recs.emplace_back();
            at = recs.end() - 1;
            result = SaveResult::Appended;
        } else {
            at = std::min_element(recs.begin(), recs.end(),
                                  [](const LayoutRecord& a, const LayoutRecord& b) { return a.saveTime < b.saveTime; });
            result = SaveResult::ReplacedOldest;
        }
    }
    *at = LayoutRecord{key, now, layout};
    file.changed = true;
    return {result, {LayoutSource::Record, static_cast<int>(at - recs.begin())}};
}

SaveOutcome LayoutStore::saveSpread(const SpreadSetupRecord& chart, const LayoutOrigin& builtFrom,
                                    const ChartLayout& layout, std::int32_t now) {
    if (!saveable(layout)) return {SaveResult::NotSaved, builtFrom};
    File& file = m_files[index(LayoutFile::Spread)];
    // The set-up's own outcome is reported; a new spread default comes on top of it.
    SaveResult result = SaveResult::Unchanged;
    // Unlike save, this replaces the spread default even when one exists, and the set-up is still
    // stored below.
    if (builtFrom.source == LayoutSource::DefaultNames) {
        file.defaultLayout = layout;
        file.changed = true;
    }
    // The new entry takes the chart's set-up and the new layout; chart.layout is not read.
    SpreadSetupRecord rec;
    rec.setup = chart.setup;
    rec.setSaveTime(now);
    rec.layout = layout;
    const SaveOutcome unchanged{result, {LayoutSource::SpreadSetup, -1}};

    auto at = std::find_if(m_spread.begin(), m_spread.end(),
                           [&](const SpreadSetupRecord& s) { return s.sameContracts(rec); });
    if (m_spread.size() < kMaxSpreadSetups) {
        if (at != m_spread.end()) {
            // Same contracts, same head and same layout reports Unchanged, even when the default
            // was just set and the file marked changed.
            if (at->sameHead(rec) && at->layout == layout) return unchanged;
            result = SaveResult::Overwritten;
        } else {
            m_spread.emplace_back();
            at = m_spread.end() - 1;
            result = SaveResult::Appended;
        }
    } else if (at != m_spread.end()) {
        // With the list full only the layout decides; contracts D and E alone save nothing.
        if (at->layout == layout) return unchanged;
        result = SaveResult::Overwritten;
    } else {
        // A full list with no matching contracts loses its oldest set-up by saveTime.
        at = std::min_element(m_spread.begin(), m_spread.end(), [](const SpreadSetupRecord& a, const SpreadSetupRecord& b) {
            return a.saveTime() < b.saveTime();
        });
        result = SaveResult::ReplacedOldest;
    }
    *at = rec;
    file.changed = true;
    return {result, {LayoutSource::SpreadSetup, -1}};
}

bool LayoutStore::removeSpreadSetup(std::size_t i) {
    if (i >= m_spread.size()) return false;
    // The set-ups after i move down one index.
    m_spread.erase(m_spread.begin() + static_cast<std::ptrdiff_t>(i));
    m_files[index(LayoutFile::Spread)].changed = true;
    return true;
}

}  // namespace lq::analysis
