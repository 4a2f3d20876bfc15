/*
 * PushHandler applies push messages to MarketData's quote records. In a push, a header gives the
 * stock count at offset 2 and the futures count at 4, and each record holds flags, market, index,
 * a slot mask, values in bit order and, in snapshots, big-deal blocks. These tests check the
 * record bytes, the refusal of messages that do not fit or name an index out of range, the rules
 * for flags, volumes, big deals and serials, the order of listener calls, the exchange watch, and
 * that every CPU-specific loop writes the same records. The Push fixture builds the default
 * futures and stock tables, with HSI marked as having no volume, and looks up the indexes the
 * tests use; the handler reads the fixture's now, which tests can change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../core/golden_bytes.h"
#include "../core/test_market.h"
#include "platform/chinatime.h"
#include "quotelink/push_handler.h"

namespace lq {
namespace {

using F = PushFamily;

// Each value is cut to its low byte.
Bytes hex(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Records the listener calls in the order the handler makes them.
struct Recorder : PushListener {
    std::vector<std::string> calls;
    void redrawIndexBar() override { calls.push_back("indexBar"); }
    void quotesChanged() override { calls.push_back("quotesChanged"); }
    void checkAlerts() override { calls.push_back("alerts"); }
    void checkTriggers() override { calls.push_back("triggers"); }
    void checkArbitrage() override { calls.push_back("arbitrage"); }
};

// The exchanges in held count as already in state 8; each report is recorded in told and also
// added to held, so a second report for the same exchange can be seen to be skipped.
struct Exchanges : ExchangeWatchHook {
    std::vector<int> told;
    std::vector<int> held;
    bool exchangeInState8(int e) const override { return std::find(held.begin(), held.end(), e) != held.end(); }
    void exchangeState8FromQuotes(int e) override {
        told.push_back(e);
        held.push_back(e);
    }
};

// The default market with one futures-side instrument (the Hang Seng index) flagged as having no
// volume of its own.
class Push : public ::testing::Test {
protected:
    Push() {
        auto f = test::defaultFutures();
        hsi = *f.indexOf("HSI");
        // The no-volume class bit is set in raw byte 32 of HSI's record before the tables are
        // built from it.
        f.records[static_cast<std::size_t>(hsi)].raw[32] |= kClassNoVolume;
        EXPECT_EQ(md.ProcQhInitData(sim::encodeFuturesInitData(f)).outcome, InitDataOutcome::Built);
        EXPECT_EQ(md.ProcZqInitData(sim::encodeStockInitData(test::defaultStocks())).outcome, InitDataOutcome::Built);
        cu = *md.futures().find(InstrumentKey::make('0', "117405"));
        if205 = *f.indexOf("IF2406");
        pf = *md.stocks().find(InstrumentKey::make(0x11, "600000"));
        const auto szIndex = *md.stocks().find(InstrumentKey::make(0x21, "000001"));
        // Shenzhen stocks follow the Shanghai part in one table, but pushes index them from 0, so
        // sz is the table row and szRelative the index a push carries.
        shanghai = md.stocks().shanghaiCount();
        szRelative = szIndex - shanghai;
        sz = szIndex;
        handler.setListener(&listener);
    }

    PushRecord stock(std::uint8_t flags, int index, std::initializer_list<std::pair<int, std::int32_t>> slots,
                     std::uint8_t market = 0x11) {
        PushRecord r;
        r.flags = flags;
        r.market = market;
        r.index = static_cast<std::int16_t>(index);
        // setSlot returns false for a slot the family does not carry; failing shows the slot
        // number.
        for (auto [s, v] : slots) EXPECT_TRUE(r.setSlot(F::Stock, s, v)) << s;
        return r;
    }
    PushRecord futures(std::uint8_t flags, int index, std::initializer_list<std::pair<int, std::int32_t>> slots,
                       std::uint8_t market = '0') {
        PushRecord r;
        r.flags = flags;
        r.market = market;
        r.index = static_cast<std::int16_t>(index);
        for (auto [s, v] : slots) EXPECT_TRUE(r.setSlot(F::Futures, s, v)) << s;
        return r;
    }
    // Stocks and futures go into one message and are applied together.
    PushResult push(std::vector<PushRecord> stocks, std::vector<PushRecord> fut = {}) {
        return handler.apply(encodePush(stocks, fut));
    }
    ZqQuoteRec& zq(int i) { return md.quotes().stocks()[static_cast<std::size_t>(i)]; }
    QhQuoteRec& qh(int i) { return md.quotes().futures()[static_cast<std::size_t>(i)]; }

    std::int64_t now = fromChinaTime(2024, 3, 18, 10, 0, 0);
    MarketData md;
    Recorder listener;
    // The clock is read through the lambda on each call, so a change to now takes effect on the
    // next push.
    PushHandler handler{md, [this] { return now; }};
    int hsi = 0, cu = 0, if205 = 0, pf = 0, sz = 0, szRelative = 0, shanghai = 0;
};

// Shenzhen indexes count from the first Shenzhen stock, whatever start the Shanghai table gives its
// first (empty) category.
TEST(StockPushIndexes, ShenzhenPushesLandOnShenzhenStocks) {
    // The golden stock data gives the Shanghai part two rows, with Shenzhen rows following it.
    MarketData md;
    ASSERT_EQ(md.ProcZqInitData(golden::stockInitDataDistinctTables()).outcome, InitDataOutcome::Built);
    PushHandler handler{md, [] { return fromChinaTime(2024, 3, 18, 10, 0, 0); }};
    const auto rec = [](std::uint8_t market, int index, std::int32_t last) {
        PushRecord r;
        r.market = market;
        r.index = static_cast<std::int16_t>(index);
        EXPECT_TRUE(r.setSlot(F::Stock, slot::kLast, last));
        return r;
    };
    const auto last = [&](int i) { return md.quotes().stocks()[static_cast<std::size_t>(i)].slot[slot::kLast]; };
    // 0x21 index 0 lands on row 2, 0x22 index 1 on row 3 and 0x11 index 1 on row 1; row 0 is left
    // alone.
    ASSERT_EQ(handler.apply(encodePush(std::vector{rec(0x21, 0, 1001), rec(0x22, 1, 1002), rec(0x11, 1, 1003)}, {})).outcome,
              PushOutcome::Applied);
    EXPECT_EQ(last(0), 0);
    EXPECT_EQ(last(1), 1003);
    EXPECT_EQ(last(2), 1001);
    EXPECT_EQ(last(3), 1002);
    // Past the end of either part: refused, nothing written into the other market.
    EXPECT_NE(handler.apply(encodePush(std::vector{rec(0x21, 2, 7)}, {})).outcome, PushOutcome::Applied);
    EXPECT_NE(handler.apply(encodePush(std::vector{rec(0x11, 2, 7)}, {})).outcome, PushOutcome::Applied);
    for (int i = 0; i < 4; ++i) EXPECT_NE(last(i), 7) << i;
}

TEST(PushRecordBytes, GoldenStockSnapshotAndFuturesIncrement) {
    PushRecord s;
    s.flags = kPushSnapshot | kPushUpTick | kPushBigBuy;
    s.market = 0x11;
    s.index = 3;
    // Bits 4, 28 and 31 give mask 0x90000010, and the values follow in the order of their bits.
    s.setSlot(F::Stock, slot::kLast, 7100);        // bit 4
    s.setSlot(F::Stock, slot::kInnerVolume, 9);     // bit 28, snapshots only
    s.setSlot(F::Stock, slot::kTime, 0x01020304);   // bit 31
    // The block is a 16-bit count and two floats, 10 bytes after the values; it goes out because
    // the flags are a snapshot with kPushBigBuy.
    s.bigBuy = {2, 1.5f, 300.0f};
    PushRecord f;
    f.market = '0';
    f.index = 0x0102;
    // The reference price is bit 0; 70000 is 0x00011170.
    f.setBit(pushbit::kReferencePrice, 70000);
    f.setSlot(F::Futures, slot::kFuturesLast, -1);  // bit 30
    f.mask |= 1u << 27;                             // futures use bit 27: its value follows
    f.value[27] = 5;

    EXPECT_EQ(encodePush(std::vector{s}, std::vector{f}),
              hex({0x00, 0x05, 0x01, 0x00, 0x01, 0x00,
                   // stock snapshot: flags, market, index, mask 0x90000010, values by bit, big-buy block
                   0x83, 0x11, 0x03, 0x00, 0x10, 0x00, 0x00, 0x90,
                   0xBC, 0x1B, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01,
                   0x02, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x96, 0x43,
                   // futures increment: mask 0x48000001, values for bits 0, 27, 30
                   0x00, '0', 0x02, 0x01, 0x01, 0x00, 0x00, 0x48,
                   0x70, 0x11, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));

    // In a stock increment bits 27..29 carry no value, so a server setting them sends none.
    PushRecord inc = s;
    inc.flags = kPushBigBuy;
    // An 8-byte head (flags, market, 16-bit index, mask) plus 4 bytes each for bits 4 and 31; bit
    // 28 and the block are dropped outside snapshots.
    EXPECT_EQ(inc.encodedSize(F::Stock), 8u + 8u);  // bits 4 and 31 only; no block outside snapshots

    const Bytes m = encodePush(std::vector{s, inc}, std::vector{f});
    // checkPush walks the whole layout first; records are decoded only from c.layout.records.
    const auto c = checkPush(m);
    ASSERT_TRUE(c.ok) << c.error;
    ByteReader r(c.layout.records);
    PushRecord back;
    ASSERT_TRUE(PushRecord::decode(r, F::Stock, back));
    EXPECT_EQ(back.value[4], 7100);
    EXPECT_EQ(back.bigBuy.volume, 300.0f);
    ASSERT_TRUE(PushRecord::decode(r, F::Stock, back));
    ASSERT_TRUE(PushRecord::decode(r, F::Futures, back));
    EXPECT_EQ(back.value[30], -1);
    EXPECT_TRUE(r.atEnd());
}

TEST(PushRecordBytes, LayoutsThatDoNotFitAreRefused) {
    PushRecord f;
    f.market = '0';
    f.setSlot(F::Futures, slot::kLast, 1);
    const Bytes good = encodePush({}, std::vector{f, f});
    EXPECT_TRUE(checkPush(good).ok);
    // Cutting one byte off the last value makes the layout fail.
    EXPECT_FALSE(checkPush(ByteView(good).first(good.size() - 1)).ok);   // last value cut
    Bytes negative = good;
    negative[2] = 0xFF;
    negative[3] = 0xFF;
    // A stock count of -1 is refused.
    EXPECT_FALSE(checkPush(negative).ok);
    Bytes more = good;
    more[4] = 3;  // three announced, two present
    EXPECT_FALSE(checkPush(more).ok);
    // Three bytes cannot even hold the counts.
    EXPECT_FALSE(checkPush(hex({0x00, 0x05, 0x00})).ok);
    Bytes trailing = good;
    trailing.push_back(0);
    // A byte after the last record is accepted.
    EXPECT_TRUE(checkPush(trailing).ok);
}

// The edge cases of applying pushes, one row each: the pushes to apply (in order) and what the
// records must hold afterwards.
TEST_F(Push, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // A fixed quote time; later pushes add seconds to it.
    const std::int32_t t0 = 1'710'727'200;
    const Case cases[] = {
        {"stock increment with unchanged volume keeps the trade values and clears 0x01",
         [&] {
             // The starting snapshot: last at the ask, up tick, with volumes set.
             push({stock(kPushSnapshot | kPushUpTick | kPushAtAsk, pf,
                         {{slot::kTime, t0}, {slot::kLast, 7100}, {slot::kVolume, 500}, {slot::kBid, 7090},
                          {slot::kAsk, 7100}, {slot::kOuterVolume, 10}, {slot::kInnerVolume, 20},
                          {slot::kCurrentVolume, 5}})});
             // A big-buy count put straight into the record, to see that the increment keeps it.
             zq(pf).setBigBuy({1, 2.0f, 300.0f});
             // This increment carries no volume, so the trade values and the big-buy count stay,
             // and kQuoteChanged is dropped while up and at-ask remain.
             push({stock(0, pf, {{slot::kTime, t0 + 3}, {slot::kLast, 7000}, {slot::kBid, 6990}})});
             const auto& q = zq(pf);
             EXPECT_EQ(q.slot[slot::kCurrentVolume], 5);
             EXPECT_EQ(q.slot[slot::kOuterVolume], 10);
             EXPECT_EQ(q.slot[slot::kInnerVolume], 20);
             EXPECT_EQ(q.flags(), kQuoteUp | kQuoteAtAsk);
             EXPECT_EQ(q.bigBuy().count, 1);
             EXPECT_EQ(q.slot[slot::kLast], 7000);
         }},
        {"a stock trade exactly at the big-deal threshold is not a big deal",
         [&] {
             // 125 lots × 80.000 × 0.00001 is exactly 100, the threshold of type 1; in floating
             // point the product comes out a hair above it.
             push({stock(kPushSnapshot, pf, {{slot::kTime, t0}, {slot::kLast, 80000}, {slot::kVolume, 1000},
                                             {slot::kBid, 79990}, {slot::kAsk, 80000}})});
             // 125 lots at the ask of 80000: at the threshold, not above it, so no big buy is
             // counted.
             push({stock(0, pf, {{slot::kTime, t0 + 1}, {slot::kVolume, 1125}})});
             EXPECT_EQ(zq(pf).flags() & kQuoteAtAsk, kQuoteAtAsk);
             EXPECT_EQ(zq(pf).bigBuy().count, 0);
             // One lot more is one.
             push({stock(0, pf, {{slot::kTime, t0 + 2}, {slot::kVolume, 1251}})});
             EXPECT_EQ(zq(pf).bigBuy().count, 1);
             EXPECT_FLOAT_EQ(zq(pf).bigBuy().amount, 100.8f);
             EXPECT_FLOAT_EQ(zq(pf).bigBuy().volume, 126.0f);
         }},
        {"a second record of the same instrument and time changes slots but not the flags",
         [&] {
             push({}, {futures(kPushSnapshot, cu, {{slot::kTime, t0}, {slot::kLast, 70100}, {slot::kVolume, 10}})});
             // The serial is taken between pushes; the record below must carry this value.
             const auto serialBefore = md.quotes().serial();
             // Both records have the same time: the second one's slots (70090, 15) are kept, but
             // the flags come from the first, which rose to 70110 at the ask with new volume.
             push({}, {futures(kPushAtAsk, cu, {{slot::kTime, t0 + 1}, {slot::kLast, 70110}, {slot::kVolume, 12}}),
                       futures(kPushAtBid, cu, {{slot::kTime, t0 + 1}, {slot::kLast, 70090}, {slot::kVolume, 15}})});
             EXPECT_EQ(qh(cu).slot[slot::kLast], 70090);
             EXPECT_EQ(qh(cu).slot[slot::kVolume], 15);
             EXPECT_EQ(qh(cu).flags(), kQuoteChanged | kQuoteUp | kQuoteAtAsk);
             EXPECT_EQ(qh(cu).serial(), serialBefore);
         }},
        {"a futures snapshot without bit 29 sets current volume to 0; increments reset 29 and 30",
         [&] {
             // An increment that carries current volume, futures last, outer and inner volume.
             push({}, {futures(0, cu, {{slot::kTime, t0}, {slot::kCurrentVolume, 4}, {slot::kFuturesLast, 9},
                                       {slot::kOuterVolume, 7}, {slot::kInnerVolume, 8}})});
             EXPECT_EQ(qh(cu).slot[slot::kCurrentVolume], 4);
             // The next increment lacks them: current volume and futures last go to 0, while outer
             // volume is kept.
             push({}, {futures(0, cu, {{slot::kTime, t0 + 1}, {slot::kLast, 70000}})});
             EXPECT_EQ(qh(cu).slot[slot::kCurrentVolume], 0);
             EXPECT_EQ(qh(cu).slot[slot::kFuturesLast], 0);
             EXPECT_EQ(qh(cu).slot[slot::kOuterVolume], 7);  // kept in increments
             push({}, {futures(0, cu, {{slot::kTime, t0 + 2}, {slot::kCurrentVolume, 4}})});
             // A reference price set straight on the table, to see the snapshot clear it.
             md.setFuturesReferencePrice(cu, 69000);
             // A snapshot without these slots zeroes current and outer volume, and the reference
             // price too, because bit 0 is missing.
             push({}, {futures(kPushSnapshot, cu, {{slot::kTime, t0 + 3}, {slot::kLast, 70010}})});
             EXPECT_EQ(qh(cu).slot[slot::kCurrentVolume], 0);
             EXPECT_EQ(qh(cu).slot[slot::kOuterVolume], 0);
             EXPECT_EQ(md.futures().code(cu)->referencePrice, 0);  // a snapshot without bit 0
         }},
        {"a record whose index equals the table size stops the message",
         [&] {
             const auto serial = md.quotes().serial();
             // The middle record's index equals the table size; it stops the message with
             // badRecord 1 (counted from 0), after the first record was applied and before the
             // third.
             const auto r = push({}, {futures(0, cu, {{slot::kTime, t0}, {slot::kLast, 1}}),
                                      futures(0, md.futures().count(), {{slot::kLast, 2}}),
                                      futures(0, if205, {{slot::kTime, t0}, {slot::kLast, 3}}, '5')});
             EXPECT_EQ(r.outcome, PushOutcome::Stopped);
             EXPECT_EQ(r.badRecord, 1);
             EXPECT_EQ(qh(cu).slot[slot::kLast], 1);   // before the bad record: applied
             EXPECT_EQ(qh(if205).slot[slot::kLast], 0);
             EXPECT_TRUE(listener.calls.empty());
             // A stopped message calls no listener and leaves the serial as it was.
             EXPECT_EQ(md.quotes().serial(), serial);
         }},
        {"a stock index past its own market part or a record of the other family stops the message",
         [&] {
             const auto serial = md.quotes().serial();
             // Shenzhen's part has total - shanghai rows, so that index is one past its end.
             EXPECT_EQ(push({stock(0, md.stocks().total() - shanghai, {{slot::kLast, 1}}, 0x21)}).outcome,
                       PushOutcome::Stopped);
             EXPECT_EQ(push({stock(0, shanghai, {{slot::kLast, 1}}, 0x11)}).outcome, PushOutcome::Stopped);
             EXPECT_EQ(push({stock(0, -1, {{slot::kLast, 1}})}).outcome, PushOutcome::Stopped);
             // A stock record carrying a futures market, and below a futures record carrying a
             // stock market, are both refused.
             EXPECT_EQ(push({stock(0, 0, {{slot::kLast, 1}}, '0')}).outcome, PushOutcome::Stopped);
             EXPECT_EQ(push({}, {futures(0, 0, {{slot::kLast, 1}}, 0x11)}).outcome, PushOutcome::Stopped);
             EXPECT_TRUE(listener.calls.empty());
             EXPECT_EQ(md.quotes().serial(), serial);
             // Shenzhen indexes count from the first Shenzhen stock.
             EXPECT_EQ(push({stock(0, szRelative, {{slot::kTime, t0}, {slot::kLast, 42}}, 0x21)}).outcome,
                       PushOutcome::Applied);
             EXPECT_EQ(zq(sz).slot[slot::kLast], 42);
         }},
        {"a push whose counts do not fit changes nothing at all",
         [&] {
             // The last record loses two bytes, so the layout check fails before any record is
             // written.
             Bytes m = encodePush({}, std::vector{futures(0, cu, {{slot::kTime, t0}, {slot::kLast, 5}}),
                                                  futures(0, if205, {{slot::kLast, 6}}, '5')});
             m.resize(m.size() - 2);
             const auto serial = md.quotes().serial();
             const auto r = handler.apply(m);
             EXPECT_EQ(r.outcome, PushOutcome::Malformed);
             // Not even the first, complete record was applied.
             EXPECT_EQ(qh(cu).slot[slot::kLast], 0);
             EXPECT_TRUE(listener.calls.empty());
             EXPECT_EQ(md.quotes().serial(), serial);
         }},
        {"an instrument without volume counts a price move as a change",
         [&] {
             // HSI was marked as having no volume in the fixture.
             push({}, {futures(kPushSnapshot, hsi, {{slot::kTime, t0}, {slot::kLast, 1672000}}, 'Q')});
             EXPECT_EQ(qh(hsi).flags(), kQuoteChanged);
             // A price rise with no volume still counts as a change, with up.
             push({}, {futures(0, hsi, {{slot::kTime, t0 + 1}, {slot::kLast, 1672100}}, 'Q')});
             EXPECT_EQ(qh(hsi).flags(), kQuoteChanged | kQuoteUp);
             // A volume change with no price move leaves only up.
             push({}, {futures(0, hsi, {{slot::kTime, t0 + 2}, {slot::kVolume, 3}}, 'Q')});
             EXPECT_EQ(qh(hsi).flags(), kQuoteUp);
         }},
        {"a record with no value changes nothing but the slots that are never carried",
         [&] {
             push({}, {futures(0, cu, {{slot::kTime, t0}, {slot::kCurrentVolume, 3}, {slot::kVolume, 3}})});
             const auto flags = qh(cu).flags();
             const auto serial = qh(cu).serial();
             // An empty mask: current volume resets to 0, while the flags and the record's serial
             // stay.
             push({}, {futures(0, cu, {})});
             EXPECT_EQ(qh(cu).slot[slot::kCurrentVolume], 0);
             EXPECT_EQ(qh(cu).flags(), flags);
             EXPECT_EQ(qh(cu).serial(), serial);
         }},
        {"futures increment: tick direction and the side the server names (bid wins)",
         [&] {
             // A snapshot with a down tick and volume.
             push({}, {futures(kPushSnapshot | kPushDownTick, cu, {{slot::kTime, t0}, {slot::kLast, 70000},
                                                                   {slot::kVolume, 10}})});
             EXPECT_EQ(qh(cu).flags(), kQuoteChanged | kQuoteDown);
             // The server names both sides; bid wins, and without new volume there is no change
             // flag.
             push({}, {futures(kPushAtBid | kPushAtAsk, cu, {{slot::kTime, t0 + 1}, {slot::kLast, 70000}})});
             EXPECT_EQ(qh(cu).flags(), kQuoteDown | kQuoteAtBid);
             // A last of 0 with new volume leaves only kQuoteChanged, with no direction or side.
             push({}, {futures(0, cu, {{slot::kTime, t0 + 2}, {slot::kLast, 0}, {slot::kVolume, 11}})});
             EXPECT_EQ(qh(cu).flags(), kQuoteChanged);
         }},
        {"big-deal type 5 counts 500 lots and more at the turnover difference; type 6 is off",
         [&] {
             handler.setBigDealType(5);
             push({stock(kPushSnapshot, pf, {{slot::kTime, t0}, {slot::kLast, 7100}, {slot::kVolume, 100},
                                             {slot::kTurnover, 70}, {slot::kBid, 7090}, {slot::kAsk, 7100}})});
             // 599 - 100 = 499 lots, below type 5's 500.
             push({stock(0, pf, {{slot::kTime, t0 + 1}, {slot::kLast, 7090}, {slot::kVolume, 599},
                                 {slot::kTurnover, 424}})});
             EXPECT_EQ(zq(pf).bigSell().count, 0);  // 499 lots
             // 500 lots at the bid of 7090 count as one big sell; its amount is the turnover
             // difference, 778 - 424 = 354.
             push({stock(0, pf, {{slot::kTime, t0 + 2}, {slot::kLast, 7090}, {slot::kVolume, 1099},
                                 {slot::kTurnover, 778}})});
             EXPECT_EQ(zq(pf).bigSell().count, 1);
             EXPECT_FLOAT_EQ(zq(pf).bigSell().amount, 354.0f);
             handler.setBigDealType(6);
             // With type 6, 1000 lots are not counted.
             push({stock(0, pf, {{slot::kTime, t0 + 3}, {slot::kLast, 7090}, {slot::kVolume, 2099},
                                 {slot::kTurnover, 1500}})});
             EXPECT_EQ(zq(pf).bigSell().count, 1);
         }},
    };
    // Records, big-deal type and recorded calls are reset for each case, so the cases do not
    // depend on their order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from cleared records.
        for (auto& q : md.quotes().stocks()) q = ZqQuoteRec{};
        for (auto& q : md.quotes().futures()) q = QhQuoteRec{};
        handler.setBigDealType(kBigDealTypeDefault);
        listener.calls.clear();
        c.run();
    }
}

// The push handler keeps the no-volume flag of every instrument beside the tables; a single
// update that changes an instrument's class must reach it before the next push.
TEST_F(Push, ASingleUpdateThatTakesTheVolumeAwayIsHeeded) {
    const std::int32_t t0 = 1'710'727'200;
    auto f = test::defaultFutures();
    auto rec = f.records[static_cast<std::size_t>(cu)];
    ASSERT_EQ(rec.futuresIndex(), cu);
    // The same no-volume bit set on cu's record, but through a single update after the tables were
    // built.
    rec.raw[32] |= kClassNoVolume;
    ASSERT_EQ(md.ProcQhSingleUpdate(sim::encodeFuturesSingleUpdate(f.dataTime + 60, std::vector{rec})).outcome,
              InitDataOutcome::Updated);
    push({}, {futures(kPushSnapshot, cu, {{slot::kTime, t0}, {slot::kLast, 100}})});
    push({}, {futures(0, cu, {{slot::kTime, t0 + 1}, {slot::kLast, 101}})});
    // The price move alone counted as a change, so the handler saw the update.
    EXPECT_EQ(qh(cu).flags(), kQuoteChanged | kQuoteUp);

    rec.raw[32] &= static_cast<std::uint8_t>(~kClassNoVolume);
    // Clearing the bit needs another update, sent with a later data time.
    ASSERT_EQ(md.ProcQhSingleUpdate(sim::encodeFuturesSingleUpdate(f.dataTime + 120, std::vector{rec})).outcome,
              InitDataOutcome::Updated);
    push({}, {futures(kPushSnapshot, cu, {{slot::kTime, t0 + 2}, {slot::kLast, 100}})});
    push({}, {futures(0, cu, {{slot::kTime, t0 + 3}, {slot::kLast, 101}})});
    // With volume back in its class, the price move alone no longer counts as a change.
    EXPECT_EQ(qh(cu).flags(), kQuoteUp);
}

TEST_F(Push, InnerAndOuterVolumeByWhereTheTradeHappened) {
    const struct {
        std::int32_t bid, ask, last, d;
        std::int32_t outer, inner;
        std::uint16_t side;
    } cases[] = {
        {7090, 7090, 7090, 7, 4, 3, 0},             // bid = ask: half each, the odd lot outside
        {7090, 7100, 7100, 10, 10, 0, kQuoteAtAsk},  // at the ask
        {7090, 7100, 7120, 10, 10, 0, kQuoteAtAsk},  // through the ask
        {7090, 0, 7120, 10, 5, 5, 0},               // no ask, above the bid: half each
        {7090, 7100, 7095, -5, -3, -2, 0},          // between, volume corrected down
        {7090, 7100, 7090, 10, 0, 10, kQuoteAtBid},  // at the bid
        {0, 7100, 7000, 10, 5, 5, 0},               // no bid, below the ask: above bid 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bid) + "/" + std::to_string(c.ask) + " last " + std::to_string(c.last));
        // Each case starts from a snapshot at volume 1000 with its own bid and ask; the increment
        // then adds d lots at its own last.
        push({stock(kPushSnapshot, pf, {{slot::kTime, 1}, {slot::kLast, 7095}, {slot::kVolume, 1000},
                                        {slot::kBid, c.bid}, {slot::kAsk, c.ask}})});
        push({stock(0, pf, {{slot::kTime, 2}, {slot::kLast, c.last}, {slot::kVolume, 1000 + c.d}})});
        // Example: with bid = ask and 7 lots, 4 go outside and 3 inside; with -5 lots between bid
        // and ask, -3 go outside and -2 inside.
        EXPECT_EQ(zq(pf).slot[slot::kOuterVolume], c.outer);
        EXPECT_EQ(zq(pf).slot[slot::kInnerVolume], c.inner);
        EXPECT_EQ(zq(pf).slot[slot::kCurrentVolume], c.d);
        EXPECT_EQ(zq(pf).flags() & (kQuoteAtAsk | kQuoteAtBid), c.side);
        EXPECT_TRUE(zq(pf).flags() & kQuoteChanged);
    }
}

TEST_F(Push, SnapshotsCarryTheServersBigDealBlocks) {
    auto s = stock(kPushSnapshot | kPushBigSell, pf, {{slot::kTime, 1}, {slot::kLast, 7100}});
    s.bigSell = {3, 12.5f, 900.0f};
    // A big-buy count set beforehand, to show that a snapshot without a big-buy block leaves it
    // alone.
    zq(pf).setBigBuy({7, 1.0f, 1.0f});
    push({s});
    EXPECT_EQ(zq(pf).bigSell().count, 3);
    EXPECT_FLOAT_EQ(zq(pf).bigSell().volume, 900.0f);
    EXPECT_EQ(zq(pf).bigBuy().count, 7);  // no block sent: kept
}

TEST_F(Push, NotificationsInOrderAndTheSerialAdvances) {
    const auto serial = md.quotes().serial();
    // An empty push still calls the index bar, quote change and alert listeners, in that order,
    // and advances the serial by one.
    EXPECT_EQ(push({}).outcome, PushOutcome::Applied);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"indexBar", "quotesChanged", "alerts"}));
    EXPECT_EQ(md.quotes().serial(), serial + 1);

    listener.calls.clear();
    // With the trade window open, triggers and arbitrage follow.
    handler.setTradeWindowOpen(true);
    push({}, {futures(0, cu, {{slot::kTime, 5}, {slot::kVolume, 1}})});
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"indexBar", "quotesChanged", "alerts", "triggers", "arbitrage"}));
    // The record takes the serial the quotes held when this push began; the serial of the quotes
    // then moves on.
    EXPECT_EQ(qh(cu).serial(), serial + 1);  // the serial of the push that changed it
    handler.setTradeWindowOpen(false);
    listener.calls.clear();
    push({});
    EXPECT_EQ(listener.calls.size(), 3u);
}

TEST_F(Push, ExchangeWatchReportsFreshVolumeOutsideTheQuietWindows) {
    Exchanges trading;
    handler.exchangeWatch().setHook(&trading);
    const auto at = [](int h, int m, int s) { return static_cast<std::int32_t>(fromChinaTime(2024, 3, 18, h, m, s)); };
    int tick = 0;
    // A futures record whose volume moves from 10 to 11 at quote time `t`.
    const auto trade = [&](int index, std::uint8_t market, std::int32_t t) {
        // The record is cleared and a trade is set up from volume 10 to a higher one at time t;
        // the rising tick keeps each trade's volume different from the last.
        qh(index) = QhQuoteRec{};
        push({}, {futures(0, index, {{slot::kTime, t - 1}, {slot::kVolume, 10}}, market)});
        push({}, {futures(0, index, {{slot::kTime, t}, {slot::kVolume, 11 + tick++}}, market)});
    };

    trade(cu, '0', at(10, 0, 0));
    EXPECT_TRUE(trading.told.empty());  // off until the trade window exists
    // Opening the window once turns the watch on, and closing it again does not turn it off.
    handler.setTradeWindowOpen(true);
    handler.setTradeWindowOpen(false);  // stays on once switched on

    const struct {
        int hour, minute, second;
        std::int64_t nowShift;
        bool told;
    } cases[] = {
        {8, 56, 29, 0, true},   {8, 56, 30, 0, false}, {8, 59, 29, 0, false}, {8, 59, 30, 0, true},
        {10, 20, 0, 0, false},  {13, 29, 0, 0, true},  {20, 57, 0, 0, false}, {10, 0, 0, 120, true},
        {10, 0, 0, 121, false}, {10, 0, 0, -121, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" + std::to_string(c.second));
        trading.told.clear();
        trading.held.clear();
        now = at(c.hour, c.minute, c.second) + c.nowShift;
        trade(cu, '0', at(c.hour, c.minute, c.second));
        // Market '0' belongs to exchange 0.
        EXPECT_EQ(trading.told, c.told ? std::vector<int>{0} : std::vector<int>{});
    }

    // CFFEX has its own windows and is exchange 3; an exchange already in state 8 is not told again.
    trading.told.clear();
    trading.held.clear();
    now = at(9, 12, 0);
    // This market has its own windows: 9:12 is quiet for it, 8:57 is not.
    trade(if205, '5', at(9, 12, 0));
    EXPECT_TRUE(trading.told.empty());
    now = at(8, 57, 0);
    trade(if205, '5', at(8, 57, 0));
    EXPECT_EQ(trading.told, std::vector<int>{3});
    // The exchange is now in held, so it is not reported again.
    trade(if205, '5', at(8, 57, 0));
    EXPECT_EQ(trading.told, std::vector<int>{3});

    // Market '3' belongs to exchange 4 and '2' to exchange 2; '6' and 'P' have no exchange.
    EXPECT_EQ(ExchangeWatch::exchangeOfMarket('3'), 4);
    EXPECT_EQ(ExchangeWatch::exchangeOfMarket('2'), 2);
    EXPECT_EQ(ExchangeWatch::exchangeOfMarket('6'), -1);
    EXPECT_EQ(ExchangeWatch::exchangeOfMarket('P'), -1);
}

TEST(BigDealThreshold, ExactIntegerComparison) {
    // For type 1, 125 lots at 80000 is exactly the threshold and does not count; at 80001 it does.
    EXPECT_FALSE(aboveBigDealThreshold(1, 125, 80000));
    EXPECT_TRUE(aboveBigDealThreshold(1, 125, 80001));
    EXPECT_FALSE(aboveBigDealThreshold(0, 125, 40000));
    // 1'000'000 × 1'000'000 is far past 32 bits, yet the comparison still comes out right.
    EXPECT_TRUE(aboveBigDealThreshold(4, 1'000'000, 1'000'000));  // no overflow
    EXPECT_FALSE(aboveBigDealThreshold(5, 1'000'000, 1'000'000)); // type 5 has no price threshold
}

// The record loops built for different CPUs (bits counted by table or by instruction, slots written
// one by one or by wide stores) must leave every record byte for byte alike: random pushes of both
// families, snapshots with and without big-deal blocks, masks with bits a kind does not use, a
// record out of range now and then, every big-deal type, applied to two copies of the market.
TEST(PushLoops, EveryLoopTheCpuRunsWritesTheSameRecords) {
    const auto build = [](MarketData& md) {
        EXPECT_EQ(md.ProcQhInitData(sim::encodeFuturesInitData(test::defaultFutures())).outcome, InitDataOutcome::Built);
        EXPECT_EQ(md.ProcZqInitData(sim::encodeStockInitData(test::defaultStocks())).outcome, InitDataOutcome::Built);
    };
    // Compares the records' object bytes, so any difference, in padding as well, fails the test.
    const auto sameBytes = [](const auto& a, const auto& b) {
        return a.size() == b.size() &&
               std::equal(reinterpret_cast<const std::uint8_t*>(a.data()),
                          reinterpret_cast<const std::uint8_t*>(a.data() + a.size()),
                          reinterpret_cast<const std::uint8_t*>(b.data()));
    };
    for (const auto loop : {PushHandler::Loop::Popcount, PushHandler::Loop::Wide}) {
        // Loops the CPU cannot run are skipped; the portable loop is the yardstick.
        if (!PushHandler::loopRuns(loop)) continue;
        SCOPED_TRACE(static_cast<int>(loop));
        MarketData plainMd, otherMd;
        build(plainMd);
        build(otherMd);
        PushHandler plain(plainMd, [] { return std::int64_t{1'710'727'200}; });
        PushHandler other(otherMd, [] { return std::int64_t{1'710'727'200}; });
        plain.useLoop(PushHandler::Loop::Portable);
        other.useLoop(loop);
        ASSERT_EQ(plain.loop(), PushHandler::Loop::Portable);
        ASSERT_EQ(other.loop(), loop);
        plain.setTradeWindowOpen(true);
        other.setTradeWindowOpen(true);

        const int shanghai = plainMd.stocks().shanghaiCount();
        const int stocks = plainMd.stocks().total();
        const int futures = plainMd.futures().count();
        // A fixed seed makes every run push the same messages.
        std::mt19937 rng(11);
        const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        for (int round = 0; round < 300; ++round) {
            std::vector<PushRecord> st, fu;
            const int n = 1 + pick(40);
            for (int k = 0; k < n; ++k) {
                PushRecord r;
                const bool stock = pick(2) == 0;
                r.flags = static_cast<std::uint8_t>(rng());
                // One record in three loses the snapshot flag; the others keep random flags,
                // snapshots included.
                if (pick(3) == 0) r.flags &= static_cast<std::uint8_t>(~kPushSnapshot);
                // Few instruments, so that records meet earlier values of their own.
                const int at = pick(8);
                if (stock) {
                    // at picks the first four rows or, for 4..7, rows near the end, so both the
                    // Shanghai and the Shenzhen parts get records.
                    const int row = at < 4 ? at : stocks - 1 - at;
                    r.market = row < shanghai ? 0x11 : 0x21;
                    r.index = static_cast<std::int16_t>(row < shanghai ? row : row - shanghai);
                } else {
                    const int row = at < 4 ? at : futures - 1 - at;
                    r.market = plainMd.futures().code(row)->key.market;
                    r.index = static_cast<std::int16_t>(row);
                }
                // About one record in 200 gets an index out of range, which stops the push.
                if (pick(200) == 0) r.index = static_cast<std::int16_t>(30000);  // stops the push
                // Three masks in four force bit 31 and bits 4 to 6 on; the rest are fully random,
                // with bits a kind does not use.
                r.mask = pick(4) == 0 ? static_cast<std::uint32_t>(rng()) : static_cast<std::uint32_t>(rng()) | 0x80000070u;
                // Values stay near 7000, sometimes 200 or 400 higher, so prices move both ways
                // between records.
                for (auto& v : r.value) v = 7000 + pick(40) + (pick(2) ? 0 : pick(3) * 200);
                r.bigSell = {static_cast<std::uint16_t>(pick(9)), 1.5f, 300.0f};
                r.bigBuy = {static_cast<std::uint16_t>(pick(9)), 2.5f, 700.0f};
                (stock ? st : fu).push_back(r);
            }
            // Types 0 to 7, so every big-deal type is used, type 6 and one past it included.
            const int type = pick(8);
            plain.setBigDealType(type);
            other.setBigDealType(type);
            const Bytes msg = encodePush(st, fu);
            // Both handlers get the same bytes with the same clock; any difference in outcome,
            // count applied, bad record, record bytes or reference prices fails the round.
            const PushResult a = plain.apply(msg);
            const PushResult b = other.apply(msg);
            ASSERT_EQ(a.outcome, b.outcome) << round;
            ASSERT_EQ(a.applied, b.applied) << round;
            ASSERT_EQ(a.badRecord, b.badRecord) << round;
            ASSERT_TRUE(sameBytes(plainMd.quotes().stocks(), otherMd.quotes().stocks())) << round;
            ASSERT_TRUE(sameBytes(plainMd.quotes().futures(), otherMd.quotes().futures())) << round;
            for (int i = 0; i < futures; ++i)
                ASSERT_EQ(plainMd.futures().code(i)->referencePrice, otherMd.futures().code(i)->referencePrice) << round;
        }
    }
}

}  // namespace
}  // namespace lq
