/*
 * Keeps the remembered password in the first record of Enter.dat, protected by the credential
 * store. load() turns a legacy inverted record into a protected one and saves the file before
 * returning the password. remember() replaces that record and saves the file. Both clear error()
 * first and set it when the file cannot be read or saved.
 */
#include "quotelink/remembered_password.h"

#include "platform/credentials.h"
#include "platform/enter_file.h"

namespace lq {
namespace {
constexpr std::size_t kRecord = 0;
constexpr std::string_view kMarker = "LQPW";
}  // namespace

std::string enterFileProblemText(const std::string& detail) {
    return "Enter.dat 无法读取或已损坏, 其中的密码未作改动(" + detail + "). 请检查该文件, 必要时将它移走后再试.";
}

std::optional<std::string> RememberedPassword::load() {
    m_error.clear();
    std::string why;
    auto file = EnterFile::load(m_path, &why);
    if (!file) {
        m_error = enterFileProblemText(why);
        return std::nullopt;
    }
    // Tested after the load, so an unreadable file is still reported in error() even when there is
    // no store.
    if (!m_store) return std::nullopt;
    EnterFile::Record& r = file->record(kRecord);
    if (r.kind == EnterFile::Record::Kind::Legacy) {
        std::string pw = CredentialStore::decodeLegacyInverted(r.legacy);
        // An empty or over-long decoded password returns nothing and is left in its old form.
        if (pw.empty() || pw.size() > kMaxBytes) return std::nullopt;
        // Rewrite at once, so the inverted form does not stay on disk.
        r.kind = EnterFile::Record::Kind::Ours;
        r.marker = kMarker;
        r.payload = m_store->protect(pw);
        r.legacy.fill(0);
        if (const std::string err = file->save(m_path); !err.empty())
            m_error = "Enter.dat 无法改写, 记住的密码仍以旧形式保存(" + err + ")";
        return pw;
    }
    if (r.kind != EnterFile::Record::Kind::Ours || r.marker != kMarker) return std::nullopt;
    return m_store->unprotect(r.payload);
}

bool RememberedPassword::remember(const std::string& password) {
    m_error.clear();
    if (!m_store || password.size() > kMaxBytes) return false;
    std::string why;
    auto file = EnterFile::load(m_path, &why);
    if (!file) {
        m_error = enterFileProblemText(why);
        return false;
    }
    EnterFile::Record& r = file->record(kRecord);
    // Resetting the record first means an empty password leaves it blank, which is how forgetting
    // works.
    r = EnterFile::Record{};
    if (!password.empty()) {
        r.kind = EnterFile::Record::Kind::Ours;
        r.marker = kMarker;
        r.payload = m_store->protect(password);
    }
    if (const std::string err = file->save(m_path); !err.empty()) {
        m_error = "Enter.dat 无法写入(" + err + ")";
        return false;
    }
    return true;
}

}  // namespace lq
