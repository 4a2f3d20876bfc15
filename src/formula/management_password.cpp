/*
 * Keeps the formula-management password as a libsodium hash string in one record of Enter.dat.
 * load() fills the in-memory hash from that record and rehashes a legacy record. verify() checks a
 * typed password and marks the session verified. change() hashes and writes a new password before
 * replacing the in-memory hash. Each write reloads the whole file, so the other records are saved
 * as they are on disk.
 */
#include "formula/management_password.h"

#include <sodium.h>

#include "platform/credentials.h"
#include "platform/enter_file.h"

namespace lq::formula {
namespace {

// Index 1, the second record of Enter.dat.
constexpr std::size_t kRecord = 1;
constexpr std::string_view kMarker = "LQPH";

// Returns the hash string, or empty when libsodium cannot start or hashing fails; callers treat
// empty as failure.
std::string hashPassword(std::string_view password) {
    if (sodium_init() < 0) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return out;
}

}  // namespace

ManagementPassword::ManagementPassword(std::filesystem::path enterDat) : m_path(std::move(enterDat)) {}

bool ManagementPassword::load() {
    m_hash.clear();
    m_rewriteError.clear();
    const auto file = EnterFile::load(m_path);
    if (!file) return false;
    const EnterFile::Record& r = file->record(kRecord);
    switch (r.kind) {
        case EnterFile::Record::Kind::Empty: return true;
        case EnterFile::Record::Kind::Ours: {
            // The hash and its terminating NUL must fit in crypto_pwhash_STRBYTES, so a payload of
            // that size or more is refused.
            if (r.marker != kMarker || r.payload.empty() || r.payload.size() >= crypto_pwhash_STRBYTES) return false;
            m_hash.assign(asChars(r.payload));
            return true;
        }
        case EnterFile::Record::Kind::Legacy: break;
    }
    // Older installations: the password with every bit inverted, ended by a zero byte.
    const std::string legacy = CredentialStore::decodeLegacyInverted(r.legacy);
    // A legacy record that holds no password is rewritten as an empty one, and load() reports the
    // result of that write.
    if (legacy.empty()) return writeRecord({});
    const std::string hash = hashPassword(legacy);
    if (hash.empty()) return false;
    m_hash = hash;
    // The migrated hash stays in memory even when the rewrite fails, so the password still works
    // in this run.
    if (!writeRecord(hash)) m_rewriteError = "Enter.dat 无法改写, 管理密码仍以旧形式保存!";
    return true;
}

bool ManagementPassword::verify(std::string_view password) {
    // The length cap is checked before the slow hash is computed.
    if (m_hash.empty() || password.size() > kMaxPasswordBytes) return false;
    if (sodium_init() < 0) return false;
    const bool ok = crypto_pwhash_str_verify(m_hash.c_str(), password.data(), password.size()) == 0;
    // Nothing here clears m_verified, so one success counts for the rest of the object's life.
    if (ok) m_verified = true;
    return ok;
}

ManagementPassword::ChangeResult ManagementPassword::change(std::string_view current, std::string_view newPassword) {
    if (isSet() && !verify(current)) return ChangeResult::WrongCurrent;
    if (newPassword.size() > kMaxPasswordBytes) return ChangeResult::TooLong;
    const std::string hash = newPassword.empty() ? std::string() : hashPassword(newPassword);
    if (!newPassword.empty() && hash.empty()) return ChangeResult::WriteFailed;
    if (!writeRecord(hash)) return ChangeResult::WriteFailed;
    // Memory changes only after the write succeeded, so on failure memory and file still agree.
    m_hash = hash;
    return ChangeResult::Changed;
}

bool ManagementPassword::writeRecord(const std::string& hash) {
    // The first record (the remembered quote password) is kept as it is.
    auto file = EnterFile::load(m_path);
    if (!file) return false;
    EnterFile::Record& r = file->record(kRecord);
    // Starting from a default record drops any legacy bytes, and an empty hash leaves it that way;
    // this is how removal is stored.
    r = EnterFile::Record{};
    if (!hash.empty()) {
        r.kind = EnterFile::Record::Kind::Ours;
        r.marker = kMarker;
        r.payload.assign(hash.begin(), hash.end());
    }
    return file->save(m_path).empty();
}

}  // namespace lq::formula
