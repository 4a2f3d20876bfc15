/*
 * Covers the message layer. LogFile prefixes each line with a China-time stamp from an injected
 * clock and ends it with CRLF. DiagnosticReporter formats a severity, a position pair and optional
 * text. It logs and shows each report, but drops a repeat of the same triple while the diagnostic
 * window stays visible. SystemMessages keeps at most three message windows: it closes the oldest
 * to make room for a fourth and refuses a text that is already open. RecordingMessageWindows
 * stands in for the windows and records what was shown.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "platform/paths.h"

namespace lq {
namespace {

// Removes the named file from a per-process temporary folder, so a test never starts with an
// earlier run's content.
fs::path tempFile(const char* name) {
    const fs::path dir = fs::temp_directory_path() / ("lq_msg_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::remove(dir / name);
    return dir / name;
}

TEST(LogFile, LinesHaveTheExactFormats) {
    const fs::path p = tempFile("log.txt");
    // 2024-03-05 01:02:03 China time.
    LogFile log(p, [] { return std::int64_t{1709571723}; });
    log.write(gbk("连接主站失败!"));
    log.writeAskRecord(0x8101, asBytes(std::string_view("\x01\x00z", 3)));
    log.writeBinRecord(asBytes("AB"));
    EXPECT_EQ(*readFile(p), "03-05 01:02:03, " + gbk("连接主站失败!") + "\r\n" +
                                std::string("03-05 01:02:03, AskType:8101, Code:\x01\x00z\r\n", 40) +
                                "03-05 01:02:03, BinCode:AB\r\n");
}

TEST(DiagnosticReporter, FormatsAndDropsRepeatsWhileVisible) {
    const fs::path p = tempFile("diag.txt");
    LogFile log(p, [] { return std::int64_t{1709571723}; });
    RecordingMessageWindows windows;
    DiagnosticReporter diag(&log, windows);
    diag.report(2, 330, 7, gbk("公式MACD"));
    diag.report(2, 330, 7, gbk("公式MACD"));  // same triple, window still open: dropped
    diag.report(1, 3300, 2);
    // Once the window is hidden, the same triple counts as new and is shown and logged again.
    windows.setDiagnosticVisible(false);   // the user closed the window
    diag.report(1, 3300, 2);
    EXPECT_EQ(windows.diagnostics, (std::vector<std::string>{"程度:2, 位置:330/7, 公式MACD", "程度:1, 位置:3300/2",
                                                             "程度:1, 位置:3300/2"}));
    EXPECT_EQ(*readFile(p), "03-05 01:02:03, " + gbk("程度:2, 位置:330/7, 公式MACD") + "\r\n03-05 01:02:03, " +
                                gbk("程度:1, 位置:3300/2") + "\r\n03-05 01:02:03, " + gbk("程度:1, 位置:3300/2") + "\r\n");
}

TEST(SystemMessages, AtMostThreeOldestClosesFirstNoDoubles) {
    RecordingMessageWindows windows;
    SystemMessages sys(windows);
    EXPECT_TRUE(sys.show("a"));
    EXPECT_TRUE(sys.show("b"));
    EXPECT_FALSE(sys.show("b"));
    EXPECT_TRUE(sys.show("c"));
    EXPECT_TRUE(sys.show("d"));
    ASSERT_EQ(windows.open.size(), 3u);
    EXPECT_EQ(windows.open.front().second, "b");
    // Showing d closed a, the oldest, so a is free to show again, and this time it pushes b out.
    EXPECT_TRUE(sys.show("a")) << "a closed, so it may show again";
    // The user closes "c": it may come back without pushing anything else out.
    ASSERT_EQ(windows.open.front().second, "c");
    const int cId = windows.open.front().first;
    windows.closeSystemMessage(cId);
    sys.closed(cId);
    // With c closed only two windows remain open, so c returns without closing d or a.
    EXPECT_TRUE(sys.show("c"));
    std::vector<std::string> texts;
    for (auto& w : windows.open) texts.push_back(w.second);
    EXPECT_EQ(texts, (std::vector<std::string>{"d", "a", "c"}));
}

}  // namespace
}  // namespace lq
