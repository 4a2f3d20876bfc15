#include "formula/management_password.h"

#include <sodium.h>

#include <algorithm>

#include "platform/bytes.h"
#include "platform/credentials.h"
#include "platform/paths.h"

namespace lq::formula {
namespace {

constexpr std::size_t kRecordSize = 20;
constexpr std::size_t kRecordOffset = 20;
constexpr std::size_t kHashOffset = 40;
constexpr std::string_view kMarker = "LQPH";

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
    const auto file = readFile(m_path);
    if (!file || file->size() < kRecordOffset + kRecordSize) return true;  // no record: no password
    ByteReader r(asBytes(*file));
    r.seek(kRecordOffset);
    const ByteView record = r.view(kRecordSize);
    if (std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; })) return true;
    if (asChars(record.first(4)) == kMarker) {
        ByteReader h(record.subspan(4));
        const std::uint32_t offset = h.u32();
        const std::uint32_t length = h.u32();
        if (offset < kHashOffset || length == 0 || length >= crypto_pwhash_STRBYTES || offset > file->size() ||
            length > file->size() - offset)
            return false;
        m_hash = file->substr(offset, length);
        return true;
    }
    // Older installations: the password with every bit inverted, ended by a zero byte.
    const std::string legacy = CredentialStore::decodeLegacyInverted(record);
    if (legacy.empty()) return writeRecord({});
    const std::string hash = hashPassword(legacy);
    if (hash.empty()) return false;
    m_hash = hash;
    writeRecord(hash);
    return true;
}

bool ManagementPassword::verify(std::string_view password) {
    if (m_hash.empty() || password.size() > kMaxPasswordBytes) return false;
    if (sodium_init() < 0) return false;
    const bool ok = crypto_pwhash_str_verify(m_hash.c_str(), password.data(), password.size()) == 0;
    if (ok) m_verified = true;
    return ok;
}

ManagementPassword::ChangeResult ManagementPassword::change(std::string_view current, std::string_view newPassword) {
    if (isSet() && !verify(current)) return ChangeResult::WrongCurrent;
    if (newPassword.size() > kMaxPasswordBytes) return ChangeResult::TooLong;
    const std::string hash = newPassword.empty() ? std::string() : hashPassword(newPassword);
    if (!newPassword.empty() && hash.empty()) return ChangeResult::WriteFailed;
    if (!writeRecord(hash)) return ChangeResult::WriteFailed;
    m_hash = hash;
    return ChangeResult::Changed;
}

bool ManagementPassword::writeRecord(const std::string& hash) {
    std::string file = readFile(m_path).value_or(std::string());
    // Keep the first record (and anything before our hash text) as it is.
    file.resize(std::max(file.size(), kHashOffset), '\0');
    file.resize(kHashOffset);
    std::uint8_t record[kRecordSize] = {};
    if (!hash.empty()) {
        std::copy(kMarker.begin(), kMarker.end(), record);
        ByteWriter::toLittle<std::uint32_t>(static_cast<std::uint32_t>(kHashOffset), record + 4);
        ByteWriter::toLittle<std::uint32_t>(static_cast<std::uint32_t>(hash.size()), record + 8);
    }
    std::copy(record, record + kRecordSize, file.begin() + kRecordOffset);
    file += hash;
    return writeFileAtomic(m_path, file).empty();
}

}  // namespace lq::formula
