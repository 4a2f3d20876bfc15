/*
 * Reads, writes and edits the users file, and loads or creates the server's long-term key.
 * parseQuoteLinkUsers turns the text into QuoteLinkUsers line by line through parseLine, and
 * formatQuoteLinkUsers writes the same layout back under a '#' header, so a formatted list parses
 * again unchanged. addUser loads the existing file, puts in the new or replacing entry and
 * rewrites the whole file atomically. The derived public key is stored, the password never. Key
 * material read or generated is wiped with sodium_memzero once it has been used.
 */
#include "simlink/quote_link_users.h"

#include <sodium.h>


#include "platform/paths.h"

namespace lq {
namespace {

constexpr std::string_view kAlgorithmName = "argon2id13";
constexpr std::string_view kFileHeader =
    "# quote link users: name, key derivation, opslimit, memlimit, salt, public key (no passwords)\n";

// Keeps empty fields, so "a\t\tb" gives three fields and a trailing tab adds an empty last field;
// with that, a line with a stray tab fails the six-field count.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

// At most 10 digits, checked before the loop, so the 64-bit sum cannot overflow. "4294967296"
// passes the length check but is refused by the range check below.
std::optional<std::uint32_t> parseU32(std::string_view s) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

template <std::size_t N>
bool parseHex(std::string_view s, std::array<std::uint8_t, N>& out) {
    // The length must be exact; with no ignore characters passed, any non-hex digit makes
    // sodium_hex2bin fail. The len check makes sure all N bytes were filled.
    if (s.size() != 2 * N) return false;
    std::size_t len = 0;
    return sodium_hex2bin(out.data(), N, s.data(), s.size(), nullptr, &len, nullptr) == 0 && len == N;
}

template <std::size_t N>
std::string toHex(const std::array<std::uint8_t, N>& in) {
    // The extra byte is for the terminating NUL that sodium_bin2hex writes; pop_back drops it,
    // leaving exactly 2*N hex digits.
    std::string out(2 * N + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), in.data(), N);
    out.pop_back();
    return out;
}

// `why` is set only when nullopt is returned; the caller relies on it being empty for a good line.
std::optional<QuoteLinkUser> parseLine(std::string_view line, std::string& why) {
    const auto f = splitTabs(line);
    if (f.size() != 6) {
        why = "expected 6 tab-separated fields";
        return std::nullopt;
    }
    QuoteLinkUser u;
    u.name = std::string(f[0]);
    if (!isValidQuoteUserName(u.name)) {
        why = "invalid user name";
        return std::nullopt;
    }
    if (f[1] != kAlgorithmName) {
        why = "unknown key derivation";
        return std::nullopt;
    }
    const auto ops = parseU32(f[2]);
    const auto mem = parseU32(f[3]);
    if (!ops || !mem) {
        why = "bad limits";
        return std::nullopt;
    }
    // The limits are checked as a whole after they parse, so a number can be a valid u32 and still
    // be refused here.
    u.kdf = {kQuoteKdfArgon2id13, *ops, *mem};
    if (!quoteKdfAcceptable(u.kdf)) {
        why = "limits out of range";
        return std::nullopt;
    }
    if (!parseHex(f[4], u.salt) || !parseHex(f[5], u.publicKey)) {
        why = "bad salt or key";
        return std::nullopt;
    }
    return u;
}

}  // namespace

const QuoteLinkUser* QuoteLinkUsers::find(std::string_view name) const {
    for (const auto& u : users)
        if (u.name == name) return &u;
    return nullptr;
}

std::optional<QuoteLinkUsers> parseQuoteLinkUsers(std::string_view text, std::string* error) {
    quoteCryptoReady();
    QuoteLinkUsers out;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        // Counted before skipping, so comment and blank lines are numbered too and the error names
        // the line as it stands in the file.
        ++lineNo;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline is still read; text ending in "\n" stops the loop without
        // an extra empty line.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Strips a CR so files with CRLF line ends parse the same.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        std::string why;
        auto user = parseLine(line, why);
        // A duplicate name is refused even when both lines are valid, since find would only ever
        // return the first.
        if (user && out.find(user->name)) why = "user listed twice";
        if (!user || !why.empty()) {
            if (error) *error = "users file line " + std::to_string(lineNo) + ": " + why;
            return std::nullopt;
        }
        out.users.push_back(std::move(*user));
    }
    return out;
}

std::string formatQuoteLinkUsers(const QuoteLinkUsers& users) {
    std::string out(kFileHeader);
    for (const auto& u : users.users) {
        out += u.name;
        out += '\t';
        out += kAlgorithmName;
        // Same field order and tab separators as parseLine expects.
        out += '\t' + std::to_string(u.kdf.opsLimit) + '\t' + std::to_string(u.kdf.memLimit) + '\t';
        out += toHex(u.salt) + '\t' + toHex(u.publicKey) + '\n';
    }
    return out;
}

std::optional<QuoteLinkUsers> loadQuoteLinkUsers(const std::filesystem::path& file, std::string* error) {
    const auto text = readFile(file);
    if (!text) {
        if (error) *error = "cannot read users file " + file.string();
        return std::nullopt;
    }
    return parseQuoteLinkUsers(*text, error);
}

QuoteKdfParams defaultQuoteKdf() {
    return {kQuoteKdfArgon2id13, static_cast<std::uint32_t>(crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE),
            static_cast<std::uint32_t>(crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE)};
}

std::string addUser(const std::filesystem::path& file, std::string_view name, std::string_view password,
                    const QuoteKdfParams& kdf) {
    if (!quoteCryptoReady()) return "the crypto library cannot be initialised";
    if (!isValidQuoteUserName(name)) return "a user name is 1 to 64 bytes without control characters";
    if (password.empty()) return "the password must not be empty";
    if (!quoteKdfAcceptable(kdf)) return "key derivation limits out of range";

    QuoteLinkUsers users;
    std::error_code ec;
    // With no file yet, an empty list is started; an existing file that does not parse returns its
    // error before anything is written.
    if (std::filesystem::exists(file, ec)) {
        std::string error;
        auto existing = loadQuoteLinkUsers(file, &error);
        if (!existing) return error;
        users = std::move(*existing);
    }
    QuoteLinkUser entry;
    entry.name = std::string(name);
    entry.kdf = kdf;
    // A new random salt for every entry, replacements included, so the same password gives a
    // different public key each time.
    quoteRandomBytes(entry.salt);
    const auto key = deriveQuotePublicKey(password, entry.salt, kdf);
    if (!key) return "key derivation failed (out of memory?)";
    entry.publicKey = *key;

    bool replaced = false;
    // Parsed files have unique names, so this replaces at most one entry.
    for (auto& u : users.users) {
        if (u.name == name) {
            u = entry;
            replaced = true;
        }
    }
    if (!replaced) users.users.push_back(entry);
    // The whole list is rewritten, and the return value is the write's error text.
    return writeFileAtomic(file, formatQuoteLinkUsers(users), kSecretFileMode);
}

std::unique_ptr<QuoteServerIdentity> loadOrCreateServerIdentity(const std::filesystem::path& file,
                                                                std::string* error) {
    if (!quoteCryptoReady()) {
        if (error) *error = "the crypto library cannot be initialised";
        return nullptr;
    }
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        QuoteKey32 seed{};
        // A fresh random seed is written to disk before the identity is built from it, so a failed
        // write leaves no key in use that the file does not hold.
        quoteRandomBytes(seed);
        std::string text = quoteKeyHex(seed) + "\n";
        const std::string err = writeFileAtomic(file, text, kSecretFileMode);
        sodium_memzero(text.data(), text.size());
        if (!err.empty()) {
            if (error) *error = "cannot create the server key file: " + err;
            return nullptr;
        }
        auto id = std::make_unique<QuoteServerIdentity>(QuoteServerIdentity::fromSeed(seed));
        sodium_memzero(seed.data(), seed.size());
        return id;
    }
    auto text = readFile(file);
    std::optional<QuoteKey32> seed;
    if (text) {
        std::string_view t = *text;
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
        seed = parseQuoteKeyHex(t);
        sodium_memzero(text->data(), text->size());
    }
    // An unreadable file and bad hex give the same error, and the file is left in place.
    if (!seed) {
        if (error) *error = "server key file " + file.string() + " is unreadable or damaged (not replaced)";
        return nullptr;
    }
    auto id = std::make_unique<QuoteServerIdentity>(QuoteServerIdentity::fromSeed(*seed));
    sodium_memzero(seed->data(), seed->size());
    return id;
}

}  // namespace lq
