/*
 * Reads and writes group files: account lines separated by tabs, DES-encrypted with a
 * per-installation key, behind a 100-byte header holding a checksum and lengths. encodeGroupFile
 * checks that every field can be read back unchanged, formats the lines, encrypts them and fills
 * the header. decodeGroupFile checks the lengths, decrypts, compares the checksum of the plain
 * text and passes each line to parseLine, counting the lines it rejects. The key comes from
 * groupFileKey, which encrypts the value loadInstallationValue reads or creates. writeGroupFile
 * and readGroupFile add the file name and disk access around the codec.
 */
#include "trading/group_file.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "platform/credentials.h"
#include "platform/paths.h"
#include "platform/quote_link_login.h"
#include "trading/table_crc.h"

namespace lq {

namespace {

// Enforced on both writing and reading.
constexpr std::size_t kMaxPasswordLength = 40;
constexpr std::size_t kMaxNameLength = 8;  // the customer-name field holds 8 bytes and a zero

// A tab, CR or LF would break the line into other fields, and a NUL would cut off the text at
// decode time. Fields holding any of these cannot be stored.
bool isPlainField(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n' || c == 0; });
}

// Accepts only a match of the whole string, so "12x", an empty field or a value out of T's range
// all fail. There is no "0x" prefix in base 16.
template <class T>
bool parseNumber(std::string_view s, T& out, int base = 10) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Little-endian; the caller must ensure that off+4 does not exceed the size.
std::uint32_t readU32(ByteView b, std::size_t off) {
    return static_cast<std::uint32_t>(b[off]) | static_cast<std::uint32_t>(b[off + 1]) << 8 |
           static_cast<std::uint32_t>(b[off + 2]) << 16 | static_cast<std::uint32_t>(b[off + 3]) << 24;
}

void putU32(Bytes& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Needs exactly 8 tab-separated fields, so 7 or 9 fail. Broker and server values must fall within
// the counts the caller passes.
std::optional<GroupFileAccount> parseLine(std::string_view line, int brokerCount, int serverCount) {
    std::array<std::string_view, 8> f;
    std::size_t n = 0;
    while (n < f.size()) {
        const std::size_t tab = line.find('\t');
        f[n++] = line.substr(0, tab);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
        // Eight fields are stored and another tab follows, which means there is a ninth field.
        if (n == f.size()) return std::nullopt;  // more than 8 fields
    }
    if (n != 8) return std::nullopt;
    GroupFileAccount a;
    std::uint64_t codes = 0;
    std::uint32_t weightBits = 0;
    if (!parseNumber(f[0], a.brokerKey) || a.brokerKey < 0 || a.brokerKey >= brokerCount) return std::nullopt;
    if (!isValidAccountId(f[1])) return std::nullopt;
    if (f[2].size() > kMaxPasswordLength || f[3].size() > kMaxNameLength) return std::nullopt;
    // At most 16 hex digits, which fit the 64-bit value.
    if (f[4].size() > 16 || !parseNumber(f[4], codes, 16)) return std::nullopt;
    if (!parseNumber(f[5], a.serverIndex) || a.serverIndex < 0 || a.serverIndex >= serverCount) return std::nullopt;
    // Account numbers run from 0 to 32767.
    if (!parseNumber(f[6], a.accountNumber) || a.accountNumber < 0 || a.accountNumber > 32767) return std::nullopt;
    // The weight travels as its float bit pattern; for example "3f800000" is 1.0f.
    if (f[7].size() > 8 || !parseNumber(f[7], weightBits, 16)) return std::nullopt;
    a.weight = std::bit_cast<float>(weightBits);
    // The bit pattern can encode NaN, infinities and negative values, and all of these are
    // rejected.
    if (!std::isfinite(a.weight) || a.weight < 0) return std::nullopt;
    a.accountId = std::string(f[1]);
    a.password = std::string(f[2]);
    a.customerName = std::string(f[3]);
    // The lowest byte becomes the first trading code, and bytes past the fifth are dropped. For
    // example 0x0504030201 gives codes 1, 2, 3, 4, 5.
    for (std::size_t i = 0; i < a.tradingCodes.size(); ++i) a.tradingCodes[i] = static_cast<std::uint8_t>(codes >> (8 * i));
    return a;
}

}  // namespace

// Copies each wipe their own password when they are destroyed.
GroupFileAccount::~GroupFileAccount() { wipeSecret(password); }

bool isValidAccountId(std::string_view id) {
    if (id.empty() || id.size() > 17) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    });
}

std::string groupFileName(int group) {
    if (group < 1 || group > kMaxGroupNumber) return {};
    char buf[16];
    // The range check above keeps this at two digits; for example group 7 gives "Team07.txt".
    std::snprintf(buf, sizeof buf, "Team%02d.txt", group);
    return buf;
}

// Only the first 8 bytes of each input count, and shorter inputs are zero-padded. The installation
// value is read into the block big-endian, and the encrypted block is written back into the key
// big-endian.
Des::Key groupFileKey(std::string_view installationValue, std::string_view builtInKey) {
    Des::Key builtIn{};
    std::copy_n(builtInKey.begin(), std::min<std::size_t>(builtInKey.size(), 8), builtIn.begin());
    std::uint64_t block = 0;
    for (std::size_t i = 0; i < 8; ++i)
        block = block << 8 | (i < installationValue.size() ? static_cast<std::uint8_t>(installationValue[i]) : 0);
    const std::uint64_t out = Des(builtIn).encryptBlock(block);
    Des::Key key{};
    for (std::size_t i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(out >> (56 - 8 * i));
    return key;
}

Bytes encodeGroupFile(const std::vector<GroupFileAccount>& accounts, const Des::Key& key, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return Bytes{};
    };
    if (accounts.empty() || accounts.size() > kMaxGroupAccounts) return fail("a group holds 1 to 999 accounts");
    std::string plain;
    for (const GroupFileAccount& a : accounts) {
        if (!isValidAccountId(a.accountId)) return fail("invalid account id");
        if (!isPlainField(a.password) || a.password.size() > kMaxPasswordLength)
            return fail("password of " + a.accountId + " cannot be stored");
        if (!isPlainField(a.customerName) || a.customerName.size() > kMaxNameLength)
            return fail("customer name of " + a.accountId + " cannot be stored");
        std::uint64_t codes = 0;
        // Packs the codes low byte first, the reverse of parseLine.
        for (std::size_t i = 0; i < a.tradingCodes.size(); ++i) codes |= std::uint64_t{a.tradingCodes[i]} << (8 * i);
        char tail[96];
        // %llx writes lowercase hex without padding, which base-16 parseNumber reads back. The
        // weight goes out as its bit pattern, so it returns exactly.
        std::snprintf(tail, sizeof tail, "\t%llx\t%d\t%d\t%x\r\n", static_cast<unsigned long long>(codes), a.serverIndex,
                      a.accountNumber, std::bit_cast<std::uint32_t>(a.weight));
        plain += std::to_string(a.brokerKey) + '\t' + a.accountId + '\t' + a.password + '\t' + a.customerName + tail;
    }
    const Bytes cipher = Des(key).encrypt(ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    // Bytes 16 to 99 stay zero.
    Bytes out(kGroupFileHeaderSize, 0);
    // The checksum covers the plain text, so a wrong key on reading shows up as a mismatch.
    putU32(out, 0, tableCrc(ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size())));
    putU32(out, 4, static_cast<std::uint32_t>(accounts.size()));
    putU32(out, 8, static_cast<std::uint32_t>(cipher.size()));
    // The plain length lets decode cut the padding that encryption added.
    putU32(out, 12, static_cast<std::uint32_t>(plain.size()));
    out.insert(out.end(), cipher.begin(), cipher.end());
    wipeSecret(plain);
    return out;
}

std::optional<GroupFileContent> decodeGroupFile(ByteView file, const Des::Key& key, int brokerCount, int serverCount,
                                                std::string* error) {
    auto fail = [&](std::string why) -> std::optional<GroupFileContent> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // The file must hold the header plus more than one 8-byte block, that is, more than 108 bytes.
    if (file.size() <= kGroupFileHeaderSize + 8) return fail("group file too short");
    const std::uint32_t crc = readU32(file, 0);
    const std::uint32_t encLen = readU32(file, 8);
    const std::uint32_t plainLen = readU32(file, 12);
    // The encrypted length is at least 16, a whole number of blocks, and fits in the file after
    // the header. Any bytes beyond it are ignored.
    if (encLen <= 8 || encLen % 8 != 0 || encLen > file.size() - kGroupFileHeaderSize)
        return fail("group file lengths do not fit");
    // The plain length must be 2 to encLen.
    if (plainLen <= 1 || plainLen > encLen) return fail("group file lengths do not fit");
    Bytes plain = Des(key).decrypt(file.subspan(kGroupFileHeaderSize, encLen));
    // Cuts away the padding.
    plain.resize(plainLen);
    if (tableCrc(plain) != crc) {
        sodium_memzero(plain.data(), plain.size());
        return fail("group file checksum does not match: it was written by another installation or user, or is damaged");
    }
    GroupFileContent out;
    std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
    // Text after the first NUL is ignored.
    text = text.substr(0, text.find('\0'));
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Lines ending in LF alone are accepted too.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // Lines past the 999th account are counted as skipped, not parsed.
        if (out.accounts.size() >= kMaxGroupAccounts) {
            ++out.skippedLines;
            continue;
        }
        if (auto a = parseLine(line, brokerCount, serverCount))
            out.accounts.push_back(std::move(*a));
        else
            ++out.skippedLines;
    }
    sodium_memzero(plain.data(), plain.size());
    // A file whose lines all fail is an error, not an empty group.
    if (out.accounts.empty()) return fail("group file holds no valid account");
    return out;
}

std::filesystem::path groupFolder(const std::filesystem::path& home) {
    // The folder is the parent of Team01.txt as the installation resolves that path.
    return Installation(home).file("LqTrade\\Team01.txt").parent_path();
}

std::string writeGroupFile(const std::filesystem::path& folder, int group, const std::vector<GroupFileAccount>& accounts,
                           const Des::Key& key) {
    const std::string name = groupFileName(group);
    if (name.empty()) return "group number must be 1-99";
    std::string error;
    Bytes bytes = encodeGroupFile(accounts, key, &error);
    // Returns an error text; an empty string from writeFileAtomic means success.
    if (bytes.empty()) return error;
    return writeFileAtomic(folder / name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                           kSecretFileMode);
}

std::optional<GroupFileContent> readGroupFile(const std::filesystem::path& folder, int group, const Des::Key& key,
                                              int brokerCount, int serverCount, std::string* error) {
    const std::string name = groupFileName(group);
    if (name.empty()) {
        if (error) *error = "group number must be 1-99";
        return std::nullopt;
    }
    auto content = readFile(folder / name);
    if (!content) {
        if (error) *error = "cannot read " + name;
        return std::nullopt;
    }
    auto out = decodeGroupFile(ByteView(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()), key,
                               brokerCount, serverCount, error);
    // The raw file is wiped whether or not decoding succeeded.
    wipeSecret(*content);
    return out;
}

std::optional<std::string> loadInstallationValue(const std::filesystem::path& file, std::string* error) {
    if (auto text = readFile(file)) {
        std::string_view v(*text);
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
        if (v.size() == 8 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::string(v);
        if (error) *error = file.string() + ": not an installation value (8 digits); group files cannot be opened";
        return std::nullopt;
    }
    // A file that exists but cannot be read is an error. Only a missing file leads to a new value.
    if (std::filesystem::exists(file)) {
        if (error) *error = "cannot read " + file.string();
        return std::nullopt;
    }
    if (sodium_init() < 0) {
        if (error) *error = "no random source";
        return std::nullopt;
    }
    char buf[16];
    // Two uniform draws of 0 to 9999, each zero-padded to 4 digits, make 8 digits; for example 42
    // and 9 give "00420009".
    std::snprintf(buf, sizeof buf, "%04u%04u", randombytes_uniform(10000), randombytes_uniform(10000));
    std::error_code ec;
    // The error here is not checked, so a directory that cannot be made shows up as a failed write
    // below.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (std::string w = writeFileAtomic(file, buf, kSecretFileMode); !w.empty()) {
        if (error) *error = w;
        return std::nullopt;
    }
    return std::string(buf);
}

std::filesystem::path defaultInstallationValueFile() {
    // Kept in the same folder as the credential key file.
    return CredentialStore::defaultKeyFile().parent_path() / "group-install.id";
}

}  // namespace lq
