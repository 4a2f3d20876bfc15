#pragma once
// Group files Team%02d.txt: the accounts of a trading group ("组", 1-99) with their passwords and
// weights, DES-encrypted with a key of this installation, so that a group file only opens for the
// user who wrote it. The layout is kept as other installations' tools write it:
//
//   0   u32  checksum (table CRC) of the plain text
//   4   u32  number of accounts
//   8   u32  length of the encrypted text (a multiple of 8)
//   12  u32  length of the plain text
//   16  84   zero
//   100 n    the plain text, DES-ECB with the group-file key, zero-padded
//
// Plain text: one line per account, "%d\t%s\t%s\t%s\t%I64x\t%d\t%d\t%x\r\n": broker key, account
// ID, password, customer name, the 5 trading-code bytes and 3 zero bytes as one little-endian
// 64-bit hexadecimal number, server index, account number, and the weight's 32-bit float pattern
// in hexadecimal. The first line is the group's lead account.
//
// Passwords read from a group file live in memory only and are wiped when their holder goes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "trading/des.h"

namespace lq {

constexpr std::size_t kGroupFileHeaderSize = 100;
constexpr int kMaxGroupNumber = 99;
constexpr std::size_t kMaxGroupAccounts = 999;

struct GroupFileAccount {
    int brokerKey = 0;
    std::string accountId;
    std::string password;                     // GBK; wiped by the destructor
    std::string customerName = "_";
    std::array<std::uint8_t, 5> tradingCodes{};
    int serverIndex = 0;
    int accountNumber = 0;
    float weight = 1;

    GroupFileAccount() = default;
    GroupFileAccount(const GroupFileAccount&) = default;
    GroupFileAccount& operator=(const GroupFileAccount&) = default;
    GroupFileAccount(GroupFileAccount&&) = default;
    GroupFileAccount& operator=(GroupFileAccount&&) = default;
    ~GroupFileAccount();
};

// Account IDs become ini keys ("%s_%d") and parts of file names: 1-17 ASCII letters, digits, '_'
// or '-'.
bool isValidAccountId(std::string_view id);

// "Team%02d.txt"; empty for a group number outside 1-99.
std::string groupFileName(int group);

// The group-file key: the installation value (8 ASCII digits) DES-encrypted with the built-in key
// (the "GatewayKey" setting; its first 8 bytes, zero-padded).
Des::Key groupFileKey(std::string_view installationValue, std::string_view builtInKey);

// The whole file. Fails (empty, with *error) when an account's fields cannot be written back
// unchanged (an invalid ID, a tab or line break in a text, too many accounts).
Bytes encodeGroupFile(const std::vector<GroupFileAccount>& accounts, const Des::Key& key, std::string* error);

struct GroupFileContent {
    std::vector<GroupFileAccount> accounts;  // the lines that passed their checks, lead first
    int skippedLines = 0;                    // lines without 8 sound fields, or naming an unknown broker or server
};

// Reads a group file. brokerCount and serverCount bound the broker keys and server indexes. nullopt
// with *error set when the file is too short, its lengths do not fit, or the checksum does not
// match (a file written by another installation, or damaged). The decrypted text is wiped.
std::optional<GroupFileContent> decodeGroupFile(ByteView file, const Des::Key& key, int brokerCount,
                                                int serverCount, std::string* error);

// The folder of the group files: the installation's trading folder ("LqTrade").
std::filesystem::path groupFolder(const std::filesystem::path& home);

// Writes and reads Team%02d.txt in `folder` (written atomically, mode 0600).
std::string writeGroupFile(const std::filesystem::path& folder, int group, const std::vector<GroupFileAccount>& accounts,
                           const Des::Key& key);
std::optional<GroupFileContent> readGroupFile(const std::filesystem::path& folder, int group, const Des::Key& key,
                                              int brokerCount, int serverCount, std::string* error);

// The per-user installation value behind the group-file key: 8 ASCII digits, made from a secure
// random source on first use and kept in `file` (mode 0600). A damaged file is reported, not
// replaced, so that the group files written with it are not lost for good.
std::optional<std::string> loadInstallationValue(const std::filesystem::path& file, std::string* error);
// Next to the credential key file: $LUQIAO_KEY_FILE's folder, else ~/.config/luqiao.
std::filesystem::path defaultInstallationValueFile();

}  // namespace lq
