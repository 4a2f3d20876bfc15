#include "formula/formula_store.h"

#include <system_error>

#include "formula/record_block.h"
#include "platform/gbk.h"
#include "platform/profile.h"

namespace lq::formula {

std::string StoreFiles::write(const std::filesystem::path& path, std::string_view content) {
    return writeFileAtomic(path, content);
}

std::string StoreFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec ? from.string() + ": " + ec.message() : std::string();
}

std::string StoreFiles::remove(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return ec ? path.string() + ": " + ec.message() : std::string();
}

FormulaStore::FormulaStore(Installation home, DiagnosticReporter* reporter)
    : m_home(std::move(home)), m_reporter(reporter) {}

StoreFiles& FormulaStore::files() {
    static StoreFiles real;
    return m_files ? *m_files : real;
}

std::filesystem::path FormulaStore::indexPath() const { return m_home.file("former\\former.idx"); }
std::filesystem::path FormulaStore::contentPath() const { return m_home.file("former\\former.con"); }

void FormulaStore::report(int level, int code, const std::string& utf8Text) {
    if (m_reporter) m_reporter->report(level, kStoreArea, code, gbk(utf8Text));
}

bool FormulaStore::load() {
    m_entries.clear();
    m_records.clear();
    m_content.clear();
    m_writable = true;
    std::error_code ec;
    // A save that had written its switch file before it stopped: its new pair is the store.
    std::filesystem::path indexFile = indexPath(), contentFile = contentPath();
    if (std::filesystem::exists(switchPath(), ec)) {
        if (const std::string e = finishSwitch(true); !e.empty()) {
            report(200, 640, "公式库文件切换未完成: " + e);
            m_writable = false;
            for (auto* p : {&indexFile, &contentFile})
                if (std::filesystem::exists(pendingPath(*p), ec)) *p = pendingPath(*p);
        }
    }
    const bool haveIndex = std::filesystem::exists(indexFile, ec);
    const bool haveContent = std::filesystem::exists(contentFile, ec);
    const auto idx = readFile(indexFile);
    if (!idx) {
        report(200, 580, "打开文件former.idx失败!");
        // Nothing to lose when neither file is there (a new installation); otherwise keep the
        // remaining file as it is.
        m_writable = !haveIndex && !haveContent;
        loadSystemCount();
        return false;
    }
    if (idx->empty()) {
        report(200, 590, "former.idx空!");
        // Like a damaged index when former.con holds blocks: saving would write over them.
        if (haveContent && std::filesystem::file_size(contentFile, ec) != 0) m_writable = false;
        loadSystemCount();
        return false;
    }
    const auto con = readFile(contentFile);
    if (!con) {
        report(200, 600, "打开文件former.con失败!");
        m_writable = false;
        return false;
    }
    if (idx->size() % kIndexEntrySize != 0) {
        report(200, 620, "former.idx长度错误!");
        m_writable = false;
        return false;
    }
    std::vector<IndexEntry> entries;
    ByteReader r(asBytes(*idx));
    std::int64_t end = 0;
    while (!r.atEnd()) {
        IndexEntry e = decodeIndexEntry(r);
        if (e.hasBlock()) {
            // Blocks follow each other in index order inside former.con.
            if (e.offset < end || e.length < 0 ||
                static_cast<std::int64_t>(e.offset) + e.length > static_cast<std::int64_t>(con->size())) {
                report(200, 620, "former.idx数据错误!");
                m_writable = false;
                return false;
            }
            end = static_cast<std::int64_t>(e.offset) + e.length;
        }
        entries.push_back(std::move(e));
    }
    m_content.assign(con->begin(), con->end());
    m_entries = std::move(entries);
    bool clean = true;
    for (const auto& e : m_entries) {
        if (!e.hasBlock()) {
            m_records.emplace_back();
            continue;
        }
        const ByteView block(m_content.data() + e.offset, static_cast<std::size_t>(e.length));
        auto rec = decodeBlock(block, e.base);
        if (!rec) {
            // The block stays in the file untouched; the formula is unusable until it is saved anew.
            report(200, 610, "公式" + gbkToUtf8(e.name) + "数据错误!");
            clean = false;
        }
        m_records.push_back(std::move(rec));
    }
    loadSystemCount();
    return clean;
}

void FormulaStore::loadSystemCount() {
    Profile profile(m_home.profilePath());
    const auto n = static_cast<int>(profile.getInt("System", "SysTechObjCnt", 0));
    m_systemCount = n;
    if (n < 1 || static_cast<std::size_t>(n) > m_entries.size()) {
        m_systemCount = static_cast<int>(m_entries.size());
        if (!m_entries.empty()) profile.setInt("System", "SysTechObjCnt", m_systemCount);
    }
}

const FormulaRecord* FormulaStore::record(std::size_t i) const {
    if (i >= m_records.size() || !m_records[i]) return nullptr;
    return &*m_records[i];
}

int FormulaStore::find(std::string_view name) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name == name) return static_cast<int>(i);
    return -1;
}

std::optional<std::filesystem::path> FormulaStore::formulaFile(std::string_view name, std::string_view ext) const {
    if (!isValidFormulaName(name)) return std::nullopt;
    return m_home.resolve("former\\" + std::string(name) + std::string(ext));
}

std::string FormulaStore::source(std::size_t i) const {
    if (i >= m_entries.size()) return {};
    const auto p = formulaFile(m_entries[i].name, ".sr");
    return p ? readFile(*p).value_or(std::string()) : std::string();
}

std::string FormulaStore::notes(std::size_t i) const {
    if (i >= m_entries.size()) return {};
    const auto p = formulaFile(m_entries[i].name, ".exp");
    return p ? readFile(*p).value_or(std::string()) : std::string();
}

// former.con and former.idx must always describe each other: an index read over the blocks of
// another content reads shifted blocks. A save writes the new pair beside the old one (".new"),
// then the switch file; from that moment the new pair is the store, and the two renames that
// follow are finished by the next load when a crash interrupts them. A crash before the switch
// file exists leaves the old pair, and the left-over ".new" files are written over by the next save.
bool FormulaStore::writeStore(const std::vector<IndexEntry>& entries, const Bytes& content) {
    Bytes idx;
    ByteWriter w(idx);
    for (const auto& e : entries) encodeIndexEntry(w, e);
    StoreFiles& f = files();
    std::string err = f.write(pendingPath(contentPath()), asChars(content));
    if (err.empty()) err = f.write(pendingPath(indexPath()), asChars(idx));
    if (err.empty()) err = f.write(switchPath(), "");
    if (!err.empty()) {
        report(200, 630, "写公式文件失败: " + err);
        return false;
    }
    if (const std::string e = finishSwitch(false); !e.empty()) {
        // The new pair is saved and the next load completes the switch; until then nothing more is
        // written over the half-switched files.
        report(200, 640, "公式库文件切换未完成: " + e);
        m_writable = false;
    }
    return true;
}

std::filesystem::path FormulaStore::pendingPath(const std::filesystem::path& p) {
    std::filesystem::path out = p;
    out += ".new";
    return out;
}

std::filesystem::path FormulaStore::switchPath() const { return m_home.file("former\\former.switch"); }

std::string FormulaStore::finishSwitch(bool resumed) {
    StoreFiles& f = files();
    for (const auto& target : {contentPath(), indexPath()}) {
        const auto from = pendingPath(target);
        std::error_code ec;
        // A resumed switch may find a file already renamed before the crash.
        if (resumed && !std::filesystem::exists(from, ec)) continue;
        if (std::string e = f.rename(from, target); !e.empty()) return e;
    }
    return f.remove(switchPath());
}

SaveStatus FormulaStore::saveParameters(std::size_t i, const std::array<ParamRecord, kMaxParams>& params) {
    if (!m_writable) return SaveStatus::NotWritable;
    if (i >= m_entries.size()) return SaveStatus::NoSuchFormula;
    if (!record(i)) return SaveStatus::NoBlock;
    FormulaRecord rec = *m_records[i];
    rec.params = params;
    const Bytes head = encodeHeaderSettings(rec);
    Bytes content = m_content;
    std::copy(head.begin(), head.begin() + kParamBlockSize + 1, content.begin() + m_entries[i].offset);
    if (!writeStore(m_entries, content)) return SaveStatus::WriteFailed;
    m_content = std::move(content);
    m_records[i] = std::move(rec);
    return SaveStatus::Saved;
}

SaveStatus FormulaStore::save(const SaveRequest& req, int* indexOut) {
    if (!m_writable) return SaveStatus::NotWritable;
    if (!isValidFormulaName(req.name)) return SaveStatus::BadName;
    const int existing = find(req.name);
    const bool isNew = req.index < 0;
    if (!isNew && static_cast<std::size_t>(req.index) >= m_entries.size()) return SaveStatus::NoSuchFormula;
    // A new formula, or a renamed one, may not take a name that another formula has.
    if (existing >= 0 && existing != req.index) {
        if (m_reporter) m_reporter->report(100, kStoreArea, 300, gbk("指标ID重复"));
        return SaveStatus::DuplicateName;
    }
    std::vector<IndexEntry> entries = m_entries;
    Bytes content = m_content;
    FormulaRecord stored = req.record;
    std::size_t at = isNew ? entries.size() : static_cast<std::size_t>(req.index);
    std::string oldName;
    if (isNew) {
        IndexEntry e;
        e.offset = static_cast<std::int32_t>(content.size());
        e.base = static_cast<std::uint32_t>(e.offset);
        const Bytes block = encodeBlock(stored, e.base);
        e.length = static_cast<std::int32_t>(block.size());
        content.insert(content.end(), block.begin(), block.end());
        entries.push_back(e);
    } else {
        IndexEntry& e = entries[at];
        oldName = e.name;
        if (!e.hasBlock() || !m_records[at]) return SaveStatus::NoBlock;
        if (req.sourceChanged) {
            const Bytes block = encodeBlock(stored, e.base);
            const std::int64_t d = static_cast<std::int64_t>(block.size()) - e.length;
            const auto first = content.begin() + e.offset;
            content.erase(first, first + e.length);
            content.insert(content.begin() + e.offset, block.begin(), block.end());
            for (std::size_t j = at + 1; j < entries.size(); ++j)
                if (entries[j].hasBlock()) entries[j].offset = static_cast<std::int32_t>(entries[j].offset + d);
            e.length = static_cast<std::int32_t>(block.size());
        } else {
            FormulaRecord kept = *m_records[at];
            kept.params = req.record.params;
            kept.display = req.record.display;
            stored = std::move(kept);
            const Bytes head = encodeHeaderSettings(stored);
            std::copy(head.begin(), head.end(), content.begin() + e.offset);
        }
    }
    IndexEntry& e = entries[at];
    e.type = req.type;
    // This entry now has a compiled block, whatever flags were asked for.
    e.flags = static_cast<std::uint8_t>(req.flags & ~kFlagNoBlock);
    e.name = req.name;
    e.description = req.description.substr(0, gbkPrefixLength(req.description, kMaxDescriptionBytes));
    if (!writeStore(entries, content)) return SaveStatus::WriteFailed;

    if (!isNew && oldName != req.name) {
        for (const char* ext : {".sr", ".exp"}) {
            const auto from = formulaFile(oldName, ext);
            const auto to = formulaFile(req.name, ext);
            std::error_code ec;
            if (!from || !std::filesystem::exists(*from, ec)) continue;
            if (to) std::filesystem::rename(*from, *to, ec);
            if (!to || ec) {
                if (m_reporter) m_reporter->report(50, kStoreArea, 960, gbk("公式源文件改名失败!"));
            }
        }
    }
    // The source goes with the compiled tables: when only the settings changed, it stays as saved.
    std::string fileError;
    const auto writeBeside = [&](std::string_view ext, const std::string& text) {
        const auto p = formulaFile(req.name, ext);
        std::string err = p ? files().write(*p, text) : std::string("bad name");
        if (!err.empty() && fileError.empty()) fileError = std::move(err);
    };
    if (isNew || req.sourceChanged) writeBeside(".sr", req.source);
    if (req.notes) writeBeside(".exp", *req.notes);
    if (!fileError.empty()) report(200, 650, "写公式源文件失败: " + fileError);
    m_entries = std::move(entries);
    m_content = std::move(content);
    if (isNew) m_records.emplace_back(std::move(stored));
    else m_records[at] = std::move(stored);
    if (indexOut) *indexOut = static_cast<int>(at);
    return fileError.empty() ? SaveStatus::Saved : SaveStatus::SourceWriteFailed;
}

SaveStatus FormulaStore::remove(std::size_t i) {
    if (!m_writable) return SaveStatus::NotWritable;
    if (i >= m_entries.size()) return SaveStatus::NoSuchFormula;
    if (static_cast<int>(i) < m_systemCount) return SaveStatus::Protected;
    std::vector<IndexEntry> entries = m_entries;
    Bytes content = m_content;
    const IndexEntry gone = entries[i];
    if (gone.hasBlock() && gone.length > 0 && gone.offset >= 0 &&
        static_cast<std::size_t>(gone.offset) + static_cast<std::size_t>(gone.length) <= content.size()) {
        const auto first = content.begin() + gone.offset;
        content.erase(first, first + gone.length);
        // Blocks are read at their offset against their own base: moving one keeps it readable.
        for (auto& e : entries)
            if (e.hasBlock() && e.offset > gone.offset) e.offset -= gone.length;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    if (!writeStore(entries, content)) return SaveStatus::WriteFailed;
    m_entries = std::move(entries);
    m_content = std::move(content);
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
    for (const char* ext : {".sr", ".exp"}) {
        if (const auto p = formulaFile(gone.name, ext)) {
            std::error_code ec;
            if (std::filesystem::exists(*p, ec)) files().remove(*p);
        }
    }
    return SaveStatus::Saved;
}

}  // namespace lq::formula
