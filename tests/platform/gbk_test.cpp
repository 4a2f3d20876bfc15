#include "platform/gbk.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(Gbk, RoundTripsChineseText) {
    const std::string utf8 = "行情主站 SHFE 上期所";
    const std::string g = utf8ToGbk(utf8);
    EXPECT_EQ(g, "\xD0\xD0\xC7\xE9\xD6\xF7\xD5\xBE SHFE \xC9\xCF\xC6\xDA\xCB\xF9");
    EXPECT_EQ(gbkToUtf8(g), utf8);
}

TEST(Gbk, BadInputIsReplacedNotDropped) {
    // A lone lead byte at the end and a byte that starts no GBK character.
    EXPECT_EQ(gbkToUtf8("ab\x81"), "ab\xEF\xBF\xBD");
    EXPECT_EQ(gbkToUtf8("\xFF" "x"), "\xEF\xBF\xBDx");
    // Malformed UTF-8 and a character outside GBK.
    EXPECT_EQ(utf8ToGbk("a\xC3" "b"), "a?b");
    EXPECT_EQ(utf8ToGbk("x\xF0\x9F\x98\x80y"), "x?y");
}

}  // namespace
}  // namespace lq
