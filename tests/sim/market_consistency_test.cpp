// One simulated market: for every instrument of the built-in market, the quote a push carries,
// the day bars and the minute bars come from the same walk and agree exactly, every price lies
// on the instrument's tick, and nothing trades outside the instrument's sessions.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/market.h"
#include "core/quote_records.h"
#include "history/generated_history.h"
#include "history/period.h"
#include "platform/chinatime.h"
#include "platform/eventloop.h"
#include "sim/quote_server.h"

namespace lq::sim {
namespace {

std::vector<InstrumentKey> everyInstrument(const MarketData& t) {
    std::vector<InstrumentKey> keys;
    for (int i = 0; i < t.futures().count(); ++i)
        if (const auto* c = t.futures().code(i)) keys.push_back(c->key);
    for (int i = 0; i < t.stocks().total(); ++i)
        if (const auto* r = t.stocks().record(i)) keys.push_back(r->key);
    return keys;
}

// Instruments with sessions of their own: the Chinese exchanges and Hong Kong (09:15 onwards);
// the foreign metal markets trade around the clock.
bool chineseSessions(const InstrumentKey& key) {
    return isStockMarket(key.market) || (key.market >= '0' && key.market <= '5') || (key.market >= 'P' && key.market <= 'S');
}

TEST(SimulatedMarket, QuotesDayBarsAndMinuteBarsAgreeForEveryInstrument) {
    const std::int64_t now = fromChinaTime(2024, 3, 20, 10, 40, 17);  // a Wednesday, trading
    ManualEventLoop loop(now);
    QuoteServerOptions o;
    o.seed = 11;
    QuoteServer server(loop, o);
    const auto keys = everyInstrument(server.tables());
    ASSERT_GT(keys.size(), 250u);
    int withOpenInterest = 0;
    for (const InstrumentKey& key : keys) {
        SCOPED_TRACE(std::string(key.codeText()) + " market " + std::to_string(key.market));
        const GeneratedMarket* m = server.marketOf(key);
        ASSERT_NE(m, nullptr);
        const auto q = server.quoteAt(key, now);
        ASSERT_TRUE(q);
        const std::int32_t tick = server.walkInstrument(key)->tick;
        const auto onTick = [tick](std::int32_t p) { return p % tick == 0; };

        // The previous close of the quote is the previous day bar's close.
        const auto days = generateHistory(*m, period::kDay, 0, 3, now);
        ASSERT_EQ(days.size(), 3u);
        const KLineRec& today = days[2];
        const KLineRec& yesterday = days[1];
        EXPECT_EQ(q->referencePrice, yesterday.close);
        // The quote's day is today's bar.
        EXPECT_EQ(q->values[slot::kOpen], today.open);
        EXPECT_EQ(q->values[slot::kHigh], today.high);
        EXPECT_EQ(q->values[slot::kLow], today.low);
        EXPECT_EQ(q->values[slot::kLast], today.close);
        EXPECT_EQ(q->values[slot::kVolume], today.volume * (isStockMarket(key.market) ? 100 : 1));
        if (key.market >= '0' && key.market <= '?') {
            // Settlement: the previous day's, on the tick, inside its range; open interest runs on
            // from the previous day's close, so the day's change is the chart's.
            const std::int32_t settlement = q->values[slot::kReferencePrice];
            EXPECT_TRUE(onTick(settlement)) << settlement;
            EXPECT_GE(settlement, yesterday.low);
            EXPECT_LE(settlement, yesterday.high);
            if (today.extra != 0 || yesterday.extra != 0) {
                ++withOpenInterest;
                EXPECT_EQ(q->values[slot::kOpenInterest], today.extra);
                EXPECT_EQ(q->values[slot::kOpenInterestBase], yesterday.extra);
            }
        }
        // Every price on the tick.
        for (const KLineRec& d : days)
            for (std::int32_t p : {d.open, d.high, d.low, d.close}) EXPECT_TRUE(onTick(p)) << p;
        for (int s : {slot::kOpen, slot::kHigh, slot::kLow, slot::kLast, slot::kBid, slot::kAsk})
            EXPECT_TRUE(onTick(q->values[static_cast<std::size_t>(s)])) << s;

        // Minute bars lie within their day bar and make it up exactly.
        for (int back = 0; back < 2; ++back) {
            GridDay day = m->tradingDayOf(now);
            if (back) day = m->previousTradingDay(day);
            const auto minutes = m->minuteBars(day, now);
            ASSERT_FALSE(minutes.empty());
            const KLineRec& bar = days[static_cast<std::size_t>(2 - back)];
            std::int32_t high = minutes.front().high, low = minutes.front().low;
            std::int64_t volume = 0;
            for (const KLineRec& b : minutes) {
                EXPECT_GE(b.low, bar.low);
                EXPECT_LE(b.high, bar.high);
                EXPECT_LE(b.low, std::min(b.open, b.close));
                EXPECT_GE(b.high, std::max(b.open, b.close));
                for (std::int32_t p : {b.open, b.high, b.low, b.close}) EXPECT_TRUE(onTick(p)) << p;
                high = std::max(high, b.high);
                low = std::min(low, b.low);
                volume += b.volume;
            }
            EXPECT_EQ(minutes.front().open, bar.open);
            EXPECT_EQ(minutes.back().close, bar.close);
            EXPECT_EQ(high, bar.high);
            EXPECT_EQ(low, bar.low);
            EXPECT_EQ(volume, bar.volume);
        }
        if (::testing::Test::HasFailure()) return;  // one instrument's faults are enough to read
    }
    EXPECT_GT(withOpenInterest, 50);
}

// An index's advance and decline counts are those of its exchange's stocks and add up to them.
TEST(SimulatedMarket, IndexAdvancesAndDeclinesAddUpToTheStocksListed) {
    const std::int64_t now = fromChinaTime(2024, 3, 20, 14, 40, 0);
    ManualEventLoop loop(now);
    QuoteServerOptions o;
    o.seed = 13;
    QuoteServer server(loop, o);
    for (const auto& [index, exchange] : {std::pair{InstrumentKey::make(0x10, "000001"), 0x10},
                                          std::pair{InstrumentKey::make(0x20, "399001"), 0x20}}) {
        int rising = 0, falling = 0, listed = 0;
        for (const InstrumentKey& key : everyInstrument(server.tables())) {
            if (!isStockMarket(key.market) || (key.market & 0xF0) != exchange || (key.market & 0x0F) == 0) continue;
            ++listed;
            const auto q = server.quoteAt(key, now);
            rising += q->values[slot::kLast] > q->referencePrice;
            falling += q->values[slot::kLast] < q->referencePrice;
        }
        const auto q = server.quoteAt(index, now);
        ASSERT_TRUE(q);
        const auto word = static_cast<std::uint32_t>(q->values[11]);
        EXPECT_EQ(static_cast<int>(word >> 16), rising);
        EXPECT_EQ(static_cast<int>(word & 0xFFFF), falling);
        EXPECT_EQ(q->values[12], listed);
        EXPECT_GT(listed, 3);
        EXPECT_LE(rising + falling, listed);
    }
}

// Between the sessions nothing moves: the quotes of 08:30 and 08:59 are the same (the Chinese
// markets open at 09:00 or later, Hong Kong at 09:15; the night sessions have ended).
TEST(SimulatedMarket, NothingTradesOutsideTheSessions) {
    const std::int64_t before = fromChinaTime(2024, 3, 20, 8, 30, 0);
    ManualEventLoop loop(before);
    QuoteServerOptions o;
    o.seed = 12;
    QuoteServer early(loop, o), late(loop, o);
    for (const InstrumentKey& key : everyInstrument(early.tables())) {
        if (!chineseSessions(key)) continue;
        SCOPED_TRACE(std::string(key.codeText()));
        const auto a = early.quoteAt(key, before), b = late.quoteAt(key, before + 29 * 60 + 59);
        ASSERT_TRUE(a && b);
        for (int s : {slot::kLast, slot::kVolume, slot::kHigh, slot::kLow, slot::kOpenInterest})
            EXPECT_EQ(a->values[static_cast<std::size_t>(s)], b->values[static_cast<std::size_t>(s)]) << s;
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace lq::sim
