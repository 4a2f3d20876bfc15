#pragma once
// "LongHis": the long day history a day, week or month chart keeps in its local day file, so
// that it asks the quote server only for the days since the file's last record, and the
// write-back of the days that changed.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/instrument_key.h"
#include "history/history_path.h"
#include "history/kline_rec.h"
#include "history/live_update.h"
#include "history/local_records.h"

namespace lq {

class SystemMessages;

struct LongHisInstrument {
    InstrumentKey key;
    std::uint8_t classByte = 0;
    std::int32_t dayShift = 0;
    std::int32_t referencePrice = 0;  // the first bar's open when the file has none
    int continuous = 0;
};

class LongHistory {
public:
    static constexpr int kMaxToRequest = 500;
    static constexpr std::size_t kMaxLocalRecords = 50000;

    enum class LoadKind { NoLocal, Request, AlreadyLoaded };
    struct LoadResult {
        LoadKind kind = LoadKind::NoLocal;
        int toRequest = 0;  // day bars to ask for (the request's count is its negative)
    };

    explicit LongHistory(SystemMessages* messages = nullptr) : m_messages(messages) {}

    LoadResult load(const DataRoots& roots, const LongHisInstrument& instrument, std::int64_t now);
    bool active() const { return !m_path.empty(); }
    const std::filesystem::path& path() const { return m_path; }

    const std::vector<KLineRec>& bars() const { return m_bars; }
    std::size_t capacity() const { return m_capacity; }
    std::size_t fileCount() const { return m_fileCount; }
    std::size_t changedFrom() const { return m_changedFrom; }

    // Merges received (already repaired) day bars. False, with the buffer unchanged, when they
    // do not fit.
    bool merge(std::span<const KLineRec> received);
    // A live quote on the day chart: updates today's bar or appends a new day.
    LiveOutcome applyLive(LiveBarUpdater& updater, const LiveQuote& q);

    // Writes the changed days back to the day file (never creates it). Empty on success or when
    // there was nothing to write; else why nothing was written.
    std::string writeBack();
    // Writes back and forgets the instrument (the chart switches instruments or closes).
    std::string close();

private:
    void show(const std::string& text);

    SystemMessages* m_messages;
    std::filesystem::path m_path;
    InstrumentKey m_key;
    LocalFileFormat m_format;
    std::vector<KLineRec> m_bars;
    std::size_t m_capacity = 0;
    std::size_t m_fileCount = 0;
    std::uintmax_t m_fileSize = 0;
    std::size_t m_changedFrom = 0;
};

}  // namespace lq
