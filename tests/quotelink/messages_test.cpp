#include <gtest/gtest.h>

#include "quotelink/replies.h"
#include "quotelink/requests.h"

namespace lq {
namespace {

// Each value is cut to its low byte, so the tables below can be written as plain ints and
// characters.
Bytes hexBytes(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Byte-exact checks of the quote-link messages: the 12-byte header, the request counter, every
// request encoder, chart request codes and bodies, and the decoders for chart replies, server
// lists, server messages and feedback. All multi-byte fields are little endian. The decoders are
// also fed every truncated prefix and negative counts, which they must refuse.
TEST(Header, GoldenBytes) {
    Bytes out;
    ByteWriter w(out);
    // The fields are a 16-bit type, a 16-bit field, a 32-bit tag and two more 16-bit fields;
    // 0x0308 therefore comes out as 08 03.
    MessageHeader{0x0308, 7, 0x11223344, 42, 3}.encode(w);
    EXPECT_EQ(out, hexBytes({0x08, 0x03, 0x07, 0x00, 0x44, 0x33, 0x22, 0x11, 0x2A, 0x00, 0x03, 0x00}));
    const auto h = MessageHeader::of(out);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->tag, 0x11223344u);
    // Eleven bytes, one short of a header, give no header.
    EXPECT_FALSE(MessageHeader::of(ByteView(out).first(11)));
}

TEST(RequestCounter, ChartRequestsTakeTheNextEvenValue) {
    RequestCounter c;
    // A fresh counter hands out 1 first.
    EXPECT_EQ(c.next(), 1);
    c.set(41);
    // From 41, nextChart skips to the next even value, 42, and a plain next() then continues at
    // 45.
    EXPECT_EQ(c.nextChart(), 42);
    EXPECT_EQ(c.nextChart(), 44);
    EXPECT_EQ(c.next(), 45);
    c.set(65535);
    // From 65535 the next even value is 65536, which wraps to 0; from 65534 it is again 65536, so
    // again 0.
    EXPECT_EQ(c.nextChart(), 0);
    c.set(65534);
    EXPECT_EQ(c.nextChart(), 0);  // wraps like the 16-bit field it fills
}

TEST(Requests, GoldenBytesOfEachKind) {
    // The stock key is the market byte 0x11 followed by the six code characters.
    const auto stock = InstrumentKey::make(0x11, "600000");
    // Standard request: header with kind 1, then the stock key.
    EXPECT_EQ(encodeStandardRequest(0x0201, 5, InstrumentItem::stock(stock)),
              hexBytes({0x01, 0x02, 0, 0, 0, 0, 0, 0, 0x05, 0, 0x01, 0, 0x11, '6', '0', '0', '0', '0', '0'}));
    // Futures-side instrument item: market byte, i32 index, two unused bytes.
    EXPECT_EQ(encodeTableRows(0x0300, 9, std::vector{InstrumentItem::futures('1', 0x0102)}),
              hexBytes({0x00, 0x03, 0, 0, 0, 0, 0, 0, 0x09, 0, 0x01, 0, '1', 0x02, 0x01, 0, 0, 0, 0}));
    // Frame push list: mask at 8, care count + 3 at 9, count at 10.
    EXPECT_EQ(encodeFramePushList(0x05, 1, std::vector{InstrumentItem::stock(stock)}),
              hexBytes({0x40, 0x03, 0, 0, 0, 0, 0, 0, 0x05, 0x04, 0x01, 0, 0x11, '6', '0', '0', '0', '0', '0'}));
    // Feedback: L2 at 8, L1 at 10, first text and its zero, then the second; L1 + L2 + 13 bytes.
    EXPECT_EQ(encodeFeedback("ab", "xyz"),
              hexBytes({0x00, 0x0C, 0, 0, 0, 0, 0, 0, 0x03, 0, 0x02, 0, 'a', 'b', 0, 'x', 'y', 'z'}));
    // Pages closed: type 0x5000, a count of 2 at offset 10, then each page number as a 16-bit
    // value.
    EXPECT_EQ(encodePagesClosed(std::vector<std::uint16_t>{3, 0x0102}),
              hexBytes({0x00, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x03, 0, 0x02, 0x01}));
    // The body is only the header: 0x014D at offset 8 and a count of 0.
    EXPECT_EQ(encodeScreenReplaced(), hexBytes({0x00, 0x50, 0, 0, 0, 0, 0, 0, 0x4D, 0x01, 0, 0}));
    // The day 20240315 is 0x0134D7BB, written little endian after the key and followed by three
    // zero bytes.
    EXPECT_EQ(encodeIntradayOfDay(7, stock, 20240315),
              hexBytes({0x00, 0x0F, 0, 0, 0, 0, 0, 0, 0x07, 0, 0x02, 0, 0x11, '6', '0', '0', '0', '0', '0',
                   0xBB, 0xD7, 0x34, 0x01, 0, 0, 0}));
}

TEST(ChartRequest, CodesAndBodies) {
    ChartRequest r;
    r.futures = true;
    // chartPeriodNibble returns an optional that is empty for periods it does not know, such as 3
    // below.
    r.periodNibble = *chartPeriodNibble(12);  // day
    r.flag = msg::kChartFirst;
    r.sequence = 42;
    r.count = 0;
    r.market = '0';
    r.futuresIndex = 0x0304;
    r.dayParameter = 9;
    // Sequence 42 goes at offset 8, the market at 12, futures index 0x0304 at 13, and the day
    // parameter at 17, for 21 bytes in all.
    EXPECT_EQ(encodeChartRequest(r),
              hexBytes({0x93, 0x89, 0, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0, '0', 0x04, 0x03, 0, 0, 0x09, 0, 0, 0}));

    const struct {
        bool futures;
        int period;
        std::uint16_t flag;
        std::int16_t count;
        std::uint16_t code;
    } cases[] = {
        {false, 5, msg::kChartRefresh, 0, 0x0911}, {true, 7, msg::kChartLater, 0, 0x8940},
        {false, 13, msg::kChartFirst, 0, 0x09A3},  {false, 13, msg::kChartFirst, -20, 0x0993},
        {true, 14, msg::kChartLater, -3, 0x8990},  {true, 11, msg::kChartFirst, 0, 0x8983},
    };
    for (const auto& c : cases) {
        ChartRequest q;
        q.futures = c.futures;
        q.periodNibble = *chartPeriodNibble(c.period);
        q.flag = c.flag;
        q.count = c.count;
        // The code depends on futures, period, flag and count; the two period-13 rows differ only
        // in their count and give 0x09A3 and 0x0993.
        EXPECT_EQ(chartRequestCode(q), c.code) << c.period;
    }
    EXPECT_FALSE(chartPeriodNibble(3));

    // Custom minutes travel at 19; a stock day parameter does not exist.
    ChartRequest custom;
    custom.periodNibble = 0x30;
    custom.customMinutes = 17;
    custom.stockKey = InstrumentKey::make(0x21, "000001");
    const auto b = encodeChartRequest(custom);
    // A stock body is also 21 bytes long, with the key's market byte at offset 12.
    ASSERT_EQ(b.size(), 21u);
    EXPECT_EQ(b[19], 17);
    EXPECT_EQ(b[12], 0x21);
}

TEST(ChartReply, BarsLiveStateAndLastPart) {
    // A 12-byte header, two bars of 28 bytes and a 28-byte block of live state.
    Bytes m(12 + 2 * 28 + 28, 0);
    m[0] = 0x95;  // 0x8995: futures 1-minute... with bits 0x1 and 0x4
    m[1] = 0x89;
    // The bar count is at offset 10.
    m[10] = 2;
    m[12] = 0xAA;
    // The live state starts right after the bars, at 12 + 56; turnover follows volume 4 bytes
    // later.
    m[12 + 56] = 0x10;      // running volume
    m[12 + 56 + 4] = 0x20;  // running turnover
    const auto c = decodeChartReply(m);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->count, 2);
    EXPECT_EQ(c->bars.size(), 56u);
    EXPECT_EQ(c->bars[0], 0xAA);
    EXPECT_EQ(c->runningVolume, 0x10);
    EXPECT_EQ(c->runningTurnover, 0x20);
    EXPECT_TRUE(c->lastPart);
    // Every prefix shorter than the whole message is refused.
    for (std::size_t len = 0; len < m.size(); ++len) EXPECT_FALSE(decodeChartReply(ByteView(m).first(len))) << len;
    m[10] = 0xFF;  // count −1
    m[11] = 0xFF;
    // A negative bar count is refused.
    EXPECT_FALSE(decodeChartReply(m));
    // Codes 0x0990 and 0x89D0 count as chart replies, 0x0A01 does not.
    EXPECT_TRUE(isChartReply(0x0990));
    EXPECT_TRUE(isChartReply(0x89D0));
    EXPECT_FALSE(isChartReply(0x0A01));
}

TEST(ServerList, StocksByKeyFuturesByIndex) {
    // A count of 2 at offset 10, then two 7-byte items: a stock key (market 0x21 and six
    // characters), and a futures item made of market '2', index 16 as an i32 and two unused bytes.
    const Bytes m = hexBytes({0x05, 0x70, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0,  //
                         0x21, '0', '0', '0', '0', '0', '1',          //
                         '2', 0x10, 0x00, 0, 0, 0, 0});
    const auto items = decodeServerList(m);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_FALSE((*items)[0].futures);
    EXPECT_EQ((*items)[0].stockKey, InstrumentKey::make(0x21, "000001"));
    EXPECT_TRUE((*items)[1].futures);
    EXPECT_EQ((*items)[1].market, '2');
    EXPECT_EQ((*items)[1].futuresIndex, 16);
    // One byte short, and the last item does not fit.
    EXPECT_FALSE(decodeServerList(ByteView(m).first(m.size() - 1)));
}

TEST(ServerMessage, ShownUpTo4999Bytes) {
    // The kind (100) is at offset 8 and the length at 10, and the text starts at 14; the text read
    // is "A", ending at the first zero byte.
    const auto make = [](std::uint32_t len) {
        Bytes m;
        ByteWriter w(m);
        w.u16(0x0C00).u16(0).u32(0).u16(100).u32(len);
        w.zeros(len);
        if (len) m[14] = 'A';
        return m;
    };
    const auto ok = decodeServerMessage(make(4999));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->kind, 100);
    EXPECT_EQ(ok->text, "A");
    // A length of 5000 is refused, and so is a length of 0.
    EXPECT_FALSE(decodeServerMessage(make(5000)));
    EXPECT_FALSE(decodeServerMessage(make(0)));
    auto shortOne = make(10);
    // The message announces 10 bytes of text but holds only 6 after offset 14, so it is refused.
    shortOne.resize(20);
    EXPECT_FALSE(decodeServerMessage(shortOne));
}

TEST(Feedback, DecodesWhatItEncodes) {
    const auto f = decodeFeedback(encodeFeedback("first", "second text"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->first, "first");
    EXPECT_EQ(f->second, "second text");
    const auto m = encodeFeedback("a", "b");
    // Cutting off the last byte makes the feedback undecodable.
    EXPECT_FALSE(decodeFeedback(ByteView(m).first(m.size() - 1)));
}

}  // namespace
}  // namespace lq
