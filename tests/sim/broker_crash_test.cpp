// luqiao-brokerd killed with SIGKILL at random moments while it takes orders: after every restart
// its book equals a replay of the requests it had acknowledged (plus, at most, some of those it
// had in hand and written but not yet answered).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/broker_accounts.h"
#include "sim/broker_market.h"
#include "sim/exchange_core.h"

namespace lq::sim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Passed to the broker as --clock and used as the time of every request the test builds, so the
// daemon and the local replay both work at this one fixed second.
constexpr std::int64_t kT0 = 1710468000;  // Friday 10:00 China time: the exchanges trade
// The same seed goes to the broker's --seed, to BrokerMarket::builtIn, to WalkQuoteSource and to
// walkPrice, so the local ExchangeCore sees the same instruments and quotes as the daemon.
constexpr std::uint64_t kSeed = 3;

// Runs a program with its stdin and stdout connected to the test by pipes. The destructor kills
// and reaps it, so each round's broker dies when its Child leaves scope.
class Child {
public:
    // The in pipe carries the test's writes to the child's stdin, and the out pipe carries the
    // child's stdout back. Each process closes the ends it does not use, so the reader sees EOF
    // once the writer is gone. If execv fails, the child exits with 127, which the parent sees as
    // output ending early.
    Child(const std::vector<std::string>& args) {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            // execv wants a null-terminated array of char pointers. The pointers stay valid
            // because args outlives the call, and args[0] must be a full path because execv does
            // not search PATH.
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    // The process is killed and reaped before the pipe ends are closed.
    ~Child() {
        kill();
        ::close(m_in);
        ::close(m_out);
    }
    // Loops because write may take fewer bytes than asked, for example part of a long burst when
    // the pipe is nearly full. A failed or zero-length write drops the rest of the text without
    // reporting it.
    void send(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // The next line, or nothing when none came before the deadline.
    std::optional<std::string> line(Clock::time_point deadline) {
        for (;;) {
            // Lines already buffered are served first, so one read that brings several lines feeds
            // several calls without waiting again.
            if (const auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string l = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return l;
            }
            // The time left is computed again on each pass, so the one deadline holds across
            // several partial reads. For example, a 15 s deadline with 3 s already used gives poll
            // 12000 ms.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{m_out, POLLIN, 0};
            // A poll timeout or interruption loops back, and the deadline check above then ends
            // the wait.
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            // EOF, as when the broker has died, and read errors both give nullopt, the same result
            // as a timeout.
            if (n <= 0) return std::nullopt;
            m_buffer.append(buf, static_cast<std::size_t>(n));
        }
    }
    // SIGKILL gives the broker no chance to finish writing, which is what the test exercises.
    // waitpid reaps the process before the next round starts a new one. Setting m_pid to -1 makes
    // a second call, such as the destructor after an explicit kill, do nothing.
    void kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_buffer;
};

// Pairs the text sent to the broker with the Request the test replays locally. Both must describe
// the same operation, or the dumps will not match.
struct Step {
    std::string command;  // the control line
    Request request;      // the same as the core sees it
};

// Builds a fresh core and replays the history into it, giving the reference book the broker's dump
// is compared with. This relies on ExchangeCore giving the same dump for the same market, quotes
// and requests.
std::string dumpOf(const BrokerMarket& market, const QuoteSource& quotes, const std::vector<Request>& history) {
    ExchangeCore core(market, quotes);
    for (const Request& r : history) core.apply(r);
    return core.dump();
}

// Each round starts the broker over the same state directory, checks the recovered book, sends a
// burst of random requests and kills the process partway through the burst.
TEST(BrokerCrash, KilledAtRandomMomentsLosesNothingAcknowledged) {
    char tmpl[] = "/tmp/lq-broker-crash-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    const fs::path accounts = dir / "accounts.txt";
    // The funds written here must match the AddAccount requests seeded into history below, or the
    // first comparison fails.
    ASSERT_EQ(addBrokerAccount(accounts, "A1", "pw-one", 2000000), "");
    ASSERT_EQ(addBrokerAccount(accounts, "B2", "pw-two", 500000), "");
    // The state directory is shared by all rounds, so each restart recovers from whatever the
    // previous, killed process left on disk.
    const std::vector<std::string> args = {std::string(LUQIAO_BIN_DIR) + "/luqiao-brokerd", "--accounts", accounts.string(),
                                           "--state", (dir / "state").string(), "--stdin-control", "--quiet",
                                           "--clock", std::to_string(kT0), "--seed", std::to_string(kSeed),
                                           "--snapshot-every", "13"};

    // The broker itself is never consulted for prices. The test computes the same market and walk
    // locally from the same seed.
    const auto market = BrokerMarket::builtIn(kSeed);
    WalkQuoteSource quotes(kSeed);
    quotes.setMarket(market.get());
    // Starts with the two AddAccount requests, at kT0 and with the same funds as the accounts
    // file. Only acknowledged requests and adopted prefixes are added later.
    std::vector<Request> history;  // what the broker holds, as far as the test knows
    for (const auto& [id, funds] : {std::pair<std::string, double>{"A1", 2000000}, {"B2", 500000}}) {
        Request r;
        r.kind = RequestKind::AddAccount;
        r.time = kT0;
        r.account = id;
        r.amount = funds;
        history.push_back(r);
    }

    // A fixed seed of its own makes the bursts, kill counts and kill delays repeat from run to
    // run. When the kill lands still depends on timing.
    std::mt19937 rng(20240315);
    const char* instruments[] = {"cu2405", "m2405", "IF2404", "SR405"};
    int ordersSeen = 0;
    // Builds one random request together with its control line, drawing from rng in a fixed order.
    const auto randomStep = [&]() {
        Step s;
        Request& r = s.request;
        r.time = kT0;
        // About one request in three goes to B2.
        r.account = rng() % 3 == 0 ? "B2" : "A1";
        // Kinds 0 to 6 become inserts, 7 and 8 cancels, and 9 deposits, a 7:2:1 split.
        const unsigned kind = rng() % 10;
        if (kind < 7) {
            const auto& inst = *market->find(instruments[rng() % 4]);
            r.kind = RequestKind::Insert;
            r.order.instrument = inst.id;
            r.order.side = rng() % 2 ? Side::Buy : Side::Sell;
            r.order.offset = rng() % 3 == 0 ? Offset::Close : Offset::Open;
            r.order.volume = 1 + static_cast<int>(rng() % 3);
            // The price stays within two ticks of the walk price at kT0. For example, rng() % 5
            // giving 0 means 2 ticks below and giving 4 means 2 ticks above, so some orders cross
            // and some rest.
            const std::int32_t price = walkPrice(kSeed, inst.walk, kT0) + (static_cast<int>(rng() % 5) - 2) * inst.tick;
            r.order.price = inst.price(price);
            char text[128];
            // The price is printed with inst.decimals digits, so the broker parses the same value
            // the Request holds.
            std::snprintf(text, sizeof text, "insert %s %s %s %s %.*f %d", r.account.c_str(), inst.id.c_str(),
                          r.order.side == Side::Buy ? "buy" : "sell", r.order.offset == Offset::Open ? "open" : "close",
                          inst.decimals, r.order.price, r.order.volume);
            s.command = text;
            if (rng() % 5 == 0) {
                r.order.type = OrderType::FAK;
                s.command += " fak";
            }
        } else if (kind < 9) {
            r.kind = RequestKind::Cancel;
            // The order id is drawn from 1 to ordersSeen + 1, so a cancel may hit a known order,
            // the next one, or an unknown one. Refused cancels are still acknowledged, and replay
            // must refuse them the same way.
            r.orderId = 1 + static_cast<std::int64_t>(rng() % static_cast<unsigned>(ordersSeen + 2));
            s.command = "cancel " + r.account + " " + std::to_string(r.orderId);
        } else {
            r.kind = RequestKind::Deposit;
            // The amount lies between -10000 and 10000, and negative amounts are withdrawals. Zero
            // becomes 1, so every deposit moves some money.
            r.amount = static_cast<double>(static_cast<int>(rng() % 20001) - 10000);
            if (r.amount == 0) r.amount = 1;
            char text[64];
            std::snprintf(text, sizeof text, "deposit %s %.0f", r.account.c_str(), r.amount);
            s.command = text;
        }
        return s;
    };

    // Rounds stop at 25 or after 90 s. At least 5 rounds are expected at the end.
    const auto testDeadline = Clock::now() + std::chrono::seconds(90);
    std::vector<Step> unanswered;
    int rounds = 0, acknowledged = 0;
    for (; rounds < 25 && Clock::now() < testDeadline; ++rounds) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        Child child(args);
        // The broker's first line must start with "broker ready" before any command is sent.
        const auto ready = child.line(Clock::now() + std::chrono::seconds(15));
        ASSERT_TRUE(ready) << "the broker did not start";
        ASSERT_EQ(ready->rfind("broker ready", 0), 0u) << *ready;

        // The restarted book is a replay of the acknowledged requests and of a prefix of the ones
        // that were sent but not answered.
        child.send("dump\n");
        // The dump lines arrive one by one until the closing "ok dump" line, which is not part of
        // the dump.
        std::string dump;
        for (;;) {
            const auto l = child.line(Clock::now() + std::chrono::seconds(15));
            ASSERT_TRUE(l) << "no dump";
            if (*l == "ok dump") break;
            dump += *l + "\n";
        }
        // The broker may have made some unanswered requests durable before it died. Only a prefix
        // of them, in the order sent, may show up in the book.
        bool matched = false;
        std::vector<Request> candidate = history;
        // Tries k = 0, 1, … unanswered.size() prefixes, growing candidate one request at a time.
        // For example, with 3 unanswered it compares history, then history plus 1, plus 2 and plus
        // 3, and adopts the first match as the new history.
        for (std::size_t k = 0; k <= unanswered.size() && !matched; ++k) {
            if (k > 0) candidate.push_back(unanswered[k - 1].request);
            if (dumpOf(*market, quotes, candidate) == dump) {
                matched = true;
                history = candidate;
            }
        }
        // On failure, the message shows the book the acknowledged history alone would give.
        ASSERT_TRUE(matched) << "after restart:\n" << dump << "expected:\n" << dumpOf(*market, quotes, history);
        // Unanswered requests beyond the adopted prefix count as lost and are not tried again.
        unanswered.clear();

        // A burst of requests; the broker dies somewhere inside it.
        std::vector<Step> burst;
        std::string text;
        // A burst has 10 to 49 requests.
        const int n = 10 + static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) {
            burst.push_back(randomStep());
            text += burst.back().command + "\n";
        }
        // The whole burst is written at once, so the broker can be anywhere inside it when it is
        // killed.
        child.send(text);
        // The count is drawn from 0 to n + 4. Values of n or more let every answer through if the
        // deadline allows.
        const int answersBeforeKill = static_cast<int>(rng() % static_cast<unsigned>(n + 5));
        std::size_t answered = 0;
        // The kill comes after 0 to 39 ms or after answersBeforeKill answers, whichever is first.
        const auto killAt = Clock::now() + std::chrono::milliseconds(rng() % 40);
        // Answers come back in request order, so the i-th answer belongs to burst[i].
        while (static_cast<int>(answered) < answersBeforeKill && answered < burst.size()) {
            const auto l = child.line(killAt);
            if (!l) break;
            ASSERT_TRUE(l->rfind("ok", 0) == 0 || l->rfind("error:", 0) == 0) << *l;
            // substr(9) skips "ok order " and reads the new order id, which widens the range of
            // cancel ids in later steps.
            if (burst[answered].request.kind == RequestKind::Insert && l->rfind("ok order ", 0) == 0)
                ordersSeen = std::max(ordersSeen, std::stoi(l->substr(9)));
            // Both "ok" and "error:" answers go into history, because replay must reproduce
            // refusals as well as changes.
            history.push_back(burst[answered].request);
            ++answered;
            ++acknowledged;
        }
        child.kill();
        // The requests after the last answer are kept for the next round's prefix check.
        unanswered.assign(burst.begin() + static_cast<std::ptrdiff_t>(answered), burst.end());
    }
    // Guards against a run that passes only because the broker barely ran.
    EXPECT_GE(rounds, 5);
    EXPECT_GT(acknowledged, 20);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lq::sim
