/*
 * Exercises CredentialStore, which keeps a key file and turns secrets into blobs and back. Each
 * call to protect uses a fresh nonce. unprotect refuses a blob that was altered, cut short or made
 * under another key. open creates a missing key file, along with its missing folders, with mode
 * 0600. It tightens a looser mode and refuses a file it cannot use, with an error mentioning
 * "damaged". The fixture gives each test its own temporary folder, named by process id and test
 * name, and removes it before and after the test.
 */
#include "platform/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/paths.h"

namespace lq {
namespace {

class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("lq_cred_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(CredentialsTest, ProtectsAndNeverLeavesTheSecretInClear) {
    const std::string secret = "Pa55w0rd-clear-secret";
    std::string err;
    auto store = CredentialStore::open(m_dir / "cfg" / "credentials.key", &err);
    ASSERT_TRUE(store) << err;
    const Bytes blob = store->protect(secret);
    ASSERT_EQ(writeFileAtomic(m_dir / "Enter.dat", asChars(blob)), "");
    EXPECT_EQ(*store->unprotect(blob), secret);
    // The same input giving a different blob shows that protect is not deterministic.
    EXPECT_NE(store->protect(secret), blob) << "a fresh nonce every time";

    struct stat st {};
    ASSERT_EQ(::stat((m_dir / "cfg" / "credentials.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // No file written anywhere under the folder holds the secret or a part of it.
    for (const auto& e : fs::recursive_directory_iterator(m_dir)) {
        if (!e.is_regular_file()) continue;
        const std::string content = *readFile(e.path());
        EXPECT_EQ(content.find("Pa55w0rd"), std::string::npos) << e.path();
        EXPECT_EQ(content.find("secret"), std::string::npos) << e.path();
    }

    // The same key file opens again and reads the blob; a changed byte or another key is refused.
    auto again = CredentialStore::open(m_dir / "cfg" / "credentials.key");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again->unprotect(blob), secret);
    Bytes tampered = blob;
    // Flipping the lowest bit of the last byte must be detected.
    tampered.back() ^= 1;
    EXPECT_FALSE(again->unprotect(tampered));
    auto other = CredentialStore::open(m_dir / "other.key");
    EXPECT_FALSE(other->unprotect(blob));
    // Every proper prefix, from empty up to one byte short, must be refused.
    for (std::size_t n = 0; n < blob.size(); ++n)
        EXPECT_FALSE(again->unprotect(ByteView(blob).first(n))) << "truncated at " << n;
}

TEST_F(CredentialsTest, LooseKeyFileIsTightenedAndDamagedOneRefused) {
    const fs::path key = m_dir / "k.key";
    ASSERT_TRUE(CredentialStore::open(key));
    ::chmod(key.c_str(), 0644);
    ASSERT_TRUE(CredentialStore::open(key));
    struct stat st {};
    ::stat(key.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(writeFileAtomic(key, "short"), "");
    std::string err;
    EXPECT_FALSE(CredentialStore::open(key, &err));
    EXPECT_NE(err.find("damaged"), std::string::npos);
}

TEST(CredentialStoreLegacy, InvertedRecordDecodes) {
    Bytes field(20, 0);
    const std::string pw = "abc123";
    for (std::size_t i = 0; i < pw.size(); ++i) field[i] = static_cast<std::uint8_t>(~pw[i]);
    // 0xFF is the inverted form of zero, so decoding stops there and the 0x12 after it is ignored.
    field[pw.size()] = 0xFF;  // an inverted zero terminates
    field[pw.size() + 1] = 0x12;
    EXPECT_EQ(CredentialStore::decodeLegacyInverted(field), pw);
}

}  // namespace
}  // namespace lq
