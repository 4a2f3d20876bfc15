#pragma once
// Where local history lives: the stock and futures data roots and the file of an instrument and
// period under them.

#include <filesystem>
#include <optional>
#include <string>

#include "core/instrument_key.h"

namespace lq {

class Installation;
class Profile;

class DataRoots {
public:
    DataRoots() = default;
    DataRoots(std::filesystem::path stockRoot, std::filesystem::path futuresRoot);

    // "System"/"DataDir" is the stock root, "QhDataDir" the futures root (default: "DataDir");
    // a value starting with ".\" (or any relative value) lies in the installation directory.
    static DataRoots fromProfile(const Installation& home, const Profile& profile);

    const std::filesystem::path& stockRoot() const { return m_stock; }
    const std::filesystem::path& futuresRoot() const { return m_futures; }
    // Which roots existed when they were set; local history runs only when one does.
    bool stockExists() const { return m_stockExists; }
    bool futuresExists() const { return m_futuresExists; }
    bool anyExists() const { return m_stockExists || m_futuresExists; }

private:
    std::filesystem::path m_stock;
    std::filesystem::path m_futures;
    bool m_stockExists = false;
    bool m_futuresExists = false;
};

// The file name of an instrument (code characters, adjusted for product-group contracts); nothing
// when the code cannot be a file name. `continuous` is the chart's continuous-contract number
// (1, 2, …; 0 = none).
std::optional<std::string> historyFileName(const InstrumentKey& key, std::uint8_t classByte, int continuous);

// The local file of an instrument and period; nothing for a period without files or a code that
// is refused as a file name (`why` says which).
std::optional<std::filesystem::path> historyFilePath(const DataRoots& roots, const InstrumentKey& key, int periodCode,
                                                     std::uint8_t classByte, int continuous,
                                                     std::string* why = nullptr);

}  // namespace lq
