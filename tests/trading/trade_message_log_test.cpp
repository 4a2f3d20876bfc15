// The message ring, TradeMsg.Log (golden bytes), the summary text, the error log and the trade
// message line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "golden.h"
#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "trading/trade_codes.h"
#include "trading/trade_message_log.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

// Named after the process ID so that parallel test runs do not collide. The destructor removes the
// directory and its contents.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("lq_msglog_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// A fixed China-time noon, so the stamps render as 12:00:xx.
const std::int64_t kNoon = fromChinaTime(2024, 3, 15, 12, 0, 0);

TEST(TradeMessageLogTest, TheRingKeepsTheLastHundred) {
    TradeMessageLog log;
    int changed = 0;
    log.setChanged([&] { ++changed; });
    // The change callback fires once per add, evictions included, and each entry's text gets a "
    // HH:MM:SS " stamp in front.
    for (int i = 1; i <= 101; ++i) log.add("m" + std::to_string(i), MessageLevel::kInfo, kNoon + i);
    EXPECT_EQ(changed, 101);
    const auto all = log.entries();
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all.front().text, " 12:00:02 m2");  // the 101st overwrote the oldest
    EXPECT_EQ(all.back().text, " 12:01:41 m101");
    EXPECT_EQ(log.latest().text, all.back().text);
}

// Each record is 206 bytes: the level at byte 0 (kError encodes as 128), the next field at 1, a
// 32-bit value at 2, and a zero-terminated text in the 200 bytes from offset 6.
TEST(TradeMessageLogTest, FileRecordsArePinnedByteForByte) {
    TradeMessage m{MessageLevel::kError, 3, 0x01020304, "ab"};
    Bytes out;
    ByteWriter w(out);
    m.encode(w);
    test::Golden g(206);
    g.u8(0, 128).u8(1, 3).i32(2, 0x01020304).text(6, "ab");
    EXPECT_EQ(out, g.b);
    // A text of 200 bytes or more is stored empty (there is no room for its terminating zero).
    Bytes longOut;
    ByteWriter lw(longOut);
    TradeMessage{0, 0, 1, std::string(200, 'x')}.encode(lw);
    EXPECT_EQ(longOut, test::Golden(206).i32(2, 1).b);
    TradeMessage{0, 0, 1, std::string(199, 'x')}.encode(lw);
    // encode appends to the buffer, so the second record starts at byte 206, and its 199
    // characters end just before its terminating zero.
    EXPECT_EQ(longOut.size(), 412u);
    EXPECT_EQ(longOut[206 + 6 + 198], 'x');
    EXPECT_EQ(longOut[206 + 6 + 199], 0);
}

// save writes the 100 ring entries oldest first. load keeps the last 100 complete 206-byte
// records: it ignores leading extra records and a trailing partial one. A missing file loads 0.
TEST(TradeMessageLogTest, SavesOldestFirstAndLoadsTheLastHundredWholeRecords) {
    TempDir dir;
    const fs::path file = dir.path / "TradeMsg.Log";
    {
        TradeMessageLog log;
        for (int i = 0; i < 120; ++i) log.add("m" + std::to_string(i), MessageLevel::kInfo, kNoon + i);
        ASSERT_EQ(log.save(file), "");
    }
    EXPECT_EQ(fs::file_size(file), 100u * 206u);
    // A longer file (older runs appended) with a torn last record: the last 100 whole ones count.
    auto bytes = *readFile(file);
    std::string older(30 * 206, '\0');
    std::string torn(100, 'z');
    ASSERT_EQ(writeFileAtomic(file, older + bytes + torn), "");
    TradeMessageLog back;
    EXPECT_EQ(back.load(file), 100u);
    EXPECT_EQ(back.entries().front().text, " 12:00:20 m20");
    EXPECT_EQ(back.entries().back().text, " 12:01:59 m119");
    // New messages go after the loaded ones.
    back.add("next", MessageLevel::kInfo, kNoon + 200);
    EXPECT_EQ(back.entries().back().text, " 12:03:20 next");
    EXPECT_EQ(back.entries().front().text, " 12:00:21 m21");
    TradeMessageLog missing;
    EXPECT_EQ(missing.load(dir.path / "none.Log"), 0u);
}

// The summary lists entries newest first, separated by CRLF. Entries exactly 57600 seconds old are
// kept and older ones dropped. An entry whose stamped line reaches 205 characters is skipped.
TEST(TradeMessageLogTest, SummaryIsNewestFirstWithinSixteenHours) {
    TradeMessageLog log;
    log.add("old", MessageLevel::kInfo, kNoon - 57601);
    log.add("edge", MessageLevel::kInfo, kNoon - 57600 + 0);
    log.add(std::string(195, 'y'), MessageLevel::kInfo, kNoon);  // 205 with its stamp: left out
    log.add("new", MessageLevel::kError, kNoon);
    EXPECT_EQ(log.summary(kNoon), " 12:00:00 new\r\n 20:00:00 edge\r\n");
    TradeMessageLog many;
    // Each line is a 10-byte stamp plus 180 characters plus CRLF, so 192 bytes, and 100 of them
    // total 19200, inside both bounds.
    for (int i = 0; i < 100; ++i) many.add(std::string(180, 'a' + i % 26), MessageLevel::kInfo, kNoon);
    EXPECT_LE(many.summary(kNoon).size(), 20000u);
    EXPECT_GT(many.summary(kNoon).size(), 19000u);
}

TEST(TradeMessageLogTest, ErrorLinesAreStampedAndCut) {
    TempDir dir;
    const fs::path file = dir.path / "TradeErrlog.txt";
    // appendError writes "MM-DD HH:MM:SS, " plus the text plus CRLF, and cuts the text to 299
    // bytes, as the 400-character line shows.
    TradeMessageLog::appendError(file, "first", kNoon);
    TradeMessageLog::appendError(file, std::string(400, 'e'), kNoon + 61);
    EXPECT_EQ(*readFile(file), "03-15 12:00:00, first\r\n03-15 12:01:01, " + std::string(299, 'e') + "\r\n");
}

TEST(TradeMessageLogTest, TradeMessageLines) {
    OrderRecord o;
    setField(o.id.instrumentId, "IF2406");
    o.price = 3521.4;
    o.decimals = 1;
    o.volume = 3;
    o.orderNumber = 1207;
    o.flags = kFlagSell | kFlagClose | kFlagHedge;
    // The output is GBK, so it is converted to UTF-8 before comparing. The decimals field sets how
    // many price digits are shown.
    EXPECT_EQ(gbkToUtf8(tradeMessageLine(TradeEvent::TradeReturn, o, 2, gbk("全部成交"))),
              "成交回报: IF2406 3521.4 卖 3手  成交2手 委托号1207 平仓 保值    全部成交");
    o.flags = kFlagCloseToday;
    o.decimals = 0;
    o.price = 3521;
    o.orderNumber = 0;
    // With order number 0, the number is left out of the line.
    EXPECT_EQ(gbkToUtf8(tradeMessageLine(TradeEvent::OrderConfirmed, o)), "委托单已确认: IF2406 3521 买 3手  平今仓 投机 ");
}

}  // namespace
}  // namespace lq
