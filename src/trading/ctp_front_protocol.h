#pragma once
// The wire format between our CtpApi and the simulated broker's CTP front (docs/ctp-front-protocol.md).
// Length-prefixed frames with a version byte; each body is one field record of ctp_api.h, encoded
// field by field (numbers little-endian, texts with a 16-bit length and a per-field maximum).
// Both sides decode through the same functions; anything that does not fit is refused whole.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/bytes.h"
#include "trading/ctp_api.h"

namespace lq {

constexpr std::uint8_t kCtpProtocolVersion = 1;
constexpr std::size_t kCtpFrameHeaderSize = 12;
constexpr std::uint32_t kCtpMaxBody = 16 * 1024;

enum class CtpMsg : std::uint8_t {
    // terminal -> front
    FlowSubscribe = 0x01,
    ReqAuthenticate = 0x02,
    ReqUserLogin = 0x03,
    ReqSettlementInfoConfirm = 0x05,
    ReqQrySettlementInfo = 0x06,
    ReqQryInvestor = 0x07,
    ReqQryTradingCode = 0x08,
    ReqQryTradingAccount = 0x09,
    ReqQryInvestorPosition = 0x0A,
    ReqQryOrder = 0x0B,
    ReqQryTrade = 0x0C,
    ReqQryInstrumentMarginRate = 0x0D,
    ReqQryNotice = 0x0E,
    ReqQryTradingNotice = 0x0F,
    ReqOrderInsert = 0x10,
    ReqOrderAction = 0x11,
    Heartbeat = 0x12,
    // terminal -> name server (a connection of its own; never on a front's link)
    ReqQryFront = 0x14,
    // front -> terminal: the reply to request type T is T | 0x80
    RspAuthenticate = 0x82,
    RspUserLogin = 0x83,
    RspSettlementInfoConfirm = 0x85,
    RspQrySettlementInfo = 0x86,
    RspQryInvestor = 0x87,
    RspQryTradingCode = 0x88,
    RspQryTradingAccount = 0x89,
    RspQryInvestorPosition = 0x8A,
    RspQryOrder = 0x8B,
    RspQryTrade = 0x8C,
    RspQryInstrumentMarginRate = 0x8D,
    RspQryNotice = 0x8E,
    RspQryTradingNotice = 0x8F,
    RspOrderInsert = 0x90,
    RspOrderAction = 0x91,
    HeartbeatReply = 0x92,
    RspQryFront = 0x94,  // name server -> terminal
    RtnOrder = 0xA0,
    RtnTrade = 0xA1,
    RtnInstrumentStatus = 0xA2,
    RtnTradingNotice = 0xA3,
    RspError = 0xAF,
};

// Frame flags.
constexpr std::uint8_t kCtpFlagLast = 0x01;    // the last frame of a reply
constexpr std::uint8_t kCtpFlagHasRow = 0x02;  // the body holds a row after the reply info

// Where the terminal's flows resume after its next login (sent before ReqUserLogin).
struct CtpFlowSubscribe {
    CtpResumeType privateType = CtpResumeType::Resume;
    std::uint64_t privateFrom = 0;  // last private sequence received (Resume)
    CtpResumeType publicType = CtpResumeType::Resume;
    std::uint64_t publicFrom = 0;
};
struct CtpNoBody {};

using CtpBody = std::variant<CtpNoBody, CtpFlowSubscribe, CtpReqAuthenticateField, CtpRspAuthenticateField,
                             CtpReqUserLoginField, CtpRspUserLoginField, CtpSettlementInfoConfirmField,
                             CtpQrySettlementInfoField, CtpSettlementInfoField, CtpQryInvestorField, CtpInvestorField,
                             CtpTradingCodeField, CtpTradingAccountField, CtpInvestorPositionField,
                             CtpQryInstrumentMarginRateField, CtpInstrumentMarginRateField, CtpNoticeField,
                             CtpTradingNoticeField, CtpInputOrderField, CtpInputOrderActionField, CtpOrderField,
                             CtpTradeField, CtpInstrumentStatusField, CtpFensUserInfoField,
                             CtpFrontAddressField>;

struct CtpMessage {
    CtpMsg type = CtpMsg::Heartbeat;
    std::uint8_t flags = kCtpFlagLast;
    std::int32_t requestId = 0;
    CtpRspInfoField rspInfo;   // replies (types 0x82..0x91, 0xAF) only
    CtpBody body;              // CtpNoBody when the frame carries no row
    bool isLast() const { return (flags & kCtpFlagLast) != 0; }
};

// True for the types that carry reply info (the Rsp* messages, RspQryFront included).
bool ctpIsReply(CtpMsg type);
// True when the type is one the given side may receive (front: requests; terminal: replies, returns).
bool ctpSentByTerminal(CtpMsg type);
bool ctpSentByFront(CtpMsg type);
// The name-server exchange (ReqQryFront, RspQryFront): neither end of a front's link sends them.
bool ctpNameServerMessage(CtpMsg type);

// A whole frame, header included.
Bytes encodeCtpMessage(const CtpMessage& m);
// Decodes one frame's body (after its header was read). nullopt with `error` set when the body does
// not fit its type, a text is longer than its field, or bytes are left over.
std::optional<CtpMessage> decodeCtpBody(std::uint8_t type, std::uint8_t flags, std::int32_t requestId, ByteView body,
                                        std::string* error);

// Calls the CtpSpi method a message from the front stands for (requests are ignored).
void ctpDispatch(CtpSpi& spi, const CtpMessage& m);

// Splits a byte stream into frames. feed() appends; next() pops the next whole message, nullopt when
// more bytes are needed or after an error (failed() then holds, and the stream is unusable).
class CtpFrameReader {
public:
    void feed(ByteView bytes);
    std::optional<CtpMessage> next();
    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }

private:
    Bytes m_buffer;
    std::size_t m_start = 0;
    std::string m_error;
};

}  // namespace lq
