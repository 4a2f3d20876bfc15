/*
 * Proxy settings are saved to and loaded from a Profile-backed ini file, with the password kept
 * only as a blob protected by a CredentialStore. These tests check four things: an unchanged save
 * leaves the file byte for byte the same; a load without the right key still returns everything
 * but the password, with a warning; a legacy plain password is read and then rewritten protected;
 * and unusable values load as no proxy with a warning. Each test works in its own temporary
 * directory, created in SetUp and removed in TearDown.
 */
#include "platform/proxy_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/credentials.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace lq {
namespace {

class ProxySettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep parallel runs and separate tests out of
        // each other's directories.
        m_dir = fs::temp_directory_path() / ("lq_proxyset_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes leftovers of an earlier run that stopped before TearDown, so each test starts
        // from an empty directory.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The key file path is inside the fresh directory, so every test opens its own key; the
        // test stops at once if opening fails.
        m_store = CredentialStore::open(m_dir / "key");
        ASSERT_TRUE(m_store);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path ini() const { return m_dir / "luqiao.ini"; }
    fs::path m_dir;
    std::optional<CredentialStore> m_store;
};

TEST_F(ProxySettingsTest, StoredWithThePasswordProtectedAndReadBack) {
    Profile p(ini());
    const ProxySettings s{ProxyType::Socks5, "127.0.0.1", 1080, "alice", "Pr0xy-Secret"};
    // An empty string is the success result of saveProxySettings.
    ASSERT_EQ(saveProxySettings(p, *m_store, s), "");
    const std::string text = *readFile(ini());
    // As written here, ProxyType::Socks5 is stored as Used=2.
    EXPECT_NE(text.find("Used=2"), std::string::npos) << text;
    EXPECT_NE(text.find("port=1080"), std::string::npos) << text;
    // Only the leading bytes of the hex-encoded blob are compared; the next check makes sure no
    // piece of the plain password is in the file.
    EXPECT_NE(text.find("PWD=4c515331"), std::string::npos) << "the protected blob, hex: " << text;
    EXPECT_EQ(text.find("Pr0xy"), std::string::npos) << text;

    std::string warning;
    EXPECT_EQ(loadProxySettings(p, &*m_store, &warning), s);
    EXPECT_EQ(warning, "");

    // Saving the same settings again leaves the file as it was (the password is compared, not its blob).
    ASSERT_EQ(saveProxySettings(p, *m_store, s), "");
    EXPECT_EQ(*readFile(ini()), text);
    // Without the credential store the rest still loads; the password does not.
    const ProxySettings noStore = loadProxySettings(p, nullptr, &warning);
    EXPECT_EQ(noStore.host, "127.0.0.1");
    EXPECT_EQ(noStore.password, "");
    EXPECT_NE(warning, "");
    // Another key cannot read it, and says so.
    auto other = CredentialStore::open(m_dir / "other.key");
    // Cleared so that the check below sees only the warning of this load.
    warning.clear();
    EXPECT_EQ(loadProxySettings(p, &*other, &warning).password, "");
    EXPECT_NE(warning, "");
}

TEST_F(ProxySettingsTest, PlainLegacyPasswordIsReadOnceAndRewrittenProtected) {
    // A legacy section with the password in plain text; Used=3 is expected to load as Http10.
    ASSERT_TRUE(writeFileAtomic(ini(), "[ProxySet]\r\nUsed=3\r\nAddress=proxy.lan\r\nport=3128\r\nID=bob\r\nPWD=plain-old\r\n").empty());
    Profile p(ini());
    // This load also rewrites the file: the plain text is gone afterwards.
    const ProxySettings s = loadProxySettings(p, &*m_store);
    EXPECT_EQ(s.type, ProxyType::Http10);
    EXPECT_EQ(s.password, "plain-old");
    const std::string text = *readFile(ini());
    EXPECT_EQ(text.find("plain-old"), std::string::npos) << text;
    // A second load reads the protected form back to the same password.
    EXPECT_EQ(loadProxySettings(p, &*m_store).password, "plain-old");
}

TEST_F(ProxySettingsTest, UnusableSettingsMeanNoProxyWithAWarning) {
    // Four unusable bodies: unknown type 7, an empty address, port 70000 (above the 16-bit range)
    // and a negative type.
    for (const char* body : {"Used=7\r\nAddress=h\r\nport=1\r\n", "Used=1\r\nAddress=\r\nport=1080\r\n",
                             "Used=2\r\nAddress=h\r\nport=70000\r\n", "Used=-1\r\n"}) {
        SCOPED_TRACE(body);
        ASSERT_TRUE(writeFileAtomic(ini(), std::string("[ProxySet]\r\n") + body).empty());
        Profile p(ini());
        std::string warning;
        EXPECT_FALSE(loadProxySettings(p, &*m_store, &warning).used());
        EXPECT_NE(warning, "");
    }
}

}  // namespace
}  // namespace lq
