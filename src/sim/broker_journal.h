#pragma once
// The broker's durable state in its state directory: an append-only journal of requests and a
// snapshot that compacts it.
//
//   snapshot          "LQBSNAP1", u64 generation, u64 length, u32 CRC-32C, the core's state
//   journal-G.log     "LQBJRNL1", u64 generation G, then records: u32 length, u32 CRC-32C, payload
//
// The snapshot holds everything up to and including journal generation G; journal G+1 continues
// it. A snapshot is written to a temporary file, synced and renamed, then a new journal begins and
// the old one is removed, so a crash at any point leaves either the old or the new pair.
//
// Records are buffered by append() and written and synced together by sync() (the caller's batch).
// On open, a torn last record (cut short, or failing its checksum at the end of the file) is cut
// off with a log line; a damaged record with whole records after it refuses the start, naming the
// file and offset.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lq::sim {

class BrokerJournal {
public:
    static constexpr std::uint32_t kMaxRecord = 1 << 20;

    struct Recovered {
        std::optional<std::string> snapshot;  // the core's state, when there is a snapshot
        std::vector<std::string> records;     // after it, in order
    };

    BrokerJournal() = default;
    ~BrokerJournal();
    BrokerJournal(const BrokerJournal&) = delete;
    BrokerJournal& operator=(const BrokerJournal&) = delete;

    // Opens (creating) the directory and reads what it holds. Returns an error text (English), empty
    // on success. `log` receives what was repaired.
    std::string open(const std::filesystem::path& dir, Recovered& out,
                     const std::function<void(const std::string&)>& log = {});

    void append(std::string_view payload);
    // Writes the buffered records and syncs them; empty on success, else why (the records are then
    // not durable and must not be acknowledged).
    std::string sync();
    bool dirty() const { return !m_buffer.empty(); }

    // Syncs, then stores `state` as the snapshot of everything so far and starts a new journal.
    std::string writeSnapshot(std::string_view state);

    std::uint64_t recordsSinceSnapshot() const { return m_records; }
    std::uint64_t generation() const { return m_generation; }
    std::uint64_t bytesSynced() const { return m_bytesSynced; }

private:
    std::string startJournal(std::uint64_t generation);
    std::filesystem::path journalPath(std::uint64_t generation) const;

    std::filesystem::path m_dir;
    int m_fd = -1;
    std::uint64_t m_generation = 0;
    std::uint64_t m_records = 0;
    std::uint64_t m_bytesSynced = 0;
    std::string m_buffer;
};

}  // namespace lq::sim
