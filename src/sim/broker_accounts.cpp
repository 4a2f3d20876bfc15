/*
 * Reads, checks and writes the simulated broker's account file, one tab-separated line per
 * account, and checks logins against the stored Argon2id string with libsodium. addBrokerAccount
 * loads any existing file, hashes the new password with a fresh salt, and replaces or appends the
 * entry. It then rewrites the whole file through formatBrokerAccounts, whose output
 * parseBrokerAccounts reads back.
 */
#include "sim/broker_accounts.h"

#include <sodium.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"

namespace lq::sim {

namespace {

constexpr std::string_view kHeader = "# broker accounts: ID, starting funds, Argon2id hash (no passwords)\n";

std::optional<double> parseFunds(std::string_view s) {
    // Funds over 20 characters are refused; strtod must consume every character, and the value
    // must be finite and within 0..1e12. Example: "1000000.00" passes; "12abc" and "-1" fail.
    if (s.empty() || s.size() > 20) return std::nullopt;
    // strtod needs a terminated string, which a string_view does not give, hence the copy.
    std::string text(s);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 || v > 1e12) return std::nullopt;
    return v;
}

}  // namespace

bool isValidAccountId(std::string_view id) {
    // Length 1..17, and each character must be a letter or digit by isalnum, '_' or '-'.
    if (id.empty() || id.size() > 17) return false;
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

const BrokerAccountEntry* BrokerAccounts::find(std::string_view id) const {
    // Linear search returning the first match.
    for (const auto& a : accounts)
        if (a.id == id) return &a;
    return nullptr;
}

bool BrokerAccounts::check(std::string_view id, std::string_view password) const {
    const BrokerAccountEntry* a = find(id);
    // An unknown ID or a failed libsodium start gives false, the same as a wrong password.
    if (!a || sodium_init() < 0) return false;
    // The verify call takes the algorithm, its limits and the salt from the stored string itself.
    return crypto_pwhash_str_verify(a->hash.c_str(), password.data(), password.size()) == 0;
}

std::optional<BrokerAccounts> parseBrokerAccounts(std::string_view text, std::string* error) {
    BrokerAccounts out;
    int lineNo = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline is still read, and a final newline ends the loop without
        // an extra empty line.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++lineNo;
        // CRLF files work because one trailing carriage return is dropped.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const auto fail = [&](const std::string& why) -> std::optional<BrokerAccounts> {
            if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
            return std::nullopt;
        };
        const std::size_t t1 = line.find('\t');
        const std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        // Exactly two tabs: with fewer, t2 is npos; with more, a third tab is found.
        if (t2 == std::string_view::npos || line.find('\t', t2 + 1) != std::string_view::npos)
            return fail("expected 3 tab-separated fields");
        BrokerAccountEntry e;
        e.id = std::string(line.substr(0, t1));
        if (!isValidAccountId(e.id)) return fail("bad account ID");
        const auto funds = parseFunds(line.substr(t1 + 1, t2 - t1 - 1));
        if (!funds) return fail("bad starting funds");
        e.funds = *funds;
        e.hash = std::string(line.substr(t2 + 1));
        // The hash must start with $argon2id$ and, with its terminator, fit in
        // crypto_pwhash_STRBYTES, because check passes it on as a C string.
        if (e.hash.rfind("$argon2id$", 0) != 0 || e.hash.size() >= crypto_pwhash_STRBYTES) return fail("bad Argon2id hash");
        // Duplicates are checked against accounts already read, so the error names the line of the
        // second occurrence.
        if (out.find(e.id)) return fail("account " + e.id + " appears twice");
        out.accounts.push_back(std::move(e));
    }
    return out;
}

std::string formatBrokerAccounts(const BrokerAccounts& accounts) {
    std::string out(kHeader);
    for (const auto& a : accounts.accounts) {
        char funds[64];
        // Funds are rounded to two decimals on writing.
        std::snprintf(funds, sizeof funds, "%.2f", a.funds);
        out += a.id + "\t" + funds + "\t" + a.hash + "\n";
    }
    return out;
}

std::optional<BrokerAccounts> loadBrokerAccounts(const std::filesystem::path& file, std::string* error) {
    const auto text = readFile(file);
    if (!text) {
        if (error) *error = "cannot read " + file.string();
        return std::nullopt;
    }
    std::string why;
    auto a = parseBrokerAccounts(*text, &why);
    if (!a && error) *error = file.string() + ": " + why;
    return a;
}

std::string addBrokerAccount(const std::filesystem::path& file, std::string_view id, std::string_view password,
                             double funds) {
    if (!isValidAccountId(id)) return "bad account ID (1..17 letters, digits, '_' or '-')";
    if (!std::isfinite(funds) || funds < 0 || funds > 1e12) return "bad funds";
    if (password.empty()) return "empty password";
    if (sodium_init() < 0) return "libsodium does not start";
    BrokerAccounts accounts;
    std::error_code ec;
    // A missing file starts from no accounts; a file that exists but fails to parse stops here, so
    // it is never overwritten.
    if (std::filesystem::exists(file, ec)) {
        std::string why;
        auto loaded = loadBrokerAccounts(file, &why);
        if (!loaded) return why;
        accounts = std::move(*loaded);
    }
    char hash[crypto_pwhash_STRBYTES];
    // The interactive presets set libsodium's time and memory cost; the output is a terminated
    // string holding its own random salt.
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return "out of memory while hashing the password";
    BrokerAccountEntry e{std::string(id), funds, hash};
    bool replaced = false;
    // Every entry with this ID is replaced; the parser allows only one.
    for (auto& a : accounts.accounts)
        if (a.id == id) {
            a = e;
            replaced = true;
        }
    if (!replaced) accounts.accounts.push_back(std::move(e));
    // Whatever error text writeFileAtomic returns is the result, empty on success.
    return writeFileAtomic(file, formatBrokerAccounts(accounts));
}

}  // namespace lq::sim
