#pragma once
// The users file of the simulated quote server: who may log in, and what the server needs to
// check a login without ever knowing the password.
//
// Text, one user a line, fields separated by one tab:
//   name  "argon2id13"  opslimit  memlimit  salt (32 hex digits)  public key (64 hex digits)
// Names are GBK, 1..64 bytes, no control characters. Lines starting with '#' and empty lines are
// ignored. A line that does not parse rejects the whole file.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/quote_link_login.h"

namespace lq {

struct QuoteLinkUser {
    std::string name;  // GBK
    QuoteKdfParams kdf;
    std::array<std::uint8_t, kQuoteSaltBytes> salt{};
    QuotePublicKey publicKey{};
};

struct QuoteLinkUsers {
    std::vector<QuoteLinkUser> users;
    const QuoteLinkUser* find(std::string_view name) const;
};

// Parses a users file's text; on failure `error` says which line and why (UTF-8).
std::optional<QuoteLinkUsers> parseQuoteLinkUsers(std::string_view text, std::string* error = nullptr);
std::string formatQuoteLinkUsers(const QuoteLinkUsers& users);

// Reads a users file; a missing file is an error too.
std::optional<QuoteLinkUsers> loadQuoteLinkUsers(const std::filesystem::path& file, std::string* error = nullptr);

// The limits of new entries: libsodium's interactive limits, a fraction of a second per login.
QuoteKdfParams defaultQuoteKdf();

// Adds a user or replaces the entry of that name (a new salt every time), creating the file when
// missing. The password is used to derive the public key and is not stored. Returns an error text
// (UTF-8), empty on success; on error the file stays as it was.
std::string addUser(const std::filesystem::path& file, std::string_view name, std::string_view password,
                    const QuoteKdfParams& kdf = defaultQuoteKdf());

// The server's long-term identity: the key file holds the 32-byte seed as 64 hex digits and a
// newline, mode 0600. A missing file is created (atomically); a damaged one is an error, never
// replaced, since terminals have pinned the key it holds. Error text (UTF-8) in `error`.
std::unique_ptr<QuoteServerIdentity> loadOrCreateServerIdentity(const std::filesystem::path& file,
                                                                std::string* error);

}  // namespace lq
