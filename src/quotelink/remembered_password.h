#pragma once
// The remembered quote password: the first record of Enter.dat, kept encrypted by the credential
// store. A record older installations wrote (bit-inverted) is read once and rewritten encrypted.
// A password of 20 bytes or more is not remembered, as before: the old record could not hold it and
// users of both kinds of installation expect the same rule.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lq {

class CredentialStore;

class RememberedPassword {
public:
    static constexpr std::size_t kMaxBytes = 19;

    RememberedPassword(std::filesystem::path enterDat, const CredentialStore* store)
        : m_path(std::move(enterDat)), m_store(store) {}

    // The remembered password, or nothing. Migrates a legacy record on the way (a failed rewrite
    // leaves error() set, the password is still returned).
    std::optional<std::string> load();
    // Remembers a password (empty forgets it); false when it is too long or cannot be written. An
    // Enter.dat that cannot be read is never replaced (it also holds the formula-management
    // password): false, with error() saying so.
    bool remember(const std::string& password);
    // Why the last load() or remember() could not read or write Enter.dat (UTF-8); empty otherwise.
    const std::string& error() const { return m_error; }

private:
    std::filesystem::path m_path;
    const CredentialStore* m_store;
    std::string m_error;
};

// The user's text for an Enter.dat that cannot be read or written.
std::string enterFileProblemText(const std::string& detail);

}  // namespace lq
