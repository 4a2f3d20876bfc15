/*
 * Tests ChartHistory: the chart request it builds, how it assembles multi-part replies, how live
 * quotes extend the last bar, how day and week charts combine a local day file with missing days
 * from the server and write them back, and that a server cannot make it hold bars without limit.
 * The Chart fixture loads the default sessions, describes one futures instrument with class 0x02
 * and a one-hour day shift, and builds a GeneratedMarket over a fixed price path. Replies are
 * encoded from the decoded request itself, so each test answers exactly what was asked, and the
 * clock is a lambda returning the fixed now.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/default_sessions.h"
#include "core/trading_sessions.h"
#include "history/chart_history.h"
#include "history/chart_reply_builder.h"
#include "history/generated_history.h"
#include "history/period.h"
#include "platform/chinatime.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "quotelink/message_header.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

// A cheap repeatable path: a zig-zag on a 10-point tick with a seed-dependent phase, lots and
// open-interest moves by the second, summed second by second.
MarketPath testPath(std::int64_t seed) {
    const auto priceAt = [seed](std::int64_t t) {
        t += seed * 1000;
        // The phase advances once every 7 seconds over 200 steps, rising for 100 and falling for
        // 100, so one cycle is 1400 seconds; t % 3 adds 0, 10 or 20 on top. Prices stay between
        // 70000 and 71020, always on the 10-point tick.
        const std::int64_t phase = (t / 7) % 200;
        return static_cast<std::int32_t>(70000 + 10 * (phase < 100 ? phase : 200 - phase) + 10 * (t % 3));
    };
    const auto lotsAt = [seed](std::int64_t t) { return static_cast<std::int32_t>((t + seed * 1000) % 5); };
    MarketPath p;
    // Open, high, low and close start at the price at from; each second in [from, to) then extends
    // high and low, sets close, and adds lots and lots times price. When from equals to the span
    // is flat with zero lots and value.
    p.span = [priceAt, lotsAt](std::int64_t from, std::int64_t to) {
        PathSpan s{priceAt(from), priceAt(from), priceAt(from), priceAt(from), 0, 0};
        for (std::int64_t t = from; t < to; ++t) {
            const std::int32_t price = priceAt(t);
            s.high = std::max(s.high, price);
            s.low = std::min(s.low, price);
            s.close = price;
            s.lots += lotsAt(t);
            s.value += static_cast<double>(lotsAt(t)) * price;
        }
        return s;
    };
    // Open interest moves by -1, 0 or +1 each second.
    p.interest = [seed](std::int64_t t) { return static_cast<std::int32_t>((t + seed * 1000) % 3) - 1; };
    return p;
}

class Chart : public ::testing::Test {
protected:
    void SetUp() override {
        // The session tables must be loaded before classOf can give this instrument's session
        // below.
        sessions.loadJyTime(kDefaultJyTimeCfg);
        sessions.loadNightTrade(kDefaultNightTradeCfg);
        setup.instrument.key = InstrumentKey::make('0', "117912");
        setup.instrument.index = 42;
        setup.instrument.classByte = 0x02;
        setup.instrument.dayShift = 3600;
        setup.instrument.session = sessions.classOf(setup.instrument.key);
        GeneratedInstrument g;
        g.key = setup.instrument.key;
        g.openInterest = 60000;
        g.session = setup.instrument.session;
        walk = std::make_unique<GeneratedMarket>(g, testPath(7));
    }
    // Answers a request in kind: decoding it first gives the reply the same query fields, and a
    // request that fails to decode fails the test here.
    Bytes reply(const Bytes& request, std::span<const KLineRec> bars, std::optional<RunningTotals> running, bool last) {
        const auto q = decodeChartQuery(request);
        EXPECT_TRUE(q.has_value());
        return encodeChartReply(*q, bars, running, last);
    }

    TradingSessions sessions;
    ChartSetup setup;
    std::unique_ptr<GeneratedMarket> walk;
    RequestCounter counter;
    RecordingMessageWindows windows;
    SystemMessages messages{windows};
    std::int64_t now = fromChinaTime(2024, 6, 5, 10, 30, 20);
};

TEST_F(Chart, RequestsCarryPeriodCountAndCustomMinutes) {
    setup.periodCode = period::kCustomMinutes;
    setup.customMinutes = 7;
    ChartHistory c(setup, nullptr, &messages, [&] { return now; });
    // Set to 41, and the first request carries sequence 42.
    counter.set(41);
    const Bytes r = c.firstRequest(counter);
    // The chart request is 21 bytes.
    ASSERT_EQ(r.size(), 21u);
    const auto q = decodeChartQuery(r);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->header.code, 0x8933);
    EXPECT_EQ(q->header.sequence, 42);
    EXPECT_EQ(q->customMinutes, 7);
    EXPECT_EQ(q->futuresIndex, 42);
    EXPECT_EQ(q->periodCode, period::kCustomMinutes);
    EXPECT_EQ(c.nextRequest(counter, true)[0], 0x31);  // refresh flag
    // The two requests together moved the counter from 41 to 44.
    EXPECT_EQ(counter.value(), 44);
}

TEST_F(Chart, PartsMergeOnTheLastAndLiveQuotesAgreeWithTheWalk) {
    setup.periodCode = period::kMin5;
    ChartHistory c(setup, nullptr, &messages, [&] { return now; });
    const Bytes req = c.firstRequest(counter);
    // Sixty five-minute bars ending at now, from the same walk that feeds the quotes below.
    const auto history = generateHistory(*walk, period::kMin5, 0, 60, now);
    ASSERT_EQ(history.size(), 60u);
    const LiveQuote atEnd = walk->quoteAt(now);
    EXPECT_EQ(history.back().close, atEnd.last);

    // A part that is not the last is held back; no bars are visible until the last part arrives.
    EXPECT_EQ(c.onReply(reply(req, std::span(history).first(30), std::nullopt, false)), ReplyOutcome::Partial);
    EXPECT_TRUE(c.bars().empty());
    // The last part carries running totals taken from the quote at now.
    EXPECT_EQ(c.onReply(reply(req, std::span(history).subspan(30), RunningTotals{atEnd.volume, 0}, true)),
              ReplyOutcome::Complete);
    ASSERT_EQ(c.bars(), history);

    // Pushes from the same path, one a second, carry the last bar on to what the history shows at
    // the last push; a new five minutes opens a new bar at the path's price.
    for (int s = 1; s < 280; ++s) c.onQuote(walk->quoteAt(now + s));
    // After 279 one-second pushes the last bar equals a one-bar history taken at that moment.
    EXPECT_EQ(c.bars().back(), generateHistory(*walk, period::kMin5, 0, 1, now + 279)[0]);
    // 300 seconds after 10:30:20 falls in the next five minutes, so this push opens bar 61.
    c.onQuote(walk->quoteAt(now + 300));
    const auto later = generateHistory(*walk, period::kMin5, 0, 2, now + 300);
    ASSERT_EQ(c.bars().size(), 61u);
    EXPECT_EQ(c.bars()[60].time, later[1].time);
    EXPECT_EQ(c.bars()[60].close, later[1].close);

    // A reply to an older request, and malformed ones, change nothing.
    Bytes stale = reply(req, history, std::nullopt, true);
    // Changing this header byte makes the reply no longer match the outstanding request.
    stale[8] ^= 2;
    EXPECT_EQ(c.onReply(stale), ReplyOutcome::Stale);
    Bytes cut = reply(req, history, std::nullopt, true);
    cut.resize(cut.size() - 3);
    EXPECT_EQ(c.onReply(cut), ReplyOutcome::Rejected);
    // Three bytes are not a chart reply at all, which is told apart from a damaged chart reply.
    EXPECT_EQ(c.onReply(Bytes{1, 2, 3}), ReplyOutcome::NotChart);
    // None of the three replies changed the bars.
    EXPECT_EQ(c.bars().size(), 61u);
}

TEST_F(Chart, DayChartAsksForMissingDaysAndWritesThemBack) {
    const fs::path root = fs::temp_directory_path() / ("lq-chart-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const auto days = generateHistory(*walk, period::kDay, 0, 300, now);
    // The local file holds all but the last twelve days, stored without the day shift.
    Bytes file;
    ByteWriter w(file);
    for (std::size_t i = 0; i + 12 < days.size(); ++i) days[i].encode(w);
    ASSERT_EQ(writeFileAtomic(root / "data/qhchn/day/117012.day", asChars(file)), "");
    // Both data roots point at the same temporary directory.
    const DataRoots roots(root, root);

    for (int periodCode : {period::kDay, period::kWeek}) {
        setup.periodCode = periodCode;
        ChartHistory c(setup, &roots, &messages, [&] { return now; });
        const Bytes req = c.firstRequest(counter);
        const auto q = decodeChartQuery(req);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->periodCode, period::kDay);  // week charts ask for days
        // A negative count asks only for the days missing from the local file.
        EXPECT_LT(q->count, 0);
        ASSERT_TRUE(c.usesLocalHistory());
        // The server side answers with exactly that many of the newest days.
        const auto missing = generateHistory(*walk, period::kDay, 0, -q->count, now);
        ASSERT_EQ(c.onReply(reply(req, missing, std::nullopt, true)), ReplyOutcome::Complete);
        if (periodCode == period::kDay) {
            ASSERT_EQ(c.bars().size(), days.size());
            // Stored bars carry no day shift; loaded bars get the instrument's 3600 seconds added.
            EXPECT_EQ(c.bars().back().time, days.back().time + 3600);
            EXPECT_EQ(c.bars().back().close, walk->quoteAt(now).last);
            EXPECT_EQ(c.close(), "");
            // close writes the merged series back, so the file now holds all 300 days at 28 bytes
            // each.
            EXPECT_EQ(fs::file_size(root / "data/qhchn/day/117012.day"), days.size() * KLineRec::kSize);
        } else {
            const auto weeks = generateHistory(*walk, period::kWeek, 0, 10, now);
            ASSERT_GE(c.bars().size(), 10u);
            // Weeks built from local plus fetched days agree with weeks generated directly, apart
            // from the day shift on the time.
            EXPECT_EQ(c.bars().back().close, weeks.back().close);
            EXPECT_EQ(c.bars().back().volume, weeks.back().volume);
            EXPECT_EQ(c.bars().back().time, weeks.back().time + 3600);
        }
    }
    // No message window was opened on either chart.
    EXPECT_TRUE(windows.opened.empty());
    fs::remove_all(root);
}

TEST_F(Chart, GeneratedHistoryIsDeterministicAndWellFormed) {
    for (int p : {period::kMin1, period::kMin15, period::kMin120, period::kDay, period::kWeek, period::kMonth}) {
        const auto a = generateHistory(*walk, p, 0, 50, now);
        // Two calls with the same arguments give the same bars.
        EXPECT_EQ(a, generateHistory(*walk, p, 0, 50, now)) << p;
        ASSERT_EQ(a.size(), 50u) << p;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Each bar's range contains its open and close, prices stay positive, and times
            // strictly increase.
            EXPECT_LE(a[i].low, std::min(a[i].open, a[i].close)) << p;
            EXPECT_GE(a[i].high, std::max(a[i].open, a[i].close)) << p;
            EXPECT_GT(a[i].low, 0) << p;
            if (i) {
                EXPECT_LT(a[i - 1].time, a[i].time) << p;
            }
        }
    }
    // A different seed gives a different path.
    EXPECT_NE(generateHistory(GeneratedMarket(walk->instrument(), testPath(8)), period::kDay, 0, 5, now),
              generateHistory(*walk, period::kDay, 0, 5, now));
    // The day bar so far is what a push shows.
    const KLineRec today = generateHistory(*walk, period::kDay, 0, 1, now)[0];
    const LiveQuote q = walk->quoteAt(now);
    EXPECT_EQ(today.open, q.open);
    EXPECT_EQ(today.high, q.high);
    EXPECT_EQ(today.low, q.low);
    EXPECT_EQ(today.close, q.last);
    EXPECT_EQ(today.volume, q.volume);
}

}  // namespace
}  // namespace lq

namespace lq {
namespace {

TEST_F(Chart, AServerThatNeverEndsItsReplyCannotMakeTheTerminalHoldBarsWithoutEnd) {
    setup.periodCode = period::kMin5;
    ChartHistory c(setup, nullptr, &messages, [&] { return now; });
    const Bytes req = c.firstRequest(counter);
    const auto history = generateHistory(*walk, period::kMin5, 0, 60, now);
    const Bytes part = reply(req, history, std::nullopt, false);
    std::size_t held = 0;
    ReplyOutcome last = ReplyOutcome::Partial;
    // Each pass sends a 60-bar part that is never the last; the loop stops on the first answer
    // other than Partial, or after 20000 parts.
    for (int i = 0; i < 20'000 && last == ReplyOutcome::Partial; ++i, held += history.size())
        last = c.onReply(part);
    EXPECT_EQ(last, ReplyOutcome::Rejected);
    // Counting the part that was refused, the bars accepted stay within kMaxPendingBars plus one
    // part.
    EXPECT_LE(held, ChartHistory::kMaxPendingBars + history.size());
    // A refused series exposes none of the held bars.
    EXPECT_TRUE(c.bars().empty());
}

}  // namespace
}  // namespace lq
