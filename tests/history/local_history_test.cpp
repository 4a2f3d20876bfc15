/*
 * Checks local history files and merging: the path chosen for each market, period and code, the
 * stock date encoding, and LongHistory's load, merge, writeBack, close and applyLive against day
 * files in a temporary directory. Loading reports whether local bars were found and how many days
 * to ask the server for. Merging folds server bars into the loaded buffer and marks where changes
 * begin, and writeBack rewrites the file from that point. The free functions mergeReceived and
 * repairReceived and the two on-disk record layouts of LocalFileFormat are checked separately.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "history/bar_merge.h"
#include "history/history_path.h"
#include "history/local_records.h"
#include "history/long_history.h"
#include "history/period.h"
#include "platform/chinatime.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

// The midnight of the date as a 32-bit time, the form a day bar's time takes before any shift.
std::int32_t dayNumber(int y, int m, int d) { return static_cast<std::int32_t>(fromChinaTime(y, m, d)); }

// Stock markets 0x11 and 0x21 go under the first root, the other markets under the second. With
// class byte 0x02 the file name differs from the code, while with class 0x01 it is the code as
// given. The period picks the folder and the extension (.day, .wek, .mnt, .nmn).
TEST(HistoryPath, FoldersNamesAndRefusedCodes) {
    const DataRoots roots("/s", "/f");
    // "-" stands for no path: period code 15, codes with "..", separators, a colon or nothing, and
    // continuation 11 are all refused.
    auto path = [&](std::uint8_t market, std::string_view code, int periodCode, std::uint8_t cls = 0, int cont = 0) {
        const auto p = historyFilePath(roots, InstrumentKey::make(market, code), periodCode, cls, cont);
        return p ? p->string() : std::string("-");
    };
    EXPECT_EQ(path('0', "117912", period::kDay, 0x02), "/f/data/qhchn/day/117012.day");
    EXPECT_EQ(path('1', "322909", period::kWeek, 0x02), "/f/data/qhchn/week/322109.wek");
    EXPECT_EQ(path('1', "322810", period::kMonth, 0x02), "/f/data/qhchn/month/322010.mnt");
    EXPECT_EQ(path('0', "117912", period::kMin5, 0x02, 2), "/f/data/qhchn/min/117A01.nmn");
    EXPECT_EQ(path('0', "117912", period::kDay, 0x01), "/f/data/qhchn/day/117912.day");
    EXPECT_EQ(path('P', "HSI406", period::kDay), "/f/data/hk/day/HSI406.day");
    EXPECT_EQ(path('G', "CL0406", period::kDay), "/f/data/qh/day/CL0406.day");
    EXPECT_EQ(path(0x11, "600000", period::kDay), "/s/data/shase/day/600000.day");
    EXPECT_EQ(path(0x21, "000001", period::kMin1), "/s/data/sznse/min/000001.nmn");
    EXPECT_EQ(path(0x11, "600000", 15), "-");
    for (std::string_view bad : {"..", "../x", "a/b", "a\\b", "c:x", ""})
        EXPECT_EQ(path(0x11, bad, period::kDay), "-") << bad;
    EXPECT_EQ(path('0', "117912", period::kDay, 0x02, 11), "-");
}

// Eight-digit values are yyyymmdd dates. Shorter ones are MMDDhhmm, with the year taken from the
// reference time: 2011030 is 1 February 10:30 and lands in 2023, because February is later than
// the 20 January reference. Month 13 gives 1 January of that year, and zero or negative values
// give 0.
TEST(StockDates, ValuesAndTheMend) {
    const std::int64_t january = fromChinaTime(2024, 1, 20);
    struct Case { std::int32_t value; std::int64_t expected; };
    for (const Case c : {Case{20240315, fromChinaTime(2024, 3, 15)}, Case{19991231, fromChinaTime(1999, 12, 31)},
                         Case{12310930, fromChinaTime(2023, 12, 31, 9, 30)},
                         Case{1151030, fromChinaTime(2024, 1, 15, 10, 30)},
                         // Read by its first four characters, 2011030 would be a date in 2011.
                         Case{2011030, fromChinaTime(2023, 2, 1, 10, 30)},
                         Case{20241300, fromChinaTime(2024, 1, 1)}, Case{0, 0}, Case{-5, 0}}) {
        EXPECT_EQ(stockDateToTime(c.value, january), c.expected) << c.value;
    }
    EXPECT_EQ(timeToStockDate(fromChinaTime(2024, 3, 15, 9, 30), true), 20240315);
    EXPECT_EQ(timeToStockDate(fromChinaTime(2024, 3, 15, 9, 30), false), 3150930);
}

// Each test gets its own directory named by process id and test name, so concurrent runs cannot
// share files. Both data roots point there, and the instrument uses class 0x02, day shift 3600 and
// reference price 777.
class LocalHistory : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("lq-longhis-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "data/qhchn/day");
        fs::create_directories(root / "data/shase/day");
        roots = DataRoots(root, root);
        inst.key = InstrumentKey::make('0', "117912");
        inst.classByte = 0x02;
        inst.dayShift = 3600;
        inst.referencePrice = 777;
    }
    void TearDown() override { fs::remove_all(root); }

    // "117912" with class 0x02 maps to 117012.day, as in the HistoryPath test.
    fs::path dayFile() const { return root / "data/qhchn/day/117012.day"; }
    // Futures days as stored: without the day shift.
    static Bytes futuresFile(const std::vector<KLineRec>& days) {
        // Records are written back to back with KLineRec::encode, 28 bytes each, with no shift
        // removed.
        Bytes b;
        ByteWriter w(b);
        for (const auto& k : days) k.encode(w);
        return b;
    }
    // Weekday values 0 and 6 are skipped, so the list holds n Monday-to-Friday dates. Each field
    // grows with the index, so no two bars are equal.
    static std::vector<KLineRec> weekdays(std::int64_t from, int n) {
        std::vector<KLineRec> out;
        for (std::int64_t t = from; static_cast<int>(out.size()) < n; t += 86400) {
            const int wd = toChinaTime(t).weekday;
            if (wd == 0 || wd == 6) continue;
            const int i = static_cast<int>(out.size());
            out.push_back(KLineRec{static_cast<std::int32_t>(t), 100 + i, 120 + i, 90 + i, 110 + i, 10 + i, 500 + i});
        }
        return out;
    }
    // An empty string from writeFileAtomic means the write succeeded.
    void write(const Bytes& b) const { ASSERT_EQ(writeFileAtomic(dayFile(), asChars(b)), ""); }
    // Adds the shift to every time, giving bars in the form LongHistory holds in memory after
    // loading a futures file.
    static std::vector<KLineRec> shifted(std::vector<KLineRec> v, int shift) {
        for (auto& k : v) k.time += shift;
        return v;
    }

    fs::path root;
    DataRoots roots;
    LongHisInstrument inst;
    RecordingMessageWindows windows;
    SystemMessages messages{windows};
};

// The clock is three weeks of 604800 seconds plus 100 s past the last shifted day. That gives 15
// missing weekdays plus 10 more, so 25 to request, and a buffer of 40 + 25 + 10 = 75.
TEST_F(LocalHistory, AsksOnlyForTheMissingDays) {
    const auto days = weekdays(dayNumber(2024, 1, 2), 40);
    write(futuresFile(days));
    LongHistory h(&messages);
    const std::int64_t threeWeeksLater = days.back().time + 3600 + 3 * 604800 + 100;
    const auto r = h.load(roots, inst, threeWeeksLater);
    ASSERT_EQ(r.kind, LongHistory::LoadKind::Request);
    EXPECT_EQ(r.toRequest, 3 * 5 + 10);
    EXPECT_EQ(h.bars(), shifted(days, 3600));
    EXPECT_EQ(h.capacity(), 40u + 25 + 10);
    // A second load with the same clock reports AlreadyLoaded, and no message window has opened.
    EXPECT_EQ(h.load(roots, inst, threeWeeksLater).kind, LongHistory::LoadKind::AlreadyLoaded);
    EXPECT_TRUE(windows.opened.empty());

    // With the clock at or before the file's first day, the request is still the base 10.
    LongHistory fresh(&messages);
    EXPECT_EQ(fresh.load(roots, inst, days.front().time).toRequest, 10);  // clock behind the file
}

// A file whose last day is decades before the clock, and a file of 50001 records, both give
// NoLocal with a message that reports the request count. A code with no file also gives NoLocal.
TEST_F(LocalHistory, LimitsLeaveTheChartToTheServer) {
    write(futuresFile(weekdays(dayNumber(2000, 1, 3), 3)));
    LongHistory old(&messages);
    EXPECT_EQ(old.load(roots, inst, dayNumber(2024, 1, 1)).kind, LongHistory::LoadKind::NoLocal);
    ASSERT_EQ(windows.opened.size(), 1u);
    EXPECT_EQ(windows.opened[0].rfind("LongHis Error: LeftToReq:", 0), 0u);

    std::vector<KLineRec> many(50001, KLineRec{dayNumber(2024, 1, 2), 1, 1, 1, 1, 1, 1});
    write(futuresFile(many));
    LongHistory big(&messages);
    EXPECT_EQ(big.load(roots, inst, dayNumber(2024, 1, 2)).kind, LongHistory::LoadKind::NoLocal);
    EXPECT_EQ(windows.opened.back(), "LongHis Error: LeftToReq:10 LocalRecCnt:50001");

    LongHistory none(&messages);
    inst.key = InstrumentKey::make('0', "999912");
    EXPECT_EQ(none.load(roots, inst, dayNumber(2024, 1, 2)).kind, LongHistory::LoadKind::NoLocal);
}

// A zero open on the first day becomes reference price 777. Day 1's all-broken prices take the
// previous close, 110, while its volume 11 and extra 501 are kept. A volume of -4 becomes 0. The
// 13 trailing bytes are not a whole record and are ignored.
TEST_F(LocalHistory, BrokenTruncatedAndEmptyFiles) {
    auto days = weekdays(dayNumber(2024, 1, 2), 5);
    days[1].open = 0;
    days[1].high = -1;
    days[1].low = 0;
    days[1].close = 0;
    days[2].volume = -4;
    days[0].open = 0;
    Bytes b = futuresFile(days);
    b.resize(b.size() + 13);  // an interrupted write left part of a record
    write(b);
    LongHistory h(&messages);
    ASSERT_EQ(h.load(roots, inst, days.back().time).kind, LongHistory::LoadKind::Request);
    ASSERT_EQ(h.bars().size(), 5u);
    EXPECT_EQ(h.bars()[0].open, 777);  // the reference price
    EXPECT_EQ(h.bars()[1], (KLineRec{days[1].time + 3600, 110, 110, 110, 110, 11, 501}));
    EXPECT_EQ(h.bars()[2].volume, 0);

    // A record with time 0 makes the whole file invalid: it is renamed with ".bad", the
    // invalid-record message is shown, and nothing is loaded.
    days.back().time = 0;
    write(futuresFile(days));
    LongHistory broken(&messages);
    EXPECT_EQ(broken.load(roots, inst, dayNumber(2024, 2, 1)).kind, LongHistory::LoadKind::NoLocal);
    EXPECT_FALSE(fs::exists(dayFile()));
    EXPECT_TRUE(fs::exists(fs::path(dayFile()) += ".bad"));
    ASSERT_EQ(windows.opened.size(), 1u);
    EXPECT_EQ(windows.opened[0], "本地文件" + dayFile().string() + " 存在无效记录,该文件已被删除!");

    // 27 bytes is less than one 28-byte record, so nothing is loaded, yet the file stays in place.
    write(Bytes(27, 0));  // less than one record
    LongHistory tiny(&messages);
    EXPECT_EQ(tiny.load(roots, inst, dayNumber(2024, 2, 1)).kind, LongHistory::LoadKind::NoLocal);
    EXPECT_TRUE(fs::exists(dayFile()));
}

// The two overlapping days equal what is held, so only the new day at index 10 counts as changed.
// writeBack leaves the first ten records byte for byte as they were and appends one.
TEST_F(LocalHistory, RepeatedDaysAreNotDuplicatedAndNewOnesAreWritten) {
    const auto days = weekdays(dayNumber(2024, 1, 2), 10);
    const Bytes original = futuresFile(days);
    write(original);
    LongHistory h(&messages);
    ASSERT_EQ(h.load(roots, inst, days.back().time + 86400).kind, LongHistory::LoadKind::Request);
    auto received = shifted(std::vector<KLineRec>(days.end() - 2, days.end()), 3600);
    received.push_back(KLineRec{days.back().time + 3 * 86400 + 3600, 200, 210, 190, 205, 99, 600});
    ASSERT_TRUE(h.merge(received));
    EXPECT_EQ(h.bars().size(), 11u);
    EXPECT_EQ(h.changedFrom(), 10u);
    ASSERT_EQ(h.writeBack(), "");
    const auto after = readFile(dayFile());
    ASSERT_EQ(after->size(), 11 * KLineRec::kSize);
    EXPECT_EQ(after->substr(0, original.size()), asChars(original));
    ByteReader r(asBytes(*after).subspan(10 * KLineRec::kSize));
    EXPECT_EQ(KLineRec::decode(r).time, days.back().time + 3 * 86400);  // stored without the shift
    EXPECT_EQ(h.writeBack(), "");  // nothing more to write
}

// The answer covers days 8 and 9, with day 9's close changed, and no longer holds day 10. The
// buffer drops to 9 bars, changes start at index 8, and close() shrinks the file to 9 records.
TEST_F(LocalHistory, WriteBackTruncatesWhenTheMergeLeftFewerDays) {
    const auto days = weekdays(dayNumber(2024, 1, 2), 10);
    write(futuresFile(days));
    LongHistory h(&messages);
    ASSERT_EQ(h.load(roots, inst, days.back().time).kind, LongHistory::LoadKind::Request);
    auto received = shifted(std::vector<KLineRec>(days.begin() + 7, days.begin() + 9), 3600);
    received[1].close += 1;  // the server corrected day 9; day 10 is no longer in its history
    ASSERT_TRUE(h.merge(received));
    EXPECT_EQ(h.bars().size(), 9u);
    EXPECT_EQ(h.changedFrom(), 8u);
    ASSERT_EQ(h.close(), "");
    EXPECT_EQ(fs::file_size(dayFile()), 9 * KLineRec::kSize);
}

// Forty received days are more than the buffer made for 5 local days holds. merge returns false
// with a message, and the buffer and file keep their 5 days.
TEST_F(LocalHistory, AnswerThatDoesNotFitLeavesTheBuffer) {
    const auto days = weekdays(dayNumber(2024, 1, 2), 5);
    write(futuresFile(days));
    LongHistory h(&messages);
    ASSERT_EQ(h.load(roots, inst, days.back().time).toRequest, 10);
    const auto received = shifted(weekdays(days.back().time + 86400, 40), 3600);
    EXPECT_FALSE(h.merge(received));
    EXPECT_EQ(windows.opened.back(), "Error:nLocaSpace is too small!");
    EXPECT_EQ(h.bars().size(), 5u);
    EXPECT_EQ(h.writeBack(), "");
    EXPECT_EQ(fs::file_size(dayFile()), 5 * KLineRec::kSize);
}

// A stock record stores turnover before volume, while in memory volume is 4000 and turnover 300
// goes to extra. A negative stored turnover reads as 0. Writing back appends a third 40-byte
// record with the date as yyyymmdd.
TEST_F(LocalHistory, StockFilesUseTheFortyByteForm) {
    inst.key = InstrumentKey::make(0x11, "600000");
    inst.classByte = 0;
    inst.dayShift = 0;
    Bytes b;
    ByteWriter w(b);
    StockFileRec{20240102, 1000, 1010, 990, 1005, 300, 4000}.encode(w);
    StockFileRec{20240103, 1005, 1020, 1000, 1015, -2, 5000}.encode(w);
    ASSERT_EQ(writeFileAtomic(root / "data/shase/day/600000.day", asChars(b)), "");
    LongHistory h(&messages);
    ASSERT_EQ(h.load(roots, inst, dayNumber(2024, 1, 4)).kind, LongHistory::LoadKind::Request);
    ASSERT_EQ(h.bars().size(), 2u);
    EXPECT_EQ(h.bars()[0], (KLineRec{dayNumber(2024, 1, 2), 1000, 1010, 990, 1005, 4000, 300}));
    EXPECT_EQ(h.bars()[1].extra, 0);
    ASSERT_TRUE(h.merge(std::vector<KLineRec>{KLineRec{dayNumber(2024, 1, 4), 1015, 1030, 1010, 1025, 6000, 700}}));
    ASSERT_EQ(h.writeBack(), "");
    const auto after = readFile(root / "data/shase/day/600000.day");
    ASSERT_EQ(after->size(), 3 * StockFileRec::kSize);
    ByteReader r(asBytes(*after).subspan(2 * StockFileRec::kSize));
    const StockFileRec s = StockFileRec::decode(r);
    EXPECT_EQ(s.date, 20240104);
    EXPECT_EQ(s.turnover, 700);
    EXPECT_EQ(s.volume, 6000);
}

// Each quote is a day later at 10:00 and appends a day until the buffer is full: 20 appends from 3
// loaded days. The next day is skipped with a space message. A LongHistory that never loaded skips
// with its own message.
TEST_F(LocalHistory, LiveDaysGoIntoTheBufferUntilItIsFull) {
    const auto days = weekdays(dayNumber(2024, 1, 2), 3);
    write(futuresFile(days));
    LongHistory h(&messages);
    ASSERT_EQ(h.load(roots, inst, days.back().time).toRequest, 10);
    BarInstrument b;
    b.classByte = 0x02;
    b.dayShift = 3600;
    LiveBarUpdater u(period::kDay, 0, b);
    LiveQuote q{0, 100, 120, 90, 110, 50, 0, 7, 0, 0x0001};
    int appended = 0;
    for (int i = 1; i <= 20; ++i) {
        q.time = days.back().time + i * 86400 + 36000;
        if (h.applyLive(u, q) == LiveOutcome::Appended) ++appended;
    }
    EXPECT_EQ(appended, 10 + 10);
    EXPECT_EQ(h.bars().size(), h.capacity());
    q.time += 86400;
    EXPECT_EQ(h.applyLive(u, q), LiveOutcome::Skipped);
    EXPECT_EQ(windows.opened.back(), "Error: LongHis, _nLocaSpace-_nLongHisCnt<1");
    LongHistory none(&messages);
    EXPECT_EQ(none.applyLive(u, q), LiveOutcome::Skipped);
    EXPECT_EQ(windows.opened.back(), "Error: LongHis, pData == NULL");
}

// bar(m) puts a bar at minute m with all prices equal to close. Received bars that overlap or
// touch the held ones are spliced, appended or prepended. A received block that neither overlaps
// nor touches the held range leaves the series Unchanged.
TEST(MergeReceived, WithoutLocalHistory) {
    auto bar = [](int minute, int close = 10, int volume = 1) {
        return KLineRec{minute * 60, close, close, close, close, volume, 0};
    };
    using V = std::vector<KLineRec>;
    struct Case {
        const char* name;
        V held, received;
        MergeOutcome outcome;
        V expected;
    };
    const Case cases[] = {
        {"empty", {}, {bar(1), bar(2)}, MergeOutcome::Replaced, {bar(1), bar(2)}},
        {"after", {bar(1), bar(2)}, {bar(3), bar(4)}, MergeOutcome::Appended, {bar(1), bar(2), bar(3), bar(4)}},
        {"before", {bar(3), bar(4)}, {bar(1), bar(2)}, MergeOutcome::Prepended, {bar(1), bar(2), bar(3), bar(4)}},
        {"inside", {bar(1), bar(2), bar(3), bar(4)}, {bar(2, 20), bar(3, 30)}, MergeOutcome::Spliced,
         {bar(1), bar(2, 20), bar(3, 30), bar(4)}},
        {"past the end", {bar(1), bar(2), bar(3)}, {bar(2, 20), bar(3, 30), bar(4, 40)}, MergeOutcome::Spliced,
         {bar(1), bar(2, 20), bar(3, 30), bar(4, 40)}},
        {"before the start", {bar(2), bar(3), bar(4)}, {bar(1, 10), bar(2, 20)}, MergeOutcome::Spliced,
         {bar(1, 10), bar(2, 20), bar(3), bar(4)}},
        {"gap", {bar(1), bar(5)}, {bar(2), bar(3)}, MergeOutcome::Unchanged, {bar(1), bar(5)}},
    };
    for (const Case& c : cases) {
        V series = c.held;
        EXPECT_EQ(mergeReceived(series, c.received, period::kMin1, false), c.outcome) << c.name;
        EXPECT_EQ(series, c.expected) << c.name;
    }
    // With the last argument true, the spliced result is exactly the received bars, and held bar 1
    // is gone.
    V grid{bar(1, 10, 0), bar(2, 10, 0), bar(3, 12, 5)};
    EXPECT_EQ(mergeReceived(grid, V{bar(2, 11), bar(3, 13)}, period::kMin1, true), MergeOutcome::Spliced);
    EXPECT_EQ(grid, (V{bar(2, 11), bar(3, 13)}));
}

// The two day-file records, written by hand from their layouts: the futures record is the 28-byte
// bar with the market's shift taken off the time; the stock record is 40 bytes with the date as
// yyyymmdd (MMDDhhmm in minute files), turnover before volume and twelve zero bytes.
TEST(DayFileRecords, GoldenBytes) {
    // Appends the value as four bytes, least significant first.
    const auto le = [](Bytes& b, std::int32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
    };
    const std::int32_t t = dayNumber(2024, 3, 15);
    const KLineRec bar{t, 101, 102, 99, 100, 66, 555};

    Bytes futures;
    // The futures record holds the time minus the 3600 shift, followed by the bar's fields in
    // KLineRec order. Reading it back adds the shift again.
    for (std::int32_t v : {t - 3600, 101, 102, 99, 100, 66, 555}) le(futures, v);
    const LocalFileFormat qh{false, 0x02, 3600, true};
    Bytes out;
    ByteWriter w(out);
    qh.write(w, bar);
    EXPECT_EQ(out, futures);
    ByteReader r(futures);
    EXPECT_EQ(qh.read(r, 0), bar);

    // Date 20240315 comes first, then prices, turnover 555 before volume 66, then padding to 40
    // bytes. Reading needs time t to rebuild the date.
    Bytes stock;
    for (std::int32_t v : {20240315, 101, 102, 99, 100, 555, 66}) le(stock, v);
    stock.resize(40, 0);
    const LocalFileFormat zq{true, 0, 0, true};
    Bytes sout;
    ByteWriter sw(sout);
    zq.write(sw, bar);
    EXPECT_EQ(sout, stock);
    ByteReader sr(stock);
    EXPECT_EQ(zq.read(sr, t), bar);

    // A minute file: MMDDhhmm; a non-zero class byte stores no turnover.
    Bytes minute;
    // 3150931 is March 15, 9:31 as MMDDhhmm. With class byte 0x01 the turnover slot is 0 even
    // though the bar's extra is 555.
    for (std::int32_t v : {3150931, 101, 102, 99, 100, 0, 66}) le(minute, v);
    minute.resize(40, 0);
    const LocalFileFormat zqMin{true, 0x01, 0, false};
    Bytes mout;
    ByteWriter mw(mout);
    zqMin.write(mw, KLineRec{static_cast<std::int32_t>(fromChinaTime(2024, 3, 15, 9, 31)), 101, 102, 99, 100, 66, 555});
    EXPECT_EQ(mout, minute);
}

// A time near the end of the range moved by the day shift stops there; a damaged file record
// shows no negative volume or turnover.
TEST(MergeReceived, ShiftsAndFileValuesStayInRange) {
    // kMax - 100 plus the 3600 shift stops at INT32_MAX, both when repairing received bars and
    // when reading a file record. Writing INT32_MIN + 100 minus the shift stops at INT32_MIN.
    // Negative volume and turnover read from either record form come back as 0.
    constexpr std::int32_t kMax = INT32_MAX;
    std::vector<KLineRec> bars{{kMax - 100, 1, 1, 1, 1, 1, 1}};
    repairReceived(bars, true, true, 3600, 0x02);
    EXPECT_EQ(bars[0].time, kMax);

    LocalFileFormat futures{false, 0x02, 3600, true};
    Bytes b;
    ByteWriter w(b);
    KLineRec{kMax - 100, 1, 1, 1, 1, -7, 9}.encode(w);
    ByteReader r(b);
    const KLineRec read = futures.read(r, 0);
    EXPECT_EQ(read.time, kMax);
    EXPECT_EQ(read.volume, 0);
    Bytes out;
    ByteWriter ow(out);
    futures.write(ow, KLineRec{INT32_MIN + 100, 1, 1, 1, 1, 1, 1});
    ByteReader back(out);
    EXPECT_EQ(KLineRec::decode(back).time, INT32_MIN);

    LocalFileFormat stock{true, 0, 0, true};
    Bytes s;
    ByteWriter sw(s);
    StockFileRec{20240315, 1, 1, 1, 1, -9, -7}.encode(sw);
    ByteReader sr(s);
    const KLineRec st = stock.read(sr, 0);
    EXPECT_EQ(st.volume, 0);
    EXPECT_EQ(st.extra, 0);
}

// The first bar's zero prices take its non-zero high, 12, and its negative volume and extra become
// 0. The all-zero second bar takes 12 from the bar before it, and both times gain 3600. With the
// second argument false and class 0x08 | 0x02, the bar is left as it was, time and negative extra
// included.
TEST(MergeReceived, RepairsMissingPrices) {
    std::vector<KLineRec> bars{{100, 0, 12, 0, 0, -1, -5}, {200, 0, 0, 0, 0, 3, 4}};
    repairReceived(bars, true, true, 3600, 0);
    EXPECT_EQ(bars[0], (KLineRec{3700, 12, 12, 12, 12, 0, 0}));
    EXPECT_EQ(bars[1], (KLineRec{3800, 12, 12, 12, 12, 3, 4}));
    std::vector<KLineRec> kept{{100, 0, 0, 0, 0, 1, -5}};
    repairReceived(kept, false, true, 3600, 0x08 | 0x02);
    EXPECT_EQ(kept[0], (KLineRec{100, 0, 0, 0, 0, 1, -5}));
}

}  // namespace
}  // namespace lq
