/*
 * Checks how live quotes become bars: LiveBarUpdater applies one quote at a time to a caller's
 * vector, and IntradayGrid keeps a per-minute grid over an instrument's trading sessions. The
 * helpers build a China-time clock value, a quote with fixed open, high and low, and a futures
 * instrument. Each test feeds quotes in time order and checks the outcome of each apply call and
 * the resulting bars. Totals set through setTotals are the running volume and turnover that each
 * new quote is differenced against.
 */
#include <gtest/gtest.h>

#include "core/default_sessions.h"
#include "core/trading_sessions.h"
#include "history/intraday_grid.h"
#include "history/live_update.h"
#include "history/period.h"
#include "platform/chinatime.h"

namespace lq {
namespace {

// Seconds default to zero, so at(..., 9, 0) is the exact start of the 9:00 minute that bar times
// are compared with.
std::int64_t at(int y, int mo, int d, int h, int mi, int s = 0) { return fromChinaTime(y, mo, d, h, mi, s); }

// Only last, volume and open interest vary per call. Open 3000, high 3100, low 2900, open-interest
// base 400 and flags 0x0001 are fixed, and the time is narrowed to 32 bits.
LiveQuote quote(std::int64_t time, std::int32_t last, std::int32_t volume, std::int32_t oi = 500) {
    LiveQuote q;
    q.time = static_cast<std::int32_t>(time);
    q.open = 3000;
    q.high = 3100;
    q.low = 2900;
    q.last = last;
    q.volume = volume;
    q.openInterest = oi;
    q.openInterestBase = 400;
    q.flags = 0x0001;
    return q;
}

// The session pointer stays null for the updater tests; the grid tests pass a session class loaded
// from the default tables.
BarInstrument futures(const JyTimeRec* session = nullptr) {
    BarInstrument b;
    b.key = InstrumentKey::make('0', "rb0910");
    b.classByte = 0x02;
    b.referencePrice = 2950;
    b.session = session;
    return b;
}

// Bar high, low and close come from the last prices (3010, 3030, 3005), not from the quote's
// 3100/2900. Volume is the running total minus the starting total, 1040 - 1000 = 40, and the next
// bar gets 1041 - 1040 = 1.
TEST(LiveUpdate, FiveMinuteBarRunsToNineOFourFiftyNine) {
    LiveBarUpdater u(period::kMin5, 0, futures());
    u.setTotals(1000, 0);
    std::vector<KLineRec> s;
    EXPECT_EQ(u.apply(s, quote(at(2024, 6, 3, 9, 0, 0), 3010, 1010)), LiveOutcome::Appended);
    EXPECT_EQ(u.apply(s, quote(at(2024, 6, 3, 9, 2, 30), 3030, 1025, 510)), LiveOutcome::Updated);
    EXPECT_EQ(u.apply(s, quote(at(2024, 6, 3, 9, 4, 59), 3005, 1040, 520)), LiveOutcome::Updated);
    // 9:05:00 is the first second of the next five-minute bar, so this quote appends even though
    // it is only one second after the previous one.
    EXPECT_EQ(u.apply(s, quote(at(2024, 6, 3, 9, 5, 0), 3020, 1041, 521)), LiveOutcome::Appended);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], (KLineRec{static_cast<std::int32_t>(at(2024, 6, 3, 9, 0)), 3010, 3030, 3005, 3005, 40, 520}));
    EXPECT_EQ(s[1], (KLineRec{static_cast<std::int32_t>(at(2024, 6, 3, 9, 5)), 3020, 3020, 3020, 3020, 1, 521}));
}

// A zero last, a zero open, or zero flags on a volume-reporting class each give Skipped, and the
// vector stays empty.
TEST(LiveUpdate, UnusableQuotesLeaveTheSeriesAlone) {
    LiveBarUpdater u(period::kMin1, 0, futures());
    std::vector<KLineRec> s;
    LiveQuote q = quote(at(2024, 6, 3, 9, 0), 0, 10);
    EXPECT_EQ(u.apply(s, q), LiveOutcome::Skipped);
    q = quote(at(2024, 6, 3, 9, 0), 3000, 10);
    q.open = 0;
    EXPECT_EQ(u.apply(s, q), LiveOutcome::Skipped);
    q = quote(at(2024, 6, 3, 9, 0), 3000, 10);
    q.flags = 0;  // unchanged quote of an instrument that reports volume
    EXPECT_EQ(u.apply(s, q), LiveOutcome::Skipped);
    EXPECT_TRUE(s.empty());
    // With class byte 0x10 the same zero-flag quote that was just skipped is appended.
    BarInstrument noVolume = futures();
    noVolume.classByte = 0x10;
    LiveBarUpdater byPrice(period::kMin1, 0, noVolume);
    EXPECT_EQ(byPrice.apply(s, q), LiveOutcome::Appended);
}

// The existing bar sits at 1:00, which is midnight plus the 3600 day shift. The 14:00 quote
// updates it: the open 2990 is kept, high and low come from the quote's 3100/2900, and volume is
// the quote's total 1200 as given. The next day's 9:00 quote appends a bar at 10:00, which is its
// own time plus the shift, opening at the quote's open 3000.
TEST(LiveUpdate, DayBarsTakeTheDayFromTheQuoteAndRollOver) {
    BarInstrument inst = futures();
    inst.dayShift = 3600;
    LiveBarUpdater u(period::kDay, 0, inst);
    std::vector<KLineRec> s{KLineRec{static_cast<std::int32_t>(at(2024, 6, 3, 1, 0)), 2990, 3050, 2950, 3000, 900, 480}};
    EXPECT_EQ(u.apply(s, quote(at(2024, 6, 3, 14, 0), 3080, 1200)), LiveOutcome::Updated);
    EXPECT_EQ(s.back(), (KLineRec{s.back().time, 2990, 3100, 2900, 3080, 1200, 500}));
    EXPECT_EQ(u.apply(s, quote(at(2024, 6, 4, 9, 0), 3090, 30)), LiveOutcome::Appended);
    EXPECT_EQ(s.back(), (KLineRec{static_cast<std::int32_t>(at(2024, 6, 4, 10, 0)), 3000, 3100, 2900, 3090, 30, 500}));
}

// No setTotals call here: the first day's 90000 total is left behind when the date changes.
TEST(LiveUpdate, MinuteBarsStartAgainOnTheNextDay) {
    LiveBarUpdater u(period::kMin1, 0, futures());
    std::vector<KLineRec> s;
    u.apply(s, quote(at(2024, 6, 3, 14, 59, 30), 3000, 90000));
    EXPECT_EQ(u.apply(s, quote(at(2024, 6, 4, 9, 0, 5), 3010, 120)), LiveOutcome::Appended);
    EXPECT_EQ(s.back().volume, 120);  // the new day's count, never a negative difference
}

// For a stock the quote time is a minute index counted from the stock date's session start, so
// index 1 is 9:31. The bar time follows the latest index, moving 9:31 to 9:35. Volume is divided
// by volumeDivisor: (3000 - 0) / 100 = 30, then (3500 - 3000) / 100 = 5. The turnover difference
// goes to extra: 25, then 30 - 25 = 5.
TEST(LiveUpdate, StockBarsFollowTheMinuteIndex) {
    BarInstrument st;
    st.key = InstrumentKey::make(0x11, "600000");
    st.stock = true;
    st.volumeDivisor = 100;
    st.stockDate = 20240603;
    LiveBarUpdater u(period::kMin5, 0, st);
    u.setTotals(0, 0);
    std::vector<KLineRec> s;
    auto sq = [](int index, std::int32_t volume, std::int32_t turnover) {
        LiveQuote q = quote(0, 1000, volume);
        q.time = index;
        q.turnover = turnover;
        return q;
    };
    EXPECT_EQ(u.apply(s, sq(1, 1000, 10)), LiveOutcome::Appended);
    EXPECT_EQ(s[0].time, at(2024, 6, 3, 9, 31));
    EXPECT_EQ(u.apply(s, sq(5, 3000, 25)), LiveOutcome::Updated);
    EXPECT_EQ(s[0].time, at(2024, 6, 3, 9, 35));
    EXPECT_EQ(s[0].volume, 30);
    EXPECT_EQ(s[0].extra, 25);
    EXPECT_EQ(u.apply(s, sq(6, 3500, 30)), LiveOutcome::Appended);
    EXPECT_EQ(s[1].volume, 5);
    EXPECT_EQ(s[1].extra, 5);
}

// Totals are server values: one far above the last, a negative one, or a sum past the field's
// range never gives a negative volume or turnover (before, the difference was cast or summed past
// 32 bits and wrapped).
TEST(LiveUpdate, ExtremeTotalsNeverGiveNegativeVolumes) {
    constexpr std::int32_t kMax = INT32_MAX;
    // All three quotes fall in the 9:00 five-minute bar. Starting from -2000000000, the total
    // 2000000000 gives 2000000000, not a 4000000000 difference. A lower total, -5, leaves the
    // volume unchanged, and INT32_MAX gives INT32_MAX.
    LiveBarUpdater u(period::kMin5, 0, futures());
    u.setTotals(-2000000000, 0);
    std::vector<KLineRec> s;
    u.apply(s, quote(at(2024, 6, 3, 9, 0), 3000, 2000000000));
    EXPECT_EQ(s.back().volume, 2000000000);
    u.apply(s, quote(at(2024, 6, 3, 9, 1), 3000, -5));
    EXPECT_EQ(s.back().volume, 2000000000);
    u.apply(s, quote(at(2024, 6, 3, 9, 2), 3000, kMax));
    EXPECT_EQ(s.back().volume, kMax);
    ASSERT_EQ(s.size(), 1u);

    // A day bar takes the quote's total directly, and a negative total becomes zero.
    LiveBarUpdater day(period::kDay, 0, futures());
    std::vector<KLineRec> d;
    day.apply(d, quote(at(2024, 6, 3, 9, 0), 3000, -100));
    EXPECT_EQ(d.back().volume, 0);

    BarInstrument st;
    st.key = InstrumentKey::make(0x11, "600000");
    st.stock = true;
    st.volumeDivisor = 100;
    st.stockDate = 20240603;
    // The same limits apply to stock turnover stored in extra: 2000000000 after a base of
    // -2000000000, then INT32_MAX in the same bar.
    LiveBarUpdater stock(period::kMin5, 0, st);
    stock.setTotals(0, -2000000000);
    std::vector<KLineRec> t;
    LiveQuote q = quote(0, 1000, 100);
    q.time = 1;
    q.turnover = 2000000000;
    stock.apply(t, q);
    EXPECT_EQ(t.back().extra, 2000000000);
    q.time = 2;
    q.turnover = kMax;
    q.volume = 200;
    stock.apply(t, q);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.back().extra, kMax);
}

// Each grid test gets freshly loaded default session tables, so classOf can resolve an instrument
// to its trading-session class.
class Grid : public ::testing::Test {
protected:
    void SetUp() override {
        sessions.loadJyTime(kDefaultJyTimeCfg);
        sessions.loadNightTrade(kDefaultNightTradeCfg);
    }
    TradingSessions sessions;
};

// The 9:03 quote fills 9:01 and 9:02 with flat bars at the last close 3015, zero volume and the
// last open interest 502. 9:03 then gets 20 - 12 = 8. Slots 0 to 74 run 9:00 to 10:14, so after
// the break 10:30 is slot 75 and filled becomes 76.
TEST_F(Grid, EmptyBarsFillAGapAndTheDayRollsOver) {
    const JyTimeRec* day = sessions.classOf(InstrumentKey::make('0', "wr0910"));
    ASSERT_TRUE(day && !day->isNight());
    IntradayGrid g(futures(day));
    g.setTotals(0, 0);
    EXPECT_EQ(g.apply(quote(at(2024, 6, 3, 9, 0, 10), 3010, 10, 501)), LiveOutcome::Appended);
    EXPECT_EQ(g.apply(quote(at(2024, 6, 3, 9, 0, 40), 3015, 12, 502)), LiveOutcome::Updated);
    EXPECT_EQ(g.apply(quote(at(2024, 6, 3, 9, 3, 5), 3020, 20, 503)), LiveOutcome::Appended);
    ASSERT_EQ(g.filled(), 4);
    const auto& b = g.bars();
    EXPECT_EQ(b[0], (KLineRec{static_cast<std::int32_t>(at(2024, 6, 3, 9, 0)), 3010, 3015, 3010, 3015, 12, 502}));
    for (int i : {1, 2})
        EXPECT_EQ(b[static_cast<std::size_t>(i)],
                  (KLineRec{static_cast<std::int32_t>(at(2024, 6, 3, 9, i)), 3015, 3015, 3015, 3015, 0, 502}));
    EXPECT_EQ(b[3].volume, 8);
    // Across the morning break: 10:30 is slot 75.
    g.apply(quote(at(2024, 6, 3, 10, 30, 1), 3030, 30, 504));
    EXPECT_EQ(g.filled(), 76);
    EXPECT_EQ(b.back().time, at(2024, 6, 3, 10, 30));
    EXPECT_EQ(b[74].time, at(2024, 6, 3, 10, 14));

    // The next morning starts a new day: flat bars at the reference price before the first trade.
    EXPECT_EQ(g.apply(quote(at(2024, 6, 4, 9, 2, 0), 3040, 7, 600)), LiveOutcome::Appended);
    // The grid keeps the previous day's 76 bars and counts filled from dayStart. The new day's
    // 9:00 and 9:01 slots are flat at reference price 2950 with the open-interest base 400, and
    // 9:02 gets the full 7.
    EXPECT_EQ(g.dayStart(), 76u);
    ASSERT_EQ(g.filled(), 3);
    EXPECT_EQ(b[76], (KLineRec{static_cast<std::int32_t>(at(2024, 6, 4, 9, 0)), 2950, 2950, 2950, 2950, 0, 400}));
    EXPECT_EQ(b[78].volume, 7);
    EXPECT_EQ(b[78].time, at(2024, 6, 4, 9, 2));
}

// A night-class quote at 21:01 belongs to the next calendar day's trading day, so dayBase is the
// next midnight. Slots 0 to 119 cover 21:00 to 22:59, and the morning's 9:00 is slot 120 in the
// same day. The next evening's 21:00 starts a new day at 121, and its volume 4 is counted whole.
TEST_F(Grid, NightSessionAndTheMorningAreOneTradingDay) {
    const JyTimeRec* night = sessions.classOf(InstrumentKey::make('0', "rb0910"));
    ASSERT_TRUE(night && night->isNight());
    IntradayGrid g(futures(night));
    g.setTotals(0, 0);
    g.apply(quote(at(2024, 6, 3, 21, 1, 0), 3000, 5));   // Monday night: Tuesday's day
    EXPECT_EQ(g.day().dayBase, at(2024, 6, 4, 0, 0));
    EXPECT_EQ(g.filled(), 2);
    g.apply(quote(at(2024, 6, 4, 9, 0, 30), 3010, 9));   // long gap, same trading day
    EXPECT_EQ(g.dayStart(), 0u);
    EXPECT_EQ(g.filled(), 121);
    EXPECT_EQ(g.bars()[119].time, at(2024, 6, 3, 22, 59));
    EXPECT_EQ(g.bars()[120].time, at(2024, 6, 4, 9, 0));
    g.apply(quote(at(2024, 6, 4, 21, 0, 0), 3020, 4));   // Tuesday night: Wednesday
    EXPECT_EQ(g.dayStart(), 121u);
    EXPECT_EQ(g.day().dayBase, at(2024, 6, 5, 0, 0));
    EXPECT_EQ(g.bars().back().volume, 4);
}

}  // namespace
}  // namespace lq
