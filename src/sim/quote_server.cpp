/*
 * Simulates a quote server for terminals: the constructor builds futures and stock fixtures from a
 * market description, encodes them as initial-data messages and parses those same bytes into
 * m_tables, so every index used later matches what terminals receive. start() opens the link and,
 * for a positive rate, a timer that runs push rounds. onMessage dispatches requests; table rows,
 * frame push lists and closed pages fill each client's watch sets. Each push round advances every
 * watched instrument's State, which stateOf creates on first use from a seeded walk, then sends
 * each client a snapshot the first time and changed slots after that. Chart requests are answered
 * from generated history, and command() drives the test controls.
 */
#include "sim/quote_server.h"

#include "sim/broker_market.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/default_sessions.h"
#include "core/market.h"
#include "core/quote_records.h"
#include "core/trading_sessions.h"
#include "history/bar_instrument.h"
#include "history/generated_history.h"
#include "history/period.h"
#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "quotelink/message_codes.h"
#include "quotelink/message_header.h"

namespace lq::sim {

namespace {

// pushNow flushes a client's message as soon as either its stock or its futures list reaches this
// many records.
constexpr std::size_t kRecordsPerMessage = 2000;  // well inside the i16 counts of a push
// answerChart splits bars into parts of this size; for example, 1700 bars go out as 800, 800 and
// 100.
constexpr std::size_t kBarsPerPart = 800;         // a chart reply goes in parts of this many bars

// Bars sent for a count of 0 (the server's default amount) and the most sent for any count.
struct ChartAmount {
    int standard;
    int most;
};
// The standard amount is used for a requested count of 0, and the most caps any count; for
// example, a day chart asked for 0 bars gets 320, and one asked for 9000 gets 5000. Every period
// other than day, week and month gets 640 and 4000.
ChartAmount chartAmount(int periodCode) {
    if (periodCode == period::kDay) return {320, 5000};
    if (periodCode == period::kWeek) return {160, 1000};
    if (periodCode == period::kMonth) return {60, 240};
    return {640, 4000};
}

// Reads two bytes at off without checking the length, so each caller checks the message size
// first.
std::uint16_t u16At(ByteView m, std::size_t off) { return ByteReader::fromLittle<std::uint16_t>(m.data() + off); }

}  // namespace

// The live quote of one instrument as the server sees it, in quote-slot numbering.
struct QuoteServer::State {
    // Walk parameters of the instrument (its key and tick), taken from walkInstrument in stateOf.
    WalkInstrument walk;
    bool futures = false;
    // Set from the market byte: markets '0' through '?' count as Chinese futures.
    bool chineseFutures = false;  // market '0'..'?': reference price in slot 26, limits, open interest
    // Scaled so that turnover divided by (lots × lotValue) gives a price in the slots' integer
    // units; see the average price in advance.
    double lotValue = 1;          // turnover of one lot at price 1 (scaled), in units of 10 000
    // Sets the size of generated trades and the range of the bid and ask volumes.
    std::int32_t typicalLots = 1;
    // Taken from the fixture record for futures and options; otherwise drawn from the seed.
    std::int32_t openInterest = 0;  // where every day's open interest starts
    std::unique_ptr<GeneratedMarket> market;  // bars and day figures from the walk
    DayTally day;                 // the trading day so far, as far as pushed
    std::int32_t previousClose = 0;       // of the trading day before `day`: the reference price
    std::int32_t previousSettlement = 0;  // the Chinese exchanges' reference (slot 26)
    std::int32_t previousCloseSent = 0;   // as of the last push round
    // Together with started, this lets advance skip a second call in the same second, so several
    // clients and quoteAt share one step.
    std::int64_t lastSecond = 0;
    bool started = false;
    bool traded = false;          // a trade in the latest step
    std::uint8_t tickFlags = 0;   // kPushUpTick / kPushDownTick of the latest trade
    std::uint8_t sideFlags = 0;   // kPushAtAsk / kPushAtBid of the latest trade
    // Indexed by the slot:: constants; slot 0 is never pushed.
    std::array<std::int32_t, 32> slots{};
    // recordOf compares slots against this to build increments; pushNow copies slots into it after
    // every client has been served.
    std::array<std::int32_t, 32> previous{};  // as of the last push round
};

// The order matters: the fixtures are encoded and then parsed back into m_tables, and
// m_shanghaiCount is read from those tables. With monthsFollowClock, contract months roll to the
// shifted wall clock before anything is built.
QuoteServer::QuoteServer(EventLoop& loop, QuoteServerOptions options) : m_loop(loop), m_options(std::move(options)) {
    MarketDescription market = m_options.market ? *m_options.market : MarketDescription::defaultMarket();
    if (m_options.monthsFollowClock) market = market.rolledTo(m_loop.wallSeconds() + m_options.timeShift);
    m_futures = buildFuturesFixture(market);
    m_stocks = buildStockFixture(market);
    m_futuresMessage = encodeFuturesInitData(m_futures);
    m_stockMessage = encodeStockInitData(m_stocks);
    m_tables.ProcQhInitData(m_futuresMessage);
    m_tables.ProcZqInitData(m_stockMessage);
    // recordOf uses this to turn a stock's table index into an index relative to its market.
    m_shanghaiCount = m_tables.stocks().shanghaiCount();
    m_sessions = std::make_unique<TradingSessions>();
    // Loads the trading sessions that barInstrumentOf uses to give each generated market its
    // sessions.
    m_sessions->loadJyTime(kDefaultJyTimeCfg);
    m_sessions->loadNightTrade(kDefaultNightTradeCfg);
}

QuoteServer::~QuoteServer() { stop(); }

// Returns an empty string on success and the link's error text otherwise. On failure the link is
// reset, so port() returns 0 and every send is skipped.
std::string QuoteServer::start() {
    QuoteLinkServerOptions o;
    o.bindAddress = m_options.bindAddress;
    o.port = m_options.port;
    o.usersFile = m_options.usersFile;
    o.latestVersion = m_options.latestVersion;
    o.lowestVersion = m_options.lowestVersion;
    o.link = m_options.link;
    QuoteLinkServer::Callbacks cb;
    cb.onLogin = [this](const QuoteLinkServer::Login& l) { onLogin(l); };
    cb.onMessage = [this](ConnectionId id, Bytes m) { onMessage(id, std::move(m)); };
    cb.onClosed = [this](ConnectionId id, std::string why) { onClosed(id, why); };
    cb.onLoginRefused = [this](std::string user) { say("login refused: " + gbkToUtf8(user)); };
    m_link = std::make_unique<QuoteLinkServer>(m_loop, std::move(o), std::move(cb));
    if (auto error = m_link->start(); !error.empty()) {
        m_link.reset();
        return error;
    }
    // The rate is pushes per second: rate 4 gives a 250 ms timer, and rate 3000 rounds to 0 and is
    // raised to 1 ms. With a rate of 0 or less there is no timer, and pushes run only from the
    // "push" command.
    if (m_options.rate > 0) {
        const auto interval = std::max<std::int64_t>(1, std::llround(1000.0 / m_options.rate));
        m_timer = m_loop.startTimer(interval, true, [this] { pushNow(); });
    }
    return {};
}

// Each step checks or resets its member, so a second call, such as the destructor's after an
// explicit stop, does nothing more. Clearing the clients makes pushNow return early.
void QuoteServer::stop() {
    if (m_timer) m_loop.stopTimer(m_timer);
    m_timer = 0;
    if (m_link) m_link->stop();
    m_link.reset();
    m_clients.clear();
}

// Reports 0 while no link is running.
std::uint16_t QuoteServer::port() const { return m_link ? m_link->port() : 0; }

void QuoteServer::say(const std::string& text) const {
    if (m_options.log) m_options.log(text);
}

// ---------------------------------------------------------------------------------------------
// Requests

void QuoteServer::onLogin(const QuoteLinkServer::Login& login) {
    // Creates the client entry; onMessage drops messages from connections that have none.
    m_clients[login.id].user = login.user;
    say("login " + std::to_string(login.id) + ": " + gbkToUtf8(login.user) + ", client version " +
        std::to_string(login.clientVersion));
}

void QuoteServer::onClosed(ConnectionId id, const std::string& reason) {
    m_clients.erase(id);
    say("closed " + std::to_string(id) + ": " + reason);
}

// Registers the connection without a login, keeping an existing entry, and then handles the
// message as if it came over the link.
void QuoteServer::receive(ConnectionId id, Bytes message) {
    m_clients.try_emplace(id);
    onMessage(id, std::move(message));
}

void QuoteServer::onMessage(ConnectionId id, Bytes message) {
    auto it = m_clients.find(id);
    // The request code needs two bytes; the page is read only when at least four are present and
    // is 0 otherwise.
    if (it == m_clients.end() || message.size() < 2) return;
    Client& c = it->second;
    const ByteView m(message);
    const std::uint16_t code = u16At(m, 0);
    const std::uint16_t page = m.size() >= 4 ? u16At(m, 2) : 0;
    // Each reply copies the cached message and writes the request's page at offset 2, so the cache
    // itself is never altered.
    const auto reply = [&](const Bytes& data) {
        Bytes out = data;
        ByteWriter w(out);
        w.patch<std::uint16_t>(2, page);  // replies echo the requester's page
        if (m_link) m_link->send(id, out);
    };
    const bool initialData =
        code == msg::kStockInitFull || code == msg::kStockInitSince || code == msg::kFuturesInitData;
    // While stalled, only initial-data requests go unanswered; charts, push lists and tables are
    // still handled.
    if (initialData && m_stalled) {
        say("stalled: initial-data request " + std::to_string(code) + " left unanswered");
        return;
    }
    switch (code) {
        case msg::kStockInitFull:
            reply(initData(false));
            return;
        case msg::kStockInitSince: {
            // The held time travels at 13; unchanged data since then is answered with nothing.
            ByteReader r(m);
            // A message too short to hold the u32 leaves the reader not ok, and the full data is
            // sent. If the fixture's dataTime is not after the held time, nothing is sent at all.
            r.seek(13);
            const std::uint32_t held = r.u32();
            if (!r.ok() || m_stocks.dataTime > held) reply(initData(false));
            return;
        }
        case msg::kFuturesInitData:
            reply(initData(true));
            return;
        case msg::kFramePushList:
            readFramePushList(c, m);
            return;
        case msg::kPagesClosed:
            readPagesClosed(c, m);
            return;
        case msg::kFeedback:
            say("feedback from " + gbkToUtf8(c.user));
            return;
        default:
            break;
    }
    // Chart queries are tried only after the fixed codes. Table-row codes are compared with the
    // big-deal bit masked off, so the plain and big-deal forms of both rows and ranking reach
    // readTableRows.
    if (const auto chart = decodeChartQuery(m)) {
        answerChart(id, page, *chart);
        return;
    }
    if ((code & ~msg::kTableRowsBigDealBit) == msg::kTableRows ||
        (code & ~msg::kTableRowsBigDealBit) == msg::kTableRowsRanking)
        readTableRows(c, m);
}

// Reads InstrumentItem::kSize bytes. A futures item is accepted only if its index has a code whose
// market byte matches the item's; a stock item is looked up by key. Any other item gives nullopt.
std::optional<QuoteServer::Instrument> QuoteServer::instrumentOf(const std::uint8_t* bytes) const {
    InstrumentItem item;
    std::copy(bytes, bytes + InstrumentItem::kSize, item.bytes);
    if (item.isFutures()) {
        const auto i = item.futuresIndex();
        const auto* code = m_tables.futures().code(i);
        if (!code || code->key.market != item.market()) return std::nullopt;
        return Instrument{true, i};
    }
    const auto i = m_tables.stocks().find(item.stockKey());
    if (!i) return std::nullopt;
    return Instrument{false, *i};
}

void QuoteServer::readTableRows(Client& c, ByteView m) {
    const auto header = MessageHeader::of(m);
    // The header's kind field is the number of items, and all of them must fit inside the message.
    if (!header || m.size() < MessageHeader::kSize + std::size_t{header->kind} * InstrumentItem::kSize) {
        say("table rows that do not fit their length: ignored");
        return;
    }
    Client::TableList list;
    list.page = header->page;
    // Items naming no known instrument are dropped without notice.
    for (std::size_t k = 0; k < header->kind; ++k)
        if (auto inst = instrumentOf(m.data() + MessageHeader::kSize + k * InstrumentItem::kSize))
            list.items.push_back(*inst);
    // An empty list removes the tag. An existing tag is always replaced, even at the limit, while
    // a new tag is added only while the client holds fewer than maxTablesPerClient tables.
    if (list.items.empty()) {
        c.tables.erase(header->tag);
    } else if (c.tables.count(header->tag) || c.tables.size() < m_options.maxTablesPerClient) {
        c.tables[header->tag] = std::move(list);
    } else {
        say("a terminal asked for more than " + std::to_string(m_options.maxTablesPerClient) + " tables: ignored");
    }
}

void QuoteServer::readFramePushList(Client& c, ByteView m) {
    // Layout: a slot mask at byte 8, the item count as u16 at 10, and the items from byte 12 on.
    if (m.size() < 12) return;
    const std::uint8_t mask = m[8];
    const std::size_t count = u16At(m, 10);
    if (m.size() < 12 + count * InstrumentItem::kSize) {
        say("push list that does not fit its length: ignored");
        return;
    }
    std::size_t k = 0;
    // Each set mask bit takes the next item for its index-bar slot. For example, mask 0b101 with
    // count 4 puts item 0 in slot 0 and item 1 in slot 2, and items 2 and 3 become the care list.
    // An item naming no instrument clears its slot; slots whose bit is clear keep their old value.
    for (int slot = 0; slot < 3; ++slot) {
        if (!(mask & (1u << slot))) continue;
        // When the count runs out before the mask is used up, the function returns here and the
        // care list stays as it was.
        if (k >= count) return;
        c.indexBar[static_cast<std::size_t>(slot)] = instrumentOf(m.data() + 12 + k++ * InstrumentItem::kSize);
    }
    // The remaining items replace the care list entirely.
    c.care.clear();
    for (; k < count; ++k)
        if (auto inst = instrumentOf(m.data() + 12 + k * InstrumentItem::kSize)) c.care.push_back(*inst);
}

void QuoteServer::readPagesClosed(Client& c, ByteView m) {
    const auto header = MessageHeader::of(m);
    if (!header) return;
    // The special sequence 333 with kind 0 drops every table of the client.
    if (header->sequence == 333 && header->kind == 0) {  // a screen file replaced every pane
        c.tables.clear();
        return;
    }
    ByteReader r(m);
    // A count (i16 at offset 10) is followed by that many u16 pages; each page removes every table
    // list registered under it. A count of 0 or below removes nothing.
    r.seek(10);
    const auto n = r.i16();
    for (int k = 0; k < n && r.ok(); ++k) {
        const auto page = r.u16();
        if (!r.ok()) break;
        std::erase_if(c.tables, [page](const auto& e) { return e.second.page == page; });
    }
}

// The set merges table items, index-bar slots and the care list, so an instrument watched in
// several places is advanced and pushed once.
std::set<QuoteServer::Instrument> QuoteServer::watched(const Client& c) const {
    std::set<Instrument> all;
    for (const auto& [tag, list] : c.tables) all.insert(list.items.begin(), list.items.end());
    for (const auto& slot : c.indexBar)
        if (slot) all.insert(*slot);
    all.insert(c.care.begin(), c.care.end());
    return all;
}

// ---------------------------------------------------------------------------------------------
// Prices

const GeneratedMarket* QuoteServer::marketOf(const InstrumentKey& key) {
    // The futures flag comes from the key's market, and the state and its generated market are
    // created if they do not exist yet.
    const auto ref = m_tables.find(key);
    if (!ref) return nullptr;
    return stateOf(Instrument{!isStockMarket(key.market), ref->index}).market.get();
}

std::optional<QuoteServer::QuoteSnapshot> QuoteServer::quoteAt(const InstrumentKey& key, std::int64_t now) {
    const auto ref = m_tables.find(key);
    if (!ref) return std::nullopt;
    const Instrument inst{!isStockMarket(key.market), ref->index};
    // advance within the same second as its last call leaves the slots unchanged, so this returns
    // the same snapshot as that call.
    advance(inst, now);
    const State& s = stateOf(inst);
    return QuoteSnapshot{s.slots, s.previousClose};
}

std::int32_t QuoteServer::previousClose(const Instrument& inst, std::int64_t now) {
    const State& s = stateOf(inst);
    // Worked out from the generated market for the trading day that contains now, independent of
    // the State's own day tally.
    return s.market->closeOf(s.market->previousTradingDay(s.market->tradingDayOf(now)));
}

// Steps back five trading days from the one containing now and adds their day volumes, then
// multiplies by 100 and divides by 5, capped at INT32_MAX. For example, 5000 lots over the five
// days give 100000.
std::int32_t QuoteServer::fiveDayVolume(const Instrument& inst, std::int64_t now) {
    const State& s = stateOf(inst);
    GridDay day = s.market->tradingDayOf(now);
    std::int64_t lots = 0;
    for (int k = 0; k < 5; ++k) {
        day = s.market->previousTradingDay(day);
        // Far enough on to take the whole day, whatever its sessions.
        if (const auto bar = s.market->dayBar(day, day.dayBase + 2 * 86400)) lots += bar->volume;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(lots * 100 / 5, INT32_MAX));
}

// Rebuilds the initial data when the hour key changes: now 7199 and now 7200 give keys 1 and 2, so
// the second call rebuilds. The futures fixture's field 37 and the stocks' reference price are set
// to each instrument's previous close. The returned reference points at a member cache and changes
// at the next rebuild.
const Bytes& QuoteServer::initData(bool futures) {
    // The reference prices of the code records are each instrument's previous close, so the
    // table's 昨收 is the previous day bar's close; made again each hour, as trading days turn on the hour.
    const std::int64_t now = m_loop.wallSeconds() + m_options.timeShift;
    const std::int64_t day = now / 3600;  // trading days turn on the hour (night sessions at 21:00)
    if (futures) {
        if (m_futuresDay != day || m_futuresToday.empty()) {
            FuturesFixture f = m_futures;
            for (std::size_t i = 0; i < f.records.size(); ++i) {
                // Records with no code in the parsed tables keep the fixture's value.
                if (!m_tables.futures().code(static_cast<int>(i))) continue;
                f.records[i].setI32(37, previousClose(Instrument{true, static_cast<int>(i)}, now));
            }
            m_futuresToday = encodeFuturesInitData(f);
            m_futuresDay = day;
        }
        return m_futuresToday;
    }
    if (m_stocksDay != day || m_stocksToday.empty()) {
        StockFixture f = m_stocks;
        for (auto& r : f.records) {
            const auto i = m_tables.stocks().find(r.key);
            if (!i) continue;
            r.referencePrice = previousClose(Instrument{false, *i}, now);
            // Only stocks whose market low nibble is not zero, that is not indexes, get the
            // five-day volume; indexes keep the fixture's carried27.
            if ((r.key.market & 0x0F) != 0) r.carried27 = fiveDayVolume(Instrument{false, *i}, now);
        }
        m_stocksToday = encodeStockInitData(f);
        m_stocksDay = day;
    }
    return m_stocksToday;
}

std::optional<WalkInstrument> QuoteServer::walkInstrument(const InstrumentKey& key) const {
    return walkInstrumentOf(m_tables, key);
}

// Creates the state lazily and keeps it in m_states behind a unique_ptr, so references handed out
// stay valid as the map grows. The instrument must exist in the tables and have a walk, because
// both are dereferenced without checks.
QuoteServer::State& QuoteServer::stateOf(const Instrument& inst) {
    auto& slot = m_states[inst];
    if (slot) return *slot;
    slot = std::make_unique<State>();
    State& s = *slot;
    s.futures = inst.futures;
    const InstrumentKey key =
        inst.futures ? m_tables.futures().code(inst.index)->key : m_tables.stocks().record(inst.index)->key;
    s.walk = *walkInstrument(key);
    // A seeded draw per key, so the same seed always gives the same typical lot size.
    const double u = walkUniform(m_options.seed, key, 0, 1);
    GeneratedInstrument g;
    g.key = key;
    if (const auto bar = barInstrumentOf(m_tables, *m_sessions, key)) {
        g.classByte = bar->classByte;
        g.session = bar->session;
        g.stockSession = bar->stockSession;
    }
    if (inst.futures) {
        const auto* info = m_tables.futures().info(inst.index);
        const auto* variety = m_tables.futures().varietyOf(inst.index);
        double scale = 1;
        // scale is 10 to the power of the decimals. With 2 decimals and a multiplier of 10,
        // lotValue is 10 / 100 / 10000 = 0.00001.
        for (int d = 0; d < info->decimals; ++d) scale *= 10;
        s.chineseFutures = key.market >= '0' && key.market <= '?';
        s.lotValue = (variety && variety->multiplier > 0 ? variety->multiplier : 1) / scale / 10000.0;
        // With u = 0.5, an option gets 1 + 2 = 3 typical lots and any other contract 2 + 10 = 12.
        s.typicalLots = info->isOption() ? 1 + static_cast<int>(u * 5) : 2 + static_cast<int>(u * 20);
        const auto& rec = m_futures.records[static_cast<std::size_t>(inst.index)];
        // Open interest comes from the fixture only for futures and option kinds; otherwise, or
        // when it is not positive, it is drawn as 1000 + u × 50000 from a second seeded draw.
        s.openInterest = (rec.kind() & (kKindFutures | kKindOption)) != 0 ? rec.openInterest() : 0;
        if (s.openInterest <= 0) s.openInterest = 1000 + static_cast<std::int32_t>(walkUniform(m_options.seed, key, 0, 2) * 50000);
    } else {
        // Stocks trade in lots of 100 shares.
        s.lotValue = 100.0 / m_tables.stocks().priceDivisor(key.market) / 10000.0;
        s.typicalLots = 20 + static_cast<int>(u * 180);
        g.stock = true;
        // Stocks get class byte 0 even when barInstrumentOf supplied one.
        g.classByte = 0;
    }
    g.lotTurnover = s.lotValue;
    g.openInterest = inst.futures ? s.openInterest : 0;
    g.tick = s.walk.tick;
    // The generated market depends only on the seed, the walk, the lot size and the futures flag,
    // so each run repeats the same bars.
    s.market = std::make_unique<GeneratedMarket>(g, walkPath(m_options.seed, s.walk, s.typicalLots, inst.futures));
    return s;
}

void QuoteServer::advance(const Instrument& inst, std::int64_t now) {
    State& s = stateOf(inst);
    // A second call in the same second reports no trade and leaves every slot as it is.
    if (s.started && now == s.lastSecond) {
        s.traded = false;
        return;
    }
    const std::uint64_t seed = m_options.seed;
    const InstrumentKey& key = s.walk.key;
    const std::int32_t tick = std::max(s.walk.tick, 1);
    auto& q = s.slots;
    // The day's figures are the walk's seconds of the trading day up to now (outside the
    // sessions they stand still); what changed since the last round is this round's trade.
    const std::int64_t dayBefore = s.day.begun ? s.day.day.dayBase : 0;
    const std::int32_t volumeBefore = q[slot::kVolume];
    const std::int32_t lastBefore = q[slot::kLast];
    s.market->advance(s.day, now);
    const LiveQuote day = s.market->quoteOf(s.day);
    // A step is fresh on the first call and whenever the trading day's base changes; only then are
    // the previous close and settlement worked out again.
    const bool fresh = !s.started || s.day.day.dayBase != dayBefore;
    if (fresh) {
        const GridDay previous = s.market->previousTradingDay(s.day.day);
        s.previousClose = s.market->closeOf(previous);
        s.previousSettlement = s.futures ? s.market->settlementOf(previous) : s.previousClose;
    }
    q[slot::kOpen] = day.open;
    q[slot::kHigh] = day.high;
    q[slot::kLow] = day.low;
    q[slot::kLast] = day.last;
    q[slot::kVolume] = day.volume;
    q[slot::kTurnover] = day.turnover;
    // A fresh day counts no trade of its own and splits the day's volume between outer and inner:
    // volume 7 gives outer 3 and inner 4.
    const std::int32_t traded = fresh ? 0 : day.volume - volumeBefore;
    s.traded = traded > 0;
    if (fresh) {
        q[slot::kOuterVolume] = day.volume / 2;
        q[slot::kInnerVolume] = day.volume - q[slot::kOuterVolume];
        q[slot::kCurrentVolume] = 0;
        s.tickFlags = s.sideFlags = 0;
    } else if (s.traded) {
        // A higher last price is an up tick and a lower one a down tick. A trade counts as a buy
        // when the price rose, or, when it stayed the same, by a seeded coin flip; a fall is
        // always a sell.
        s.tickFlags = day.last > lastBefore ? kPushUpTick : day.last < lastBefore ? kPushDownTick : 0;
        const bool buy = day.last > lastBefore || (day.last == lastBefore && walkUniform(seed, key, now, 3) < 0.5);
        s.sideFlags = buy ? kPushAtAsk : kPushAtBid;
        q[slot::kCurrentVolume] = traded;
        (buy ? q[slot::kOuterVolume] : q[slot::kInnerVolume]) += traded;
    }
    if (s.futures) {
        const auto limits = walkLimits(s.walk);
        q[slot::kUpperLimit] = limits.upper;
        q[slot::kLowerLimit] = limits.lower;
        q[slot::kOpenInterestBase] = day.openInterestBase;
        q[slot::kOpenInterest] = day.openInterest;
        // Only the Chinese markets carry the previous settlement in the reference slot; the others
        // leave it untouched here.
        if (s.chineseFutures) q[slot::kReferencePrice] = s.previousSettlement;
        // The day's average price (the table's 均价 of a contract), from the same trades as the
        // settlement.
        if (s.day.traded && s.day.lots > 0 && s.lotValue > 0)
            q[15] = static_cast<std::int32_t>(std::llround(s.day.turnover / (static_cast<double>(s.day.lots) * s.lotValue)));
    }
    s.started = true;
    const std::int32_t last = q[slot::kLast];
    const bool buySide = s.sideFlags == kPushAtAsk;
    // Bid and ask lie one tick apart around the last price, on the side of the latest trade. At
    // the ask, last 3500 with tick 2 gives bid 3498 and ask 3500; otherwise it gives bid 3500 and
    // ask 3502. The tick is raised to at least 1 so they never coincide.
    q[slot::kBid] = buySide ? last - tick : last;
    q[slot::kAsk] = buySide ? last : last + tick;
    // The depth volumes are drawn from the seed, key and second, so repeat calls in one second
    // would match; they run from 1 up to about three times the typical lots.
    q[slot::kBidVolume] = 1 + static_cast<std::int32_t>(walkUniform(seed, key, now, 5) * s.typicalLots * 3);
    q[slot::kAskVolume] = 1 + static_cast<std::int32_t>(walkUniform(seed, key, now, 6) * s.typicalLots * 3);
    // Futures carry the time of their update; stocks the grid index of their minute, which the
    // terminal's stock charts and time column read.
    q[slot::kTime] = s.futures ? static_cast<std::int32_t>(now) : day.time;
    s.lastSecond = now;
    // For an index (low nibble 0), every non-index stock of the same exchange (high nibble) is
    // scanned on each step, creating its state if needed. Its last price at now is compared with
    // its previous close. Rising goes in the high 16 bits and falling in the low: 3 rising and 2
    // falling give 0x00030002.
    if (!s.futures && (key.market & 0x0F) == 0) {
        // An index's depth slots carry its exchange's falling and rising issues (the halves of
        // slot 11) and the issues listed (slot 12), counted from the walk as a server counts them.
        const std::uint8_t exchange = key.market & 0xF0;
        int rising = 0, falling = 0, listed = 0;
        for (int i = 0; i < m_tables.stocks().total(); ++i) {
            const auto* r = m_tables.stocks().record(i);
            if (!r || (r->key.market & 0xF0) != exchange || (r->key.market & 0x0F) == 0) continue;
            ++listed;
            State& other = stateOf(Instrument{false, i});
            const LiveQuote lq = other.market->quoteAt(now);
            const std::int32_t prev = other.market->closeOf(other.market->previousTradingDay(other.market->tradingDayOf(now)));
            rising += lq.last > prev;
            falling += lq.last < prev;
        }
        q[11] = static_cast<std::int32_t>((static_cast<std::uint32_t>(rising) << 16) | static_cast<std::uint32_t>(falling));
        q[12] = listed;
    }
}

// Stock indexes are sent relative to their market: with 1500 Shanghai records, table index 1600
// goes out as Shenzhen index 100. Both kinds are narrowed to int16.
PushRecord QuoteServer::recordOf(const Instrument& inst, bool snapshot) {
    State& s = stateOf(inst);
    const PushFamily family = inst.futures ? PushFamily::Futures : PushFamily::Stock;
    PushRecord r;
    if (inst.futures) {
        r.market = m_tables.futures().code(inst.index)->key.market;
        r.index = static_cast<std::int16_t>(inst.index);
    } else {
        r.market = m_tables.stocks().record(inst.index)->key.market;
        const bool shenzhen = inst.index >= m_shanghaiCount;
        r.index = static_cast<std::int16_t>(shenzhen ? inst.index - m_shanghaiCount : inst.index);
    }
    const int slots = inst.futures ? QhQuoteRec::kSlots : ZqQuoteRec::kSlots;
    // A snapshot carries every nonzero slot from 1 on, together with the latest trade's flags;
    // futures also carry the reference price.
    if (snapshot) {
        r.flags = static_cast<std::uint8_t>(kPushSnapshot | s.tickFlags | s.sideFlags);
        if (inst.futures) r.setBit(pushbit::kReferencePrice, s.previousClose);
        for (int k = 1; k < slots; ++k)
            if (s.slots[static_cast<std::size_t>(k)] != 0) r.setSlot(family, k, s.slots[static_cast<std::size_t>(k)]);
        return r;
    }
    // Trade flags go with an increment only when this step traded.
    r.flags = s.traded ? static_cast<std::uint8_t>(s.tickFlags | s.sideFlags) : 0;
    // A new trading day brings a new reference price.
    if (inst.futures && s.previousClose != s.previousCloseSent) r.setBit(pushbit::kReferencePrice, s.previousClose);
    for (int k = 1; k < slots; ++k) {
        // The terminal keeps the stock trade figures itself; futures current volume goes with
        // every trade since an increment without it clears it.
        if (k == slot::kOuterVolume || k == slot::kInnerVolume) continue;
        if (k == slot::kCurrentVolume) {
            if (inst.futures && s.traded) r.setSlot(family, k, s.slots[slot::kCurrentVolume]);
            continue;
        }
        // Every other slot is sent only when it differs from the last push round.
        if (s.slots[static_cast<std::size_t>(k)] != s.previous[static_cast<std::size_t>(k)])
            r.setSlot(family, k, s.slots[static_cast<std::size_t>(k)]);
    }
    return r;
}

// Returns before counting a round when there is no link or no client. Each watched instrument is
// advanced once for all clients. The first time a client sees an instrument it gets a snapshot;
// after that, records with an empty mask are skipped.
void QuoteServer::pushNow() {
    if (!m_link || m_clients.empty()) return;
    ++m_round;
    const std::int64_t now = m_loop.wallSeconds() + m_options.timeShift;
    std::map<ConnectionId, std::set<Instrument>> lists;
    std::set<Instrument> all;
    for (const auto& [id, c] : m_clients) {
        lists[id] = watched(c);
        all.insert(lists[id].begin(), lists[id].end());
    }
    for (const auto& inst : all) advance(inst, now);

    for (auto& [clientId, c] : m_clients) {
        const ConnectionId id = clientId;
        std::vector<PushRecord> stocks, futures;
        const auto flush = [&] {
            if (stocks.empty() && futures.empty()) return;
            // m_pushesSent counts only the sends the link reports as done.
            if (m_link->send(id, encodePush(stocks, futures))) ++m_pushesSent;
            stocks.clear();
            futures.clear();
        };
        for (const auto& inst : lists[id]) {
            const bool first = c.snapshotSent.insert(inst).second;
            PushRecord r = recordOf(inst, first);
            if (!first && r.mask == 0) continue;
            (inst.futures ? futures : stocks).push_back(r);
            if (stocks.size() >= kRecordsPerMessage || futures.size() >= kRecordsPerMessage) flush();
        }
        flush();
    }
    // previous is updated only after every client has been served, so all clients receive the same
    // increment in a round.
    for (const auto& inst : all) {
        State& s = stateOf(inst);
        s.previous = s.slots;
        s.previousCloseSent = s.previousClose;
    }
}

// ---------------------------------------------------------------------------------------------
// Charts

std::optional<QuoteServer::Instrument> QuoteServer::chartInstrument(const ChartQuery& query) const {
    // Applies the same checks as instrumentOf: a futures index must have a code in the same
    // market, and a stock must be found by key.
    if (query.futures) {
        const QhCodeRec* code = m_tables.futures().code(query.futuresIndex);
        if (!code || code->key.market != query.market) return std::nullopt;
        return Instrument{true, query.futuresIndex};
    }
    const auto i = m_tables.stocks().find(query.stockKey);
    if (!i) return std::nullopt;
    return Instrument{false, *i};
}

// Custom periods must be 1 to 1439 minutes. A negative count is taken as its absolute value: a
// minute chart asked for -100 gets 100 bars, and one asked for 0 gets 640. Unknown instruments,
// bad custom periods and the tick chart get a reply with no bars.
void QuoteServer::answerChart(ConnectionId id, std::uint16_t page, const ChartQuery& query) {
    ++m_chartRequests;
    std::vector<KLineRec> bars;
    std::optional<RunningTotals> running;
    const auto inst = chartInstrument(query);
    const bool customOk = query.periodCode != period::kCustomMinutes ||
                          (query.customMinutes >= 1 && query.customMinutes <= 1439);
    // The tick chart keeps its own list of pushes: it is answered with no bars.
    if (inst && customOk && query.periodCode != period::kTick) {
        const ChartAmount amount = chartAmount(query.periodCode);
        const int asked = query.count < 0 ? -query.count : query.count;
        const int count = std::min(asked == 0 ? amount.standard : asked, amount.most);
        const std::int64_t now = m_loop.wallSeconds() + m_options.timeShift;
        State& s = stateOf(*inst);
        bars = generateHistory(*s.market, query.periodCode, query.customMinutes, count, now);
        if (isIntradayPeriod(query.periodCode)) {
            // The day's totals as of the last bar, from which the terminal's live update goes on.
            const LiveQuote day = s.market->quoteAt(now);
            // Futures report turnover 0 in the running totals; stocks report the day's turnover.
            running = RunningTotals{day.volume, s.futures ? 0 : day.turnover};
        }
    } else {
        say(std::string("chart request ") + (inst ? "of a period without bars" : "of an unknown instrument") +
            ": answered with no bars");
    }
    std::size_t sent = 0;
    // The do-while always sends at least one part, so an empty answer still goes out as a single
    // last part. Only the last part carries the running totals.
    do {
        const std::size_t n = std::min(kBarsPerPart, bars.size() - sent);
        const bool lastPart = sent + n == bars.size();
        Bytes part = encodeChartReply(query, std::span(bars).subspan(sent, n), lastPart ? running : std::nullopt, lastPart);
        ByteWriter w(part);
        w.patch<std::uint16_t>(2, page);
        if (m_link) m_link->send(id, part);
        sent += n;
    } while (sent < bars.size());
    m_chartBarsSent += bars.size();
}

// ---------------------------------------------------------------------------------------------
// Control

void QuoteServer::dropAll() {
    if (!m_link) return;
    // ids is a copy of the connection list, so the loop does not iterate the link's own list while
    // drop changes it.
    const auto ids = m_link->connections();
    for (auto id : ids) m_link->drop(id);
}

// Affects only initial-data requests; see onMessage.
void QuoteServer::setStalled(bool stalled) { m_stalled = stalled; }

void QuoteServer::sendMalformed() {
    if (!m_link) return;
    // Announces five stock records and carries three bytes.
    Bytes bad;
    ByteWriter w(bad);
    w.u16(msg::kPush).i16(5).i16(0).u8(kPushSnapshot).u8(0x11).u8(0);
    for (const auto& [id, c] : m_clients) m_link->send(id, bad);
}

void QuoteServer::sendMalformedFrame() {
    if (!m_link) return;
    const std::string junk = "this is not a quote-link frame";
    // sendRaw sends the text outside the link's framing, so the terminal cannot parse it as a
    // frame.
    for (const auto& [id, c] : m_clients) m_link->sendRaw(id, Bytes(junk.begin(), junk.end()));
}

void QuoteServer::broadcastMessage(std::string_view utf8Text, std::uint16_t kind) {
    if (!m_link) return;
    const std::string text = utf8ToGbk(utf8Text);
    Bytes m;
    ByteWriter w(m);
    // Layout: code, page 0, a u32 0, kind, the text length as u32, then the GBK text bytes.
    w.u16(msg::kServerMessage).u16(0).u32(0).u16(kind).u32(static_cast<std::uint32_t>(text.size()));
    w.bytes(asBytes(text));
    for (const auto& [id, c] : m_clients) m_link->send(id, m);
}

void QuoteServer::setVersions(std::uint32_t latest, std::uint32_t lowest) {
    m_options.latestVersion = latest;
    m_options.lowestVersion = lowest;
    // The versions are also stored in the options, so a link opened by a later start() offers them
    // as well.
    if (m_link) m_link->setVersions(latest, lowest);
}

// Sends the fixture's record as built, not the copy holding today's previous close. Clearing
// snapshotSent makes the next push round send every client a full snapshot of that contract.
bool QuoteServer::sendFuturesUpdate(std::string_view idOrCode) {
    const auto i = m_futures.indexOf(idOrCode);
    if (!i) return false;
    const auto& rec = m_futures.records[static_cast<std::size_t>(*i)];
    const Bytes m = encodeFuturesSingleUpdate(m_futures.dataTime, std::span(&rec, 1));
    for (auto& [id, c] : m_clients) {
        if (m_link) m_link->send(id, m);
        c.snapshotSent.erase(Instrument{true, *i});
    }
    return true;
}

std::string_view QuoteServer::commandHelp() {
    return "  drop                     close every terminal's link at once\n"
           "  stall on | stall off     leave initial-data requests unanswered (the terminal's watchdog fires)\n"
           "  malformed                send a push whose counts do not fit its length\n"
           "  malformed frame          send bytes that are no frame (the link drops)\n"
           "  message TEXT             send TEXT as a server message (主站消息)\n"
           "  versions LATEST LOWEST   client versions offered from the next login on\n"
           "  update ID                send a futures single update (0x8106) of the instrument\n"
           "  push                     one push round now\n"
           "  status                   connections, pushes sent, stalled, chart requests and bars sent\n"
           "  quit                     stop the server\n";
}

// Trailing CR, LF and spaces and leading spaces are trimmed. The first word runs to the first
// space, and the rest loses its leading spaces: "  versions 300 200\r\n" gives word "versions" and
// rest "300 200". A blank line returns an empty reply.
std::string QuoteServer::command(std::string_view line, bool* quit) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const auto space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);

    if (word.empty()) return {};
    if (word == "drop") {
        // The count is taken before dropping, since the connections go away with dropAll.
        const auto n = m_link ? m_link->connections().size() : 0;
        dropAll();
        return "ok dropped " + std::to_string(n);
    }
    if (word == "stall") {
        if (rest != "on" && rest != "off") return "error: stall on | stall off";
        setStalled(rest == "on");
        return std::string("ok stall ") + std::string(rest);
    }
    if (word == "malformed") {
        if (rest == "frame") {
            sendMalformedFrame();
            return "ok malformed frame";
        }
        if (!rest.empty()) return "error: malformed [frame]";
        sendMalformed();
        return "ok malformed";
    }
    if (word == "message") {
        if (rest.empty()) return "error: message TEXT";
        broadcastMessage(rest);
        return "ok message";
    }
    if (word == "versions") {
        std::istringstream in{std::string(rest)};
        long long latest = -1, lowest = -1;
        std::string extra;
        // Exactly two numbers from 0 to 0xFFFFFFFF are accepted: "versions 5 4 x" and "versions -1
        // 4" are both rejected.
        if (!(in >> latest >> lowest) || (in >> extra) || latest < 0 || lowest < 0 || latest > 0xFFFFFFFFll ||
            lowest > 0xFFFFFFFFll)
            return "error: versions LATEST LOWEST";
        setVersions(static_cast<std::uint32_t>(latest), static_cast<std::uint32_t>(lowest));
        return "ok versions " + std::to_string(latest) + " " + std::to_string(lowest);
    }
    if (word == "update") {
        if (rest.empty()) return "error: update ID";
        // The whole rest of the line is the ID or code, spaces inside it included.
        return sendFuturesUpdate(rest) ? "ok update " + std::string(rest) : "error: no instrument " + std::string(rest);
    }
    if (word == "push") {
        pushNow();
        return "ok push";
    }
    if (word == "status") {
        return "ok connections=" + std::to_string(m_clients.size()) + " pushes=" + std::to_string(m_pushesSent) +
               " stalled=" + (m_stalled ? "1" : "0") + " charts=" + std::to_string(m_chartRequests) +
               " bars=" + std::to_string(m_chartBarsSent);
    }
    if (word == "quit") {
        // quit may be null; the command only sets the flag and leaves stopping to the caller.
        if (quit) *quit = true;
        return "ok quit";
    }
    if (word == "help") return std::string(commandHelp());
    return "error: unknown command " + std::string(word);
}

}  // namespace lq::sim
