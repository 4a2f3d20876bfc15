#pragma once
// Secrets at rest (remembered passwords, account keys). A per-user key file (32 random bytes,
// mode 0600) keys libsodium's secretbox; a protected blob is "LQS1", a 24-byte nonce and the box.
// Nothing here logs or returns a secret other than to the caller of unprotect().

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace lq {

class CredentialStore {
public:
    // Opens the key file, creating it (and its folder, mode 0700) when missing. A key file that
    // others could read is tightened to 0600. nullopt with *error set when it cannot be used.
    static std::optional<CredentialStore> open(const std::filesystem::path& keyFile, std::string* error = nullptr);
    // $LUQIAO_KEY_FILE, else $XDG_CONFIG_HOME/luqiao/credentials.key, else ~/.config/luqiao/credentials.key.
    static std::filesystem::path defaultKeyFile();

    Bytes protect(std::string_view secret) const;
    // nullopt when the blob is not ours, was changed, or was made with another key.
    std::optional<std::string> unprotect(ByteView blob) const;
    static bool isProtected(ByteView blob);

    // Older installations kept a secret with every bit inverted; this reads one such field
    // (zero-terminated after inversion) so it can be protected properly and the old field wiped.
    static std::string decodeLegacyInverted(ByteView field);

    CredentialStore(CredentialStore&&) noexcept;
    CredentialStore& operator=(CredentialStore&&) noexcept;
    ~CredentialStore();

private:
    CredentialStore();
    unsigned char* m_key = nullptr;  // sodium_malloc'ed, locked
};

}  // namespace lq
