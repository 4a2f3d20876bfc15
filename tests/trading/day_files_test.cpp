// Day files: a restart on the same trading day finds the lists again; damaged files are kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "store_fixture.h"
#include "trading/day_files.h"

namespace lq {
namespace {

namespace fs = std::filesystem;
using test::makeOrder;
using test::makeTrade;

// Each test gets its own empty directory under the system temp path, named by process id and test
// name so that concurrent runs and tests never share files; TearDown removes it again.
class DayFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("lq_dayfiles_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything an earlier crashed run left under the same name before the directory is
        // made fresh.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(DayFilesTest, RestartOnTheSameDayFindsTheLists) {
    test::StoreFixture a;
    a.store.setTradingDay(20240315);
    OrderRecord o = makeOrder(1, "cu2405", 11);
    o.orderNumber = 5001;
    o.orderTime = 1710470000;
    a.store.addOrder(o, Transport::Gateway);
    // The trade return books a trade against the order, so both the orders list and the trades
    // list have a record to save.
    a.store.applyTradeReturn(makeTrade(o, 1, 2, 0), Transport::Gateway, ReturnOrigin::Live);
    DayFiles files(m_dir / "lqtrade");
    // saveAtClose returns a list of problems; an empty list means nothing went wrong.
    EXPECT_TRUE(files.saveAtClose(a.store, 20240315, 1710432000).empty());
    // One order record takes 200 bytes on disk and one trade takes 84, so these sizes confirm
    // exactly one record in each file.
    EXPECT_EQ(fs::file_size(files.path(20240315, DayList::Orders)), 200U);
    EXPECT_EQ(fs::file_size(files.path(20240315, DayList::Trades)), 84U);
    EXPECT_FALSE(fs::exists(files.path(20240315, DayList::Positions)));  // empty list, no file
    EXPECT_EQ(files.path(20240315, DayList::PreSet).filename(), "20240315Ymd");

    test::StoreFixture b;
    // A fresh store and a fresh DayFiles on the same directory stand for a restart, so every
    // record must come from the files.
    const auto report = DayFiles(m_dir / "lqtrade").load(b.store, 20240315);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(b.store.tradingDay(), 20240315);
    ASSERT_EQ(b.store.orderCount(), 1U);
    EXPECT_EQ(encodeRecord(*b.store.order(0)), encodeRecord(*a.store.order(0)));
    // The loaded orders are found by their keys again.
    OrderRecord ret = o;
    ret.state = 'c';
    // Only the state changed, and the return is Applied rather than treated as a new order, so the
    // loaded order is found again by its key.
    EXPECT_EQ(b.store.applyOrderReturn(ret, Transport::Gateway, ReturnOrigin::Live).status,
              OrderReturnResult::Status::Applied);
    // The same trade as before is reported Duplicate, so the loaded trades are indexed by their
    // keys too.
    EXPECT_EQ(b.store.applyTradeReturn(makeTrade(o, 1, 2, 0), Transport::Gateway, ReturnOrigin::Live).status,
              TradeReturnResult::Status::Duplicate);
}

TEST_F(DayFilesTest, OldDaysListsAreNotWrittenAtClose) {
    test::StoreFixture a;
    OrderRecord o = makeOrder(1, "cu2405", 11);
    o.orderTime = 1710400000;  // before local midnight
    a.store.addOrder(o, Transport::Gateway);
    DayFiles files(m_dir);
    // The order's time is earlier than the value passed here, and the test expects no orders file
    // for the day.
    EXPECT_TRUE(files.saveAtClose(a.store, 20240315, 1710432000).empty());
    EXPECT_FALSE(fs::exists(files.path(20240315, DayList::Orders)));
}

TEST_F(DayFilesTest, DamagedFileIsKeptAsideAndItsWholeRecordsLoad) {
    DayFiles files(m_dir);
    test::StoreFixture a;
    a.store.addOrder(makeOrder(1, "cu2405", 11), Transport::Gateway);
    a.store.addOrder(makeOrder(1, "al2405", 12), Transport::Gateway);
    ASSERT_TRUE(files.save(a.store, 20240315, DayList::Orders).empty());
    const auto file = files.path(20240315, DayList::Orders);
    // 200 + 57 bytes is one whole record plus 57 bytes of the second, so one order can be
    // recovered while the 257-byte file is reported.
    fs::resize_file(file, 200 + 57);  // a torn second record
    const auto torn = readFile(file);

    test::StoreFixture b;
    DayFiles reader(m_dir);
    const auto report = reader.load(b.store, 20240315);
    ASSERT_EQ(report.problems.size(), 1U);
    EXPECT_NE(report.problems[0].find("257 bytes"), std::string::npos);
    ASSERT_EQ(report.keptAside.size(), 1U);
    EXPECT_EQ(readFile(report.keptAside[0]), torn);  // the damaged bytes, as they were
    EXPECT_EQ(b.store.orderCount(), 1U);
    // Saving again writes the whole records under the day's name; the kept file stays.
    ASSERT_TRUE(reader.save(b.store, 20240315, DayList::Orders).empty());
    // The rewrite holds only the one recovered order, 200 bytes, under the day's own name.
    EXPECT_EQ(fs::file_size(file), 200U);
    EXPECT_EQ(readFile(report.keptAside[0]), torn);
    // A second damage does not overwrite the first kept file.
    fs::resize_file(file, 199);
    // 199 bytes is short of even one record; this load must set the file aside under a new name
    // and leave the first kept file as it was.
    const auto second = DayFiles(m_dir).load(b.store, 20240315);
    ASSERT_EQ(second.keptAside.size(), 1U);
    EXPECT_NE(second.keptAside[0], report.keptAside[0]);
    EXPECT_EQ(readFile(report.keptAside[0]), torn);
}

TEST_F(DayFilesTest, PeriodicSaveWaitsSixtySecondsAndDeletesEmptyLists) {
    DayFiles files(m_dir);
    test::StoreFixture a;
    a.store.addOrder(makeOrder(1, "cu2405", 11), Transport::Gateway);
    EXPECT_TRUE(files.saveIfDue(a.store, 20240315, 1000).empty());
    const auto file = files.path(20240315, DayList::Orders);
    EXPECT_TRUE(fs::exists(file));
    // The first periodic save writes at once and clears the list's dirty flag.
    EXPECT_FALSE(a.store.dirty(DayList::Orders));
    a.store.addOrder(makeOrder(1, "cu2405", 12), Transport::Gateway);
    // At 1060 only 60 s have passed since the save at 1000, so nothing is written; at 1061 the
    // two-record, 400-byte file appears.
    files.saveIfDue(a.store, 20240315, 1060);
    EXPECT_EQ(fs::file_size(file), 200U);  // not yet
    files.saveIfDue(a.store, 20240315, 1061);
    EXPECT_EQ(fs::file_size(file), 400U);
    a.store.clearDay();
    ASSERT_TRUE(files.save(a.store, 20240315, DayList::Orders).empty());
    // Saving an empty list deletes the day's file instead of leaving a zero-length one.
    EXPECT_FALSE(fs::exists(file));
    // No temporary files are left beside the day files.
    for (const auto& e : fs::directory_iterator(m_dir)) ADD_FAILURE() << e.path();
}

}  // namespace
}  // namespace lq
