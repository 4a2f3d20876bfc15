#pragma once
// Our CTP trader interface: the requests an account's session makes (CtpApi) and the callbacks it
// receives (CtpSpi). Only the calls, fields and callbacks the CTP session uses are here, named as
// the trading rules name them. The implementation in this tree speaks our own loopback protocol to
// the simulated broker's CTP front (docs/ctp-front-protocol.md); docs/ctp-front-protocol.md also
// says how a binding to a real broker's SDK would sit behind the same interface.
//
// Behaviour every implementation keeps:
// - callbacks run on the API's own thread (one per instance), never on a caller's thread;
// - requests may be called from any thread and return 0, kCtpNetworkError (-1, not connected),
//   kCtpTooManyUnanswered (-2) or kCtpTooManyPerSecond (-3); only queries are flow-controlled;
// - a lost front gives OnFrontDisconnected(reason); the API reconnects by itself and gives
//   OnFrontConnected again; every login gets a new SessionID; the login reply carries MaxOrderRef;
// - the private flow (this investor's order and trade returns) is replayed after each login from
//   the start of the trading day, from the last return received, or only new ones, as subscribed.
// Texts are GBK. Text fields longer than their width (kCtp* widths below) are refused on the wire.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lq {

constexpr int kCtpNetworkError = -1;
constexpr int kCtpTooManyUnanswered = -2;
constexpr int kCtpTooManyPerSecond = -3;

// Reasons of OnFrontDisconnected.
constexpr int kCtpReadFailed = 0x1001;
constexpr int kCtpWriteFailed = 0x1002;
constexpr int kCtpHeartbeatTimeout = 0x2001;
constexpr int kCtpBadFrame = 0x2003;

// Where the private and public flows resume after a login.
enum class CtpResumeType : std::uint8_t { Restart = 0, Resume = 1, Quick = 2 };

// Who logs in through a name server: the name server may name a front per broker and user.
struct CtpFensUserInfoField {
    std::string BrokerID, UserID;
    char LoginMode = '0';  // '0' trading
};
// A name server's answer: the front to connect to ("tcp://host:port").
struct CtpFrontAddressField {
    std::string FrontAddress;  // up to 64
};

struct CtpRspInfoField {
    std::int32_t ErrorID = 0;
    std::string ErrorMsg;  // up to 80
};

struct CtpReqAuthenticateField {
    std::string BrokerID, UserID, UserProductInfo, AuthCode, AppID;
};
struct CtpRspAuthenticateField {
    std::string BrokerID, UserID, UserProductInfo, AppID;
};
struct CtpReqUserLoginField {
    std::string TradingDay, BrokerID, UserID, Password, UserProductInfo, OneTimePassword;
};
struct CtpRspUserLoginField {
    std::string TradingDay, LoginTime, BrokerID, UserID, SystemName;
    std::int32_t FrontID = 0, SessionID = 0;
    std::string MaxOrderRef;
};
struct CtpSettlementInfoConfirmField {
    std::string BrokerID, InvestorID, ConfirmDate, ConfirmTime;
};
struct CtpQrySettlementInfoField {
    std::string BrokerID, InvestorID, TradingDay;
};
struct CtpSettlementInfoField {
    std::string TradingDay;
    std::int32_t SettlementID = 0;
    std::string BrokerID, InvestorID;
    std::int32_t SequenceNo = 0;
    std::string Content;  // up to 500 bytes a row; a statement comes in many rows
};
// The queries that carry the broker and investor only.
struct CtpQryInvestorField {
    std::string BrokerID, InvestorID;
};
struct CtpInvestorField {
    std::string InvestorID, BrokerID, InvestorName;
};
struct CtpTradingCodeField {
    std::string InvestorID, BrokerID, ExchangeID, ClientID;
};
struct CtpTradingAccountField {
    std::string BrokerID, AccountID, CurrencyID;
    double PreBalance = 0, PreDeposit = 0, Deposit = 0, Withdraw = 0, FrozenMargin = 0, CurrMargin = 0;
    double CashIn = 0, Commission = 0, CloseProfit = 0, PositionProfit = 0, Balance = 0, Available = 0;
    double WithdrawQuota = 0, DeliveryMargin = 0, PreFundMortgageIn = 0, PreFundMortgageOut = 0;
    double FundMortgageIn = 0, FundMortgageOut = 0, FundMortgageAvailable = 0, MortgageableFund = 0;
};
struct CtpInvestorPositionField {
    std::string InstrumentID, BrokerID, InvestorID, ExchangeID;
    char PosiDirection = '2', HedgeFlag = '1';
    std::int32_t YdPosition = 0, Position = 0, TodayPosition = 0;
    std::int32_t LongFrozen = 0, ShortFrozen = 0, StrikeFrozen = 0, AbandonFrozen = 0;
    double PositionProfit = 0, PositionCost = 0, OpenCost = 0, UseMargin = 0;
};
struct CtpQryInstrumentMarginRateField {
    std::string BrokerID, InvestorID, InstrumentID;
    char HedgeFlag = '1';
};
struct CtpInstrumentMarginRateField {
    std::string InstrumentID, BrokerID, InvestorID;
    char HedgeFlag = '1';
    double LongMarginRatioByMoney = 0, LongMarginRatioByVolume = 0;
    double ShortMarginRatioByMoney = 0, ShortMarginRatioByVolume = 0;
};
struct CtpNoticeField {
    std::string BrokerID, Content;
};
struct CtpTradingNoticeField {
    std::string BrokerID, InvestorID, SendTime, FieldContent;
    std::int32_t SequenceNo = 0;
};
struct CtpInputOrderField {
    std::string BrokerID, InvestorID, InstrumentID, ExchangeID, OrderRef, UserID;
    char OrderPriceType = '2', Direction = '0';
    std::string CombOffsetFlag, CombHedgeFlag;  // up to 4 each; the first character counts
    double LimitPrice = 0;
    std::int32_t VolumeTotalOriginal = 0;
    char TimeCondition = '3', VolumeCondition = '1';
    std::int32_t MinVolume = 1;
    char ContingentCondition = '1', ForceCloseReason = '0';
    std::int32_t IsAutoSuspend = 0, UserForceClose = 0;
};
struct CtpInputOrderActionField {
    std::string BrokerID, InvestorID, OrderRef;
    std::int32_t FrontID = 0, SessionID = 0;
    std::string ExchangeID, OrderSysID;
    char ActionFlag = '0';  // '0' delete
    std::string InstrumentID;
};
struct CtpOrderField {
    std::string BrokerID, InvestorID, InstrumentID, ExchangeID, OrderRef;
    char OrderPriceType = '2', Direction = '0';
    std::string CombOffsetFlag, CombHedgeFlag;
    double LimitPrice = 0;
    std::int32_t VolumeTotalOriginal = 0;
    char TimeCondition = '3', VolumeCondition = '1';
    std::string OrderLocalID, OrderSysID;
    char OrderStatus = 'a';
    std::string InsertDate, InsertTime, CancelTime;
    std::int32_t VolumeTraded = 0, VolumeTotal = 0;
    std::int32_t FrontID = 0, SessionID = 0, SequenceNo = 0;
    std::string StatusMsg;
};
struct CtpTradeField {
    std::string BrokerID, InvestorID, InstrumentID, ExchangeID, OrderRef, TradeID, OrderSysID, OrderLocalID;
    char Direction = '0', OffsetFlag = '0', HedgeFlag = '1';
    double Price = 0;
    std::int32_t Volume = 0;
    std::string TradeDate, TradeTime;
    std::int32_t SequenceNo = 0;
};
struct CtpInstrumentStatusField {
    std::string ExchangeID, InstrumentID;
    char InstrumentStatus = '0';
    std::string EnterTime;
    char EnterReason = '1';
};

// The callbacks. Every pointer may be null (as a real front sends them); a reply's last row has
// bIsLast set. Default bodies ignore the callback.
class CtpSpi {
public:
    virtual ~CtpSpi() = default;
    virtual void OnFrontConnected() {}
    virtual void OnFrontDisconnected(int /*nReason*/) {}
    virtual void OnRspAuthenticate(const CtpRspAuthenticateField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspUserLogin(const CtpRspUserLoginField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspSettlementInfoConfirm(const CtpSettlementInfoConfirmField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspQrySettlementInfo(const CtpSettlementInfoField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspQryInvestor(const CtpInvestorField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspQryTradingCode(const CtpTradingCodeField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspQryTradingAccount(const CtpTradingAccountField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspQryInvestorPosition(const CtpInvestorPositionField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspQryOrder(const CtpOrderField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspQryTrade(const CtpTradeField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspQryInstrumentMarginRate(const CtpInstrumentMarginRateField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspQryNotice(const CtpNoticeField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspQryTradingNotice(const CtpTradingNoticeField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspOrderInsert(const CtpInputOrderField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspOrderAction(const CtpInputOrderActionField*, const CtpRspInfoField*, int, bool) {}
    virtual void OnRspError(const CtpRspInfoField*, int, bool) {}
    virtual void OnRtnOrder(const CtpOrderField*) {}
    virtual void OnRtnTrade(const CtpTradeField*) {}
    virtual void OnRtnInstrumentStatus(const CtpInstrumentStatusField*) {}
    virtual void OnRtnTradingNotice(const CtpTradingNoticeField*) {}
};

// The requests. One instance per account: RegisterSpi, the topics and the fronts before Init();
// Release() stops the I/O thread (after which no callback runs) and must not be called from one of
// the instance's own callbacks (it then refuses and returns false).
class CtpApi {
public:
    virtual ~CtpApi() = default;

    virtual void RegisterSpi(CtpSpi* spi) = 0;
    // A front, "tcp://host:port" or "host:port", optionally followed by a blank and the proxy to
    // reach it through: "<scheme>://[user:password@]host:port" with scheme socks4, socks5, http10 or
    // http11 and user and password percent-encoded (trading/ctp_front_address.h builds and reads it).
    virtual void RegisterFront(const std::string& address) = 0;
    // Name servers in place of fronts: the API asks them in turn which front to use (each written as
    // a front address above, proxy included) and connects to the front the first one that answers
    // names, through the same proxy. RegisterFensUserInfo says who asks. Fronts registered as well
    // are not used while name servers are.
    virtual void RegisterFensUserInfo(const CtpFensUserInfoField& info) = 0;
    virtual void RegisterNameServer(const std::string& address) = 0;
    virtual void SubscribePrivateTopic(CtpResumeType type) = 0;
    virtual void SubscribePublicTopic(CtpResumeType type) = 0;
    virtual void Init() = 0;
    virtual bool Release() = 0;
    // The trading day of the latest login (yyyymmdd text), empty before one.
    virtual std::string GetTradingDay() const = 0;

    virtual int ReqAuthenticate(const CtpReqAuthenticateField& f, int nRequestID) = 0;
    virtual int ReqUserLogin(const CtpReqUserLoginField& f, int nRequestID) = 0;
    virtual int ReqSettlementInfoConfirm(const CtpSettlementInfoConfirmField& f, int nRequestID) = 0;
    virtual int ReqQrySettlementInfo(const CtpQrySettlementInfoField& f, int nRequestID) = 0;
    virtual int ReqQryInvestor(const CtpQryInvestorField& f, int nRequestID) = 0;
    virtual int ReqQryTradingCode(const CtpQryInvestorField& f, int nRequestID) = 0;
    virtual int ReqQryTradingAccount(const CtpQryInvestorField& f, int nRequestID) = 0;
    virtual int ReqQryInvestorPosition(const CtpQryInvestorField& f, int nRequestID) = 0;
    virtual int ReqQryOrder(const CtpQryInvestorField& f, int nRequestID) = 0;
    virtual int ReqQryTrade(const CtpQryInvestorField& f, int nRequestID) = 0;
    virtual int ReqQryInstrumentMarginRate(const CtpQryInstrumentMarginRateField& f, int nRequestID) = 0;
    virtual int ReqQryNotice(const CtpQryInvestorField& f, int nRequestID) = 0;
    virtual int ReqQryTradingNotice(const CtpQryInvestorField& f, int nRequestID) = 0;
    virtual int ReqOrderInsert(const CtpInputOrderField& f, int nRequestID) = 0;
    virtual int ReqOrderAction(const CtpInputOrderActionField& f, int nRequestID) = 0;
};

// The loopback implementation. The flow folder keeps the private flow's position ("Private.con")
// and the public one's ("Public.con") for the resume mode; it is created when missing.
std::unique_ptr<CtpApi> CreateFtdcTraderApi(const std::filesystem::path& flowFolder);

}  // namespace lq
