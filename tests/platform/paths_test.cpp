/*
 * Checks that Installation maps Windows-style relative names onto its root. Backslashes become
 * slashes, folder parts (a trailing one included) fold to lower case, a final file name keeps its
 * case, and empty or "." parts drop out. Names that climb out, are absolute or carry a drive are
 * refused. Also checks isSafeFileName and the whole-file replacement done by writeFileAtomic.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(Installation, WindowsNamesMapToOneFolderSpelling) {
    Installation home("/inst");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"data\\QhChn\\day\\cu1912.day", "/inst/data/qhchn/day/cu1912.day"},
        {"DATA/qhchn/Day/", "/inst/data/qhchn/day"},
        {"LqTrade\\Team01.txt", "/inst/lqtrade/Team01.txt"},
        {"QianDuan0.dat", "/inst/QianDuan0.dat"},
        {".\\blk\\\\zxg.blk", "/inst/blk/zxg.blk"},
    };
    for (const auto& c : cases) EXPECT_EQ(home.file(c.in).string(), c.out) << c.in;
    for (const char* bad : {"..\\x", "data\\..\\..\\x", "\\etc\\passwd", "/etc/passwd", "C:\\x"})
        EXPECT_FALSE(home.resolve(bad)) << bad;
}

TEST(Installation, OutsideNamesAreValidatedBeforeTheyBecomeFiles) {
    for (const char* ok : {"cu1912", "IF2003", "MACD", "\xD6\xD0\xCE\xC4", "m1909-C-2800"})
        EXPECT_TRUE(isSafeFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x", "a\nb", "\x7f"})
        EXPECT_FALSE(isSafeFileName(bad)) << bad;
    // 129 characters exceeds the accepted length, a bound none of the other cases reaches.
    EXPECT_FALSE(isSafeFileName(std::string(129, 'a')));
}

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporary) {
    const fs::path dir = fs::temp_directory_path() / ("lq_paths_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path f = dir / "sub" / "x.dat";
    EXPECT_EQ(writeFileAtomic(f, std::string("long content here")), "");
    EXPECT_EQ(writeFileAtomic(f, std::string("short")), "");
    EXPECT_EQ(*readFile(f), "short");
    // Only x.dat remains in the folder, so no temporary file from either write is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);
    // A folder under /proc cannot be created, so the write returns a non-empty error text.
    EXPECT_NE(writeFileAtomic("/proc/nope/x", "a"), "");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lq
