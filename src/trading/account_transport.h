#pragma once
// An account's link to its broker, whichever transport carries it: the encrypted gateway link or
// the CTP session. Order entry, the trade window, the group logins and luqiao-cli talk to this
// interface only; the trade store never knows which transport fed it.
//
// Threads. Every member is called on the user-interface thread (the loop given at creation). A
// transport runs its own I/O thread: it decodes the broker's replies there, changes the trade store
// under the store's locks (which notifies), and posts the events below to the user-interface loop,
// so an event handler always runs on that thread and may call back into the transport.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trading/config_records.h"
#include "trading/trade_config.h"
#include "trading/trade_instruments.h"
#include "trading/trade_manager.h"

namespace lq {

class EventLoop;

// The lists a refresh asks for (order entry's refresh kinds).
enum class QueryKind : std::uint8_t { Funds = 0, Positions = 1, Orders = 2, Trades = 3, PositionsAgain = 4 };

// The order ticket's question when an account's margin rate for its contract is not known yet.
struct MarginRateQuestion {
    InstrumentRef instrument;
    std::uint8_t market = 0;
    std::string instrumentId;  // the exchange's
    bool speculation = true;   // the ticket's speculation flag (clear = hedge)
    int slot = 0;              // the asking order panel's maximum-volume slot (0 or 1)
    double price = 0;          // the day's high, or the upper limit while there is none (unscaled)
};

// Everything needed to log one account in.
struct TradeLogin {
    Transport transport = Transport::Gateway;
    int brokerKey = 0;                   // index of the broker in "TradeBroke"
    std::string brokerName;              // its display name
    BrokerEntry broker;                  // BrokerID, authentication code, CTP flag
    TradeServerEntry server;             // the chosen server of "TradeServers"
    std::vector<std::string> addresses;  // "host:port" to try in order (gateway, or CTP fronts)
    std::string accountId;
    std::string password;                // wiped by the transport once the login is sent
    TradeBuiltIns builtIns;              // product id, app id, gateway key
    std::filesystem::path home;          // installation folder (account state, logs)
    // The terminal's instruments, for the broker's rows (called on the transport's I/O thread).
    // Empty without instrument tables (luqiao-cli): an instrument is then known by its ID alone.
    TradeInstrumentTable instruments;
    // The same by futures instrument index (the gateway's maximum-volume answers); may be empty.
    TradeInstrumentIndexTable instrumentAt;
    // The account's number in the trade store when the store does not know the account yet; 0:
    // the next free one. Whoever logs several accounts in at once numbers them, as none is in the
    // store before its login succeeds.
    std::int16_t accountNumber = 0;
};

// What a transport reports; each handler runs on the user-interface loop. Texts are GBK.
struct AccountTransportEvents {
    // A line for the login progress window ("正在连接…", "正在登录…", …).
    std::function<void(std::string_view text)> progress;
    // The login finished: ok, or refused / failed with the broker's or the link's reason.
    std::function<void(bool ok, std::string_view reason)> loggedIn;
    // The broker asks that the day's settlement statement be confirmed before trading; answer with
    // confirmStatement() (or stop()).
    std::function<void(std::string_view statement)> statement;
    // The link went down (reason) or came back (empty reason).
    std::function<void(bool up, std::string_view reason)> link;
    // An order could not go out or was refused: order entry's insert-failure path.
    std::function<void(std::int32_t orderIndex, std::string_view reason)> insertFailed;
    // A list has arrived whole (funds, positions, orders or trades; after the login and after
    // query()). May be left unset.
    std::function<void(QueryKind kind)> listed;
    // A message for the trade message log (level 0 information, 1 exchange status, 128 error).
    std::function<void(std::string_view text, int level)> message;
    // The margin rates asked for with queryMarginRate() have arrived in the account's list (the
    // order panels refresh their estimates). May be left unset.
    std::function<void()> marginRates;
};

class AccountTransport {
public:
    virtual ~AccountTransport() = default;

    virtual Transport transport() const = 0;
    // The account's index in the trade store once the login has added it, else -1.
    virtual std::int32_t accountIndex() const = 0;
    // Connects and logs in; the outcome arrives as events.loggedIn.
    virtual void start() = 0;
    virtual void confirmStatement() = 0;
    // The link is up and logged in: orders can go out.
    virtual bool linkUp() const = 0;
    // Hands the order at `orderIndex` of the store (state 'g', request reference stamped) to the
    // broker. false when it could not go out at all; the caller takes the insert-failure path.
    virtual bool sendOrder(std::int32_t orderIndex) = 0;
    // Sends a cancel of the order at `orderIndex`; false when the link is down.
    virtual bool cancelOrder(std::int32_t orderIndex) = 0;
    // Asks for a fresh list (pacing is the caller's, except the CTP one-query-at-a-time rule).
    virtual void query(QueryKind kind) = 0;
    // Asks the broker for what gives the margin rate of a contract; the answer lands in the
    // account's margin-rate list. false when nothing was sent. The gateway answers a maximum
    // volume, from which the rate is derived.
    virtual bool queryMarginRate(const MarginRateQuestion&) { return false; }
    // Once a second on the user-interface thread: query sequencing, silence and reconnect rules.
    virtual void tick() = 0;
    // Logs out and stops the I/O thread; returns once it has stopped. Never call it from inside
    // one of the transport's own events' stacks on its I/O thread (events run on the UI loop, so
    // calling it from an event handler is fine).
    virtual void stop() = 0;
};

// The margin-rate lookup of the order panels: the rate from the account's margin-rate list when it
// is there; otherwise the transport is asked (once the answer is in, the list has it) and nothing
// is returned.
std::optional<double> lookupMarginRate(const TradeManager& store, AccountTransport& transport, std::int32_t accountIndex,
                                       const MarginRateQuestion& question);

// Makes the transport the login names (gateway or CTP); null with `error` set when it cannot.
std::unique_ptr<AccountTransport> makeAccountTransport(const TradeLogin& login, TradeManager& store, EventLoop& ui,
                                                       AccountTransportEvents events, std::string* error);

}  // namespace lq
