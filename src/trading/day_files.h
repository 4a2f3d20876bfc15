#pragma once
// The per-trading-day files of the trade store ("LqTrade\" under the installation): one raw array
// of records per list, named by the trading day and a suffix ("20240315Wt"), so that a restart on
// the same trading day finds its orders, trades and positions again.
//
// A file is replaced whole through a temporary file and a rename, so a crash leaves the old or the
// new content, never a torn one; an empty list deletes its file. A file whose size is not a whole
// number of records is damaged: its whole records are loaded and the file itself is moved aside
// (".damaged", ".damaged1", ...) before anything is written over its name, so nothing is lost.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "trading/trade_manager.h"

namespace lq {

class DayFiles {
public:
    explicit DayFiles(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    static std::string_view suffix(DayList list);
    static std::size_t recordSize(DayList list);
    std::filesystem::path path(std::int32_t day, DayList list) const;

    // Writes one list of the day (or deletes its file when the list is empty); empty on success,
    // else why. The list's dirty flag is cleared on success.
    std::string save(TradeManager& store, std::int32_t day, DayList list);

    struct LoadReport {
        std::vector<std::string> problems;            // one line each, for the trade log
        std::vector<std::filesystem::path> keptAside;  // damaged files, moved aside
    };
    // Sets the store's trading day and loads every list of that day that has a file.
    LoadReport load(TradeManager& store, std::int32_t day);

    // The once-a-second housekeeping: orders, trigger and arbitrage orders are saved when changed
    // and more than 60 seconds have passed since their last save. Returns the errors, if any.
    std::vector<std::string> saveIfDue(TradeManager& store, std::int32_t day, std::int64_t nowSeconds);
    // When the trade window closes: all seven lists, provided one of the order-shaped lists (or
    // the arbitrage list) begins with a record made after local midnight of today; an old day's
    // lists are not written again over their files.
    std::vector<std::string> saveAtClose(TradeManager& store, std::int32_t day, std::int64_t localMidnight);

private:
    std::filesystem::path m_folder;
    std::int64_t m_lastSave[kDayListCount] = {};
    // Lists whose damaged file could not be moved aside: never saved (nor deleted) this run.
    bool m_blocked[kDayListCount] = {};
};

}  // namespace lq
