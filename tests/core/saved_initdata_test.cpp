/*
 * Checks that initial-data messages MarketData accepts from the server are saved in the
 * installation as QianDuan1.dat (futures) and QianDuan0.dat (stocks). Replays of the saved files
 * and messages the server marks as replayed are never written back. Missing or truncated files are
 * refused without touching the built tables, and pending stock data is replayed before a futures
 * build. The fixture gives each test a temporary root named from the process ID and test name,
 * removed in TearDown, and a message sink that records each window opened.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/market_data.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "test_market.h"

namespace lq {
namespace {

struct SavedFiles : ::testing::Test {
    void SetUp() override {
        // The process ID and test name keep parallel runs and separate tests from sharing a
        // folder.
        root = fs::temp_directory_path() / ("luqiao-saved-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // A missing file reads as the empty string, so comparisons fail instead of throwing.
    std::string fileText(std::string_view name) { return readFile(Installation(root).file(name)).value_or(""); }

    fs::path root;
    RecordingMessageWindows windows;
    SystemMessages messages{windows};
};

TEST_F(SavedFiles, ServerMessagesAreSavedAndReplaysAreNotWrittenBack) {
    Installation inst(root);
    // The listener slot is left null; only the installation and the message sink are given.
    MarketData md({&inst, &messages, nullptr});
    const auto futures = sim::encodeFuturesInitData(test::defaultFutures());
    const auto stocks = sim::encodeStockInitData(test::defaultStocks());
    ASSERT_TRUE(md.ProcQhInitData(futures).ok());
    ASSERT_TRUE(md.ProcZqInitData(stocks).ok());
    EXPECT_EQ(fileText("QianDuan1.dat"), std::string(asChars(futures)));
    EXPECT_EQ(fileText("QianDuan0.dat"), std::string(asChars(stocks)));

    // A replay builds with page 0xFFFF; the file on disk keeps its page 0.
    MarketData fresh({&inst, &messages, nullptr});
    EXPECT_EQ(fresh.replaySaved(Family::Futures).outcome, InitDataOutcome::Built);
    EXPECT_EQ(fresh.replaySaved(Family::Stock).outcome, InitDataOutcome::Built);
    EXPECT_EQ(fresh.futures().count(), md.futures().count());
    EXPECT_EQ(fresh.stocks().total(), md.stocks().total());
    EXPECT_EQ(fileText("QianDuan1.dat"), std::string(asChars(futures)));

    // A message the server marks as replayed is not saved either.
    auto replayed = stocks;
    // Writes kPageReplayed little-endian into header bytes 2..3, and the changed byte makes the
    // message differ from the saved file, so an unchanged file proves it was not saved.
    ByteWriter::toLittle(kPageReplayed, replayed.data() + 2);
    replayed[274 + 7] = 'X';  // a changed name
    ASSERT_TRUE(md.ProcZqInitData(replayed).ok());
    EXPECT_EQ(fileText("QianDuan0.dat"), std::string(asChars(stocks)));
}

TEST_F(SavedFiles, TruncatedOrMissingFilesChangeNothing) {
    Installation inst(root);
    MarketData md({&inst, &messages, nullptr});
    // With no file saved yet, a replay fails.
    EXPECT_EQ(md.replaySaved(Family::Futures).outcome, InitDataOutcome::Failed);
    const auto futures = sim::encodeFuturesInitData(test::defaultFutures());
    ASSERT_TRUE(md.ProcQhInitData(futures).ok());
    const int count = md.futures().count();
    // Only the first half of the message is left on disk.
    ASSERT_TRUE(writeFileAtomic(inst.file("QianDuan1.dat"), asChars(ByteView(futures).first(futures.size() / 2))).empty());
    const auto r = md.replaySaved(Family::Futures);
    EXPECT_EQ(r.outcome, InitDataOutcome::Rejected);
    EXPECT_NE(r.error.find("QianDuan1.dat"), std::string::npos);
    // The rejection names the file and is shown to the user as the last opened message window.
    EXPECT_EQ(windows.opened.back(), r.error);
    EXPECT_EQ(md.futures().count(), count);
    // A rejected message is not saved over a good file.
    ASSERT_TRUE(writeFileAtomic(inst.file("QianDuan1.dat"), asChars(futures)).empty());
    // A 100-byte message is rejected, and the saved file keeps its full size.
    EXPECT_EQ(md.ProcQhInitData(ByteView(futures).first(100)).outcome, InitDataOutcome::Rejected);
    EXPECT_EQ(fileText("QianDuan1.dat").size(), futures.size());
}

TEST_F(SavedFiles, PendingStockDataIsReplayedBeforeTheFuturesBuild) {
    Installation inst(root);
    {
        MarketData first({&inst, &messages, nullptr});
        ASSERT_TRUE(first.ProcZqInitData(sim::encodeStockInitData(test::defaultStocks())).ok());
    }
    MarketData md({&inst, &messages, nullptr});
    // With stock data marked as awaited, the futures build first replays the stock file saved by
    // the first instance, then clears both expected flags.
    md.setStockExpected(true);
    ASSERT_TRUE(md.ProcQhInitData(sim::encodeFuturesInitData(test::defaultFutures())).ok());
    EXPECT_TRUE(md.stocks().loaded());
    EXPECT_FALSE(md.stockExpected());
    EXPECT_FALSE(md.futuresExpected());
}

}  // namespace
}  // namespace lq
