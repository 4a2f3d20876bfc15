/*
 * Runs the simulated broker around the exchange core and its journal. Each request is stamped with
 * a time, appended to the journal and applied to the core at once, while its reply waits in
 * m_waiting until a flush has synced the journal. At most one flush is posted to the event loop at
 * a time; it syncs, runs the waiting answers (optionally after a delay), pushes new returns to
 * subscribers through deliver, and takes a snapshot once enough records have built up. open
 * rebuilds the core from snapshot and journal before starting a one-second tick that advances the
 * core's clock. A text control channel plays faults and issues requests through the same submit
 * path.
 */
#include "sim/broker_service.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "sim/broker_archive.h"

namespace lq::sim {

namespace {

// Records of this type are decoded with archive version 1; encodeRequest writes only
// kRecordRequest.
constexpr std::uint8_t kRecordRequestV1 = 1;  // before the session tag; still read
constexpr std::uint8_t kRecordRequest = 2;

// Splits on whitespace, so runs of spaces yield no empty words.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Succeeds only when the whole text parses: "12x", "" and values out of T's range all fail.
template <class T>
bool number(const std::string& text, T& out) {
    const auto* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// Rejects texts longer than 24 characters, trailing characters, NaN and infinities, so "1e400",
// which overflows to infinity, fails.
bool decimal(const std::string& text, double& out) {
    if (text.empty() || text.size() > 24) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

}  // namespace

// Writes a one-byte record type followed by the request as the archive writes it.
std::string encodeRequest(const Request& r) {
    ArchiveWriter w;
    w.io(kRecordRequest);
    w.io(r);
    return std::move(w.bytes());
}

// A short read or trailing bytes reject the record, rather than yielding a partial request.
std::optional<Request> decodeRequest(std::string_view bytes) {
    ArchiveReader rd(bytes);
    std::uint8_t type = 0;
    rd.io(type);
    if (type != kRecordRequest && type != kRecordRequestV1) return std::nullopt;
    // The reader's version decides which fields io(r) reads.
    rd.version = type == kRecordRequestV1 ? 1 : kArchiveVersion;
    Request r;
    rd.io(r);
    if (!rd.ok() || !rd.atEnd()) return std::nullopt;
    return r;
}

BrokerService::BrokerService(EventLoop& loop, const BrokerMarket& market, const QuoteSource& quotes,
                             BrokerServiceOptions options)
    : m_loop(loop), m_market(market), m_quotes(quotes), m_options(std::move(options)),
      m_core(std::make_unique<ExchangeCore>(market, quotes)) {}

// Makes a last attempt to sync buffered records, unless a journal or snapshot error already
// stopped the broker; the result is ignored.
BrokerService::~BrokerService() {
    if (m_timer) m_loop.stopTimer(m_timer);
    if (m_fatal.empty()) (void)m_journal.sync();
}

void BrokerService::say(const std::string& text) const {
    if (m_options.log) m_options.log(text);
}

// A fixed clock, when set, replaces both the loop's wall seconds and the shift.
std::int64_t BrokerService::now() const {
    return m_options.fixedClock ? *m_options.fixedClock : m_loop.wallSeconds() + m_options.timeShift;
}

// Order matters here. The snapshot is restored first, the journal records are replayed on top with
// their replies discarded, and only then are missing accounts added. A record that does not decode
// fails the open, and the message names its index among the recovered records.
std::string BrokerService::open(BrokerAccounts accounts) {
    m_accounts = std::move(accounts);
    BrokerJournal::Recovered rec;
    if (auto e = m_journal.open(m_options.stateDir, rec, [this](const std::string& l) { say(l); }); !e.empty()) return e;
    if (rec.snapshot) {
        std::string why;
        if (!m_core->restore(*rec.snapshot, &why)) return "snapshot: " + why;
    }
    std::size_t index = 0;
    for (const std::string& bytes : rec.records) {
        const auto r = decodeRequest(bytes);
        if (!r) return "journal record " + std::to_string(index) + " is not a request this broker knows";
        (void)m_core->apply(*r);
        ++index;
    }
    if (!rec.records.empty() || rec.snapshot)
        say("recovered " + std::to_string(rec.records.size()) + " journal records" + (rec.snapshot ? " after a snapshot" : ""));
    // New accounts of the file start with their funds; known ones keep what they have.
    for (const auto& a : m_accounts.accounts) {
        // New accounts go through submit, so their AddAccount is journaled and replays on the next
        // open like any other request.
        if (m_core->account(a.id)) continue;
        Request r;
        r.kind = RequestKind::AddAccount;
        r.account = a.id;
        r.amount = a.funds;
        submit(r, {});
    }
    // Syncs the AddAccount records before the timer starts; if the sync fails, open returns that
    // error.
    flush();
    if (!m_fatal.empty()) return m_fatal;
    // Brings the core's clock up to now before the first tick.
    m_core->advance(now());
    m_timer = m_loop.startTimer(1000, true, [this] { tick(); });
    return {};
}

// m_flushPosted lets several submits in one turn of the loop share a single sync; flush clears it
// first.
void BrokerService::scheduleFlush() {
    if (m_flushPosted) return;
    m_flushPosted = true;
    m_loop.post([this] { flush(); });
}

void BrokerService::submit(Request r, std::function<void(const Reply&)> done) {
    // After a journal or snapshot failure, every request is answered at once with that failure and
    // nothing is journaled.
    if (!m_fatal.empty()) {
        if (done) done(Reply{false, "系统故障: " + m_fatal, 0});
        return;
    }
    if (r.kind == RequestKind::Insert && m_stallAtInsert) {
        // Held from this insert on: it is journaled and applied, but neither its answer nor a
        // return goes out before "stall off". A test can act on the link while the order is
        // certainly in flight, however slow the machine.
        m_stallAtInsert = false;
        m_stalled = true;
    }
    if (r.kind == RequestKind::Insert && m_rejectNext) {
        // A fault played by the control channel: refused before it reaches the exchange, so it is
        // not in the journal either.
        Reply reply{false, *m_rejectNext, 0};
        m_rejectNext.reset();
        m_waiting.push_back([done, reply] {
            if (done) done(reply);
        });
        scheduleFlush();
        return;
    }
    // The stamp is never behind the core's own clock, so a replay of the journal sees times that
    // do not decrease.
    r.time = std::max(now(), m_core->now());
    // The request is appended before it is applied; its reply waits in m_waiting until flush has
    // synced the record.
    m_journal.append(encodeRequest(r));
    const Reply reply = m_core->apply(r);
    ++m_requests;
    m_waiting.push_back([done, reply] {
        if (done) done(reply);
    });
    scheduleFlush();
}

// A reading callback runs only after the answers queued before it, once their records are synced.
void BrokerService::query(std::function<void()> fn) {
    m_waiting.push_back(std::move(fn));
    scheduleFlush();
}

void BrokerService::flush() {
    m_flushPosted = false;
    // The sync comes first: if it fails, flush returns before any queued answer runs.
    if (m_journal.dirty()) {
        if (auto e = m_journal.sync(); !e.empty()) {
            // Nothing of this batch may be acknowledged; the broker stops taking requests.
            m_fatal = e;
            say("journal failed, no further requests are taken: " + e);
            return;
        }
        ++m_batches;
    }
    if (m_stalled) return;  // answers wait until "stall off"
    // Swapping out the queue makes answers that are queued from inside these callbacks wait for
    // the next flush.
    std::vector<std::function<void()>> answers;
    answers.swap(m_waiting);
    const auto run = [this, answers = std::move(answers)] {
        for (const auto& a : answers) a();
        deliver();
    };
    // With a delay, both the answers and the delivery move to a timer; the records are already
    // synced, so only the acknowledgement is late.
    if (m_delayMs > 0)
        m_loop.singleShot(m_delayMs, run);
    else
        run();
    // Not reached while stalled, so no snapshot is taken during a stall.
    maybeSnapshot();
}

void BrokerService::maybeSnapshot() {
    if (m_journal.recordsSinceSnapshot() < m_options.snapshotEvery) return;
    // Stores the core's serialized state as the new snapshot. A failure stops the broker just like
    // a failed sync.
    if (auto e = m_journal.writeSnapshot(m_core->serialize()); !e.empty()) {
        m_fatal = e;
        say("snapshot failed, no further requests are taken: " + e);
    }
}

void BrokerService::tick() {
    // Once a second: syncs anything left unsynced, advances the core to now, then pushes new
    // returns unless stalled.
    if (m_journal.dirty()) flush();
    m_core->advance(now());
    if (!m_stalled) deliver();
}

void BrokerService::deliver() {
    for (auto it = m_subscribers.begin(); it != m_subscribers.end();) {
        const SubscriberId id = it->first;
        Subscriber& s = it->second;
        ++it;
        // An empty account marks a status subscriber; account subscribers get only their account's
        // returns.
        if (s.account.empty()) {
            for (const StatusReturn& r : m_core->statusSince(s.next)) {
                // next moves past each return before its callback runs, so a later deliver resumes
                // without repeating it.
                s.next = r.sequence + 1;
                if (s.onStatus) s.onStatus(r);
            }
            continue;
        }
        for (const BrokerReturn& r : m_core->returnsSince(s.account, s.next)) {
            s.next = r.sequence + 1;
            if (s.onReturn) s.onReturn(r);
            // "duplicate next" sends one return twice to the same subscriber and then clears
            // itself; the second call is skipped if the first one unsubscribed.
            if (m_duplicateNext && m_subscribers.count(id)) {
                m_duplicateNext = false;
                if (s.onReturn) s.onReturn(r);
            }
            if (!m_subscribers.count(id)) break;  // unsubscribed from inside the callback
        }
    }
}

BrokerService::SubscriberId BrokerService::subscribe(const std::string& account, std::uint64_t fromSequence,
                                                     std::function<void(const BrokerReturn&)> onReturn) {
    const SubscriberId id = m_nextSubscriber++;
    Subscriber s;
    s.account = account;
    // A fromSequence of 0 is raised to 1. The backlog is delivered through query, so it arrives
    // only after the answers queued before it.
    s.next = std::max<std::uint64_t>(1, fromSequence);
    s.onReturn = std::move(onReturn);
    m_subscribers.emplace(id, std::move(s));
    query([this] { deliver(); });
    return id;
}

BrokerService::SubscriberId BrokerService::subscribeStatus(std::uint64_t fromSequence,
                                                           std::function<void(const StatusReturn&)> onStatus) {
    const SubscriberId id = m_nextSubscriber++;
    Subscriber s;
    s.next = std::max<std::uint64_t>(1, fromSequence);
    s.onStatus = std::move(onStatus);
    m_subscribers.emplace(id, std::move(s));
    query([this] { deliver(); });
    return id;
}

void BrokerService::unsubscribe(SubscriberId id) { m_subscribers.erase(id); }

// ---------------------------------------------------------------------------------------------
// Control channel

std::string_view BrokerService::commandHelp() {
    return "  status                      trading day, accounts, live orders, journal, exchange states\n"
           "  drop                        close every front link\n"
           "  stall on|off                hold every reply and return until \"stall off\"\n"
           "  stall next                  the same, from the next order on (that order included)\n"
           "  reject next TEXT            refuse the next order with TEXT\n"
           "  duplicate next              send the next return twice\n"
           "  delay MS                    answer MS milliseconds late (0 = at once)\n"
           "  partial on|off              fill at most one lot per order and second\n"
           "  deposit ID AMOUNT           deposit (a negative amount withdraws)\n"
           "  day                         settle now and start the next trading day\n"
           "  insert ID INSTRUMENT buy|sell open|close|closetoday PRICE|market LOTS [fak|fok]\n"
           "                              place an order (answered once it is in the journal)\n"
           "  cancel ID ORDER             cancel an order\n"
           "  dump                        every account's funds, positions and orders\n"
           "  statement ID DAY            the settlement statement of a trading day (GBK)\n"
           "  quit                        stop the broker\n";
}

// Routes a control request through submit; the text callback builds the answer only when the reply
// is ok.
void BrokerService::submitControl(Request r, Answer answer, std::function<std::string(const Reply&)> text) {
    submit(std::move(r), [answer = std::move(answer), text = std::move(text)](const Reply& reply) {
        answer(reply.ok ? text(reply) : "error: " + reply.error);
    });
}

void BrokerService::command(std::string_view line, Answer answer, bool* quit) {
    // A reading command sees the state as of its place among the requests; its answer waits
    // until that state is durable.
    const auto later = [this, &answer](std::string text) {
        m_waiting.push_back([answer, text = std::move(text)] { answer(text); });
        scheduleFlush();
    };
    const auto w = words(line);
    if (w.empty()) return;
    const std::string& c = w[0];
    const auto onOff = [&](bool& out) {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return false;
        out = w[1] == "on";
        return true;
    };
    // Words are counted exactly, so "quit now" falls through to the unknown-command answer.
    if (c == "quit" && w.size() == 1) {
        if (quit) *quit = true;
        // Syncs and hands out queued answers before answering the quit itself.
        flush();
        answer("ok quit");
    } else if (c == "status" && w.size() == 1) {
        {
            // The text is built now, at this command's place among the requests, and is sent with
            // the next flush.
            std::string s = "ok trading day " + std::to_string(m_core->tradingDay()) + ", accounts " +
                            std::to_string(m_core->accountIds().size()) + ", requests " + std::to_string(m_requests) +
                            ", batches " + std::to_string(m_batches) + ", states";
            for (int ex = 0; ex < kExchangeCount; ++ex)
                s += " " + std::string(exchangeName(ex)) + "=" + std::to_string(m_core->exchangeState(ex));
            if (m_stalled) s += ", stalled";
            if (m_core->partialFills()) s += ", partial";
            later(s);
        }
    } else if (c == "drop" && w.size() == 1) {
        // Each drop handler returns how many links it closed; this answer is given at once, not
        // queued behind the journal.
        int n = 0;
        for (const auto& h : m_dropHandlers) n += h();
        answer("ok dropped " + std::to_string(n) + " links");
    } else if (c == "stall" && w.size() == 2 && w[1] == "next") {
        // "stall on" or "stall off" clears this again; otherwise submit turns it into a stall at
        // the next insert.
        m_stallAtInsert = true;
        answer("ok stall from the next order");
    } else if (c == "stall") {
        bool on = false;
        if (!onOff(on)) return answer("error: usage: stall on|off|next");
        m_stalled = on;
        m_stallAtInsert = false;
        answer(std::string("ok stall ") + (on ? "on" : "off"));
        // Turning the stall off flushes, so held answers and returns go out (after any delay).
        if (!on) flush();
    } else if (c == "reject" && w.size() >= 3 && w[1] == "next") {
        // The text is taken from the raw line after the first "next", keeping its inner spacing,
        // so "reject next no  money" stores "no  money".
        const std::size_t at = line.find("next") + 4;
        std::string text(line.substr(at));
        while (!text.empty() && text.front() == ' ') text.erase(0, 1);
        m_rejectNext = text;
        answer("ok the next order is refused");
    } else if (c == "duplicate" && w.size() == 2 && w[1] == "next") {
        m_duplicateNext = true;
        answer("ok the next return is sent twice");
    } else if (c == "delay") {
        std::int64_t ms = 0;
        // The delay must be a whole number of milliseconds from 0 to 600000.
        if (w.size() != 2 || !number(w[1], ms) || ms < 0 || ms > 600000) return answer("error: usage: delay MS (0..600000)");
        m_delayMs = ms;
        answer("ok delay " + std::to_string(ms) + " ms");
    } else if (c == "partial") {
        bool on = false;
        if (!onOff(on)) return answer("error: usage: partial on|off");
        Request r;
        r.kind = RequestKind::SetPartial;
        // partial is a journaled request, so the setting survives a restart; stall, reject,
        // duplicate and delay live only in members of this object.
        r.flag = on;
        submitControl(r, answer, [on](const Reply&) { return std::string("ok partial ") + (on ? "on" : "off"); });
    } else if (c == "deposit") {
        double amount = 0;
        if (w.size() != 3 || !decimal(w[2], amount)) return answer("error: usage: deposit ID AMOUNT");
        Request r;
        r.kind = RequestKind::Deposit;
        r.account = w[1];
        r.amount = amount;
        submitControl(r, answer, [](const Reply&) { return std::string("ok deposit"); });
    } else if (c == "day" && w.size() == 1) {
        Request r;
        r.kind = RequestKind::DayChange;
        // The text reads the trading day when the answer runs, after the DayChange has been
        // applied.
        submitControl(r, answer, [this](const Reply&) { return "ok trading day " + std::to_string(m_core->tradingDay()); });
    } else if (c == "insert") {
        if (w.size() < 7 || w.size() > 8) return answer("error: usage: insert ID INSTRUMENT buy|sell open|close|closetoday PRICE|market LOTS [fak|fok]");
        Request r;
        r.kind = RequestKind::Insert;
        r.account = w[1];
        r.order.instrument = w[2];
        if (w[3] != "buy" && w[3] != "sell") return answer("error: side must be buy or sell");
        r.order.side = w[3] == "buy" ? Side::Buy : Side::Sell;
        if (w[4] == "open") r.order.offset = Offset::Open;
        else if (w[4] == "close") r.order.offset = Offset::Close;
        else if (w[4] == "closetoday") r.order.offset = Offset::CloseToday;
        else return answer("error: offset must be open, close or closetoday");
        if (w[5] == "market") r.order.market = true;
        else if (!decimal(w[5], r.order.price)) return answer("error: bad price " + w[5]);
        // Lots must be an integer that fills the whole word, in the type of volume.
        if (!number(w[6], r.order.volume)) return answer("error: bad lots " + w[6]);
        if (w.size() == 8) {
            if (w[7] == "fak") r.order.type = OrderType::FAK;
            else if (w[7] == "fok") r.order.type = OrderType::FOK;
            else return answer("error: order type must be fak or fok");
        }
        submitControl(r, answer, [](const Reply& reply) { return "ok order " + std::to_string(reply.orderId); });
    } else if (c == "cancel") {
        Request r;
        r.kind = RequestKind::Cancel;
        if (w.size() != 3 || !number(w[2], r.orderId)) return answer("error: usage: cancel ID ORDER");
        r.account = w[1];
        submitControl(r, answer, [](const Reply& reply) { return "ok cancelled " + std::to_string(reply.orderId); });
    } else if (c == "dump" && w.size() == 1) {
        // The dump text is fixed now, though it is sent only after the sync.
        later(m_core->dump() + "ok dump");
    } else if (c == "statement" && w.size() == 3) {
        int day = 0;
        if (!number(w[2], day)) return answer("error: bad trading day " + w[2]);
        const auto text = m_core->statement(w[1], day);
        later(text ? *text + "ok statement" : "error: no statement of " + w[1] + " for " + std::to_string(day));
    } else {
        // Known commands with the wrong word count land here too, for example "status x".
        answer("error: unknown command (see --help): " + std::string(line));
    }
}

}  // namespace lq::sim
