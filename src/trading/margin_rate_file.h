#pragma once
// An account's margin-rate list between runs: "LqRatio<account id>_<broker key>.dat" in the
// trading folder, a 32-bit trading day and then MarginRateEntry records (26 bytes each). Written
// when the account's session ends, read at its next login on the same trading day, so the rates
// are not queried again one paced query at a time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trading/trade_records.h"

namespace lq {

std::filesystem::path marginRateFilePath(const std::filesystem::path& folder, std::string_view accountId, int brokerKey);

// Replaces the file whole (temporary file and rename); empty on success, else why.
std::string saveMarginRateFile(const std::filesystem::path& path, std::int32_t tradingDay,
                               const std::vector<MarginRateEntry>& entries);

// The entries when the file holds at least one entry and is of `tradingDay`; nullopt otherwise
// (missing, short, another day). A torn last entry is left out.
std::optional<std::vector<MarginRateEntry>> loadMarginRateFile(const std::filesystem::path& path, std::int32_t tradingDay);

}  // namespace lq
