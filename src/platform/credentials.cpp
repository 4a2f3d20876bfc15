/*
 * Keeps secrets encrypted with a per-user symmetric key held in libsodium secure memory. open
 * loads the key from a regular file owned by the current user, or creates one atomically when none
 * exists. protect and unprotect then seal and open values as magic, nonce and authenticated
 * ciphertext. The key pointer is the only state; a move hands it over and leaves the source null.
 * decodeLegacyInverted reads an older stored form with every byte inverted.
 */
#include "platform/credentials.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lq {
namespace {

constexpr char kMagic[4] = {'L', 'Q', 'S', '1'};
// Blob layout: four magic bytes, the nonce, then the MAC and ciphertext that crypto_secretbox_easy
// writes.
constexpr std::size_t kHeader = sizeof kMagic + crypto_secretbox_NONCEBYTES;

bool sodiumReady() {
    // Initialised on first use; the static keeps that result for every later call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Retries short reads and EINTR; end of file before n bytes or any other error returns false.
bool readExact(int fd, unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

// sodium_malloc may return null; open checks for that before the store is used.
CredentialStore::CredentialStore() : m_key(static_cast<unsigned char*>(sodium_malloc(crypto_secretbox_KEYBYTES))) {}

CredentialStore::~CredentialStore() {
    if (m_key) sodium_free(m_key);
}

CredentialStore::CredentialStore(CredentialStore&& o) noexcept : m_key(o.m_key) { o.m_key = nullptr; }

CredentialStore& CredentialStore::operator=(CredentialStore&& o) noexcept {
    if (this != &o) {
        if (m_key) sodium_free(m_key);
        m_key = o.m_key;
        o.m_key = nullptr;
    }
    return *this;
}

std::filesystem::path CredentialStore::defaultKeyFile() {
    if (const char* f = std::getenv("LUQIAO_KEY_FILE"); f && *f) return f;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c) return std::filesystem::path(c) / "luqiao/credentials.key";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".config/luqiao/credentials.key";
}

std::optional<CredentialStore> CredentialStore::open(const std::filesystem::path& keyFile, std::string* error) {
    if (!sodiumReady()) {
        setError(error, "libsodium could not be initialised");
        return std::nullopt;
    }
    CredentialStore store;
    if (!store.m_key) {
        setError(error, "no secure memory for the key");
        return std::nullopt;
    }
    if (keyFile.has_parent_path()) {
        std::error_code ec;
        if (!std::filesystem::exists(keyFile.parent_path())) {
            std::filesystem::create_directories(keyFile.parent_path(), ec);
            ::chmod(keyFile.parent_path().c_str(), 0700);
        }
    }
    // O_NOFOLLOW refuses a symbolic link at the key path.
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat st {};
        // The file must be a regular file owned by the effective user before its bytes are taken
        // as the key.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            setError(error, keyFile.string() + ": not a key file of this user");
            return std::nullopt;
        }
        // Group and other permission bits are removed so that only the owner can read the key.
        if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
        // Only the first KEYBYTES bytes are read; a shorter file counts as damaged.
        const bool ok = readExact(fd, store.m_key, crypto_secretbox_KEYBYTES);
        ::close(fd);
        if (!ok) {
            setError(error, keyFile.string() + ": key file is damaged");
            return std::nullopt;
        }
        return store;
    }
    // Any failure other than a missing file is reported rather than answered by creating a new
    // key.
    if (errno != ENOENT) {
        setError(error, keyFile.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    crypto_secretbox_keygen(store.m_key);
    // The key is written whole to a private temporary file and then linked to its name: a
    // crash or a second terminal starting at the same moment never sees a half-written key
    // (link refuses to replace, so of two starts one keeps the other's key).
    std::string tmp = keyFile.string() + ".tmpXXXXXX";
    fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // 0600
    if (fd < 0) {
        setError(error, keyFile.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    bool ok = ::write(fd, store.m_key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES) &&
              ::fsync(fd) == 0;
    // close runs even after a failed write, and a failed close also counts as an error.
    ok = ::close(fd) == 0 && ok;
    const int linked = ok ? ::link(tmp.c_str(), keyFile.c_str()) : -1;
    // Saved before unlink can overwrite errno.
    const int linkErrno = errno;
    ::unlink(tmp.c_str());
    // Another start linked its key first, so this one is discarded and that file is reopened and
    // read.
    if (linked != 0 && ok && linkErrno == EEXIST) return open(keyFile, error);
    if (linked != 0) {
        setError(error, keyFile.string() + ": cannot write the key file");
        return std::nullopt;
    }
    const std::filesystem::path dir = keyFile.has_parent_path() ? keyFile.parent_path() : ".";
    // Syncing the directory makes the new name durable; the key is already written, so a failure
    // here is not reported.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return store;
}

Bytes CredentialStore::protect(std::string_view secret) const {
    // A 5-byte secret needs 4 + 24 + 16 + 5 = 49 bytes: magic, nonce, MAC and ciphertext.
    Bytes out(kHeader + crypto_secretbox_MACBYTES + secret.size());
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    unsigned char* nonce = out.data() + sizeof kMagic;
    // A fresh random nonce on every call makes the same secret seal to a different blob each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out.data() + kHeader, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                          nonce, m_key);
    return out;
}

bool CredentialStore::isProtected(ByteView blob) {
    // Checks only the magic and the minimum length; whether the blob is authentic is decided in
    // unprotect.
    return blob.size() >= kHeader + crypto_secretbox_MACBYTES && std::memcmp(blob.data(), kMagic, sizeof kMagic) == 0;
}

std::optional<std::string> CredentialStore::unprotect(ByteView blob) const {
    if (!isProtected(blob)) return std::nullopt;
    // The plaintext is as long as the ciphertext minus its MAC.
    const std::size_t len = blob.size() - kHeader - crypto_secretbox_MACBYTES;
    std::string out(len, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), blob.data() + kHeader,
                                   blob.size() - kHeader, blob.data() + sizeof kMagic, m_key) != 0) {
        // On a failed open the output buffer is wiped before it is discarded.
        sodium_memzero(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

// Each byte is inverted, and the text stops at the first byte that inverts to zero (a stored
// 0xFF); 0xBE 0xFF gives "A".
std::string CredentialStore::decodeLegacyInverted(ByteView field) {
    std::string out;
    for (std::uint8_t b : field) {
        const auto c = static_cast<std::uint8_t>(~b);
        if (c == 0) break;
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace lq
