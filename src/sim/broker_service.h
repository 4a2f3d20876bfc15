#pragma once
// The running broker: the exchange core with its journal, its clock and what the fronts and the
// control channel use. A front (the gateway protocol, the CTP stand-in) is a thin adapter:
//
//   - check a login with checkPassword();
//   - send requests with submit(); the reply comes back only once the request is in the journal
//     on disk (requests are written and synced in batches: everything that arrives while one batch
//     is synced goes into the next);
//   - subscribe(account, from) for the account's returns (orders, trades) with their sequence
//     numbers, replayed from `from` and then live; subscribeStatus() for the exchange states;
//   - read orders, trades, positions, funds and statements through query(), which runs the reader
//     after everything before it is durable, so no front ever shows a state that a crash could
//     take back.
//
// Everything runs on the loop's thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/eventloop.h"
#include "sim/broker_accounts.h"
#include "sim/broker_journal.h"
#include "sim/exchange_core.h"

namespace lq::sim {

struct BrokerServiceOptions {
    std::filesystem::path stateDir;
    std::uint64_t seed = 1;
    std::int64_t timeShift = 0;              // seconds added to the wall clock, as luqiao-quoted
    std::optional<std::int64_t> fixedClock;  // tests: the clock stands at this second
    std::uint64_t snapshotEvery = 100000;    // journal records between snapshots
    std::function<void(const std::string&)> log;
};

// Encoding of a request as a journal record.
std::string encodeRequest(const Request& r);
std::optional<Request> decodeRequest(std::string_view bytes);

class BrokerService {
public:
    using SubscriberId = std::uint64_t;
    using Answer = std::function<void(const std::string&)>;

    BrokerService(EventLoop& loop, const BrokerMarket& market, const QuoteSource& quotes, BrokerServiceOptions options);
    ~BrokerService();

    // Recovers the state directory (snapshot, then journal replay) and opens the accounts of the
    // file that the broker does not know yet. Empty on success, else why the broker cannot start.
    std::string open(BrokerAccounts accounts);

    std::int64_t now() const;
    const ExchangeCore& core() const { return *m_core; }
    bool checkPassword(std::string_view account, std::string_view password) const {
        return m_accounts.check(account, password);
    }

    // A request from a front or the control channel: the time is the broker's clock; `done` runs
    // once the request is durable.
    void submit(Request r, std::function<void(const Reply&)> done);
    // Runs `fn` once everything submitted so far is durable.
    void query(std::function<void()> fn);

    SubscriberId subscribe(const std::string& account, std::uint64_t fromSequence,
                           std::function<void(const BrokerReturn&)> onReturn);
    SubscriberId subscribeStatus(std::uint64_t fromSequence, std::function<void(const StatusReturn&)> onStatus);
    void unsubscribe(SubscriberId id);

    // Writes the pending batch and answers it (normally posted to the loop by submit()).
    void flush();
    // Moves the clock to now (the once-a-second timer).
    void tick();

    // Control commands (one line; the answer "ok …" or "error: …", after the request is durable).
    void command(std::string_view line, Answer answer, bool* quit = nullptr);
    static std::string_view commandHelp();

    // Fault switches the fronts consult.
    bool stalled() const { return m_stalled; }
    std::int64_t delayMs() const { return m_delayMs; }
    // Fronts register how to close their links for "drop"; returns the number closed.
    void addDropHandler(std::function<int()> h) { m_dropHandlers.push_back(std::move(h)); }

    // Statistics.
    std::uint64_t batches() const { return m_batches; }
    std::uint64_t requests() const { return m_requests; }
    const std::string& fatalError() const { return m_fatal; }

private:
    struct Subscriber {
        std::string account;           // empty: the status stream
        std::uint64_t next = 1;
        std::function<void(const BrokerReturn&)> onReturn;
        std::function<void(const StatusReturn&)> onStatus;
    };
    void deliver();
    void scheduleFlush();
    void maybeSnapshot();
    void say(const std::string& text) const;
    void submitControl(Request r, Answer answer, std::function<std::string(const Reply&)> text);

    EventLoop& m_loop;
    const BrokerMarket& m_market;
    const QuoteSource& m_quotes;
    BrokerServiceOptions m_options;
    std::unique_ptr<ExchangeCore> m_core;
    BrokerJournal m_journal;
    BrokerAccounts m_accounts;

    std::vector<std::function<void()>> m_waiting;  // answers of the batch being collected
    bool m_flushPosted = false;
    EventLoop::TimerId m_timer = 0;
    std::map<SubscriberId, Subscriber> m_subscribers;
    SubscriberId m_nextSubscriber = 1;
    std::vector<std::function<int()>> m_dropHandlers;

    bool m_stalled = false;
    bool m_stallAtInsert = false;  // "stall next": stalled from the next order insert on
    std::int64_t m_delayMs = 0;
    bool m_duplicateNext = false;
    std::optional<std::string> m_rejectNext;
    std::uint64_t m_batches = 0, m_requests = 0;
    std::string m_fatal;
};

}  // namespace lq::sim
