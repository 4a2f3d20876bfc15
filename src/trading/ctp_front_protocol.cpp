/*
 * Encodes and decodes the frames exchanged with a CTP front or name server. Each record type has
 * one visit overload that lists its fields in wire order, and the same overload drives both Writer
 * (encoding) and Reader (decoding), so the order is defined once. encodeCtpMessage writes a
 * 12-byte header, then the reply info for replies, then the record. CtpFrameReader buffers a byte
 * stream, checks each header and hands the whole body to decodeCtpBody. decodeCtpBody picks the
 * record type through withRecordType and refuses the frame on bad flags, overlong text, short data
 * or leftover bytes. ctpDispatch passes a decoded message from the front to the matching CtpSpi
 * callback.
 */
#include "trading/ctp_front_protocol.h"

#include <algorithm>
#include <cmath>

namespace lq {

namespace {

// Widths of the text fields (the longest text each may hold).
constexpr std::size_t kBroker = 10, kInvestor = 12, kUser = 15, kInstrument = 30, kExchange = 8;
constexpr std::size_t kDate = 8, kTime = 8, kRef = 12, kSysId = 20, kLocalId = 12, kPassword = 40;
constexpr std::size_t kProduct = 10, kAuth = 16, kAppId = 32, kCurrency = 3, kName = 80, kMsg = 80;
constexpr std::size_t kContent = 500, kNotice = 500, kFlags = 4, kTradeId = 20, kSystemName = 40;
constexpr std::size_t kFrontAddress = 64;

// One visit per record, shared by the writer and the reader so the two cannot drift apart.
class Writer {
public:
    // Appends to `out` through a ByteWriter, so encodeCtpMessage can write the header and body
    // into one buffer.
    explicit Writer(Bytes& out) : m_w(out) {}
    // Writes a 16-bit byte count followed by at most `max` bytes of `s`. Example with max 3 and s
    // = 'a' plus two double-byte characters (5 bytes): n goes 0→1, then 1→3, and the next step
    // would reach 5 > 3, so 3 bytes are sent and the count is 3. Every width is at most 500, so
    // the count fits in 16 bits.
    void text(const std::string& s, std::size_t max) {
        // The sender never sends more than fits, and never half a GBK double-byte character.
        std::size_t n = 0;
        while (n < s.size()) {
            // A byte of 0x81 or more starts a two-byte character, unless it is the string's last
            // byte; then it is counted as one byte.
            const std::size_t step = static_cast<std::uint8_t>(s[n]) >= 0x81 && n + 1 < s.size() ? 2 : 1;
            // Stops before a character that would cross `max`, so the text is cut short rather
            // than split.
            if (n + step > max) break;
            n += step;
        }
        m_w.u16(static_cast<std::uint16_t>(n));
        m_w.bytes(asBytes(std::string_view(s).substr(0, n)));
    }
    // The parameters are const references with the same names as Reader's, so one visit template
    // compiles for both. Writer only reads them.
    void ch(const char& c) { m_w.u8(static_cast<std::uint8_t>(c)); }
    void i32(const std::int32_t& v) { m_w.i32(v); }
    void f64(const double& v) { m_w.f64(v); }
    void u64(const std::uint64_t& v) { m_w.u64(v); }
    // Writes any enum as one byte. Reader's e8 accepts only the values 0 to 2.
    template <class E>
    void e8(const E& v) { m_w.u8(static_cast<std::uint8_t>(v)); }

private:
    ByteWriter m_w;
};

// Decodes into a record's fields through a shared ByteReader. It keeps the first failure it finds,
// and decodeCtpBody checks ok() once after the whole record has been read.
class Reader {
public:
    explicit Reader(ByteReader& r) : m_r(r) {}
    // Reads the 16-bit count and then that many bytes. A count above the field's width fails and
    // leaves `s` unchanged. Only the length is checked here, not how the characters are split.
    void text(std::string& s, std::size_t max) {
        const std::uint16_t n = m_r.u16();
        // Once the byte reader has run short, nothing more is read for this field.
        if (!m_r.ok()) return;
        if (n > max) return fail("text longer than its field");
        s = std::string(asChars(m_r.view(n)));
    }
    void ch(char& c) { c = static_cast<char>(m_r.u8()); }
    void i32(std::int32_t& v) { v = m_r.i32(); }
    // The value is stored before the check, so a NaN or an infinity still ends up in the field,
    // but the frame is refused.
    void f64(double& v) {
        v = m_r.f64();
        if (!std::isfinite(v)) fail("a number is not finite");
    }
    void u64(std::uint64_t& v) { v = m_r.u64(); }
    template <class E>
    void e8(E& v) {
        const std::uint8_t b = m_r.u8();
        // Any byte above 2 fails and leaves `v` at its default.
        if (b > 2) return fail("unknown resume type");
        v = static_cast<E>(b);
    }
    // True only when the byte reader never ran short and no field check failed.
    bool ok() const { return m_r.ok() && m_error.empty(); }
    // When no check of this class failed, the failure came from the byte reader, and it is
    // reported as a short body.
    std::string error() const { return m_error.empty() ? std::string("body too short") : m_error; }

private:
    // Only the first reason is kept, so the error names the earliest bad field.
    void fail(const char* why) {
        if (m_error.empty()) m_error = why;
    }
    ByteReader& m_r;
    std::string m_error;
};

// Each visit lists its fields in wire order, with one width per text. Changing the order or a
// width changes the format for both encoding and decoding.
template <class A> void visit(A& a, CtpRspInfoField& f) { a.i32(f.ErrorID); a.text(f.ErrorMsg, kMsg); }
// The resume types go out as one byte each and are read back through e8's range check.
template <class A> void visit(A& a, CtpFlowSubscribe& f) { a.e8(f.privateType); a.u64(f.privateFrom); a.e8(f.publicType); a.u64(f.publicFrom); }
template <class A> void visit(A& a, CtpReqAuthenticateField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.UserID, kUser); a.text(f.UserProductInfo, kProduct);
    a.text(f.AuthCode, kAuth); a.text(f.AppID, kAppId);
}
template <class A> void visit(A& a, CtpRspAuthenticateField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.UserID, kUser); a.text(f.UserProductInfo, kProduct); a.text(f.AppID, kAppId);
}
template <class A> void visit(A& a, CtpReqUserLoginField& f) {
    // The password fields travel as plain length-prefixed text, up to 40 bytes each.
    a.text(f.TradingDay, kDate); a.text(f.BrokerID, kBroker); a.text(f.UserID, kUser); a.text(f.Password, kPassword);
    a.text(f.UserProductInfo, kProduct); a.text(f.OneTimePassword, kPassword);
}
template <class A> void visit(A& a, CtpRspUserLoginField& f) {
    a.text(f.TradingDay, kDate); a.text(f.LoginTime, kTime); a.text(f.BrokerID, kBroker); a.text(f.UserID, kUser);
    a.text(f.SystemName, kSystemName); a.i32(f.FrontID); a.i32(f.SessionID); a.text(f.MaxOrderRef, kRef);
}
template <class A> void visit(A& a, CtpSettlementInfoConfirmField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor); a.text(f.ConfirmDate, kDate); a.text(f.ConfirmTime, kTime);
}
template <class A> void visit(A& a, CtpQrySettlementInfoField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor); a.text(f.TradingDay, kDate);
}
template <class A> void visit(A& a, CtpSettlementInfoField& f) {
    a.text(f.TradingDay, kDate); a.i32(f.SettlementID); a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor);
    a.i32(f.SequenceNo); a.text(f.Content, kContent);
}
template <class A> void visit(A& a, CtpQryInvestorField& f) { a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor); }
template <class A> void visit(A& a, CtpInvestorField& f) {
    a.text(f.InvestorID, kInvestor); a.text(f.BrokerID, kBroker); a.text(f.InvestorName, kName);
}
template <class A> void visit(A& a, CtpTradingCodeField& f) {
    a.text(f.InvestorID, kInvestor); a.text(f.BrokerID, kBroker); a.text(f.ExchangeID, kExchange); a.text(f.ClientID, kInvestor);
}
template <class A> void visit(A& a, CtpTradingAccountField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.AccountID, kInvestor); a.text(f.CurrencyID, kCurrency);
    // The 20 balances go out as 8-byte doubles in this listed order, 160 bytes in all. Reordering
    // the list reorders the wire.
    for (double* d : {&f.PreBalance, &f.PreDeposit, &f.Deposit, &f.Withdraw, &f.FrozenMargin, &f.CurrMargin, &f.CashIn,
                      &f.Commission, &f.CloseProfit, &f.PositionProfit, &f.Balance, &f.Available, &f.WithdrawQuota,
                      &f.DeliveryMargin, &f.PreFundMortgageIn, &f.PreFundMortgageOut, &f.FundMortgageIn,
                      &f.FundMortgageOut, &f.FundMortgageAvailable, &f.MortgageableFund})
        a.f64(*d);
}
template <class A> void visit(A& a, CtpInvestorPositionField& f) {
    a.text(f.InstrumentID, kInstrument); a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor);
    a.text(f.ExchangeID, kExchange); a.ch(f.PosiDirection); a.ch(f.HedgeFlag);
    // Seven 32-bit counts come first, then the four doubles below.
    for (std::int32_t* v : {&f.YdPosition, &f.Position, &f.TodayPosition, &f.LongFrozen, &f.ShortFrozen, &f.StrikeFrozen,
                            &f.AbandonFrozen})
        a.i32(*v);
    for (double* d : {&f.PositionProfit, &f.PositionCost, &f.OpenCost, &f.UseMargin}) a.f64(*d);
}
template <class A> void visit(A& a, CtpQryInstrumentMarginRateField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor); a.text(f.InstrumentID, kInstrument); a.ch(f.HedgeFlag);
}
template <class A> void visit(A& a, CtpInstrumentMarginRateField& f) {
    a.text(f.InstrumentID, kInstrument); a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor); a.ch(f.HedgeFlag);
    a.f64(f.LongMarginRatioByMoney); a.f64(f.LongMarginRatioByVolume);
    a.f64(f.ShortMarginRatioByMoney); a.f64(f.ShortMarginRatioByVolume);
}
template <class A> void visit(A& a, CtpNoticeField& f) { a.text(f.BrokerID, kBroker); a.text(f.Content, kNotice); }
template <class A> void visit(A& a, CtpTradingNoticeField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor); a.text(f.SendTime, kTime);
    a.text(f.FieldContent, kNotice); a.i32(f.SequenceNo);
}
template <class A> void visit(A& a, CtpInputOrderField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor); a.text(f.InstrumentID, kInstrument);
    a.text(f.ExchangeID, kExchange); a.text(f.OrderRef, kRef); a.text(f.UserID, kUser);
    a.ch(f.OrderPriceType); a.ch(f.Direction); a.text(f.CombOffsetFlag, kFlags); a.text(f.CombHedgeFlag, kFlags);
    a.f64(f.LimitPrice); a.i32(f.VolumeTotalOriginal); a.ch(f.TimeCondition); a.ch(f.VolumeCondition);
    a.i32(f.MinVolume); a.ch(f.ContingentCondition); a.ch(f.ForceCloseReason); a.i32(f.IsAutoSuspend);
    a.i32(f.UserForceClose);
}
template <class A> void visit(A& a, CtpInputOrderActionField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor); a.text(f.OrderRef, kRef); a.i32(f.FrontID);
    a.i32(f.SessionID); a.text(f.ExchangeID, kExchange); a.text(f.OrderSysID, kSysId); a.ch(f.ActionFlag);
    a.text(f.InstrumentID, kInstrument);
}
template <class A> void visit(A& a, CtpOrderField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor); a.text(f.InstrumentID, kInstrument);
    a.text(f.ExchangeID, kExchange); a.text(f.OrderRef, kRef); a.ch(f.OrderPriceType); a.ch(f.Direction);
    a.text(f.CombOffsetFlag, kFlags); a.text(f.CombHedgeFlag, kFlags); a.f64(f.LimitPrice);
    a.i32(f.VolumeTotalOriginal); a.ch(f.TimeCondition); a.ch(f.VolumeCondition); a.text(f.OrderLocalID, kLocalId);
    a.text(f.OrderSysID, kSysId); a.ch(f.OrderStatus); a.text(f.InsertDate, kDate); a.text(f.InsertTime, kTime);
    a.text(f.CancelTime, kTime); a.i32(f.VolumeTraded); a.i32(f.VolumeTotal); a.i32(f.FrontID); a.i32(f.SessionID);
    a.i32(f.SequenceNo); a.text(f.StatusMsg, kMsg);
}
template <class A> void visit(A& a, CtpTradeField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.InvestorID, kInvestor); a.text(f.InstrumentID, kInstrument);
    a.text(f.ExchangeID, kExchange); a.text(f.OrderRef, kRef); a.text(f.TradeID, kTradeId);
    a.text(f.OrderSysID, kSysId); a.text(f.OrderLocalID, kLocalId); a.ch(f.Direction); a.ch(f.OffsetFlag);
    a.ch(f.HedgeFlag); a.f64(f.Price); a.i32(f.Volume); a.text(f.TradeDate, kDate); a.text(f.TradeTime, kTime);
    a.i32(f.SequenceNo);
}
template <class A> void visit(A& a, CtpInstrumentStatusField& f) {
    a.text(f.ExchangeID, kExchange); a.text(f.InstrumentID, kInstrument); a.ch(f.InstrumentStatus);
    a.text(f.EnterTime, kTime); a.ch(f.EnterReason);
}
template <class A> void visit(A& a, CtpFensUserInfoField& f) {
    a.text(f.BrokerID, kBroker); a.text(f.UserID, kUser); a.ch(f.LoginMode);
}
template <class A> void visit(A& a, CtpFrontAddressField& f) { a.text(f.FrontAddress, kFrontAddress); }

// The record each message type carries; CtpNoBody for none.
template <class F>
bool withRecordType(CtpMsg t, F&& f) {
    switch (t) {
    case CtpMsg::FlowSubscribe: f(CtpFlowSubscribe{}); return true;
    case CtpMsg::ReqAuthenticate: f(CtpReqAuthenticateField{}); return true;
    case CtpMsg::ReqUserLogin: f(CtpReqUserLoginField{}); return true;
    case CtpMsg::ReqSettlementInfoConfirm: case CtpMsg::RspSettlementInfoConfirm: f(CtpSettlementInfoConfirmField{}); return true;
    case CtpMsg::ReqQrySettlementInfo: f(CtpQrySettlementInfoField{}); return true;
    // Most query requests share CtpQryInvestorField; settlement info and margin rate use their own
    // request records.
    case CtpMsg::ReqQryInvestor: case CtpMsg::ReqQryTradingCode: case CtpMsg::ReqQryTradingAccount:
    case CtpMsg::ReqQryInvestorPosition: case CtpMsg::ReqQryOrder: case CtpMsg::ReqQryTrade: case CtpMsg::ReqQryNotice:
    case CtpMsg::ReqQryTradingNotice: f(CtpQryInvestorField{}); return true;
    case CtpMsg::ReqQryInstrumentMarginRate: f(CtpQryInstrumentMarginRateField{}); return true;
    case CtpMsg::ReqOrderInsert: case CtpMsg::RspOrderInsert: f(CtpInputOrderField{}); return true;
    case CtpMsg::ReqOrderAction: case CtpMsg::RspOrderAction: f(CtpInputOrderActionField{}); return true;
    // These three types carry no record. RspError brings only its reply info.
    case CtpMsg::Heartbeat: case CtpMsg::HeartbeatReply: case CtpMsg::RspError: f(CtpNoBody{}); return true;
    case CtpMsg::RspAuthenticate: f(CtpRspAuthenticateField{}); return true;
    case CtpMsg::RspUserLogin: f(CtpRspUserLoginField{}); return true;
    case CtpMsg::RspQrySettlementInfo: f(CtpSettlementInfoField{}); return true;
    case CtpMsg::RspQryInvestor: f(CtpInvestorField{}); return true;
    case CtpMsg::RspQryTradingCode: f(CtpTradingCodeField{}); return true;
    case CtpMsg::RspQryTradingAccount: f(CtpTradingAccountField{}); return true;
    case CtpMsg::RspQryInvestorPosition: f(CtpInvestorPositionField{}); return true;
    case CtpMsg::RspQryOrder: case CtpMsg::RtnOrder: f(CtpOrderField{}); return true;
    case CtpMsg::RspQryTrade: case CtpMsg::RtnTrade: f(CtpTradeField{}); return true;
    case CtpMsg::RspQryInstrumentMarginRate: f(CtpInstrumentMarginRateField{}); return true;
    case CtpMsg::RspQryNotice: f(CtpNoticeField{}); return true;
    case CtpMsg::RspQryTradingNotice: case CtpMsg::RtnTradingNotice: f(CtpTradingNoticeField{}); return true;
    case CtpMsg::RtnInstrumentStatus: f(CtpInstrumentStatusField{}); return true;
    case CtpMsg::ReqQryFront: f(CtpFensUserInfoField{}); return true;
    case CtpMsg::RspQryFront: f(CtpFrontAddressField{}); return true;
    }
    return false;
}

// Requests and pushes always carry their record; replies carry it when the has-row flag says so.
bool rowRequired(CtpMsg t) { return !ctpIsReply(t) && t != CtpMsg::Heartbeat && t != CtpMsg::HeartbeatReply; }

}  // namespace

// The range 0x82 to 0x91 holds the replies to requests. For example, RspOrderAction (0x91) is a
// reply, while HeartbeatReply (0x92) and the Rtn* pushes (0xA0 to 0xA3) are not, so they carry no
// reply info.
bool ctpIsReply(CtpMsg type) {
    const auto v = static_cast<std::uint8_t>(type);
    return (v >= 0x82 && v <= 0x91) || type == CtpMsg::RspError || type == CtpMsg::RspQryFront;
}

bool ctpNameServerMessage(CtpMsg type) { return type == CtpMsg::ReqQryFront || type == CtpMsg::RspQryFront; }
// ReqQryFront (0x14) is below 0x80 but is excluded, because it travels only to a name server.
bool ctpSentByTerminal(CtpMsg type) { return static_cast<std::uint8_t>(type) < 0x80 && !ctpNameServerMessage(type); }
// RspQryFront (0x94) is excluded for the same reason.
bool ctpSentByFront(CtpMsg type) { return static_cast<std::uint8_t>(type) >= 0x80 && !ctpNameServerMessage(type); }

// Builds the header and body in one buffer. The length field is filled in last, once the body size
// is known.
Bytes encodeCtpMessage(const CtpMessage& m) {
    Bytes out;
    out.reserve(128);
    ByteWriter head(out);
    // A placeholder that is overwritten once the body is written.
    head.u32(0);  // patched below
    head.u8(kCtpProtocolVersion);
    head.u8(static_cast<std::uint8_t>(m.type));
    const bool hasRow = !std::holds_alternative<CtpNoBody>(m.body);
    // Only the caller's last bit is kept. The has-row bit is derived from the body.
    std::uint8_t flags = static_cast<std::uint8_t>(m.flags & kCtpFlagLast);
    // Only replies set the has-row bit; for other types the row is implied by the type.
    if (hasRow && ctpIsReply(m.type)) flags |= kCtpFlagHasRow;
    head.u8(flags);
    // The reserved byte is always zero, and CtpFrameReader refuses a frame where it is not.
    head.u8(0);
    head.i32(m.requestId);
    Writer w(out);
    // Replies always carry their reply info ahead of any row, even when there is no row.
    if (ctpIsReply(m.type)) visit(w, const_cast<CtpRspInfoField&>(m.rspInfo));
    if (hasRow) std::visit([&](auto& rec) {
            using T = std::decay_t<decltype(rec)>;
            if constexpr (!std::is_same_v<T, CtpNoBody>) visit(w, const_cast<T&>(rec));
        }, m.body);
    // The length excludes the 12-byte header. For example, a heartbeat's buffer is 12 bytes long,
    // so its length is 0.
    const auto body = static_cast<std::uint32_t>(out.size() - kCtpFrameHeaderSize);
    // Writes the length little-endian, lowest byte first, into bytes 0 to 3.
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(body >> (8 * i));
    return out;
}

// `type` is any header byte; it is cast to CtpMsg first and checked by withRecordType below.
std::optional<CtpMessage> decodeCtpBody(std::uint8_t type, std::uint8_t flags, std::int32_t requestId, ByteView body,
                                        std::string* error) {
    const auto fail = [&](std::string why) -> std::optional<CtpMessage> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    CtpMessage m;
    m.type = static_cast<CtpMsg>(type);
    m.flags = flags;
    m.requestId = requestId;
    // Only the last and has-row bits may be set; for example, a flags byte of 0x04 is refused.
    if ((flags & ~(kCtpFlagLast | kCtpFlagHasRow)) != 0) return fail("unknown frame flags");
    ByteReader br(body);
    Reader r(br);
    const bool reply = ctpIsReply(m.type);
    // A reply's info is read before its row, in the order encodeCtpMessage wrote it.
    if (reply) visit(r, m.rspInfo);
    // Replies use the flag. Other types use rowRequired, so a heartbeat is read with no row and a
    // request is read with its row.
    const bool withRow = reply ? (flags & kCtpFlagHasRow) != 0 : rowRequired(m.type);
    if (!reply && (flags & kCtpFlagHasRow)) return fail("row flag on a message that is not a reply");
    // The lambda gets a fresh record, fills it from the body and moves it into the message, but
    // only when a row is expected.
    bool known = withRecordType(m.type, [&](auto rec) {
        using T = decltype(rec);
        if constexpr (!std::is_same_v<T, CtpNoBody>) {
            if (withRow) {
                visit(r, rec);
                m.body = std::move(rec);
            }
        } else if (withRow && !reply) {
            // a message without a record
        }
    });
    // The reply info may already have been read at this point, but an unknown type refuses the
    // whole frame.
    if (!known) return fail("unknown message type " + std::to_string(type));
    // Catches a reply whose type has no record, such as RspError, that sets the has-row flag.
    if (withRow && std::holds_alternative<CtpNoBody>(m.body) && m.type != CtpMsg::Heartbeat &&
        m.type != CtpMsg::HeartbeatReply)
        return fail("a row flag on a message that has no record");
    // Reader failures are reported only after the type checks, so the more basic cause is named
    // first.
    if (!r.ok()) return fail(r.error());
    // A body must be used exactly; for example, a heartbeat with one extra byte is refused.
    if (!br.atEnd()) return fail("bytes left over after the record");
    return m;
}

namespace {
// Returns nullptr when the body holds another alternative, or no row at all.
template <class T>
const T* rowOf(const CtpMessage& m) {
    return std::get_if<T>(&m.body);
}
}  // namespace

// A reply's row pointer may be null when the frame had no row, and its info always points at the
// message's own rspInfo. Pushes are passed on only when their row is present.
void ctpDispatch(CtpSpi& s, const CtpMessage& m) {
    const CtpRspInfoField* info = ctpIsReply(m.type) ? &m.rspInfo : nullptr;
    const int id = m.requestId;
    const bool last = m.isLast();
    switch (m.type) {
    case CtpMsg::RspAuthenticate: s.OnRspAuthenticate(rowOf<CtpRspAuthenticateField>(m), info, id, last); break;
    case CtpMsg::RspUserLogin: s.OnRspUserLogin(rowOf<CtpRspUserLoginField>(m), info, id, last); break;
    case CtpMsg::RspSettlementInfoConfirm:
        s.OnRspSettlementInfoConfirm(rowOf<CtpSettlementInfoConfirmField>(m), info, id, last);
        break;
    case CtpMsg::RspQrySettlementInfo: s.OnRspQrySettlementInfo(rowOf<CtpSettlementInfoField>(m), info, id, last); break;
    case CtpMsg::RspQryInvestor: s.OnRspQryInvestor(rowOf<CtpInvestorField>(m), info, id, last); break;
    case CtpMsg::RspQryTradingCode: s.OnRspQryTradingCode(rowOf<CtpTradingCodeField>(m), info, id, last); break;
    case CtpMsg::RspQryTradingAccount: s.OnRspQryTradingAccount(rowOf<CtpTradingAccountField>(m), info, id, last); break;
    case CtpMsg::RspQryInvestorPosition:
        s.OnRspQryInvestorPosition(rowOf<CtpInvestorPositionField>(m), info, id, last);
        break;
    case CtpMsg::RspQryOrder: s.OnRspQryOrder(rowOf<CtpOrderField>(m), info, id, last); break;
    case CtpMsg::RspQryTrade: s.OnRspQryTrade(rowOf<CtpTradeField>(m), info, id, last); break;
    case CtpMsg::RspQryInstrumentMarginRate:
        s.OnRspQryInstrumentMarginRate(rowOf<CtpInstrumentMarginRateField>(m), info, id, last);
        break;
    case CtpMsg::RspQryNotice: s.OnRspQryNotice(rowOf<CtpNoticeField>(m), info, id, last); break;
    case CtpMsg::RspQryTradingNotice: s.OnRspQryTradingNotice(rowOf<CtpTradingNoticeField>(m), info, id, last); break;
    case CtpMsg::RspOrderInsert: s.OnRspOrderInsert(rowOf<CtpInputOrderField>(m), info, id, last); break;
    case CtpMsg::RspOrderAction: s.OnRspOrderAction(rowOf<CtpInputOrderActionField>(m), info, id, last); break;
    case CtpMsg::RspError: s.OnRspError(info, id, last); break;
    case CtpMsg::RtnOrder:
        if (const auto* r = rowOf<CtpOrderField>(m)) s.OnRtnOrder(r);
        break;
    case CtpMsg::RtnTrade:
        if (const auto* r = rowOf<CtpTradeField>(m)) s.OnRtnTrade(r);
        break;
    case CtpMsg::RtnInstrumentStatus:
        if (const auto* r = rowOf<CtpInstrumentStatusField>(m)) s.OnRtnInstrumentStatus(r);
        break;
    case CtpMsg::RtnTradingNotice:
        if (const auto* r = rowOf<CtpTradingNoticeField>(m)) s.OnRtnTradingNotice(r);
        break;
    // Requests, heartbeats and RspQryFront reach no callback.
    default: break;
    }
}

// Appends bytes after first making room. Bytes already handed out as frames sit before m_start and
// are dropped at the two points below.
void CtpFrameReader::feed(ByteView bytes) {
    // After a failure the stream is unusable, so new bytes are discarded.
    if (failed()) return;
    // Everything read has been consumed, so the buffer is emptied without copying.
    if (m_start > 0 && m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_start > 64 * 1024) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

// Reads the header without moving m_start. m_start moves past a frame only once its whole body has
// been decoded, so a partial frame is retried on the next call.
std::optional<CtpMessage> CtpFrameReader::next() {
    if (failed()) return std::nullopt;
    const std::size_t avail = m_buffer.size() - m_start;
    if (avail < kCtpFrameHeaderSize) return std::nullopt;
    // Header layout: u32 length, u8 version, u8 type, u8 flags, u8 reserved, i32 request id, 12
    // bytes in all.
    ByteReader h(ByteView(m_buffer).subspan(m_start, kCtpFrameHeaderSize));
    const std::uint32_t length = h.u32();
    const std::uint8_t version = h.u8();
    const std::uint8_t type = h.u8();
    const std::uint8_t flags = h.u8();
    const std::uint8_t reserved = h.u8();
    const std::int32_t requestId = h.i32();
    if (version != kCtpProtocolVersion) {
        m_error = "protocol version " + std::to_string(version) + " is not ours (" +
                  std::to_string(kCtpProtocolVersion) + ")";
        return std::nullopt;
    }
    if (reserved != 0) {
        m_error = "reserved header byte is not zero";
        return std::nullopt;
    }
    // Checked before waiting for the body, so a length above 16 KiB fails at once instead of
    // waiting for that much data.
    if (length > kCtpMaxBody) {
        m_error = "frame of " + std::to_string(length) + " bytes is longer than allowed";
        return std::nullopt;
    }
    // The header is fine, but the body has not all arrived yet.
    if (avail < kCtpFrameHeaderSize + length) return std::nullopt;
    const ByteView body = ByteView(m_buffer).subspan(m_start + kCtpFrameHeaderSize, length);
    std::string why;
    auto m = decodeCtpBody(type, flags, requestId, body, &why);
    // A body that does not decode sets m_error, and from then on failed() holds and next() returns
    // nullopt.
    if (!m) {
        m_error = why;
        return std::nullopt;
    }
    // Only a good frame moves the start past its header and body.
    m_start += kCtpFrameHeaderSize + length;
    return m;
}

}  // namespace lq
