#pragma once
// The import of a group from a plain text the user keeps (filter "组帐户信息导入 (*.txt)|*.txt||"):
//   ; comment
//   #group 3                    a word and the group number (1-99)
//   8001 secret 0 1.5           account ID, password, server index, weight (optional, 1 when absent)
// Lines longer than 199 characters and lines that fail their checks are skipped and counted.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trading/config_records.h"
#include "trading/group_file.h"

namespace lq {

constexpr std::size_t kMaxImportLine = 199;

struct GroupImport {
    int group = 0;
    std::vector<GroupFileAccount> accounts;
    int skippedLines = 0;
};

// The account number of an account of a broker, allocated in "TradeAccount" when it is new.
using AccountNumberFor = std::function<int(int brokerKey, std::string_view accountId)>;

// Reads the text; the broker key of each account is its server's type byte, its trading codes
// SHFE only. nullopt (and the failure text to show) when no group number or no valid account was
// found.
std::optional<GroupImport> parseGroupImport(std::string_view text, const std::vector<TradeServerEntry>& servers,
                                            const AccountNumberFor& numberFor);

// The texts shown after an import (GBK).
std::string groupImportSucceededText();
std::string groupImportFailedText();

}  // namespace lq
