#pragma once
// The CTP session of one account: logs it in through its CtpApi, has the settlement statement
// confirmed, runs the paced queries that fill the trade store, sends orders and cancels, and turns
// every reply and return into changes of the store.
//
// Threads. Callbacks run on the API's thread; they change the store under its locks and this
// session's state under m_mutex, and post everything the user sees (CtpSessionEvent) to the
// user-interface loop. Requests go out from the user-interface thread (tick, orders, commands),
// except authentication, login and the statement steps of the login, which the callbacks send.
// Request ids and order references are handed out atomically. The API is released only by stop(),
// never from inside one of its callbacks.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument_key.h"
#include "platform/eventloop.h"
#include "trading/ctp_api.h"
#include "trading/trade_codes.h"
#include "trading/trade_manager.h"

namespace lq {

// What the session tells the trade window; codes below 65000 are ours, the others the window's
// event numbers.
struct CtpSessionEvent {
    enum Code : std::uint32_t {
        Progress = 1,      // a line for the login progress window
        Message = 2,       // a line for the trade message log (level)
        InsertFailed = 3,  // orderIndex could not go out or was refused ("报单失败" + text)
        Reconnected = 4,   // logged in again after a lost front
        Listed = 5,        // a reply set arrived whole: level = 0 funds, 1 positions, 2 orders, 3 trades
        Statement = 65281,
        Disconnected = 65283,
        PositionsAgain = 65284,
        MarginRates = 65285,
        Notice = 65287,
        LoginResult = 65288,  // the login failed (text: the reason)
        LoginComplete = 65289,
        TradingNotice = 65440,
    };
    Code code = Message;
    std::string text;  // GBK
    int level = 0;     // messages: 0 information, 1 exchange status, 128 error
    std::int32_t orderIndex = -1;
    int passwordReason = 0;  // LoginResult: 1 weak, 2 first login, 4 expired
};

// What the session needs of an instrument.
struct CtpInstrument {
    InstrumentRef ref;
    int decimals = 0;
    std::int32_t multiplier = 0;
    double lastPrice = 0;
};
using CtpInstrumentLookup = std::function<std::optional<CtpInstrument>(std::uint8_t market, std::string_view instrumentId)>;

struct CtpSessionConfig {
    std::uint8_t brokerKey = 0;
    std::int16_t accountNumber = 1;
    std::string brokerId, accountId, password, oneTimePassword, authCode;
    std::string userProductInfo, appId;  // the "TradeBuiltIn" settings
    std::vector<std::string> fronts;     // CtpApi front addresses (trading/ctp_front_address.h)
    bool nameServers = false;            // `fronts` are name servers (a "Fens" server)
    std::filesystem::path flowFolder;    // created when missing
    std::filesystem::path iniPath;       // LqTrade.ini ("AccountState", "AccountDate")
    std::filesystem::path dataFolder;    // the trading folder: the margin-rate file; empty: none
    bool clearFlow = false;              // delete the flow files first ("CTP流清空")
    bool groupMember = false;            // statements are confirmed without asking
    CtpInstrumentLookup instruments;
    // Wall-clock seconds (China time is derived); defaults to the loop's clock.
    std::function<std::int64_t()> clock;
};

// Pending query bits, in the order the sequencer sends them.
namespace CtpQuery {
constexpr std::uint32_t kSettlementInfo = 1u << 0;
constexpr std::uint32_t kInvestor = 1u << 1;
constexpr std::uint32_t kTradingCode = 1u << 2;
constexpr std::uint32_t kTradingAccount = 1u << 3;
constexpr std::uint32_t kPosition = 1u << 4;
constexpr std::uint32_t kMarginRate = 1u << 6;
constexpr std::uint32_t kOrder = 1u << 7;
constexpr std::uint32_t kTrade = 1u << 8;
constexpr std::uint32_t kNotice = 1u << 9;
constexpr std::uint32_t kTradingNotice = 1u << 19;
}  // namespace CtpQuery

class CtpSession : public CtpSpi, public std::enable_shared_from_this<CtpSession> {
public:
    using ApiFactory = std::function<std::unique_ptr<CtpApi>(const std::filesystem::path& flowFolder)>;
    using EventSink = std::function<void(const CtpSessionEvent&)>;

    // Events are posted to `ui` and handed to `sink` there.
    static std::shared_ptr<CtpSession> create(CtpSessionConfig config, TradeManager& store, EventLoop& ui,
                                              EventSink sink, ApiFactory factory = {});
    ~CtpSession() override;

    // Makes the flow folder, reads "AccountState", creates the API and connects.
    void start();
    // Writes "AccountState" (and the margin-rate file when the rates are of today) and releases the
    // API (no callback runs afterwards). UI thread only.
    void stop();

    // The sequencer: once a second on the user-interface thread.
    void tick();
    // The daily statement was accepted: "AccountDate" is written and the confirmation sent.
    void confirmStatement();
    // The refresh buttons: queued for the sequencer (one query out at a time, 2 s apart).
    void queryNow(std::uint32_t bits);
    // Instruments whose margin rate the order panels want.
    void queryMarginRate(std::string instrumentId);

    // Sends the order at `orderIndex` of the store: stamps the next order reference, the front and
    // the session into it first. false (and nothing sent) when the API refused it at once.
    bool sendOrder(std::int32_t orderIndex);
    bool cancelOrder(std::int32_t orderIndex);

    // State for the transport and tests.
    bool loggedIn() const;
    bool loginComplete() const;
    std::int32_t accountIndex() const;
    std::int32_t nextOrderRef() const { return m_nextOrderRef.load(); }
    std::int32_t frontId() const;
    std::int32_t sessionId() const;
    std::uint32_t pendingQueries() const;
    std::int32_t tradingDay() const;

    // --- CtpSpi
    void OnFrontConnected() override;
    void OnFrontDisconnected(int nReason) override;
    void OnRspAuthenticate(const CtpRspAuthenticateField*, const CtpRspInfoField*, int, bool) override;
    void OnRspUserLogin(const CtpRspUserLoginField*, const CtpRspInfoField*, int, bool) override;
    void OnRspSettlementInfoConfirm(const CtpSettlementInfoConfirmField*, const CtpRspInfoField*, int, bool) override;
    void OnRspQrySettlementInfo(const CtpSettlementInfoField*, const CtpRspInfoField*, int, bool) override;
    void OnRspQryInvestor(const CtpInvestorField*, const CtpRspInfoField*, int, bool) override;
    void OnRspQryTradingCode(const CtpTradingCodeField*, const CtpRspInfoField*, int, bool) override;
    void OnRspQryTradingAccount(const CtpTradingAccountField*, const CtpRspInfoField*, int, bool) override;
    void OnRspQryInvestorPosition(const CtpInvestorPositionField*, const CtpRspInfoField*, int, bool) override;
    void OnRspQryOrder(const CtpOrderField*, const CtpRspInfoField*, int, bool) override;
    void OnRspQryTrade(const CtpTradeField*, const CtpRspInfoField*, int, bool) override;
    void OnRspQryInstrumentMarginRate(const CtpInstrumentMarginRateField*, const CtpRspInfoField*, int, bool) override;
    void OnRspQryNotice(const CtpNoticeField*, const CtpRspInfoField*, int, bool) override;
    void OnRspQryTradingNotice(const CtpTradingNoticeField*, const CtpRspInfoField*, int, bool) override;
    void OnRspOrderInsert(const CtpInputOrderField*, const CtpRspInfoField*, int, bool) override;
    void OnRspOrderAction(const CtpInputOrderActionField*, const CtpRspInfoField*, int, bool) override;
    void OnRspError(const CtpRspInfoField*, int, bool) override;
    void OnRtnOrder(const CtpOrderField*) override;
    void OnRtnTrade(const CtpTradeField*) override;
    void OnRtnInstrumentStatus(const CtpInstrumentStatusField*) override;
    void OnRtnTradingNotice(const CtpTradingNoticeField*) override;

private:
    CtpSession(CtpSessionConfig config, TradeManager& store, EventLoop& ui, EventSink sink, ApiFactory factory);

    void post(CtpSessionEvent ev);
    void message(std::string text, int level = 0);
    void listed(int kind);
    void progress(std::string text);
    int nextRequestId() { return m_requestId.fetch_add(1) + 1; }
    std::int64_t wallNow() const;
    // Sends a query now when the pacing allows, else marks it pending. Any thread.
    void sendQuery(std::uint32_t bit);
    int issueQuery(std::uint32_t bit);
    void queryAnswered(bool last);
    void sendLogin();
    void sendConfirm();
    bool failed(const CtpRspInfoField* info, const char* context);
    std::optional<OrderRecord> orderFromRow(const CtpOrderField& row, bool live);
    std::optional<TradeRecord> tradeFromRow(const CtpTradeField& row);
    std::optional<CtpInstrument> lookup(const std::string& exchangeId, const std::string& instrumentId, const char* what,
                                        std::uint8_t* market);
    void applyOrderRow(const CtpOrderField& row, ReturnOrigin origin);
    void ensureAccount(std::int32_t tradingDay);
    std::string stateKey() const;

    CtpSessionConfig m_config;
    TradeManager& m_store;
    EventLoop& m_ui;
    EventSink m_sink;
    ApiFactory m_factory;
    std::unique_ptr<CtpApi> m_api;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    std::atomic<int> m_requestId{0};
    std::atomic<std::int32_t> m_nextOrderRef{0};
    std::atomic<bool> m_closing{false};

    mutable std::mutex m_mutex;  // everything below
    std::int32_t m_frontId = 0, m_sessionId = 0;
    std::int32_t m_tradingDay = 0;
    std::int32_t m_storedRef = 0, m_storedDay = 0;  // "AccountState"
    std::int64_t m_lastQueryMs = 0, m_outstandingMs = 0;
    bool m_queryOut = false;  // a query is out (sent at m_outstandingMs)
    bool m_everQueried = false;
    std::uint32_t m_pending = 0;
    bool m_settled = false, m_firstPositionsDone = false, m_loggedIn = false, m_everLoggedIn = false;
    int m_loginPhase = 0;
    std::int32_t m_accountIndex = -1;
    CtpRspInfoField m_lastError;
    std::string m_settlementText, m_noticeText, m_tradingNoticeText;
    std::string m_statementDate;
    std::vector<CtpPositionRow> m_positionRows;
    std::vector<CtpFundsRow> m_fundsRows;
    std::vector<std::string> m_marginQueue;
    std::int64_t m_statusTime[kExchangeCount] = {};       // latest status applied, per exchange
    std::map<std::int32_t, std::int32_t> m_sentOrders;  // OrderRef → store index (this session's)
};

}  // namespace lq
