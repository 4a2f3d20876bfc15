/*
 * Keeps each trading-day list of the trade store in its own file, named by the day and a per-list
 * suffix and holding fixed-size records. load fills the store from whichever files exist and moves
 * aside any file whose size is not a whole number of records. When such a file cannot be moved,
 * its list is marked blocked and later saves leave that file alone. save writes one list
 * atomically, or removes its file when the list is empty, and clears the dirty flag only on
 * success. saveIfDue and saveAtClose decide when save runs, using the per-list last-save times and
 * the blocked flags that the object holds.
 */
#include "trading/day_files.h"

#include <fmt/format.h>

#include <system_error>

#include "platform/paths.h"

namespace lq {
namespace {

// Both tables are indexed by the DayList value, so they must follow its order.
constexpr std::string_view kSuffixes[kDayListCount] = {"Wt", "Cc", "Cj", "Cf", "Ymd", "Taoli", "Exec"};
constexpr std::size_t kSizes[kDayListCount] = {OrderRecord::kSize, PositionRecord::kSize, TradeRecord::kSize,
                                               kTriggerRecordSize, OrderRecord::kSize, kArbitrageRecordSize,
                                               kExerciseRecordSize};
// Measured in the same seconds as the now argument of saveIfDue.
constexpr std::int64_t kSaveInterval = 60;
// Byte offsets of an int32 time inside the first record of a list.
constexpr std::size_t kOrderTimeOffset = 64;       // order time of order-shaped records
constexpr std::size_t kArbitrageTimeOffset = 290;  // creation time of arbitrage records

std::int32_t readI32(ByteView bytes, std::size_t at) {
    // Yields 0 when the four bytes at the offset are not all present.
    if (bytes.size() < at + 4) return 0;
    return ByteReader::fromLittle<std::int32_t>(bytes.data() + at);
}

// Moves a damaged file to a free ".damaged" name; empty path when it could not be moved.
std::filesystem::path keepAside(const std::filesystem::path& file) {
    std::error_code ec;
    // Tries ".damaged", then ".damaged1" up to ".damaged999", skipping names already taken. The
    // first rename attempt decides the result; a failed rename gives an empty path without trying
    // further names.
    for (int n = 0; n < 1000; ++n) {
        auto target = file;
        target += n == 0 ? std::string(".damaged") : fmt::format(".damaged{}", n);
        if (std::filesystem::exists(target, ec)) continue;
        std::filesystem::rename(file, target, ec);
        return ec ? std::filesystem::path{} : target;
    }
    return {};
}

}  // namespace

std::string_view DayFiles::suffix(DayList list) { return kSuffixes[static_cast<int>(list)]; }
std::size_t DayFiles::recordSize(DayList list) { return kSizes[static_cast<int>(list)]; }

std::filesystem::path DayFiles::path(std::int32_t day, DayList list) const {
    // Example: day 20240102 for a list with suffix "Cc" gives <folder>/20240102Cc.
    return m_folder / fmt::format("{}{}", day, suffix(list));
}

std::string DayFiles::save(TradeManager& store, std::int32_t day, DayList list) {
    if (day <= 0) return "no trading day";
    // A blocked list's file holds damaged content that is still in place, so it is neither written
    // nor removed.
    if (m_blocked[static_cast<int>(list)])
        return fmt::format("{}: left as it is, its damaged content could not be moved aside", path(day, list).string());
    const Bytes bytes = store.encodeList(list);
    const auto file = path(day, list);
    std::error_code ec;
    // An empty list removes its file. A file that is already missing is not an error.
    if (bytes.empty()) {
        std::filesystem::remove(file, ec);
        if (ec) return fmt::format("{}: {}", file.string(), ec.message());
    } else {
        // A failure here is not reported directly; it surfaces as the error from the write that
        // follows.
        std::filesystem::create_directories(m_folder, ec);
        if (auto err = writeFileAtomic(file, asChars(bytes)); !err.empty()) return err;
    }
    // After a failed save the list stays dirty, so saveIfDue tries it again later.
    store.markClean(list);
    return {};
}

DayFiles::LoadReport DayFiles::load(TradeManager& store, std::int32_t day) {
    LoadReport report;
    // The day is set even when no file of that day exists.
    store.setTradingDay(day);
    for (int i = 0; i < kDayListCount; ++i) {
        const auto list = static_cast<DayList>(i);
        const auto file = path(day, list);
        std::error_code ec;
        // An error while checking existence is treated the same as a missing file.
        if (!std::filesystem::exists(file, ec)) continue;
        const auto content = readFile(file);
        if (!content) {
            report.problems.push_back(fmt::format("{}: cannot be read", file.string()));
            continue;
        }
        const ByteView bytes = asBytes(*content);
        // Example: 250 bytes with 100-byte records leaves 50 over, so the file is damaged.
        if (bytes.size() % recordSize(list) != 0) {
            const auto aside = keepAside(file);
            report.problems.push_back(fmt::format("{}: {} bytes is not a whole number of {}-byte records; {}",
                                                  file.string(), bytes.size(), recordSize(list),
                                                  aside.empty() ? std::string("could not be moved aside")
                                                                : "kept as " + aside.filename().string()));
            if (aside.empty()) {
                // The file stays where it is: load nothing and never save this list over it.
                m_blocked[i] = true;
                continue;
            }
            report.keptAside.push_back(aside);
        }
        // A damaged file that was moved aside still has all its bytes passed to loadList.
        store.loadList(list, bytes);
    }
    return report;
}

std::vector<std::string> DayFiles::saveIfDue(TradeManager& store, std::int32_t day, std::int64_t now) {
    std::vector<std::string> errors;
    for (DayList list : {DayList::Orders, DayList::Triggers, DayList::Arbitrage}) {
        auto& last = m_lastSave[static_cast<int>(list)];
        // Example: with the last save at 940, now 1000 gives 60, which is not more than 60, so the
        // list waits; at 1001 it is saved. last only advances on success.
        if (!store.dirty(list) || now - last <= kSaveInterval) continue;
        if (auto err = save(store, day, list); !err.empty()) errors.push_back(std::move(err));
        else last = now;
    }
    return errors;
}

std::vector<std::string> DayFiles::saveAtClose(TradeManager& store, std::int32_t day, std::int64_t localMidnight) {
    bool today = false;
    for (DayList list : {DayList::Orders, DayList::PreSet, DayList::Triggers, DayList::Arbitrage}) {
        const Bytes bytes = store.encodeList(list);
        const std::size_t at = list == DayList::Arbitrage ? kArbitrageTimeOffset : kOrderTimeOffset;
        // Only the first record's time is read, and only when the list holds at least one record.
        if (bytes.size() >= recordSize(list) && readI32(bytes, at) > localMidnight) today = true;
    }
    std::vector<std::string> errors;
    if (!today) return errors;
    // Every list is saved, including empty ones, which removes their files. One failure does not
    // stop the others.
    for (int i = 0; i < kDayListCount; ++i)
        if (auto err = save(store, day, static_cast<DayList>(i)); !err.empty()) errors.push_back(std::move(err));
    return errors;
}

}  // namespace lq
