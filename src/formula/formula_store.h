#pragma once
// The formula store: former.idx (48-byte entries), former.con (the compiled blocks, in index
// order), NAME.sr and NAME.exp per formula, in the "former" folder of the installation. Loaded
// once, kept in memory, and every change is written through at once (each file replaced whole,
// through a temporary file).
//
// A store whose index could not be read as a whole is not written back: saving into it would
// overwrite the formulas the user still has on disk.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "formula/formula_record.h"
#include "formula/index_entry.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace lq::formula {

inline constexpr int kStoreArea = 330;

// SourceWriteFailed: the compiled formula is in the store (and in memory), but its NAME.sr or
// NAME.exp could not be written; saving again rewrites them.
enum class SaveStatus {
    Saved, DuplicateName, BadName, NotWritable, NoSuchFormula, NoBlock, WriteFailed, CompileFailed, SourceWriteFailed,
    Protected  // a system formula: it cannot be deleted
};

struct SaveRequest {
    int index = -1;  // -1: a new formula
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::string name;         // GBK
    std::string description;  // GBK
    FormulaRecord record;     // compiled
    std::string source;       // GBK
    std::optional<std::string> notes;  // GBK; written when given
    // False: the source did not change since the last save, so only the parameters and display
    // settings of the stored block are rewritten (its tables stay as they are).
    bool sourceChanged = true;
};

// The file operations a save is made of. Tests replace them to stop a save after any step, as a
// crash would, or to make one write fail.
class StoreFiles {
public:
    virtual ~StoreFiles() = default;
    // Each returns an empty string on success, otherwise the reason.
    virtual std::string write(const std::filesystem::path& path, std::string_view content);
    virtual std::string rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual std::string remove(const std::filesystem::path& path);
};

class FormulaStore {
public:
    // `reporter` receives the load and save faults (area 330); may be null.
    explicit FormulaStore(Installation home, DiagnosticReporter* reporter = nullptr);

    // Reads former.idx and former.con. Returns false when something was reported.
    bool load();
    bool writable() const { return m_writable; }
    // Replaces the file operations (the store keeps the reference; null goes back to the real ones).
    void setFiles(StoreFiles* files) { m_files = files; }

    std::size_t size() const { return m_entries.size(); }
    const IndexEntry& entry(std::size_t i) const { return m_entries[i]; }
    // The compiled record of entry i; null for entries without a block or with a refused one.
    const FormulaRecord* record(std::size_t i) const;
    int find(std::string_view name) const;
    // Number of system formulas at the start of the index ("SysTechObjCnt").
    int systemCount() const { return m_systemCount; }

    std::string source(std::size_t i) const;
    std::string notes(std::size_t i) const;

    // Rewrites the parameter records and the line-count byte of entry i (a chart's selection).
    SaveStatus saveParameters(std::size_t i, const std::array<ParamRecord, kMaxParams>& params);
    // Editor OK and import. On success *index (when given) receives the entry's index.
    SaveStatus save(const SaveRequest& request, int* index = nullptr);
    // Deletes user formula i: its entry, its compiled block (the later blocks move up) and its
    // source and note files. The system formulas at the start of the index are refused.
    SaveStatus remove(std::size_t i);

    const Installation& home() const { return m_home; }
    std::filesystem::path indexPath() const;
    std::filesystem::path contentPath() const;
    const Bytes& content() const { return m_content; }

private:
    void report(int level, int code, const std::string& utf8Text);
    std::optional<std::filesystem::path> formulaFile(std::string_view name, std::string_view ext) const;
    bool writeStore(const std::vector<IndexEntry>& entries, const Bytes& content);
    // Renames the new pair into place and removes the switch file; `resumed` at load, where a file
    // may already have been renamed before a crash. Empty on success.
    std::string finishSwitch(bool resumed);
    static std::filesystem::path pendingPath(const std::filesystem::path& p);
    std::filesystem::path switchPath() const;
    StoreFiles& files();
    void loadSystemCount();

    Installation m_home;
    DiagnosticReporter* m_reporter;
    std::vector<IndexEntry> m_entries;
    std::vector<std::optional<FormulaRecord>> m_records;
    Bytes m_content;
    bool m_writable = true;
    int m_systemCount = 0;
    StoreFiles* m_files = nullptr;
};

}  // namespace lq::formula
