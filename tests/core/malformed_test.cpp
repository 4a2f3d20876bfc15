/*
 * Feeds truncated, count-patched and randomly damaged messages to MarketData and checks that each
 * is rejected without changing anything already loaded. The fixture loads valid futures and stock
 * data through a messages sink and records a fingerprint, and the first two tests compare it again
 * at the end, so any partial write by a rejected message fails them. The random test checks table
 * invariants after each message instead, because damaged bytes may still form a message that is
 * accepted.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/market_data.h"
#include "golden_bytes.h"
#include "platform/messages.h"
#include "test_market.h"

namespace lq {
namespace {

// Everything a rejected message must leave as it was.
std::string fingerprint(const MarketData& md) {
    // Serializes counts, data times, every futures code, info and product-group record, every
    // stock record, the Shenzhen table and the code-list size into one byte string, so a single
    // string comparison covers all of them.
    Bytes out;
    ByteWriter w(out);
    w.i32(md.futures().count()).i32(md.futures().fixedCount()).u32(md.futuresDataTime());
    w.i32(md.stocks().total()).u32(md.stockDataTime());
    for (const auto& c : md.futures().codes()) c.encode(w);
    for (const auto& i : md.futures().infos()) i.encode(w);
    for (const auto& m : md.futures().productMembers()) m.encode(w);
    for (const auto& r : md.stocks().records()) r.encode(w);
    md.stocks().shenzhen().encode(w);
    w.u64(md.codeList().size());
    return std::string(asChars(out));
}

struct Malformed : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(md.ProcQhInitData(futures).ok());
        ASSERT_TRUE(md.ProcZqInitData(stocks).ok());
        before = fingerprint(md);
    }
    RecordingMessageWindows windows;
    SystemMessages messages{windows};
    MarketData md{{nullptr, &messages, nullptr}};
    Bytes futures = sim::encodeFuturesInitData(test::defaultFutures());
    Bytes stocks = sim::encodeStockInitData(test::defaultStocks());
    std::string before;
};

TEST_F(Malformed, TruncatedAtEveryByteIsRejectedWhole) {
    // A different message of each kind, so that an accidental build would show.
    const Bytes golden[] = {golden::futuresInitData(), golden::stockInitData()};
    for (const auto& msg : golden) {
        for (std::size_t len = 0; len < msg.size(); ++len) {
            // first(len) keeps only the first len bytes; lengths 0 and 1 may give no result at
            // all, so a Rejected outcome with an error text is required only from 2 on.
            const auto r = md.handleMessage(ByteView(msg).first(len));
            if (len < 2) continue;  // no code yet
            ASSERT_TRUE(r);
            ASSERT_EQ(r->outcome, InitDataOutcome::Rejected) << len;
            ASSERT_FALSE(r->error.empty());
        }
    }
    // The encoded fixtures are cut the same way; every prefix of them must be rejected too.
    for (const auto* msg : {&futures, &stocks}) {
        for (std::size_t len = 2; len < msg->size(); ++len)
            ASSERT_EQ(md.handleMessage(ByteView(*msg).first(len))->outcome, InitDataOutcome::Rejected) << len;
    }
    // A single update holding two default records, cut at every length from 2.
    Bytes update = sim::encodeFuturesSingleUpdate(1, std::vector<QhInstrumentRecord>(2));
    for (std::size_t len = 2; len < update.size(); ++len)
        ASSERT_EQ(md.handleMessage(ByteView(update).first(len))->outcome, InitDataOutcome::Rejected) << len;
    EXPECT_EQ(fingerprint(md), before);
    // The user hears about it (repeats of the same text are folded by the message windows).
    ASSERT_FALSE(windows.opened.empty());
    // The last notice must contain the text about keeping the existing data.
    EXPECT_NE(windows.opened.back().find("保留原有数据"), std::string::npos);
}

TEST_F(Malformed, CountsLargerThanTheMessageAreRejected) {
    const auto f = test::defaultFutures();
    const auto head = test::varietyHeadOffset(f);
    const struct {
        std::size_t offset;
        std::int16_t value;
    } futuresPatches[] = {
        {14, 32767}, {14, -1}, {16, 30000}, {16, -5}, {18, 9999}, {18, -1},
        // Variety total too large for the message while X + E = N makes it count.
        {head, 32000},
        // Futures-list count above the total.
        {head + 2, 32000},
    };
    // Offsets 14, 16 and 18 are header counts; each patch is either negative or larger than the
    // message can hold.
    for (const auto& p : futuresPatches) {
        Bytes msg = futures;
        ByteWriter::toLittle(p.value, msg.data() + p.offset);
        EXPECT_EQ(md.ProcQhInitData(msg).outcome, InitDataOutcome::Rejected) << p.offset << "=" << p.value;
    }
    const struct {
        std::size_t offset;
        std::int16_t value;
    } stockPatches[] = {
        {14 + 4 + 20 * 5 + 2, 5000},   // Shenzhen category 5 count
        {138 + 4 + 20 * 1 + 2, 200},   // Shanghai category 1 count runs into category 2
        {138 + 4 + 20 * 2 + 4, -3},    // negative start
        {262, 30000},                  // Shanghai map size
        {264, -1},
    };
    for (const auto& p : stockPatches) {
        Bytes msg = stocks;
        ByteWriter::toLittle(p.value, msg.data() + p.offset);
        EXPECT_EQ(md.ProcZqInitData(msg).outcome, InitDataOutcome::Rejected) << p.offset << "=" << p.value;
    }
    Bytes update = sim::encodeFuturesSingleUpdate(1, std::vector<QhInstrumentRecord>(2));
    // Claims three records at offset 14 where only two were encoded.
    ByteWriter::toLittle(std::int16_t{3}, update.data() + 14);
    EXPECT_EQ(md.ProcQhSingleUpdate(update).outcome, InitDataOutcome::Rejected);
    EXPECT_EQ(fingerprint(md), before);
}

TEST_F(Malformed, RandomDamageNeverCrashes) {
    // A fixed seed keeps the damage the same on every run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes msg = (round % 2) ? futures : stocks;
        if (round % 3 == 0) msg = golden::futuresInitData();
        const int flips = 1 + static_cast<int>(rng() % 8);
        // Overwrites one to eight random bytes, then cuts up to 63 bytes but never below 2, so the
        // message still carries its code.
        for (int k = 0; k < flips; ++k) msg[rng() % msg.size()] = static_cast<std::uint8_t>(rng());
        msg.resize(std::max<std::size_t>(2, msg.size() - rng() % 64));
        // The result is not checked: the message may be rejected or accepted, and either way the
        // tables must stay consistent.
        md.handleMessage(msg);
        // Tables stay self-consistent: every sort entry and link points inside the tables.
        const auto& t = md.futures();
        for (auto i : t.FixPzSortArray()) ASSERT_TRUE(t.validIndex(i));
        for (int i = 0; i < t.count(); ++i) {
            const auto* inf = t.info(i);
            if (inf->isOption() && inf->link >= 0) {
                ASSERT_TRUE(t.validIndex(inf->link));
            }
        }
        // Each Shenzhen category must end within the stock total.
        for (const auto& e : md.stocks().shenzhen().entries) ASSERT_LE(e.start + e.count, md.stocks().total());
    }
}

}  // namespace
}  // namespace lq
