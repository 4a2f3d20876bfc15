#pragma once
// The formula-management password: the second record of Enter.dat (platform/enter_file.h). It holds
// either nothing (no password), the form older installations wrote (the password with every bit
// inverted), or ours: marker "LQPH" and, as the record's payload, a libsodium password hash string
// (salted, slow to test). The first record (the remembered quote password) is never changed here.
// A legacy record is replaced by the hashed form as soon as the store loads it.

#include <filesystem>
#include <string>
#include <string_view>

namespace lq::formula {

inline constexpr std::size_t kMaxPasswordBytes = 19;

class ManagementPassword {
public:
    explicit ManagementPassword(std::filesystem::path enterDat);

    // Reads the record; migrates a legacy one. False when Enter.dat cannot be read or holds a
    // record we cannot use (protected formulas then stay closed and nothing is written to it).
    bool load();
    // Set by load() when a legacy record could not be rewritten in the hashed form (UTF-8): the
    // password still works, but the old form stays on disk until a later write succeeds.
    const std::string& rewriteError() const { return m_rewriteError; }
    bool isSet() const { return !m_hash.empty(); }
    // True for the right password; the session then counts as verified.
    bool verify(std::string_view password);
    bool verifiedThisSession() const { return m_verified; }

    enum class ChangeResult { Changed, WrongCurrent, TooLong, WriteFailed };
    // Changing needs the current password when one is set. An empty new password removes it.
    ChangeResult change(std::string_view current, std::string_view newPassword);

private:
    bool writeRecord(const std::string& hash);

    std::filesystem::path m_path;
    std::string m_hash;
    std::string m_rewriteError;
    bool m_verified = false;
};

}  // namespace lq::formula
