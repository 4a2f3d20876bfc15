/*
 * Tests Profile, an INI reader and writer for GBK text. Section and key names match regardless of
 * ASCII case, but the trail byte of each two-byte GBK character is never folded. Values are
 * trimmed and unquoted when read. A write rewrites only the line it changes, or inserts the new
 * line after the section's last key, creating the section at the end of the file when needed. All
 * other bytes, line endings and comments stay as they were. A missing file reads as empty, and
 * setters and removers return an empty string on success.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "platform/paths.h"

namespace lq {
namespace {

class ProfileTest : public ::testing::Test {
protected:
    // The folder is named by process id and test name so that tests never share a file.
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("lq_profile_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_file = m_dir / "luqiao.ini";
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir, m_file;
};

TEST_F(ProfileTest, GbkSectionRoundTripKeepsUntouchedBytes) {
    const std::string section = gbk("行情主站");
    // Mixed line endings, a comment, odd spacing, quoted value, a missing last newline.
    const std::string original = "; luqiao profile\r\n[" + section +
                                 "]\r\n\xBF\xC9\xD1\xA1\xD5\xBE\xCA\xFD = 2\r\nName0=\"" + gbk("上海电信") +
                                 "\"\r\n\r\n[System]\nLqMultiRun=1\n  Odd Key =  spaced value  \n[Tail]\r\nx=1";
    ASSERT_EQ(writeFileAtomic(m_file, original), "");
    Profile p(m_file);
    // The key matches despite the spaces around '=', and the section name in GBK is found as well.
    EXPECT_EQ(p.getInt(section, gbk("可选站数")), 2);
    // The quotes around the value are removed, and the lower-case "name0" finds the key "Name0".
    EXPECT_EQ(p.getString(section, "name0"), gbk("上海电信"));
    EXPECT_EQ(p.getString("SYSTEM", "odd key"), "spaced value");
    EXPECT_EQ(p.getString("System", "absent", "dflt"), "dflt");
    EXPECT_EQ(p.getInt("Nope", "x", -1), -1);

    // Replacing Name0 drops its quotes and keeps the line's CRLF. The new Port0 line goes right
    // after the section's last key, ahead of the blank line.
    ASSERT_EQ(p.setString(section, "Name0", gbk("北京联通")), "");
    ASSERT_EQ(p.setInt(section, "Port0", 7709), "");
    const std::string expected = "; luqiao profile\r\n[" + section + "]\r\n\xBF\xC9\xD1\xA1\xD5\xBE\xCA\xFD = 2\r\nName0=" +
                                 gbk("北京联通") + "\r\nPort0=7709\r\n\r\n[System]\nLqMultiRun=1\n  Odd Key =  spaced value  \n[Tail]\r\nx=1";
    EXPECT_EQ(*readFile(m_file), expected);

    // A fresh reader of the same file sees the writes; keys list in file order.
    Profile again(m_file);
    EXPECT_EQ(again.keys(section), (std::vector<std::string>{gbk("可选站数"), "Name0", "Port0"}));
    EXPECT_EQ(again.sections(), (std::vector<std::string>{section, "System", "Tail"}));
}

TEST_F(ProfileTest, WritesCreateSectionsAndDeletesRemoveOnlyTheirLines) {
    Profile p(m_file);
    EXPECT_EQ(p.getString("A", "k", "none"), "none") << "a missing file reads as empty";
    ASSERT_EQ(p.setString("A", "k1", "v1"), "");
    ASSERT_EQ(p.setString("B", "k", "v"), "");
    // "a" finds section [A] regardless of case, so K2 lands after k1 there, while the new key
    // keeps the spelling it was given.
    ASSERT_EQ(p.setString("a", "K2", "v2"), "");
    EXPECT_EQ(*readFile(m_file), "[A]\r\nk1=v1\r\nK2=v2\r\n[B]\r\nk=v\r\n");
    // "K1" matches k1 regardless of case, and only that one line is deleted.
    ASSERT_EQ(p.removeKey("A", "K1"), "");
    EXPECT_EQ(*readFile(m_file), "[A]\r\nK2=v2\r\n[B]\r\nk=v\r\n");
    ASSERT_EQ(p.removeSection("a"), "");
    EXPECT_EQ(*readFile(m_file), "[B]\r\nk=v\r\n");
    EXPECT_FALSE(p.hasSection("A"));
    EXPECT_EQ(p.removeKey("Z", "k"), "") << "removing what is not there is not an error";
}

TEST_F(ProfileTest, CaseFoldingNeverTouchesGbkTrailBytes) {
    // 0xB0 0x41 and 0xB0 0x61 are two different GBK characters whose trail bytes are 'A' and 'a'.
    ASSERT_EQ(writeFileAtomic(m_file, "[S]\r\n\xB0\x41=upper\r\n\xB0\x61=lower\r\n"), "");
    Profile p(m_file);
    // If folding lowered the trail byte, these two keys would collide and one lookup would return
    // the other's value.
    EXPECT_EQ(p.getString("s", "\xB0\x61"), "lower");
    EXPECT_EQ(p.getString("s", "\xB0\x41"), "upper");
    EXPECT_TRUE(Profile::sameName("AbC", "aBc"));
    EXPECT_FALSE(Profile::sameName("\xB0\x41", "\xB0\x61"));
}

TEST_F(ProfileTest, IntegersReadLikeThePlatform) {
    ASSERT_EQ(writeFileAtomic(m_file, "[S]\na=-1\nb=42abc\nc=abc\nd= +7 \ne=\n"), "");
    Profile p(m_file);
    EXPECT_EQ(p.getInt("S", "a", 5), -1);
    // Leading digits are taken up to the first non-digit, a value with no number gives 0, a sign
    // and surrounding spaces are accepted, and an empty value gives 0. Only the missing key f
    // yields the default.
    EXPECT_EQ(p.getInt("S", "b", 5), 42);
    EXPECT_EQ(p.getInt("S", "c", 5), 0);
    EXPECT_EQ(p.getInt("S", "d", 5), 7);
    EXPECT_EQ(p.getInt("S", "e", 5), 0);
    EXPECT_EQ(p.getInt("S", "f", 5), 5);
}

}  // namespace
}  // namespace lq
