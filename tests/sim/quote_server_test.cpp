// The simulated quote server in-process, with the terminal's own transport, market-data core and
// push handler on the other end of a loopback link. The server runs on a loop with a fake clock,
// so that the seconds of the price walk are chosen by the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/market_data.h"
#include "history/local_records.h"
#include "history/period.h"
#include "platform/asio_quote_transport.h"
#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "quotelink/push_handler.h"
#include "quotelink/push_list.h"
#include "quotelink/replies.h"
#include "quotelink/requests.h"
#include "quotelink/trading_care_list.h"
#include "simlink/quote_link_users.h"
#include "history/generated_history.h"
#include "sim/quote_server.h"

#pragma GCC diagnostic ignored "-Wnull-dereference"

namespace lq::sim {
namespace {

namespace fs = std::filesystem;
// The cheapest settings a terminal accepts.
const QuoteKdfParams kFast{kQuoteKdfArgon2id13, kQuoteKdfMinOps, kQuoteKdfMinMem};
constexpr std::int64_t kWait = 10'000;

Bytes initRequest(std::uint16_t code, std::uint32_t heldTime = 0) {
    Bytes m(19, 0);
    ByteWriter w(m);
    w.patch<std::uint16_t>(0, code);
    w.patch<std::uint32_t>(13, heldTime);
    return m;
}

class QuoteServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("lq_quoted_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        ASSERT_EQ(addUser(m_dir / "users.txt", "demo", "demo-pass", kFast), "");

        QuoteServerOptions o;
        o.usersFile = m_dir / "users.txt";
        o.seed = 7;
        o.rate = 0;
        o.log = [this](const std::string& line) { serverLog.push_back(line); };
        m_serverLoop.setWallSeconds(m_t0);
        m_server = std::make_unique<QuoteServer>(m_serverLoop, o);
        ASSERT_EQ(m_server->start(), "");

        Profile p(m_dir / "luqiao.ini");
        const std::string s = gbk("行情主站");
        p.setInt(s, gbk("可选站数"), 1);
        p.setString(s, "Address0", "127.0.0.1");
        p.setInt(s, "Port0", m_server->port());
        p.setInt(s, gbk("当前站"), 0);
        m_link = std::make_unique<AsioQuoteTransport>(m_loop);
        ASSERT_TRUE(m_link->init(m_dir / "luqiao.ini"));
        m_link->setEventHandler([this](const QuoteEvent& ev) {
            if (ev.complete()) received.push_back(ev.message);
            else events.push_back(ev);
        });
    }
    void TearDown() override {
        m_link.reset();
        m_server.reset();
        fs::remove_all(m_dir);
    }

    // Runs both loops until pred holds.
    bool pump(const std::function<bool()>& pred, std::int64_t limitMs = kWait) {
        const auto until = m_loop.steadyMs() + limitMs;
        while (m_loop.steadyMs() < until) {
            m_serverLoop.runPending();
            if (pred()) return true;
            m_loop.runUntil(pred, 10);
            if (pred()) return true;
        }
        return false;
    }
    // A request the server answers, sent and its answer taken: the server has handled every
    // message sent before it, and whatever it sent before the answer has arrived. The fixture's
    // futures table is the default (initial-data requests go unanswered while stalled: then ask
    // for the stock table).
    void roundTrip(std::uint16_t request = 0x8101) {
        send(initRequest(request));
        ASSERT_TRUE(take(request == 0x8101 ? 0x8101 : 0x0102)) << "answer to " << request;
    }
    // Messages of this code that have arrived and not been taken.
    std::size_t waiting(std::uint16_t code) const {
        return static_cast<std::size_t>(std::count_if(received.begin(), received.end(), [code](const Bytes& m) {
            return m.size() >= 2 && ByteReader::fromLittle<std::uint16_t>(m.data()) == code;
        }));
    }
    const QuoteEvent* event(std::uint32_t kind) const {
        for (const auto& e : events)
            if (e.kind == kind && e.handle == m_handle) return &e;
        return nullptr;
    }
    void login() {
        m_handle = m_link->connect({gbk("行情主站"), "demo", "demo-pass", 421});
        ASSERT_NE(m_handle, 0u);
        ASSERT_TRUE(pump([&] { return event(QuoteEvent::LoggedIn) || event(QuoteEvent::ConnectFailed); }));
        ASSERT_TRUE(event(QuoteEvent::LoggedIn));
        ASSERT_TRUE(pump([&] { return m_server->connectionCount() == 1; }));
    }
    void send(const Bytes& m) { ASSERT_TRUE(m_link->send(m_handle, m)); }
    // The next message of this code, taken out of what has arrived.
    std::optional<Bytes> take(std::uint16_t code, std::int64_t limitMs = kWait) {
        return takeIf([code](std::uint16_t c) { return c == code; }, limitMs);
    }
    std::optional<Bytes> takeIf(const std::function<bool(std::uint16_t)>& match, std::int64_t limitMs = kWait) {
        std::optional<Bytes> found;
        pump(
            [&] {
                if (found) return true;
                for (auto it = received.begin(); it != received.end(); ++it)
                    if (it->size() >= 2 && match(ByteReader::fromLittle<std::uint16_t>(it->data()))) {
                        found = *it;
                        received.erase(it);
                        return true;
                    }
                return false;
            },
            limitMs);
        return found;
    }
    void loadInitialData() {
        send(initRequest(0x0101));
        send(initRequest(0x8101));
        const auto stocks = take(0x0102);
        const auto futures = take(0x8101);
        ASSERT_TRUE(stocks && futures);
        ASSERT_EQ(md.handleMessage(*stocks)->outcome, InitDataOutcome::Built);
        ASSERT_EQ(md.handleMessage(*futures)->outcome, InitDataOutcome::Built);
    }
    // One push round at the server's second t, applied by the terminal. When no push is
    // expected, a round trip after it shows that none was sent.
    std::vector<PushResult> pushAt(std::int64_t t, bool expectPush = true) {
        m_serverLoop.setWallSeconds(t);
        m_server->pushNow();
        if (!expectPush) roundTrip();
        // A round of a few instruments is one message.
        std::vector<PushResult> results;
        if (expectPush || waiting(0x0500) > 0)
            if (auto m = take(0x0500)) results.push_back(handler.apply(*m));
        return results;
    }

    std::int64_t m_t0 = fromChinaTime(2024, 3, 18, 10, 0, 0);
    fs::path m_dir;
    ManualEventLoop m_serverLoop;
    PlainEventLoop m_loop;
    std::unique_ptr<QuoteServer> m_server;
    std::unique_ptr<AsioQuoteTransport> m_link;
    std::uint32_t m_handle = 0;
    std::vector<QuoteEvent> events;
    std::vector<Bytes> received;
    std::vector<std::string> serverLog;

    MarketData md;
    PushHandler handler{md, [this] { return m_serverLoop.wallSeconds(); }};
    TradingCareList care;
    PushList pushList{md, care};
};

TEST_F(QuoteServerTest, InitialDataPushListAndPushesThatTheTerminalApplies) {
    login();
    EXPECT_EQ(event(QuoteEvent::LoggedIn)->latestVersion, 421u);
    loadInitialData();
    EXPECT_EQ(md.futures().count(), static_cast<int>(m_server->futuresFixture().records.size()));
    EXPECT_EQ(md.stocks().total(), static_cast<int>(m_server->stockFixture().records.size()));

    // Incremental stock request: nothing new since the data time held; anything older gets it all.
    send(initRequest(0x0111, m_server->stockFixture().dataTime));
    roundTrip();
    EXPECT_EQ(waiting(0x0102), 0u);
    send(initRequest(0x0111, m_server->stockFixture().dataTime - 1));
    EXPECT_TRUE(take(0x0102));

    // The frame's list: a Shenzhen index in the index bar, a futures contract on the care list;
    // a quote table asks for a Shanghai stock.
    const auto cuKey = InstrumentKey::make('0', "117405");
    const auto szKey = InstrumentKey::make(0x20, "399001");
    const auto pfKey = InstrumentKey::make(0x11, "600000");
    PushList::IndexBar bar{};
    bar[0].key = szKey;
    pushList.setIndexBar(bar);
    care.add(cuKey);
    send(pushList.build());
    send(encodeTableRows(0x0300, 1, std::vector{InstrumentItem::stock(pfKey)}));
    roundTrip();

    auto results = pushAt(m_t0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, PushOutcome::Applied);
    EXPECT_EQ(results[0].applied, 3);

    // Snapshots: prices from the walk at the pushed second, limits and open interest for futures.
    const auto cu = *md.futures().find(cuKey);
    const auto& q = md.quotes().futures()[static_cast<std::size_t>(cu)];
    const auto walkCu = *m_server->walkInstrument(cuKey);
    EXPECT_EQ(q.slot[slot::kTime], m_t0);
    EXPECT_EQ(q.slot[slot::kLast], walkPrice(7, walkCu, m_t0));
    EXPECT_EQ(q.slot[slot::kUpperLimit], walkLimits(walkCu).upper);
    EXPECT_EQ(q.slot[slot::kLowerLimit], walkLimits(walkCu).lower);
    EXPECT_GT(q.slot[slot::kOpenInterest], 0);
    // The reference prices are the previous trading day's settlement (slot) and close (code record).
    const GeneratedMarket& cuMarket = *m_server->marketOf(cuKey);
    const GridDay yesterday = cuMarket.previousTradingDay(cuMarket.tradingDayOf(m_t0));
    EXPECT_EQ(q.slot[slot::kReferencePrice], cuMarket.settlementOf(yesterday));
    EXPECT_EQ(md.futures().code(cu)->referencePrice, cuMarket.closeOf(yesterday));
    EXPECT_EQ(q.slot[slot::kOpenInterestBase], cuMarket.closingInterestOf(yesterday));
    EXPECT_LE(q.slot[slot::kBid], q.slot[slot::kLast]);
    EXPECT_GE(q.slot[slot::kAsk], q.slot[slot::kLast]);
    EXPECT_GT(q.slot[slot::kVolume], 0);
    const auto sz = md.stockQuote(szKey);
    ASSERT_TRUE(sz);
    EXPECT_EQ(sz->slot[slot::kLast], walkPrice(7, *m_server->walkInstrument(szKey), m_t0));
    EXPECT_GT(md.stockQuote(pfKey)->slot[slot::kVolume], 0);

    // Within the same second nothing moves: no push at all.
    EXPECT_TRUE(pushAt(m_t0, false).empty());

    // Later seconds: increments, on the walk, with volume that only grows.
    std::int32_t volume = q.slot[slot::kVolume];
    int trades = 0;
    for (int s = 1; s <= 20; ++s) {
        results = pushAt(m_t0 + s);
        for (const auto& r : results) EXPECT_EQ(r.outcome, PushOutcome::Applied);
        if (results.empty()) continue;
        EXPECT_EQ(q.slot[slot::kTime], m_t0 + s);
        EXPECT_GE(q.slot[slot::kVolume], volume);
        if (q.slot[slot::kVolume] > volume) {
            ++trades;
            EXPECT_EQ(q.slot[slot::kLast], walkPrice(7, walkCu, m_t0 + s));
            EXPECT_EQ(q.slot[slot::kCurrentVolume], q.slot[slot::kVolume] - volume);
        }
        volume = q.slot[slot::kVolume];
    }
    EXPECT_GT(trades, 10);
    const auto* pf = md.stockQuote(pfKey);
    EXPECT_EQ(pf->slot[slot::kOuterVolume] + pf->slot[slot::kInnerVolume] > 0, true);

    // The table closes its page: its stock is no longer pushed.
    Bytes closed = encodePagesClosed(std::vector<std::uint16_t>{0});
    send(closed);
    roundTrip();
    const auto pfTime = pf->slot[slot::kTime];
    pushAt(m_t0 + 30);
    EXPECT_EQ(pf->slot[slot::kTime], pfTime);
    EXPECT_EQ(q.slot[slot::kTime], m_t0 + 30);
}

TEST_F(QuoteServerTest, FaultsMessagesVersionsAndSingleUpdates) {
    login();
    loadInitialData();

    // Stalled: initial-data requests go unanswered until the stall ends.
    EXPECT_EQ(m_server->command("stall on"), "ok stall on");
    send(initRequest(0x8101));
    ASSERT_TRUE(pump([&] {
        return std::any_of(serverLog.begin(), serverLog.end(),
                           [](const std::string& l) { return l.starts_with("stalled: initial-data request"); });
    }));
    m_server->command("stall off");
    roundTrip(0x0101);
    EXPECT_EQ(waiting(0x8101), 0u) << "the request sent while stalled was not answered";
    roundTrip();

    // A malformed push changes nothing on the terminal.
    care.add(InstrumentKey::make('0', "117405"));
    send(pushList.build());
    roundTrip();
    pushAt(m_t0);
    const auto serial = md.quotes().serial();
    m_server->command("malformed");
    const auto bad = take(0x0500);
    ASSERT_TRUE(bad);
    EXPECT_EQ(handler.apply(*bad).outcome, PushOutcome::Malformed);
    EXPECT_EQ(md.quotes().serial(), serial);

    // Server message.
    EXPECT_EQ(m_server->command("message 今晚 22:00 停机维护"), "ok message");
    const auto text = take(0x0C00);
    ASSERT_TRUE(text);
    const auto decoded = decodeServerMessage(*text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(gbkToUtf8(decoded->text), "今晚 22:00 停机维护");

    // Single update: the terminal clears the quote, the next round sends a snapshot again.
    EXPECT_EQ(m_server->command("update cu2405"), "ok update cu2405");
    EXPECT_EQ(m_server->command("update nothing"), "error: no instrument nothing");
    const auto update = take(0x8106);
    ASSERT_TRUE(update);
    EXPECT_EQ(md.handleMessage(*update)->outcome, InitDataOutcome::Updated);
    const auto* q = md.futuresQuote(InstrumentKey::make('0', "117405"));
    EXPECT_EQ(q->slot[slot::kLast], 0);
    pushAt(m_t0);  // same second: only the snapshot goes
    EXPECT_NE(q->slot[slot::kLast], 0);

    // Versions apply from the next login; dropping ends the link.
    EXPECT_EQ(m_server->command("versions 422 421"), "ok versions 422 421");
    EXPECT_EQ(m_server->command("versions 422"), "error: versions LATEST LOWEST");
    EXPECT_EQ(m_server->command("drop"), "ok dropped 1");
    ASSERT_TRUE(pump([&] { return event(QuoteEvent::Disconnected) != nullptr; }));
    ASSERT_TRUE(pump([&] { return m_server->connectionCount() == 0; }));
    events.clear();
    login();
    EXPECT_EQ(event(QuoteEvent::LoggedIn)->latestVersion, 422u);
    EXPECT_EQ(event(QuoteEvent::LoggedIn)->lowestVersion, 421u);

    // Bytes that are no frame make the terminal drop the link.
    m_server->command("malformed frame");
    EXPECT_TRUE(pump([&] { return event(QuoteEvent::Disconnected) != nullptr; }));
    EXPECT_EQ(m_server->command("bogus"), "error: unknown command bogus");
}

// A chart request and the bars of every part of its reply.
struct ChartAnswer {
    std::vector<KLineRec> bars;
    int parts = 0;
    std::optional<std::int32_t> runningVolume;
};

TEST_F(QuoteServerTest, ChartsOfEveryPeriodComeFromTheWalkThePushesShow) {
    login();
    loadInitialData();
    const auto cuKey = InstrumentKey::make('0', "117405");
    const auto pfKey = InstrumentKey::make(0x11, "600000");
    const int cu = *md.futures().find(cuKey);
    care.add(cuKey);
    send(pushList.build());
    send(encodeTableRows(0x0300, 1, std::vector{InstrumentItem::stock(pfKey)}));
    roundTrip();
    // Pushes every second for a minute and a half, so the day's figures run through every second.
    const std::int64_t now = m_t0 + 95;
    for (std::int64_t t = m_t0; t <= now; ++t) pushAt(t);
    const auto& q = md.quotes().futures()[static_cast<std::size_t>(cu)];
    ASSERT_EQ(q.slot[slot::kTime], now);

    std::uint16_t sequence = 100;
    const auto ask = [&](bool futures, int periodCode, std::int16_t count, std::int16_t custom = 0) {
        ChartRequest r;
        r.futures = futures;
        r.periodNibble = periodCode == period::kTick ? msg::kChartTickNibble : *chartPeriodNibble(periodCode);
        r.sequence = sequence += 2;
        r.count = count;
        r.stockKey = pfKey;
        r.market = cuKey.market;
        r.futuresIndex = futures ? cu : 0;
        r.customMinutes = custom;
        send(encodeChartRequest(r));
        ChartAnswer a;
        for (bool last = false; !last;) {
            const std::uint16_t base = (futures ? 0x8900 : 0x0900) | r.periodNibble;
            const auto part = takeIf([base](std::uint16_t c) { return (c & 0xFFF0) == base; });
            if (!part) break;
            const auto reply = decodeChartReply(*part);
            EXPECT_TRUE(reply);
            if (!reply) break;
            EXPECT_EQ(reply->header.sequence, r.sequence);
            ByteReader br(reply->bars);
            for (int i = 0; i < reply->count; ++i) a.bars.push_back(KLineRec::decode(br));
            if (reply->runningVolume) a.runningVolume = reply->runningVolume;
            last = reply->lastPart;
            ++a.parts;
        }
        return a;
    };

    // The last one-minute bar closes where the push of the same second stands, and the day bar
    // so far is the push's day.
    const ChartAnswer minutes = ask(true, period::kMin1, 0);
    ASSERT_EQ(minutes.bars.size(), 640u);
    EXPECT_EQ(minutes.parts, 1);
    EXPECT_EQ(minutes.bars.back().time, now - now % 60);
    EXPECT_EQ(minutes.bars.back().close, q.slot[slot::kLast]);
    EXPECT_EQ(minutes.bars.back().extra, q.slot[slot::kOpenInterest]);
    EXPECT_EQ(minutes.runningVolume, q.slot[slot::kVolume]);
    const ChartAnswer days = ask(true, period::kDay, 0);
    ASSERT_EQ(days.bars.size(), 320u);
    const KLineRec today = days.bars.back();
    EXPECT_EQ(today.open, q.slot[slot::kOpen]);
    EXPECT_EQ(today.high, q.slot[slot::kHigh]);
    EXPECT_EQ(today.low, q.slot[slot::kLow]);
    EXPECT_EQ(today.close, q.slot[slot::kLast]);
    EXPECT_EQ(today.volume, q.slot[slot::kVolume]);
    EXPECT_FALSE(days.runningVolume);
    // Stocks: volumes in lots of the pushed shares, dates in the stock file form.
    const ChartAnswer stockDays = ask(false, period::kDay, -3);
    ASSERT_EQ(stockDays.bars.size(), 3u);
    const auto* pf = md.stockQuote(pfKey);
    EXPECT_EQ(stockDays.bars.back().time, 20240318);
    EXPECT_EQ(stockDays.bars.back().close, pf->slot[slot::kLast]);
    EXPECT_EQ(stockDays.bars.back().volume * 100, pf->slot[slot::kVolume]);
    // The code record's field at 27 (the volume ratio's base) is the average of the five days
    // before today, in shares.
    const ChartAnswer sixDays = ask(false, period::kDay, -6);
    ASSERT_EQ(sixDays.bars.size(), 6u);
    std::int64_t fiveDays = 0;
    for (int i = 0; i < 5; ++i) fiveDays += sixDays.bars[static_cast<std::size_t>(i)].volume;
    const auto pfIndex = md.stocks().find(pfKey);
    ASSERT_TRUE(pfIndex);
    EXPECT_GT(fiveDays, 0);
    EXPECT_EQ(md.stocks().record(*pfIndex)->carried27, fiveDays * 100 / 5);

    // −N: only the latest N days, which are the last N of the longer history.
    const ChartAnswer recent = ask(true, period::kDay, -12);
    ASSERT_EQ(recent.bars.size(), 12u);
    EXPECT_TRUE(std::equal(recent.bars.begin(), recent.bars.end(), days.bars.end() - 12));
    // Every period; large answers come in parts.
    for (int p : {period::kMin3, period::kMin5, period::kMin15, period::kMin30, period::kMin60, period::kMin120,
                  period::kWeek, period::kMonth}) {
        const ChartAnswer a = ask(true, p, 30);
        ASSERT_EQ(a.bars.size(), 30u) << p;
        EXPECT_EQ(a.bars.back().close, q.slot[slot::kLast]) << p;
        if (const int len = periodSeconds(p, 0)) {
            EXPECT_EQ((a.bars.back().time + 8 * 3600) % len, 0) << p;
        }
    }
    const ChartAnswer big = ask(true, period::kMin1, 2000);
    EXPECT_EQ(big.bars.size(), 2000u);
    EXPECT_EQ(big.parts, 3);
    EXPECT_TRUE(std::equal(minutes.bars.begin(), minutes.bars.end(), big.bars.end() - 640));
    const ChartAnswer custom = ask(true, period::kCustomMinutes, 20, 7);
    ASSERT_EQ(custom.bars.size(), 20u);
    for (const auto& b : custom.bars) EXPECT_EQ((b.time + 8 * 3600) % 420, 0);
    EXPECT_EQ(custom.bars.back().close, q.slot[slot::kLast]);

    // The tick chart, a bad custom length and an unknown instrument are answered with no bars.
    EXPECT_TRUE(ask(true, period::kTick, 0).bars.empty());
    EXPECT_TRUE(ask(true, period::kCustomMinutes, 20, 0).bars.empty());
    EXPECT_EQ(ask(true, period::kCustomMinutes, 20, 0).parts, 1);
    ChartRequest unknown;
    unknown.futures = true;
    unknown.market = '0';
    unknown.futuresIndex = 99999;
    unknown.sequence = 2;
    send(encodeChartRequest(unknown));
    EXPECT_TRUE(take(0x8994));
    EXPECT_EQ(m_server->chartRequests(), 19u);
    EXPECT_EQ(m_server->chartBarsSent(), 640u + 320 + 3 + 6 + 12 + 8 * 30 + 2000 + 20);
    EXPECT_NE(m_server->command("status").find("charts=19 bars=" + std::to_string(m_server->chartBarsSent())),
              std::string::npos);
}

TEST(QuoteWalk, RangesGiveTheSamePricesAsSingleSeconds) {
    const WalkInstrument cu{InstrumentKey::make('0', "117405"), 70120, 10};
    for (std::int64_t from : {std::int64_t{0}, fromChinaTime(2024, 3, 18, 9, 0, 0) - 37, -kWalkSegmentSeconds - 5}) {
        std::vector<std::int32_t> run(3 * kWalkSegmentSeconds / 2);
        walkPrices(7, cu, from, run);
        for (std::size_t i = 0; i < run.size(); i += 1 + i % 13)
            ASSERT_EQ(run[i], walkPrice(7, cu, from + static_cast<std::int64_t>(i))) << from << "+" << i;
    }
}

TEST(QuoteWalk, RepeatableContinuousOnTheTickAndInsideTheLimits) {
    const WalkInstrument cu{InstrumentKey::make('0', "117405"), 70120, 10};
    const std::int64_t t0 = fromChinaTime(2024, 3, 18, 9, 0, 0);
    std::int32_t prev = walkPrice(7, cu, t0);
    int moves = 0;
    for (std::int64_t t = t0; t < t0 + 3 * kWalkSegmentSeconds; t += 7) {
        const auto p = walkPrice(7, cu, t);
        EXPECT_EQ(p, walkPrice(7, cu, t));
        EXPECT_EQ(p % 10, 0);
        EXPECT_GE(p, walkLimits(cu).lower);
        EXPECT_LE(p, walkLimits(cu).upper);
        EXPECT_LT(std::abs(p - prev), 70120 / 50) << t;  // no jumps between nearby seconds
        moves += p != prev;
        prev = p;
    }
    EXPECT_GT(moves, 1000);
    // Pinned to the base at segment boundaries, before 1970 too.
    EXPECT_EQ(walkPrice(7, cu, 5 * kWalkSegmentSeconds), 70120);
    EXPECT_EQ(walkPrice(7, cu, -3 * kWalkSegmentSeconds), 70120);
    EXPECT_NE(walkPrice(7, cu, -3 * kWalkSegmentSeconds + 100), 70120);
    // Another seed or instrument walks elsewhere.
    const WalkInstrument other{InstrumentKey::make('0', "117406"), 70120, 10};
    int differ = 0;
    for (int k = 1; k < 50; ++k) {
        differ += walkPrice(8, cu, t0 + 100 * k) != walkPrice(7, cu, t0 + 100 * k);
        differ += walkPrice(7, other, t0 + 100 * k) != walkPrice(7, cu, t0 + 100 * k);
    }
    EXPECT_GT(differ, 80);
    for (std::int64_t t = t0; t < t0 + 1000; ++t) EXPECT_GE(walkVolume(7, cu.key, t, 10), 0);
}

// The sums the history generator asks for (a minute, a session, a day) are exactly those of the
// seconds inside, wherever a run starts and ends (inside a minute, across quarter hours and
// pinned bridges, before 1970), and open interest moves only as lots trade.
TEST(QuoteWalk, SpansAgreeWithTheirSeconds) {
    const WalkInstrument cu{InstrumentKey::make('0', "117405"), 70120, 10};
    const MarketPath path = walkPath(7, cu, 12, true);
    const std::int64_t t0 = fromChinaTime(2024, 3, 18, 9, 0, 0);
    struct Case {
        std::int64_t from, to;
    };
    for (const Case c : {Case{t0, t0 + 60}, Case{t0 + 17, t0 + 43}, Case{t0 + 59, t0 + 61}, Case{t0 - 900, t0 + 2700},
                         Case{t0 + 899, t0 + 3 * 900 + 1}, Case{t0 - 333, t0 + kWalkSegmentSeconds + 77},
                         Case{-kWalkSegmentSeconds - 50, -kWalkSegmentSeconds + 950}}) {
        std::vector<std::int32_t> prices(static_cast<std::size_t>(c.to - c.from));
        walkPrices(7, cu, c.from, prices);
        PathSpan want{prices.front(), prices.front(), prices.front(), prices.back(), 0, 0};
        for (std::size_t i = 0; i < prices.size(); ++i) {
            want.high = std::max(want.high, prices[i]);
            want.low = std::min(want.low, prices[i]);
            want.lots += walkVolume(7, cu.key, c.from + static_cast<std::int64_t>(i), 12);
        }
        const PathSpan got = path.span(c.from, c.to);
        EXPECT_EQ(got.open, want.open) << c.from;
        EXPECT_EQ(got.high, want.high) << c.from;
        EXPECT_EQ(got.low, want.low) << c.from;
        EXPECT_EQ(got.close, want.close) << c.from;
        EXPECT_EQ(got.lots, want.lots) << c.from;
        // Split anywhere, the halves add up.
        const std::int64_t mid = c.from + (c.to - c.from) / 3;
        PathSpan joined = path.span(c.from, mid);
        mergeSpan(joined, path.span(mid, c.to));
        EXPECT_EQ(joined.lots, got.lots);
        EXPECT_NEAR(joined.value, got.value, 1e-6 * got.value);
    }
    int moved = 0;
    for (std::int64_t t = t0; t < t0 + 1800; ++t) {
        const std::int32_t step = path.interest(t) - path.interest(t - 1);
        if (walkVolume(7, cu.key, t, 12) == 0) {
            EXPECT_EQ(step, 0) << t;
        }
        moved += step != 0;
    }
    EXPECT_GT(moved, 100);
}

}  // namespace
}  // namespace lq::sim
