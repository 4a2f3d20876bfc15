#pragma once
// Order entry: turns a filled-in ticket into order records, hands them to the account's
// transport, holds them back while the exchange does not accept orders, cancels on request,
// watches for missing confirmations, paces list refreshes and runs the trade window's
// once-a-second housekeeping. Messages go to the trade message log; decisions that need the
// user (cancel confirmations, error boxes) go through OrderEntryDialogs.
//
// Threads. Everything runs on the user-interface thread (the loop given at creation) except
// exchangeStateChanged() and the quote hook, which any thread may call: a transport thread, the
// quote path. They decide under the store's order lock which held orders leave their waiting
// state, so a held order is sent exactly once however many notices of an opening arrive at once,
// and post the sends and cancels to the user-interface loop: no dialog and no transport call is
// ever made from another thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quotelink/exchange_watch.h"
#include "trading/account_transport.h"
#include "trading/config_records.h"
#include "trading/local_estimate.h"
#include "trading/order_ticket.h"
#include "trading/trade_manager.h"
#include "trading/trade_message_log.h"

namespace lq {

class EventLoop;

// What order entry asks of the user; called on the user-interface thread only. Texts are GBK.
class OrderEntryDialogs {
public:
    virtual ~OrderEntryDialogs() = default;
    // A question with one confirming button (and a cancel); true when confirmed.
    virtual bool confirm(std::string_view title, std::string_view text, std::string_view button) = 0;
    // A message box (errors and warnings of order entry).
    virtual void show(std::string_view text) = 0;
};

struct OrderEntrySettings {
    bool cancelConfirm = false;       // "撤单需确认"
    bool reverseTogether = false;     // "反手单与平仓单同时申报(会冻结双份资金)"
    bool oneKeyAutoCancel = false;    // "一键下单的报单," … "秒不成交则撤单"
    int oneKeyAutoCancelSeconds = 9;
    bool skipOrderQueries = false;    // order and trade lists are not asked for
    bool skipTradeQueries = false;
};

struct PlaceResult {
    std::vector<std::int32_t> orders;  // indexes in the order list (or the pre-set list)
    std::string error;                 // GBK; empty when placed
    bool ok() const { return error.empty(); }
};

enum class CancelOutcome {
    Sent,          // the cancel went to the broker
    HeldForOpen,   // marked "待开盘撤": it goes out when the exchange opens
    Declined,      // the user did not confirm, or a silent cancel of a finished order
    Refused,       // a rule refused it; the message was shown
};

class OrderEntry : public ExchangeWatchHook {
public:
    static constexpr std::int64_t kRefreshGapSeconds = 2;
    static constexpr std::int64_t kUnconfirmedSeconds = 10;
    static constexpr std::int64_t kSaveEverySeconds = 60;

    using VarietyLookup = std::function<std::optional<VarietyTradeParams>(const InstrumentRef&)>;
    // Saves the day's changed lists (the housekeeping calls it once a second; it decides itself).
    using DaySaver = std::function<void(std::int64_t now)>;

    OrderEntry(TradeManager& store, EventLoop& ui, TradeMessageLog& log, OrderEntryDialogs& dialogs);
    ~OrderEntry() override;

    void setSettings(const OrderEntrySettings& s) { m_settings = s; }
    const OrderEntrySettings& settings() const { return m_settings; }
    void setVarietyLookup(VarietyLookup lookup) { m_varieties = std::move(lookup); }
    void setDaySaver(DaySaver saver) { m_daySaver = std::move(saver); }
    // Units per lot of an instrument, for the local estimate of CTP accounts' positions and funds
    // between queries (none: nothing is estimated; the funds are queried).
    void setMultiplierLookup(LocalEstimate::Multiplier lookup);
    // TradeErrlog.txt; empty path = no error file.
    void setErrorLogPath(std::filesystem::path p) { m_errorLog = std::move(p); }

    // The transport of a logged-in account (not owned); null detaches it.
    void attach(std::int32_t accountIndex, AccountTransport* transport);
    AccountTransport* transportOf(std::int32_t accountIndex) const;
    bool anyAccount() const { return !m_transports.empty(); }

    // Every sent order takes the next number of the terminal-wide request sequence (which
    // RequestSequence::start() sets from "TaIndex").
    void setBatchNumber(std::int32_t b) { m_batch = b; }
    std::int32_t batchNumber() const { return m_batch; }

    // --- orders (user-interface thread)
    PlaceResult place(const OrderTicket& ticket, std::int32_t accountIndex, std::int32_t volume, int extraFlags = 0);
    // Hands the order at `orderIndex` to its transport (or holds it for the open). False when it
    // could not go: the insert-failure path has run, or the order is not in the list.
    bool send(std::int32_t orderIndex);
    CancelOutcome cancel(std::int32_t orderIndex, bool silent);
    // "全部撤单" (0, 0), "本批号撤单" (0, batch), "本组撤单" (group, 0). Returns the number of
    // orders cancelled or taken off the waiting list.
    int cancelMany(std::int16_t group, std::int32_t batch);
    // The transport could not send the order, or the broker refused it.
    void insertFailed(std::int32_t orderIndex, std::string_view reason);

    // --- refreshes (user-interface thread); accountIndex -1 = every account
    void refresh(QueryKind kind, bool forced, std::int32_t accountIndex = -1);
    bool refreshPending(QueryKind kind) const { return m_pending[static_cast<int>(kind) & 3]; }

    // --- exchange states (any thread)
    // A state from a transport (or, withQuotes, seen on changed quotes). Applies the time window
    // and de-bounce rules; on 4 and 8 releases the exchange's held orders and cancels.
    void exchangeStateChanged(int exchange, std::uint8_t state, bool withQuotes = false);
    // The trading-day check of a state below 8: when the exchange's clock (`now` plus its offset
    // the store keeps) is in a later trading day than the store's, the store moves to it (its
    // lists of the old day are cleared). True when it moved.
    bool checkTradingDay(int exchange, std::int64_t now);
    // Takes the exchange's held orders out of waiting (exactly once each) and posts their sends
    // and their waiting cancels to the user-interface loop. Returns the number of orders claimed.
    int releaseHeld(int exchange);
    bool exchangeInState8(int exchange) const override;
    void exchangeState8FromQuotes(int exchange) override;

    // --- messages (any thread)
    void logMessage(std::string_view text, std::uint8_t level);
    // An error: the log at level 128 and TradeErrlog.txt; `show` also puts it in a message box
    // (user-interface thread only).
    void logError(std::string_view text, bool show);

    // --- once a second (user-interface thread), while an account is logged in
    void housekeeping();

private:
    struct Target {
        AccountTransport* transport = nullptr;
        bool ctp = false;
    };
    std::optional<Target> targetOf(const OrderRecord& order);
    bool claimAndSend(std::int32_t orderIndex);
    bool sendClaimed(std::int32_t orderIndex);
    std::int32_t nextRequestRef();
    void query(QueryKind kind, std::int32_t accountIndex);
    std::int64_t now() const;

    TradeManager& m_store;
    EventLoop& m_ui;
    TradeMessageLog& m_log;
    OrderEntryDialogs& m_dialogs;
    OrderEntrySettings m_settings;
    VarietyLookup m_varieties;
    DaySaver m_daySaver;
    std::filesystem::path m_errorLog;

    std::map<std::int32_t, AccountTransport*> m_transports;
    std::int32_t m_batch = 1;

    std::int64_t m_lastRefresh[4] = {};  // funds, positions, orders, trades
    bool m_pending[4] = {};
    int m_nextPending = 0;

    // The local estimate; its multiplier lookup is read on the transports' threads.
    std::mutex m_multiplierMutex;
    LocalEstimate::Multiplier m_multiplier;
    LocalEstimate m_estimate;

    mutable std::mutex m_exchangeMutex;  // the de-bounce bookkeeping
    std::int64_t m_exchangeChanged[kExchangeCount] = {};

    // Set while this object lives; posted work checks it so that nothing runs after destruction.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace lq
