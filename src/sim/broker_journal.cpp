/*
 * Keeps the broker's state durable as one snapshot plus numbered append-only journal files in one
 * directory. open checks the snapshot, replays every newer journal in generation order into
 * Recovered, cuts a torn tail from the newest journal only, and leaves a journal open for
 * appending. append only buffers a framed record; sync writes the buffer and flushes it to disk.
 * writeSnapshot syncs, replaces the snapshot atomically, starts the next generation's journal and
 * deletes the old one.
 */
#include "sim/broker_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/broker_archive.h"

namespace lq::sim {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJournalMagic = "LQBJRNL1";
constexpr std::string_view kSnapshotMagic = "LQBSNAP1";
// Journal header: 8 magic bytes then the generation as a uint64. Snapshot header: magic,
// generation, state length as uint64, then CRC as uint32, 28 bytes.
constexpr std::size_t kJournalHeader = 16;
constexpr std::size_t kSnapshotHeader = 28;

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may take only part of the data; the loop continues from where it stopped and
        // retries on EINTR.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// fsync on the directory makes a file's creation or rename durable, not only its contents.
bool syncDir(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::optional<std::string> readWhole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class T>
T load(std::string_view bytes, std::size_t at) {
    // The caller must have checked that sizeof(T) bytes exist at at.
    T v{};
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}
template <class T>
void put(std::string& out, T v) {
    char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    out.append(raw, sizeof(T));
}

}  // namespace

BrokerJournal::~BrokerJournal() {
    if (m_fd >= 0) ::close(m_fd);
}

fs::path BrokerJournal::journalPath(std::uint64_t generation) const {
    return m_dir / ("journal-" + std::to_string(generation) + ".log");
}

std::string BrokerJournal::open(const fs::path& dir, Recovered& out, const std::function<void(const std::string&)>& log) {
    m_dir = dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create state directory " + dir.string() + ": " + ec.message();

    std::uint64_t snapshotGeneration = 0;
    // Without a snapshot, snapshotGeneration stays 0 and every journal is replayed.
    if (fs::exists(dir / "snapshot")) {
        const auto bytes = readWhole(dir / "snapshot");
        if (!bytes) return "cannot read " + (dir / "snapshot").string();
        if (bytes->size() < kSnapshotHeader || bytes->compare(0, 8, kSnapshotMagic) != 0)
            return (dir / "snapshot").string() + ": not a broker snapshot";
        snapshotGeneration = load<std::uint64_t>(*bytes, 8);
        const auto length = load<std::uint64_t>(*bytes, 16);
        const auto crc = load<std::uint32_t>(*bytes, 24);
        // A snapshot whose length or checksum does not match stops start-up; unlike a journal, it
        // is never cut or repaired.
        if (length != bytes->size() - kSnapshotHeader) return (dir / "snapshot").string() + ": damaged (wrong length)";
        const std::string_view state(bytes->data() + kSnapshotHeader, length);
        if (crc32c(state) != crc) return (dir / "snapshot").string() + ": damaged (checksum)";
        out.snapshot = std::string(state);
    }
    // snapshot.tmp exists only when writeSnapshot stopped before its rename, so it is discarded.
    fs::remove(dir / "snapshot.tmp", ec);

    // Journals by generation; the ones the snapshot already holds are leftovers of a compaction.
    std::map<std::uint64_t, fs::path> journals;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // Names are journal-<digits>.log; 13 characters is the shortest, with one digit.
        if (name.size() < 13 || name.rfind("journal-", 0) != 0 || name.substr(name.size() - 4) != ".log") continue;
        const std::string digits = name.substr(8, name.size() - 12);
        // At most 18 digits, so stoull cannot overflow a uint64.
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit) || digits.size() > 18) continue;
        const std::uint64_t g = std::stoull(digits);
        // Journals at or below the snapshot's generation are deleted, but only when a snapshot was
        // actually loaded.
        if (g <= snapshotGeneration && out.snapshot) {
            fs::remove(e.path(), ec);
            continue;
        }
        journals[g] = e.path();
    }

    std::uint64_t lastGeneration = snapshotGeneration;
    for (auto it = journals.begin(); it != journals.end(); ++it) {
        // Only the newest journal may have a torn tail; damage in an older one stops start-up.
        const bool last = std::next(it) == journals.end();
        const fs::path& p = it->second;
        const auto bytes = readWhole(p);
        if (!bytes) return "cannot read " + p.string();
        std::size_t pos = 0;
        std::size_t cut = std::string::npos;
        std::string why;
        if (bytes->size() < kJournalHeader) {
            if (!last) return p.string() + ": damaged header";
            // A newest journal shorter than its header is cut to zero bytes; the check after the
            // loop then restarts it with a fresh header.
            cut = 0;
            why = "header cut short";
        } else if (bytes->compare(0, 8, kJournalMagic) != 0 || load<std::uint64_t>(*bytes, 8) != it->first) {
            return p.string() + ": not a broker journal of generation " + std::to_string(it->first);
        } else {
            pos = kJournalHeader;
            while (pos < bytes->size()) {
                const std::size_t left = bytes->size() - pos;
                if (left < 8) {
                    cut = pos;
                    why = "record header cut short";
                    break;
                }
                const auto length = load<std::uint32_t>(*bytes, pos);
                const auto crc = load<std::uint32_t>(*bytes, pos + 4);
                // A length over kMaxRecord counts as damage, not as a torn write, even in the
                // newest journal.
                if (length > kMaxRecord)
                    return p.string() + ": damaged record at offset " + std::to_string(pos) + " (impossible length)";
                // left is at least 8 here, so left - 8 cannot wrap.
                if (length > left - 8) {
                    cut = pos;
                    why = "last record cut short";
                    break;
                }
                const std::string_view payload(bytes->data() + pos + 8, length);
                if (crc32c(payload) != crc) {
                    // A record that fails its checksum is a torn write only when nothing follows it.
                    if (pos + 8 + length == bytes->size()) {
                        // Example: records of 20 and 30 payload bytes start at offsets 16 and 44;
                        // if the second fails its checksum and ends exactly at the file end, the
                        // file is cut to 44.
                        cut = pos;
                        why = "last record fails its checksum";
                        break;
                    }
                    return p.string() + ": damaged record at offset " + std::to_string(pos) +
                           " (checksum), whole records follow it; refusing to start";
                }
                // Records are kept in order across journals; they replay on top of the snapshot.
                out.records.emplace_back(payload);
                pos += 8 + length;
            }
        }
        if (cut != std::string::npos) {
            if (!last) return p.string() + ": damaged record at offset " + std::to_string(cut) + " (" + why + ")";
            if (log)
                log(p.filename().string() + ": " + why + " at offset " + std::to_string(cut) + "; cut there (" +
                    std::to_string(bytes->size() - cut) + " bytes dropped)");
            // The tail is cut on disk, so later appends follow the last whole record.
            if (::truncate(p.c_str(), static_cast<off_t>(cut)) != 0) return errnoText("cannot cut " + p.string());
        }
        lastGeneration = it->first;
    }

    // A new journal is started when none exists, or when the newest is shorter than a header;
    // startJournal truncates that file and writes the header again. With a snapshot of generation
    // 3 and no journals, this creates journal-4.
    if (journals.empty() || fs::file_size(journals.rbegin()->second, ec) < kJournalHeader) {
        const std::uint64_t g = journals.empty() ? snapshotGeneration + 1 : lastGeneration;
        if (auto e = startJournal(g); !e.empty()) return e;
    } else {
        m_generation = lastGeneration;
        // O_APPEND makes every write land at the end of the existing records.
        m_fd = ::open(journalPath(m_generation).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (m_fd < 0) return errnoText("cannot open " + journalPath(m_generation).string());
    }
    // m_records starts at the number of replayed records; append raises it.
    m_records = out.records.size();
    return {};
}

std::string BrokerJournal::startJournal(std::uint64_t generation) {
    const fs::path p = journalPath(generation);
    // O_TRUNC clears any earlier content of this generation's file; the header and the directory
    // are synced before the file becomes m_fd.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return errnoText("cannot create " + p.string());
    std::string header(kJournalMagic);
    put(header, generation);
    if (!writeAll(fd, header) || ::fsync(fd) != 0 || !syncDir(m_dir)) {
        ::close(fd);
        return errnoText("cannot write " + p.string());
    }
    // The previous descriptor is closed only after the new journal is on disk, so a failure leaves
    // appends going to the old file.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    m_generation = generation;
    return {};
}

void BrokerJournal::append(std::string_view payload) {
    // Frame: uint32 payload length, uint32 CRC-32C of the payload, then the payload; nothing
    // reaches the file until sync.
    put(m_buffer, static_cast<std::uint32_t>(payload.size()));
    put(m_buffer, crc32c(payload));
    m_buffer.append(payload);
    ++m_records;
}

std::string BrokerJournal::sync() {
    if (m_buffer.empty()) return {};
    if (m_fd < 0) return "journal is not open";
    // On failure the buffer and m_bytesSynced are left unchanged.
    if (!writeAll(m_fd, m_buffer) || ::fdatasync(m_fd) != 0) return errnoText("cannot write the journal");
    m_bytesSynced += m_buffer.size();
    m_buffer.clear();
    return {};
}

std::string BrokerJournal::writeSnapshot(std::string_view state) {
    // Buffered records go to the old journal first, so it is complete before it is replaced and
    // deleted.
    if (auto e = sync(); !e.empty()) return e;
    const fs::path tmp = m_dir / "snapshot.tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errnoText("cannot create " + tmp.string());
    std::string header(kSnapshotMagic);
    // The snapshot records the current generation; open treats journals up to it as contained and
    // removes them.
    put(header, m_generation);
    put(header, static_cast<std::uint64_t>(state.size()));
    put(header, crc32c(state));
    const bool ok = writeAll(fd, header) && writeAll(fd, state) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) return errnoText("cannot write " + tmp.string());
    std::error_code ec;
    // rename replaces the old snapshot in one step, so a crash leaves either the old one or the
    // new one.
    fs::rename(tmp, m_dir / "snapshot", ec);
    if (ec || !syncDir(m_dir)) return "cannot store the snapshot: " + ec.message();
    const std::uint64_t old = m_generation;
    // The new journal must exist before the old one is removed; after a crash in between, open
    // deletes the old journal because its generation equals the snapshot's.
    if (auto e = startJournal(old + 1); !e.empty()) return e;
    fs::remove(journalPath(old), ec);
    // The new journal holds no records yet.
    m_records = 0;
    return {};
}

}  // namespace lq::sim
