#pragma once
// The account file of the simulated broker: who may trade, with what funds they start, and what
// the broker needs to check a login without keeping the password.
//
// Text, one account a line, fields separated by one tab:
//   account ID   starting funds   Argon2id hash string ("$argon2id$v=19$m=…,t=…,p=…$salt$hash")
// IDs are 1..17 letters, digits, '_' or '-'. Lines starting with '#' and empty lines are ignored;
// a line that does not parse rejects the whole file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lq::sim {

constexpr double kDefaultStartingFunds = 1000000.0;

struct BrokerAccountEntry {
    std::string id;
    double funds = kDefaultStartingFunds;
    std::string hash;
};

struct BrokerAccounts {
    std::vector<BrokerAccountEntry> accounts;
    const BrokerAccountEntry* find(std::string_view id) const;
    // True when the account exists and the password matches its hash.
    bool check(std::string_view id, std::string_view password) const;
};

bool isValidAccountId(std::string_view id);
std::optional<BrokerAccounts> parseBrokerAccounts(std::string_view text, std::string* error = nullptr);
std::string formatBrokerAccounts(const BrokerAccounts& accounts);
std::optional<BrokerAccounts> loadBrokerAccounts(const std::filesystem::path& file, std::string* error = nullptr);

// Adds the account or replaces its entry (a new salt every time), creating the file when missing;
// the password is hashed and not stored. Returns an error text, empty on success.
std::string addBrokerAccount(const std::filesystem::path& file, std::string_view id, std::string_view password,
                             double funds = kDefaultStartingFunds);

}  // namespace lq::sim
