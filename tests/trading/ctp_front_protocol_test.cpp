// The CTP front protocol: frames pinned by hand-written bytes, and the decoder's refusals.

#include <gtest/gtest.h>

#include <limits>

#include "trading/ctp_front_protocol.h"

namespace lq {
namespace {

Bytes hex(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

std::optional<CtpMessage> decodeAll(const Bytes& frame, std::string* error = nullptr) {
    CtpFrameReader r;
    r.feed(frame);
    auto m = r.next();
    if (error) *error = r.error();
    return m;
}

TEST(CtpFrontProtocolTest, GoldenFrames) {
    // A query request: header (length, version 1, type, flags "last", reserved, request id), then
    // the broker and investor texts with their 16-bit lengths.
    CtpMessage q;
    q.type = CtpMsg::ReqQryInvestor;
    q.requestId = 7;
    q.body = CtpQryInvestorField{"9999", "A1"};
    EXPECT_EQ(encodeCtpMessage(q), hex({0x0A, 0, 0, 0, 0x01, 0x07, 0x01, 0x00, 0x07, 0, 0, 0,  //
                                        0x04, 0, '9', '9', '9', '9', 0x02, 0, 'A', '1'}));

    // A refused login: reply info (error id, message) and no row.
    CtpMessage refused;
    refused.type = CtpMsg::RspUserLogin;
    refused.requestId = 2;
    refused.rspInfo = {3, "bad"};
    EXPECT_EQ(encodeCtpMessage(refused),
              hex({0x09, 0, 0, 0, 0x01, 0x83, 0x01, 0x00, 0x02, 0, 0, 0, 0x03, 0, 0, 0, 0x03, 0, 'b', 'a', 'd'}));

    // A reply with a row, not the last one: flags "has row" only.
    CtpMessage investor;
    investor.type = CtpMsg::RspQryInvestor;
    investor.flags = 0;
    investor.requestId = 9;
    investor.body = CtpInvestorField{"A1", "9", "N"};
    EXPECT_EQ(encodeCtpMessage(investor), hex({0x10, 0, 0, 0, 0x01, 0x87, 0x02, 0x00, 0x09, 0, 0, 0,  //
                                               0, 0, 0, 0, 0, 0,                                      // ok, no text
                                               0x02, 0, 'A', '1', 0x01, 0, '9', 0x01, 0, 'N'}));

    // An exchange status push.
    CtpMessage status;
    status.type = CtpMsg::RtnInstrumentStatus;
    status.body = CtpInstrumentStatusField{"SHFE", "", '2', "09:00:00", '1'};
    EXPECT_EQ(encodeCtpMessage(status),
              hex({0x14, 0, 0, 0, 0x01, 0xA2, 0x01, 0x00, 0, 0, 0, 0,  //
                   0x04, 0, 'S', 'H', 'F', 'E', 0, 0, '2', 0x08, 0, '0', '9', ':', '0', '0', ':', '0', '0', '1'}));

    // The flow subscription: two resume types with their 64-bit sequences.
    CtpMessage sub;
    sub.type = CtpMsg::FlowSubscribe;
    sub.body = CtpFlowSubscribe{CtpResumeType::Resume, 0x0102, CtpResumeType::Quick, 0};
    EXPECT_EQ(encodeCtpMessage(sub), hex({0x12, 0, 0, 0, 0x01, 0x01, 0x01, 0x00, 0, 0, 0, 0,  //
                                          0x01, 0x02, 0x01, 0, 0, 0, 0, 0, 0,                 //
                                          0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CtpFrontProtocolTest, OrderAndTradeRoundTripThroughAByteByByteStream) {
    CtpOrderField o;
    o.BrokerID = "9999";
    o.InvestorID = "A1";
    o.InstrumentID = "cu2405";
    o.ExchangeID = "SHFE";
    o.OrderRef = "        1201";
    o.Direction = '1';
    o.CombOffsetFlag = "3";
    o.CombHedgeFlag = "1";
    o.LimitPrice = 70120.5;
    o.VolumeTotalOriginal = 3;
    o.OrderSysID = "123456789012";
    o.OrderStatus = '1';
    o.VolumeTraded = 1;
    o.VolumeTotal = 2;
    o.FrontID = 1;
    o.SessionID = -5;
    o.SequenceNo = 42;
    o.StatusMsg = "\xB2\xBF\xB7\xD6";  // GBK
    CtpTradeField t;
    t.TradeID = "77";
    t.Price = 70100;
    t.Volume = 1;
    t.SequenceNo = 43;

    Bytes stream;
    for (const CtpMessage& m : {CtpMessage{CtpMsg::RtnOrder, kCtpFlagLast, 0, {}, o},
                                CtpMessage{CtpMsg::RtnTrade, kCtpFlagLast, 0, {}, t}}) {
        const Bytes f = encodeCtpMessage(m);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    CtpFrameReader r;
    std::vector<CtpMessage> got;
    for (std::uint8_t b : stream) {
        r.feed(ByteView(&b, 1));
        while (auto m = r.next()) got.push_back(*m);
    }
    ASSERT_FALSE(r.failed()) << r.error();
    ASSERT_EQ(got.size(), 2U);
    const auto& back = std::get<CtpOrderField>(got[0].body);
    EXPECT_EQ(back.OrderRef, o.OrderRef);
    EXPECT_EQ(back.OrderSysID, o.OrderSysID);
    EXPECT_EQ(back.LimitPrice, o.LimitPrice);
    EXPECT_EQ(back.SessionID, -5);
    EXPECT_EQ(back.StatusMsg, o.StatusMsg);
    EXPECT_EQ(std::get<CtpTradeField>(got[1].body).SequenceNo, 43);
}

TEST(CtpFrontProtocolTest, EncoderCutsTextsToTheirFieldWithoutSplittingACharacter) {
    CtpMessage m;
    m.type = CtpMsg::RspError;
    m.rspInfo.ErrorMsg = std::string(79, 'x') + "\xB4\xED";  // 81 bytes; the last character would be cut
    const auto back = decodeAll(encodeCtpMessage(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rspInfo.ErrorMsg, std::string(79, 'x'));
}

// The name-server exchange: who asks (broker, user, login mode) and the front it is given. Neither
// message belongs on a front's link, in either direction.
TEST(CtpFrontProtocolTest, NameServerFramesAndTheirPlace) {
    CtpMessage ask;
    ask.type = CtpMsg::ReqQryFront;
    ask.requestId = 1;
    ask.body = CtpFensUserInfoField{"9999", "A1", '0'};
    EXPECT_EQ(encodeCtpMessage(ask), hex({0x0B, 0, 0, 0, 0x01, 0x14, 0x01, 0x00, 0x01, 0, 0, 0,  //
                                          0x04, 0, '9', '9', '9', '9', 0x02, 0, 'A', '1', '0'}));
    CtpMessage answer;
    answer.type = CtpMsg::RspQryFront;
    answer.requestId = 1;
    answer.body = CtpFrontAddressField{"tcp://127.0.0.1:9"};
    const Bytes frame = hex({0x19, 0, 0, 0, 0x01, 0x94, 0x03, 0x00, 0x01, 0, 0, 0,  //
                             0, 0, 0, 0, 0, 0,                                      // ok, no text
                             0x11, 0, 't', 'c', 'p', ':', '/', '/', '1', '2', '7', '.', '0', '.', '0', '.', '1', ':', '9'});
    EXPECT_EQ(encodeCtpMessage(answer), frame);
    const auto back = decodeAll(frame);
    ASSERT_TRUE(back);
    ASSERT_TRUE(std::holds_alternative<CtpFrontAddressField>(back->body));
    EXPECT_EQ(std::get<CtpFrontAddressField>(back->body).FrontAddress, "tcp://127.0.0.1:9");

    for (const CtpMsg t : {CtpMsg::ReqQryFront, CtpMsg::RspQryFront}) {
        EXPECT_TRUE(ctpNameServerMessage(t));
        EXPECT_FALSE(ctpSentByTerminal(t));
        EXPECT_FALSE(ctpSentByFront(t));
    }
    EXPECT_TRUE(ctpIsReply(CtpMsg::RspQryFront));
    EXPECT_TRUE(ctpSentByTerminal(CtpMsg::ReqUserLogin));
    EXPECT_TRUE(ctpSentByFront(CtpMsg::RspUserLogin));
}

TEST(CtpFrontProtocolTest, DecoderRefusesWhatDoesNotFit) {
    const Bytes good = hex({0x0A, 0, 0, 0, 0x01, 0x07, 0x01, 0x00, 0x07, 0, 0, 0, 0x04, 0, '9', '9', '9', '9', 0x02, 0, 'A', '1'});
    ASSERT_TRUE(decodeAll(good));
    struct Case {
        const char* name;
        Bytes frame;
        const char* error;
    };
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    Bytes trailing = good;
    trailing[0] = 0x0B;
    trailing.push_back(0);
    Bytes longText = hex({0x0F, 0, 0, 0, 0x01, 0x07, 0x01, 0x00, 0, 0, 0, 0, 0x0B, 0});
    longText.insert(longText.end(), 11, '9');
    longText.insert(longText.end(), {0, 0});
    const std::vector<Case> cases = {
        {"another version", with(4, 2), "protocol version 2"},
        {"reserved byte set", with(7, 1), "reserved"},
        {"too long", with(2, 0x01), "longer than allowed"},
        {"unknown type", with(5, 0x40), "unknown message type"},
        {"unknown flag", with(6, 0x05), "flags"},
        {"row flag on a request", with(6, 0x03), "row flag"},
        {"bytes left over", trailing, "left over"},
        {"text longer than its field", longText, "longer than its field"},
        {"body cut short", with(0, 0x09), "too short"},
        {"bad resume type", hex({0x12, 0, 0, 0, 0x01, 0x01, 0x01, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0x01, 0, 0, 0, 0, 0, 0, 0, 0}),
         "resume type"},
    };
    for (const auto& c : cases) {
        std::string error;
        Bytes frame = c.frame;
        if (std::string(c.name) == "body cut short") frame.pop_back();
        EXPECT_FALSE(decodeAll(frame, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    // A price that is not a number.
    CtpMessage t{CtpMsg::RtnTrade, kCtpFlagLast, 0, {}, CtpTradeField{}};
    std::get<CtpTradeField>(t.body).Price = std::numeric_limits<double>::quiet_NaN();
    std::string error;
    EXPECT_FALSE(decodeAll(encodeCtpMessage(t), &error));
    EXPECT_NE(error.find("not finite"), std::string::npos);
    // A failed reader stays failed.
    CtpFrameReader r;
    r.feed(with(4, 9));
    EXPECT_FALSE(r.next());
    r.feed(good);
    EXPECT_FALSE(r.next());
    EXPECT_TRUE(r.failed());
}

}  // namespace
}  // namespace lq
