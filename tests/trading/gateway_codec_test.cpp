// The gateway link's bytes: frames, heartbeats, the sealed envelope and the request bodies, each
// against bytes written out by hand from the protocol tables.

#include <gtest/gtest.h>

#include "golden.h"
#include "trading/des.h"
#include "trading/gateway_envelope.h"
#include "trading/gateway_frame.h"
#include "trading/gateway_messages.h"
#include "trading/table_crc.h"
#include "trading/trade_codes.h"

namespace lq {
namespace {

// Turns a hex string into bytes two digits at a time, skipping single spaces between pairs;
// because of the i + 1 < size test, a trailing lone digit is ignored.
Bytes hex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size();) {
        if (h[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Gathers what the framer hands out: whole bodies in arrival order and a count of heartbeats. The
// handlers capture this, so the Collected object must outlive every feed call that uses them.
struct Collected {
    std::vector<Bytes> bodies;
    int heartbeats = 0;
    GatewayFramer::Handlers handlers() {
        return {[this](Bytes b) { bodies.push_back(std::move(b)); }, [this] { ++heartbeats; }};
    }
};

TEST(GatewayFrame, FrameHeadIsMarkComplementAndLength) {
    // For a 3-byte body, the frame is mark FD, then the 16-bit complement of length 3 (0xFFFC,
    // written FC FF), then the length as four little-endian bytes, then the body.
    EXPECT_EQ(gatewayFrame(hex("01 02 03")), hex("FD FC FF 03 00 00 00 01 02 03"));
    // 0x0123 bytes: the complement is of the low 16 bits only.
    const Bytes body(0x10123, 0xAA);
    const Bytes f = gatewayFrame(body);
    // Length 0x10123 is written 23 01 01 00, while the complement covers only 0x0123: 0xFEDC,
    // written DC FE.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 7), hex("FD DC FE 23 01 01 00"));
}

TEST(GatewayFrame, HeartbeatsStrayBytesAndBrokenHeadsBetweenFrames) {
    // frame(01 02), heartbeat, stray 00 and 41, a head whose complement is wrong, frame(03), heartbeat
    const Bytes stream = hex("FD FD FF 02 00 00 00 01 02  FB  00 41  FD 00 00 01 00 00 00  FD FE FF 01 00 00 00 03  FB");
    // Fed whole and fed one byte at a time, the result is the same.
    for (bool bytewise : {false, true}) {
        Collected c;
        GatewayFramer framer;
        // Feeding one byte at a time checks that the framer carries a half-read head or body over
        // to the next feed call.
        if (bytewise)
            for (auto b : stream) framer.feed(ByteView(&b, 1), c.handlers());
        else
            framer.feed(stream, c.handlers());
        // Only the two good frames count. The head for length 1 carries complement 00 00 where FE
        // FF is needed, so it yields no body.
        ASSERT_EQ(c.bodies.size(), 2u) << bytewise;
        EXPECT_EQ(c.bodies[0], hex("01 02"));
        EXPECT_EQ(c.bodies[1], hex("03"));
        EXPECT_EQ(c.heartbeats, 2);
    }
}

TEST(GatewayFrame, TornFrameIsSkippedAndTheNextOneTaken) {
    // A head cut after five bytes, then a whole frame: the torn head's bytes do not form a frame
    // (its length would swallow the next one, but the complement does not match).
    const Bytes stream = hex("FD FA FF 05 00  FD FD FF 02 00 00 00 07 08");
    Collected c;
    GatewayFramer framer;
    framer.feed(stream, c.handlers());
    ASSERT_EQ(c.bodies.size(), 1u);
    EXPECT_EQ(c.bodies[0], hex("07 08"));
}

TEST(GatewayFrame, AnOversizedLengthResynchronisesInsteadOfAllocating) {
    // Length 0x7FFF0000 with a matching complement: refused, and the frame after it is found.
    const Bytes stream = hex("FD FF FF 00 00 FF 7F  FD FE FF 01 00 00 00 09");
    Collected c;
    // With a limit of 1024 bytes, the claimed 0x7FFF0000-byte length is refused rather than
    // buffered, and afterwards skipped() is nonzero.
    GatewayFramer framer(1024);
    framer.feed(stream, c.handlers());
    ASSERT_EQ(c.bodies.size(), 1u);
    EXPECT_EQ(c.bodies[0], hex("09"));
    EXPECT_GT(framer.skipped(), 0u);
}

TEST(GatewayEnvelope, ElevenByteMessageSealsTo34BytesWithTheStandardVectors) {
    // Link key and session key chosen so that the two DES blocks are the standard's examples:
    // key 133457799BBCDFF1 turns 0123456789ABCDEF into 85E813540F0AB405, and key 0123456789ABCDEF
    // turns "Now is t" into 3FA40E8A984D4815.
    const std::string linkKey("\x13\x34\x57\x79\x9B\xBC\xDF\xF1", 8);
    const GatewaySessionKey session{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const std::string message = "Now is the ";  // 11 bytes
    const GatewayEnvelope envelope(linkKey);
    const Bytes sealed = envelope.seal(asBytes(message), session);
    // 34 bytes: a 10-byte head, the 8-byte session key sealed under the link key, and the 11-byte
    // message padded to two 8-byte blocks.
    ASSERT_EQ(sealed.size(), 34u);
    // After FF FF the head carries the whole envelope's length, 0x22 = 34, as four little-endian
    // bytes.
    EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 6), hex("FF FF 22 00 00 00"));
    EXPECT_EQ(Bytes(sealed.begin() + 10, sealed.begin() + 18), hex("85 E8 13 54 0F 0A B4 05"));
    EXPECT_EQ(Bytes(sealed.begin() + 18, sealed.begin() + 26), hex("3F A4 0E 8A 98 4D 48 15"));
    // Bytes 6-9 hold tableCrc taken over everything from byte 10 on, lowest byte first.
    const std::uint32_t crc = tableCrc(ByteView(sealed).subspan(10));
    EXPECT_EQ(Bytes(sealed.begin() + 6, sealed.begin() + 10),
              (Bytes{static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                     static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)}));

    GatewaySessionKey found{};
    const auto opened = envelope.open(sealed, &found);
    ASSERT_TRUE(opened);
    EXPECT_EQ(found, session);
    ASSERT_EQ(opened->size(), 16u);  // padded to whole blocks; the message's own length tells
    EXPECT_EQ(std::string(opened->begin(), opened->begin() + 11), message);
    EXPECT_EQ(Bytes(opened->begin() + 11, opened->end()), Bytes(5, 0));
}

TEST(GatewayEnvelope, DamagedOrMislengthedEnvelopesAreDropped) {
    const GatewayEnvelope envelope(kDefaultGatewayKey);
    // One real sealing under the default key; each case below spoils its own copy of it.
    const Bytes good = envelope.seal(asBytes(std::string_view("hello, gateway")), makeGatewaySessionKey());
    ASSERT_TRUE(envelope.open(good));
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        {"a payload bit", [](Bytes& b) { b.back() ^= 1; }},
        {"the sealed key", [](Bytes& b) { b[12] ^= 0x80; }},
        {"a length beyond the body", [](Bytes& b) { b[2] += 8; }},
        {"a length short of the body", [](Bytes& b) { b[2] -= 8; }},
        {"a length that is no whole block", [](Bytes& b) { b[2] -= 1; }},
        {"a cut body", [](Bytes& b) { b.resize(b.size() - 8); }},
        {"no body at all", [](Bytes& b) { b.resize(10); }},
    };
    // b[2] is the low byte of the length field, so adding or subtracting 8 moves the claimed
    // length by one block, and subtracting 1 leaves no multiple of 8; resize(10) keeps only the
    // head.
    for (const auto& c : cases) {
        Bytes b = good;
        c.spoil(b);
        EXPECT_FALSE(envelope.open(b)) << c.what;
    }
}

TEST(GatewayEnvelope, SessionKeysAreEightDigitsAndDiffer) {
    const auto a = makeGatewaySessionKey();
    const auto b = makeGatewaySessionKey();
    for (auto c : a) EXPECT_TRUE(c >= '0' && c <= '9');
    EXPECT_NE(a, b);  // 1 in 10^8 to fail by chance
}

// systemNumber 0x01020304 has four distinct bytes, so the tests can see them written lowest first
// as 04 03 02 01.
OrderRecord sampleOrder() {
    OrderRecord o;
    o.id.accountHint = 2;
    o.id.accountNumber = 1;
    o.id.market = '0';
    setField(o.id.instrumentId, "cu2405");
    o.flags = kFlagSell | kFlagClose;
    o.price = 70120.0;
    o.volume = 2;
    o.remainingVolume = 1;
    o.orderNumber = 100;
    o.systemNumber = 0x01020304;
    return o;
}

TEST(GatewayRequests, InsertBodyIs61BytesFromTheOrderRecord) {
    // The sequence 0x1234 appears as 34 12, and the length field 61 counts the whole body, its
    // six-byte type and length head included.
    const Bytes insert = encodeGatewayInsert(0x1234, sampleOrder());
    const Bytes want = hex(
        "00 08  3D 00 00 00  34 12  00 00  01 00"   // type, length 61, sequence, decimals 0, count 1
        "02 00  01 00  30"                          // account hint 2, number 1, market '0'
        "63 75 32 34 30 35 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // cu2405
        "03"                                        // sell + close
        "00 00 00 00 80 1E F1 40"                   // 70120.0
        "02 00 00 00");                             // 2 lots
    EXPECT_EQ(insert, want);
}

TEST(GatewayRequests, CancelBodyAddsRemainingOrderAndSystemNumber) {
    const Bytes cancel = encodeGatewayCancel(0x1234, sampleOrder());
    // 73 bytes: the insert's 61 plus remaining volume 1, order number 100 (0x64) and the system
    // number, four bytes each.
    ASSERT_EQ(cancel.size(), 73u);
    EXPECT_EQ(Bytes(cancel.begin(), cancel.begin() + 6), hex("00 09 49 00 00 00"));
    EXPECT_EQ(Bytes(cancel.begin() + 61, cancel.end()), hex("01 00 00 00  64 00 00 00  04 03 02 01"));
    const Bytes insert = encodeGatewayInsert(0x1234, sampleOrder());
    // Past the type and length, the cancel repeats the insert byte for byte.
    EXPECT_EQ(Bytes(cancel.begin() + 6, cancel.begin() + 61), Bytes(insert.begin() + 6, insert.end()));
    const auto back = decodeGatewayOrderRequest(cancel);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->order.orderNumber, 100);
    EXPECT_EQ(back->order.remainingVolume, 1);
    EXPECT_EQ(back->order.id.idText(), "cu2405");
    EXPECT_EQ(back->order.price, 70120.0);
}

TEST(GatewayRequests, QueriesLogoutAndMaximumVolume) {
    EXPECT_EQ(encodeGatewayAccountRequest(gw::kQueryOrders, 0x0102, 3, 7),
              hex("00 42 10 00 00 00 02 01 00 00 01 00 03 00 07 00"));
    EXPECT_EQ(encodeGatewayAccountRequest(gw::kLogout, 5, 0, 1), hex("00 3F 10 00 00 00 05 00 00 00 01 00 00 00 01 00"));
    GatewayMaxVolumeRequest r;
    r.slot = 1;
    r.accountHint = 0;
    r.accountNumber = 1;
    r.market = '1';
    r.instrumentId = "m2405";
    r.speculation = true;
    r.price = 2.0;
    r.instrumentIndex = 9;
    const Bytes mv = encodeGatewayMaxVolume(6, r);
    // From byte 46 the tail holds three zero bytes, then price 2.0 as a little-endian double at
    // 49-56 and instrument index 9 at 57-58.
    ASSERT_EQ(mv.size(), 59u);
    EXPECT_EQ(Bytes(mv.begin(), mv.begin() + 17), hex("00 0D 3B 00 00 00 06 00 01 00 01 00 00 00 01 00 31"));
    EXPECT_EQ(Bytes(mv.begin() + 46, mv.end()), hex("00 00 00 00 00 00 00 00 00 00 40 09 00"));
    r.speculation = false;  // a hedge ticket
    // A hedge ticket puts 4 into byte 48, which stays zero for speculation.
    EXPECT_EQ(encodeGatewayMaxVolume(6, r)[48], 4);
}

TEST(GatewayRequests, LoginEntriesAndHello) {
    const Bytes login = encodeGatewayLogin(9, {{4, 2, "8800123", "pw"}});
    // 12 bytes of head and entry count, then 39 bytes for the single login entry.
    ASSERT_EQ(login.size(), 12u + 39u);
    EXPECT_EQ(Bytes(login.begin(), login.begin() + 16), hex("00 01 33 00 00 00 09 00 00 00 01 00 04 00 02 00"));
    // The account id's text starts at byte 16 and the password at byte 34; decoding gives the
    // password back.
    EXPECT_EQ(std::string(login.begin() + 16, login.begin() + 23), "8800123");
    EXPECT_EQ(login[34], 'p');
    const auto back = decodeGatewayLogin(login);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].password, "pw");

    GatewayHello h;
    h.linkId = "L1";
    h.linkPassword = "k";
    h.address = "7F000001";
    const Bytes hello = encodeGatewayHello(h);
    EXPECT_EQ(hello, hex("0A 02 00 4C 31 00 01 00 6B 00 1B 00 00 00 01 00 37 46 30 30 30 30 30 31 20 20 00"));
    const auto decoded = decodeGatewayHello(hello);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->linkId, "L1");
    EXPECT_EQ(decoded->address, "7F000001");
    // A hello encoded with no mac decodes to an empty one.
    EXPECT_EQ(decoded->mac, "");
}

TEST(GatewayReplies, RowSlicesFollowTheRecordLayouts) {
    // 0xC100 layout A: PositionRecord bytes 14-118.
    test::Golden a(kGatewayPositionRowA);
    // Each Golden call writes one field at its offset in the row and leaves the rest zero. Reading
    // the row into a record and writing it back must reproduce the same bytes.
    a.u8(0, '0').text(1, "cu2405").i32(32, 2).f64(36, 2.0).f64(44, 2.0).f64(52, 0.5).i32(60, 2).f64(96, 1.0).u8(104, 4);
    PositionRecord p;
    applyGatewayPositionRowA(p, a.b);
    EXPECT_EQ(p.id.market, '0');
    EXPECT_EQ(p.id.idText(), "cu2405");
    EXPECT_EQ(p.longVolume, 2);
    EXPECT_EQ(p.longPositionAverage, 2.0);
    EXPECT_EQ(p.longMarkToMarket, 0.5);
    EXPECT_EQ(p.longTodayVolume, 2);
    EXPECT_EQ(p.shortVolume, 0);
    EXPECT_EQ(p.lastPrice, 1.0);
    EXPECT_EQ(p.hedgeCode, 4);
    EXPECT_EQ(gatewayPositionRowA(p), a.b);

    // Layout B: its own 81-byte row.
    test::Golden b(kGatewayPositionRowB);
    b.u8(0, '1').text(1, "m2405").i32(32, 3).i32(36, 1).i32(40, 2).i32(44, 3).f64(48, 2.0).f64(56, 0.5).f64(64, 1.0).f64(72, 2.0).u8(80, 5);
    const auto rowB = GatewayPositionRowB::decode(b.b);
    ASSERT_TRUE(rowB);
    EXPECT_EQ(rowB->instrumentId, "m2405");
    EXPECT_EQ(rowB->volume, 3);
    EXPECT_EQ(rowB->closable, 2);
    EXPECT_EQ(rowB->markToMarket, 0.5);
    EXPECT_EQ(rowB->lastPrice, 2.0);
    EXPECT_EQ(rowB->flags, 5);
    EXPECT_EQ(rowB->encode(), b.b);
    // One byte short of the 81-byte row, decode refuses it.
    EXPECT_FALSE(GatewayPositionRowB::decode(ByteView(b.b).first(80)));

    // 0xC000: the funds block from pre-balance through the byte after the risk degree.
    test::Golden f(kGatewayFundsBlock);
    f.f64(0, 1.0).f64(8, 2.0).f64(16, 0.5).f64(88, 2.0).f32(96, 0.5f).u8(100, 0);
    AccountFunds funds;
    funds.cashDifference = 9;  // outside the block: kept
    // Only fields inside the block are overwritten, so cashDifference keeps the 9 set before.
    applyGatewayFundsBlock(funds, f.b);
    EXPECT_EQ(funds.preBalance, 1.0);
    EXPECT_EQ(funds.available, 2.0);
    EXPECT_EQ(funds.closeProfit, 0.5);
    EXPECT_EQ(funds.dynamicEquity, 2.0);
    EXPECT_EQ(funds.riskDegree, 0.5f);
    EXPECT_EQ(funds.cashDifference, 9);
    EXPECT_EQ(gatewayFundsBlock(funds), f.b);

    // 0x8500 rows: OrderRecord bytes 14-95; 0x8700 rows: TradeRecord bytes 14-79.
    OrderRecord o = sampleOrder();
    o.state = 'a';
    const Bytes row = gatewayOrderRow(o);
    // 82 bytes hold record bytes 14-95, so a record offset less 14 gives the row index: flags 46
    // to 32, order number 59 to 45, state 63 to 49.
    ASSERT_EQ(row.size(), 82u);
    EXPECT_EQ(row[0], '0');
    EXPECT_EQ(row[32], 0x03);          // flags (record byte 46)
    EXPECT_EQ(row[49], 'a');           // state (record byte 63)
    EXPECT_EQ(Bytes(row.begin() + 45, row.begin() + 49), hex("64 00 00 00"));  // order number (59)
    TradeRecord t;
    t.id.market = '0';
    t.volume = 2;
    t.remainingAfter = 0;
    t.reserved79 = 'c';
    const Bytes trow = gatewayTradeRow(t);
    // 66 bytes hold record bytes 14-79: volume at 55 lands at 41, remaining at 75 lands at 61, and
    // byte 79 lands at 65.
    ASSERT_EQ(trow.size(), 66u);
    EXPECT_EQ(Bytes(trow.begin() + 41, trow.begin() + 45), hex("02 00 00 00"));  // volume (55)
    EXPECT_EQ(Bytes(trow.begin() + 61, trow.begin() + 65), hex("00 00 00 00"));  // remaining (75)
    EXPECT_EQ(trow[65], 'c');                                                     // state after (79)
}

TEST(GatewayReplies, HeaderAndTexts) {
    GatewayReplyHeader h;
    h.type = gw::kOrdersReply | 1;
    h.sequence = 0x0203;
    h.value = static_cast<std::uint16_t>(-1);
    h.rows = -1;
    h.account = 3;
    // The header alone is 18 bytes (0x12), and the value and rows of -1 appear as runs of FF
    // bytes.
    EXPECT_EQ(encodeGatewayReply(h, {}), hex("01 C2 12 00 00 00 03 02 FF FF FF FF 00 00 00 00 03 00"));
    const Bytes err = encodeGatewayError(gw::kOrderAck, 7, 3, "no");
    // 20 bytes: the 18-byte header followed by the two characters of "no".
    EXPECT_EQ(err, hex("00 88 14 00 00 00 07 00 00 00 00 00 02 00 00 00 03 00 6E 6F"));
    const Bytes text = encodeGatewayText(3, "hi");
    EXPECT_EQ(decodeGatewayText(text), "hi");
    // The last six of the 33 bytes are two zero bytes, the length 2 as two bytes, and the two
    // characters.
    EXPECT_EQ(text.size(), 33u);
    EXPECT_EQ(Bytes(text.begin() + 27, text.end()), hex("00 00 02 00 68 69"));
    const Bytes ready = encodeGatewayLinkReady({{8, 0, 1, 0, 0}, {100, 0, 0, 0, 0}});
    EXPECT_EQ(Bytes(ready.begin(), ready.begin() + 15), hex("00 82 1F 00 00 00 08 00 01 00 00 64 00 00 00"));
}

}  // namespace
}  // namespace lq
