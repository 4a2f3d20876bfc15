/*
 * Tests the quote link user file: addUser writes one tab-separated line per user, with the name,
 * the derivation settings, a salt and a public key derived from the password, and never the
 * password itself. loadQuoteLinkUsers and parseQuoteLinkUsers read that text back, and a login
 * check re-derives the key from the password. The cases cover replacing a name, refusing bad input
 * without touching the file, owner-only permissions, keeping the server identity across loads, and
 * a parser that rejects malformed lines.
 */
#include "simlink/quote_link_users.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/gbk.h"
#include "platform/paths.h"

namespace lq {
namespace {

// The cheapest settings a terminal accepts.
const QuoteKdfParams kFastKdf{kQuoteKdfArgon2id13, kQuoteKdfMinOps, kQuoteKdfMinMem};

// Gives each test its own empty directory, so the user file starts out absent and the directory is
// removed afterwards.
class QuoteLinkUsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs and different tests apart, and
        // remove_all first clears anything left by an earlier crashed run.
        m_dir = fs::temp_directory_path() / ("lq_users_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_file = m_dir / "users.txt";
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir, m_file;
};

TEST_F(QuoteLinkUsersTest, AddUserStoresNoPasswordAndTheKeyChecksIt) {
    const std::string password = "Tr0ub4dor&3-passphrase";
    ASSERT_EQ(addUser(m_file, gbk("张三"), password, kFastKdf), "");
    ASSERT_EQ(addUser(m_file, "trader2", "another-secret", kFastKdf), "");
    const auto text = readFile(m_file);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find(password), std::string::npos);
    EXPECT_EQ(text->find("another-secret"), std::string::npos);
    // The stored name keeps its GBK bytes, and the kFastKdf settings are written as the text
    // fields that follow it.
    EXPECT_NE(text->find(gbk("张三") + "\targon2id13\t2\t19922944\t"), std::string::npos) << *text;

    const auto users = loadQuoteLinkUsers(m_file);
    ASSERT_TRUE(users);
    ASSERT_EQ(users->users.size(), 2u);
    const QuoteLinkUser* u = users->find(gbk("张三"));
    ASSERT_TRUE(u);
    // The check re-derives the key from password, salt and settings and compares it with the
    // stored key, so a wrong password must produce a different key.
    EXPECT_EQ(deriveQuotePublicKey(password, u->salt, u->kdf), u->publicKey);
    EXPECT_NE(deriveQuotePublicKey("wrong", u->salt, u->kdf), u->publicKey);
}

TEST_F(QuoteLinkUsersTest, ReplacingAUserKeepsOneEntryWithANewSalt) {
    ASSERT_EQ(addUser(m_file, "alice", "one", kFastKdf), "");
    const auto before = loadQuoteLinkUsers(m_file);
    ASSERT_EQ(addUser(m_file, "alice", "two", kFastKdf), "");
    const auto after = loadQuoteLinkUsers(m_file);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->users.size(), 1u);
    // Replacing a user draws a fresh salt, so the old entry's salt is not reused.
    EXPECT_NE(before->users[0].salt, after->users[0].salt);
    EXPECT_EQ(deriveQuotePublicKey("two", after->users[0].salt, kFastKdf), after->users[0].publicKey);
}

TEST_F(QuoteLinkUsersTest, BadInputIsRefusedAndTheFileStaysAsItWas) {
    // An empty name, a tab (the field separator), a 65-byte name and an empty password are each
    // refused, and none of them creates the file.
    EXPECT_NE(addUser(m_file, "", "pw", kFastKdf), "");
    EXPECT_NE(addUser(m_file, "a\tb", "pw", kFastKdf), "");
    EXPECT_NE(addUser(m_file, std::string(65, 'x'), "pw", kFastKdf), "");
    EXPECT_NE(addUser(m_file, "alice", "", kFastKdf), "");
    EXPECT_FALSE(fs::exists(m_file));

    ASSERT_EQ(addUser(m_file, "alice", "pw", kFastKdf), "");
    const std::string good = *readFile(m_file);
    const std::string corrupt = good + "bob\targon2id13\t2\t19922944\tnothex\t00\n";
    ASSERT_EQ(writeFileAtomic(m_file, corrupt), "");
    std::string error;
    EXPECT_FALSE(loadQuoteLinkUsers(m_file, &error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    // addUser refuses to write over a file that does not parse and leaves it byte-for-byte as it
    // was.
    EXPECT_NE(addUser(m_file, "carol", "pw", kFastKdf), "");
    EXPECT_EQ(*readFile(m_file), corrupt);
}

TEST_F(QuoteLinkUsersTest, SecretFilesAreOwnerOnlyAndTheServerKeyIsKept) {
    // The mask keeps only the permission bits of the status.
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    ASSERT_EQ(addUser(m_file, "alice", "pw", kFastKdf), "");
    EXPECT_EQ(mode(m_file), fs::perms::owner_read | fs::perms::owner_write);

    const fs::path keyFile = m_dir / "users.txt.key";
    std::string error;
    // The first call creates the key file and later calls read the same identity back.
    const auto first = loadOrCreateServerIdentity(keyFile, &error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(mode(keyFile), fs::perms::owner_read | fs::perms::owner_write);
    const auto again = loadOrCreateServerIdentity(keyFile, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->publicKey, first->publicKey) << "terminals pinned it: it must survive a restart";

    // A damaged key file is an error and is kept: replacing it would break every pin silently.
    ASSERT_EQ(writeFileAtomic(keyFile, "not a key\n"), "");
    EXPECT_FALSE(loadOrCreateServerIdentity(keyFile, &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_EQ(*readFile(keyFile), "not a key\n");
    // No temporary file is left beside them.
    for (const auto& e : fs::directory_iterator(m_dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(QuoteLinkUsersTest, ParserRejectsEveryMalformedLine) {
    // A salt of 32 and a key of 64 characters are the accepted lengths, so each bad line below
    // breaks exactly one rule.
    const std::string salt(32, 'a'), key(64, 'b');
    const std::string ok = "u\targon2id13\t2\t19922944\t" + salt + "\t" + key;
    // Comment lines, blank lines and CRLF endings are accepted around a valid entry.
    ASSERT_TRUE(parseQuoteLinkUsers("# comment\r\n\n" + ok + "\r\n"));
    const std::string bad[] = {
        "u\targon2id13\t2\t19922944\t" + salt,                             // field missing
        "u\tscrypt\t1\t8192\t" + salt + "\t" + key,                    // unknown derivation
        "u\targon2id13\t-1\t8192\t" + salt + "\t" + key,               // sign
        "u\targon2id13\t1\t99999999999\t" + salt + "\t" + key,         // overflow
        "u\targon2id13\t2\t19922944\t" + salt.substr(2) + "\t" + key,      // short salt
        "u\targon2id13\t2\t19922944\t" + salt + "\t" + key + "00",         // long key
        "u\targon2id13\t100\t8192\t" + salt + "\t" + key,              // limits out of range
        ok + "\n" + ok,                                                 // listed twice
    };
    // Any one bad line makes the whole parse fail.
    for (const auto& text : bad) EXPECT_FALSE(parseQuoteLinkUsers(text)) << text;
}

}  // namespace
}  // namespace lq
