#pragma once
// The simulated quote server: serves the initial data of a market description, keeps the push
// lists of every terminal (quote-table rows 0x0300 family, the frame's list 0x0340) and pushes
// 0x0500 for the instruments asked for, priced by the seeded walk (sim/quote_walk.h): a snapshot
// the first time an instrument goes to a terminal, increments after that. Chart requests of every
// period are answered with bars made from the same walk, second by second over each instrument's
// trading sessions, so a chart and the pushes that move it agree. It also sends server messages
// (0x0C00), single updates (0x8106) and faults on request.
//
// Everything runs on the given loop's thread (the link's socket I/O has its own thread).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/market_data.h"
#include "history/chart_reply_builder.h"
#include "platform/eventloop.h"
#include "quotelink/push_record.h"
#include "simlink/quote_link_server.h"
#include "sim/market_description.h"
#include "sim/market_fixture.h"
#include "sim/quote_walk.h"

namespace lq {
class GeneratedMarket;
class TradingSessions;
}

namespace lq::sim {

struct QuoteServerOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;               // 0: any free port
    std::filesystem::path usersFile;
    std::uint64_t seed = 1;
    double rate = 2.0;                    // push rounds per second; 0: only pushNow()
    std::optional<MarketDescription> market;  // none: the built-in market
    std::uint32_t latestVersion = 421;
    std::uint32_t lowestVersion = 421;
    QuoteLinkOptions link = QuoteLinkServerOptions{}.link;  // the server's limits per terminal
    // Quote tables one terminal may keep at once; more are refused (each costs pushes every round).
    std::size_t maxTablesPerClient = 64;
    // Seconds added to the wall clock: a market that is closed now can be run as it was during
    // trading hours (tests, demonstrations at night). History and pushes both follow it.
    std::int64_t timeShift = 0;
    // The contract months of the market move on with the clock (from the description's data time
    // to the server's start), so the nearest listed months are the current ones.
    bool monthsFollowClock = false;
    // Where the server says what happens (logins, faults); none = quiet.
    std::function<void(const std::string&)> log;
};

class QuoteServer {
public:
    using ConnectionId = QuoteLinkServer::ConnectionId;

    QuoteServer(EventLoop& loop, QuoteServerOptions options);
    ~QuoteServer();
    QuoteServer(const QuoteServer&) = delete;
    QuoteServer& operator=(const QuoteServer&) = delete;

    // Starts listening; an error text (English), empty on success.
    std::string start();
    void stop();
    std::uint16_t port() const;

    // --- control (the commands of luqiao-quoted's control channel) ---
    // Runs one command line; the answer to print ("ok …" or "error: …"). `quit` is set by "quit".
    std::string command(std::string_view line, bool* quit = nullptr);
    static std::string_view commandHelp();

    void dropAll();                      // close every link at once
    void setStalled(bool stalled);       // never answer initial-data requests while stalled
    bool stalled() const { return m_stalled; }
    void sendMalformed();                // a push whose counts do not fit its length
    void sendMalformedFrame();           // bytes that are no frame at all (the link drops)
    void broadcastMessage(std::string_view utf8Text, std::uint16_t kind = 0);  // 0x0C00
    void setVersions(std::uint32_t latest, std::uint32_t lowest);
    // Sends the instrument's record as a single update (0x8106); the next push resends its
    // snapshot (the terminal cleared its quote). False when no instrument has this ID or code.
    bool sendFuturesUpdate(std::string_view idOrCode);
    // One push round now, whatever the rate.
    void pushNow();
    // Handles one message as if the logged-in terminal `id` had sent it (the fuzz target of the
    // server's readers); replies go nowhere while the server is not started.
    void receive(ConnectionId id, Bytes message);

    // --- what tests look at ---
    std::size_t connectionCount() const { return m_clients.size(); }
    std::uint64_t pushesSent() const { return m_pushesSent; }
    std::uint64_t chartRequests() const { return m_chartRequests; }
    std::uint64_t chartBarsSent() const { return m_chartBarsSent; }
    const FuturesFixture& futuresFixture() const { return m_futures; }
    const StockFixture& stockFixture() const { return m_stocks; }
    // The server's own tables of its market (built from the messages it serves).
    const MarketData& tables() const { return m_tables; }
    // The walk parameters of an instrument (base price and tick); none when unknown.
    std::optional<WalkInstrument> walkInstrument(const InstrumentKey& key) const;
    std::uint64_t seed() const { return m_options.seed; }
    // The bars and day figures of an instrument as the server makes them (made on first use);
    // none when unknown.
    const GeneratedMarket* marketOf(const InstrumentKey& key);
    // An instrument's quote at `now` as the next push round carries it (quote-slot numbering) and
    // the reference price of its code record (the previous close); none when unknown.
    struct QuoteSnapshot {
        std::array<std::int32_t, 32> values{};  // not "slots": a Qt keyword
        std::int32_t referencePrice = 0;
    };
    std::optional<QuoteSnapshot> quoteAt(const InstrumentKey& key, std::int64_t now);

    // Who an instrument is on the server: stocks by their table index, futures by theirs.
    struct Instrument {
        bool futures = false;
        int index = 0;
        friend auto operator<=>(const Instrument&, const Instrument&) = default;
    };

private:
    struct Client {
        std::string user;
        struct TableList {
            std::uint16_t page = 0;
            std::vector<Instrument> items;
        };
        std::map<std::uint32_t, TableList> tables;  // by view tag
        std::array<std::optional<Instrument>, 3> indexBar;
        std::vector<Instrument> care;
        std::set<Instrument> snapshotSent;
    };
    struct State;  // the live quote of one instrument

    void onLogin(const QuoteLinkServer::Login& login);
    void onMessage(ConnectionId id, Bytes message);
    void onClosed(ConnectionId id, const std::string& reason);
    void readTableRows(Client& c, ByteView message);
    void readFramePushList(Client& c, ByteView message);
    void readPagesClosed(Client& c, ByteView message);
    void answerChart(ConnectionId id, std::uint16_t page, const ChartQuery& query);
    std::optional<Instrument> chartInstrument(const ChartQuery& query) const;
    std::optional<Instrument> instrumentOf(const std::uint8_t* item) const;
    std::set<Instrument> watched(const Client& c) const;
    State& stateOf(const Instrument& inst);
    void advance(const Instrument& inst, std::int64_t now);
    PushRecord recordOf(const Instrument& inst, bool snapshot);
    std::int32_t previousClose(const Instrument& inst, std::int64_t now);
    // A stock's average volume of the five trading days before the one at `now`, in shares: the
    // base of the quote table's volume ratio (the code record's field at 27).
    std::int32_t fiveDayVolume(const Instrument& inst, std::int64_t now);
    const Bytes& initData(bool futures);
    void say(const std::string& text) const;

    EventLoop& m_loop;
    QuoteServerOptions m_options;
    FuturesFixture m_futures;
    StockFixture m_stocks;
    Bytes m_futuresMessage, m_stockMessage;      // as described: the walk's base prices
    Bytes m_futuresToday, m_stocksToday;         // as served: today's reference prices
    std::int64_t m_futuresDay = 0, m_stocksDay = 0;
    MarketData m_tables;
    std::unique_ptr<TradingSessions> m_sessions;  // the hours a new installation is given
    int m_shanghaiCount = 0;
    std::unique_ptr<QuoteLinkServer> m_link;
    std::map<ConnectionId, Client> m_clients;
    std::map<Instrument, std::unique_ptr<State>> m_states;
    EventLoop::TimerId m_timer = 0;
    bool m_stalled = false;
    std::uint64_t m_pushesSent = 0;
    std::uint64_t m_chartRequests = 0;
    std::uint64_t m_chartBarsSent = 0;
    std::uint64_t m_round = 0;
};

}  // namespace lq::sim
