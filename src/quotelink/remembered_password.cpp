#include "quotelink/remembered_password.h"

#include "platform/credentials.h"
#include "platform/enter_file.h"

namespace lq {
namespace {
constexpr std::size_t kRecord = 0;
constexpr std::string_view kMarker = "LQPW";
}  // namespace

std::optional<std::string> RememberedPassword::load() {
    auto file = EnterFile::load(m_path);
    if (!file || !m_store) return std::nullopt;
    EnterFile::Record& r = file->record(kRecord);
    if (r.kind == EnterFile::Record::Kind::Legacy) {
        std::string pw = CredentialStore::decodeLegacyInverted(r.legacy);
        if (pw.empty() || pw.size() > kMaxBytes) return std::nullopt;
        // Rewrite at once, so the inverted form does not stay on disk.
        r.kind = EnterFile::Record::Kind::Ours;
        r.marker = kMarker;
        r.payload = m_store->protect(pw);
        r.legacy.fill(0);
        file->save(m_path);
        return pw;
    }
    if (r.kind != EnterFile::Record::Kind::Ours || r.marker != kMarker) return std::nullopt;
    return m_store->unprotect(r.payload);
}

bool RememberedPassword::remember(const std::string& password) {
    if (!m_store || password.size() > kMaxBytes) return false;
    auto file = EnterFile::load(m_path);
    if (!file) file = EnterFile{};
    EnterFile::Record& r = file->record(kRecord);
    r = EnterFile::Record{};
    if (!password.empty()) {
        r.kind = EnterFile::Record::Kind::Ours;
        r.marker = kMarker;
        r.payload = m_store->protect(password);
    }
    return file->save(m_path).empty();
}

}  // namespace lq
