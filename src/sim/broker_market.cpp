/*
 * Builds the broker's instrument list from the futures fixture and answers time questions about
 * it: whether an instrument trades in a given second, what state each exchange is in, and which
 * trading day a moment belongs to. The constructor decodes the fixture through MarketData and
 * keeps only non-option futures contracts of the five exchanges. It also records, per exchange,
 * the distinct session classes its contracts use. exchangeState scans those classes minute by
 * minute through classOpen, which memoises each answer per class and minute. WalkQuoteSource
 * derives one second's quote from the seeded walk and asks the market, once setMarket was called,
 * whether that second trades.
 */
#include "sim/broker_market.h"

#include <algorithm>
#include <cmath>

#include "core/default_sessions.h"
#include "core/market_data.h"
#include "core/session_grid.h"
#include "platform/chinatime.h"
#include "sim/market_fixture.h"

namespace lq::sim {

namespace {

// Parallel to kNames by exchange index, so exchangeIndexOfMarket('5') returns 3 and
// exchangeName(3) is "CFFEX".
constexpr std::array<std::uint8_t, kExchangeCount> kMarkets{'0', '1', '2', '5', '3'};
constexpr std::array<std::string_view, kExchangeCount> kNames{"SHFE", "DCE", "CZCE", "CFFEX", "INE"};

// Takes a China midnight and counts weekday 0 or 6 as weekend; tradingDayOf and nextTradingDay
// skip such days one day at a time.
bool weekend(std::int64_t midnight) {
    const int wd = toChinaTime(midnight).weekday;
    return wd == 0 || wd == 6;
}

// Minutes of the call auction before a session opens: order entry, then matching.
constexpr int kAuctionEntrySeconds = 300;
// exchangeState reports auction matching instead of order entry once the opening is at most this
// many seconds away.
constexpr int kAuctionMatchSeconds = 60;

}  // namespace

// A linear search over the market codes; the position of the first match is the exchange index,
// and no match gives -1.
int exchangeIndexOfMarket(std::uint8_t market) {
    for (int i = 0; i < kExchangeCount; ++i)
        if (kMarkets[static_cast<std::size_t>(i)] == market) return i;
    return -1;
}
// Out-of-range indexes give 0 instead of reading past the table.
std::uint8_t marketOfExchange(int exchange) {
    return exchange >= 0 && exchange < kExchangeCount ? kMarkets[static_cast<std::size_t>(exchange)] : 0;
}
std::string_view exchangeName(int exchange) {
    return exchange >= 0 && exchange < kExchangeCount ? kNames[static_cast<std::size_t>(exchange)] : "?";
}

// Returns nothing for keys the tables do not hold; otherwise the tick and base price come from the
// stock or the futures tables.
std::optional<WalkInstrument> walkInstrumentOf(const MarketData& tables, const InstrumentKey& key) {
    const auto ref = tables.find(key);
    if (!ref) return std::nullopt;
    WalkInstrument w;
    w.key = key;
    // Markets below 0x30 are read as stocks, with the tick set to one hundredth of the market's
    // price divisor (at least 1); every other market is read as futures.
    if (key.market < 0x30) {
        const std::int32_t divisor = tables.stocks().priceDivisor(key.market);
        w.tick = std::max(1, divisor / 100);
        w.basePrice = tables.stocks().record(ref->index)->referencePrice;
    } else {
        const auto* info = tables.futures().info(ref->index);
        const auto* variety = tables.futures().varietyOf(ref->index);
        double scale = 1;
        // Builds scale as 10^decimals, so a variety tick of 0.2 with one decimal becomes
        // llround(0.2 × 10) = 2 scaled units.
        for (int d = 0; d < info->decimals; ++d) scale *= 10;
        // A missing variety or a non-positive tick falls back to 1, and a tick that rounds to 0 is
        // raised to 1.
        w.tick = variety && variety->tick() > 0 ? std::max(1, static_cast<int>(std::llround(variety->tick() * scale))) : 1;
        w.basePrice = tables.futures().code(ref->index)->referencePrice;
    }
    // Without a positive reference price the walk starts at 100 ticks; for example, tick 5 gives
    // base 500.
    if (w.basePrice <= 0) w.basePrice = 100 * w.tick;
    return w;
}

// Checks t itself first, then the last second of each earlier minute (t = 1000 → 959 → 899). The
// first of these seconds that is in session gives the quote's last price. With no market set, or
// no session found within 7 × 1440 steps, it falls back to the quote at t.
std::int32_t QuoteSource::settlementPrice(const BrokerInstrument& inst, std::int64_t t) const {
    // Back minute by minute (at most a week) to the last second that traded.
    std::int64_t s = t;
    for (int i = 0; i < 7 * 1440; ++i, s = (s / 60) * 60 - 1) {
        if (m_market && m_market->inSession(inst, s)) return quoteAt(inst, s).last;
        if (!m_market) break;
    }
    return quoteAt(inst, t).last;
}

// The side follows the move from t − 1: a rise puts the ask at last and the bid one tick below,
// and a fall puts the bid at last. An unchanged price picks the side from walkUniform of the seed,
// the key and the second.
SecondQuote WalkQuoteSource::quoteAt(const BrokerInstrument& inst, std::int64_t t) const {
    SecondQuote q;
    q.last = walkPrice(m_seed, inst.walk, t);
    const std::int32_t before = walkPrice(m_seed, inst.walk, t - 1);
    const bool buySide = q.last > before || (q.last == before && walkUniform(m_seed, inst.key, t, 3) < 0.5);
    // Keeps the tick at 1 or more, so the bid always lies below the ask.
    const std::int32_t tick = std::max(inst.walk.tick, 1);
    q.bid = buySide ? q.last - tick : q.last;
    q.ask = buySide ? q.last : q.last + tick;
    q.lots = walkVolume(m_seed, inst.key, t, inst.typicalLots);
    // Without a market set, every quote is reported as outside trading.
    q.trading = m_market && m_market->inSession(inst, t);
    return q;
}

// Session tables are loaded first so that classOf can resolve each contract below.
BrokerMarket::BrokerMarket(const MarketDescription& description, std::uint64_t seed) {
    m_sessions.loadJyTime(kDefaultJyTimeCfg);
    m_sessions.loadNightTrade(kDefaultNightTradeCfg);
    const FuturesFixture fixture = buildFuturesFixture(description);
    MarketData tables;
    tables.ProcQhInitData(encodeFuturesInitData(fixture));
    const auto& f = tables.futures();
    for (int i = 0; i < f.count(); ++i) {
        const auto* info = f.info(i);
        const auto* code = f.code(i);
        // Skips entries lacking info or code, non-futures kinds, options, contracts outside the
        // five exchanges and contracts without walk parameters. index is the size of m_instruments
        // before the push, so indexes stay dense over the contracts kept.
        if (!info || !code || !(info->kind & kKindFutures) || info->isOption()) continue;
        const int exchange = exchangeIndexOfMarket(code->key.market);
        if (exchange < 0) continue;
        const auto walk = walkInstrumentOf(tables, code->key);
        if (!walk) continue;
        BrokerInstrument b;
        b.index = static_cast<int>(m_instruments.size());
        b.id = std::string(info->idText());
        // The variety is the leading run of letters of the ID, so "cu2405" gives "cu".
        std::size_t letters = 0;
        while (letters < b.id.size() && std::isalpha(static_cast<unsigned char>(b.id[letters]))) ++letters;
        b.variety = b.id.substr(0, letters);
        b.key = code->key;
        b.market = code->key.market;
        b.exchange = exchange;
        b.decimals = info->decimals;
        for (int d = 0; d < b.decimals; ++d) b.scale *= 10;
        b.walk = *walk;
        b.tick = std::max(1, walk->tick);
        const auto* variety = f.varietyOf(i);
        b.multiplier = variety && variety->multiplier > 0 ? variety->multiplier : 1;
        // As the quote server sizes the walk's volume of a futures contract.
        b.typicalLots = 2 + static_cast<int>(walkUniform(seed, code->key, 0, 1) * 20);
        // A contract without a session class is never in session. Each class is listed once per
        // exchange for exchangeState.
        b.session = m_sessions.classOf(code->key);
        if (b.session) {
            auto& classes = m_classes[static_cast<std::size_t>(exchange)];
            if (std::find(classes.begin(), classes.end(), b.session) == classes.end()) classes.push_back(b.session);
        }
        // If two contracts share an ID, emplace keeps the first index, while both are still pushed
        // to m_instruments.
        m_byId.emplace(b.id, b.index);
        m_instruments.push_back(std::move(b));
    }
}

std::unique_ptr<BrokerMarket> BrokerMarket::builtIn(std::uint64_t seed) {
    return std::make_unique<BrokerMarket>(MarketDescription::defaultMarket(), seed);
}

const BrokerInstrument* BrokerMarket::find(std::string_view id) const {
    const auto it = m_byId.find(std::string(id));
    return it == m_byId.end() ? nullptr : &m_instruments[static_cast<std::size_t>(it->second)];
}

namespace {

// Maps t onto its grid day and moves a weekend day base forward to a weekday. It then looks up the
// minute slot for t; t is in session only when such a slot exists and t lies within that slot's 60
// seconds.
bool classInSession(const JyTimeRec& cls, std::int64_t t) {
    GridDay day = gridDayOf(t, cls);
    while (weekend(day.dayBase)) day.dayBase += 86400;
    const auto idx = timeToIndex(t, day, cls);
    if (!idx) return false;
    const std::int64_t start = slotTime(day, idx->index, cls);
    return start <= t && t < start + 60;
}

}  // namespace

bool BrokerMarket::inSession(const BrokerInstrument& inst, std::int64_t t) const {
    return inst.session && classInSession(*inst.session, t);
}

bool BrokerMarket::classOpen(const JyTimeRec* cls, std::int64_t t) const {
    // Sessions start and end on whole minutes, and the state scans ask the same minutes again and
    // again as the clock moves on.
    const std::int64_t minute = t / 60;
    const auto key = std::make_pair(cls, minute);
    if (const auto it = m_openCache.find(key); it != m_openCache.end()) return it->second;
    // The whole cache is emptied once it grows past 200000 entries, which bounds its size over a
    // long run.
    if (m_openCache.size() > 200000) m_openCache.clear();
    // Always asks about the minute's first second, so every second of a minute shares one entry.
    const bool open = classInSession(*cls, minute * 60);
    m_openCache.emplace(key, open);
    return open;
}

// An open class means continuous trading. Otherwise the scans below look back up to eight hours
// within the same trading day, then for an opening within five minutes, then up to three hours
// ahead.
std::uint8_t BrokerMarket::exchangeState(int exchange, std::int64_t t) const {
    if (exchange < 0 || exchange >= kExchangeCount) return exstate::kClosed;
    const auto& classes = m_classes[static_cast<std::size_t>(exchange)];
    for (const JyTimeRec* c : classes)
        if (classOpen(c, t)) return exstate::kContinuous;
    // Whether a session of this trading day came before (within eight hours) and one is still
    // to come (within three).
    const int day = tradingDayOf(t);
    const std::int64_t minuteStart = (t / 60) * 60;
    bool later = false, earlier = false;
    for (const JyTimeRec* c : classes) {
        // Each step goes one minute back and stops at the first open minute, at the eight-hour
        // bound, or where the trading day changes; once earlier is set, the remaining classes skip
        // the scan.
        for (std::int64_t at = minuteStart - 60; at > t - 8 * 3600 && !earlier && tradingDayOf(at) == day; at -= 60)
            earlier = classOpen(c, at);
    }
    // The first session of a trading day opens with a call auction: five minutes of order entry,
    // the last of them matching.
    if (!earlier)
        for (const JyTimeRec* c : classes)
            for (int ahead = 60; ahead <= kAuctionEntrySeconds; ahead += 60) {
                // An opening is an open minute whose previous minute is closed. Take a class
                // opening at 09:00: at t = 08:56:30 the scan finds at = 09:00, and at − t = 210 >
                // 60 gives kAuction. From t = 08:59:00 on, at − t ≤ 60 gives kAuctionMatch.
                const std::int64_t at = minuteStart + ahead;
                if (classOpen(c, at) && !classOpen(c, at - 60))
                    return at - t <= kAuctionMatchSeconds ? exstate::kAuctionMatch : exstate::kAuction;
            }
    // Only the first open minute within three hours ahead is checked. If it belongs to today's
    // trading day, later is set; if not, the scan goes on.
    for (const JyTimeRec* c : classes)
        for (std::int64_t at = minuteStart + 60; at < t + 3 * 3600 && !later; at += 60)
            if (classOpen(c, at)) later = tradingDayOf(at) == day;
    // A later session of the day: a break after an earlier one, else the exchange is before its
    // open. None: closed until the day changes.
    if (later) return earlier ? exstate::kBreak : exstate::kBeforeOpen;
    // With no later session, the state is closed after an earlier session, or between noon and the
    // day change. Otherwise it is before open, so 10:00 with nothing traded yet gives kBeforeOpen
    // and 14:00 gives kClosed.
    const auto ct = toChinaTime(t);
    const int minute = ct.hour * 60 + ct.minute;
    return earlier || (minute < kDayChangeMinute && minute >= 12 * 60) ? exstate::kClosed : exstate::kBeforeOpen;
}

// Subtracts the China time of day to get midnight, moves to the next day from kDayChangeMinute on,
// then skips weekend days. For example, Friday 21:00 gives the following Monday.
int BrokerMarket::tradingDayOf(std::int64_t t) {
    const ChinaTime ct = toChinaTime(t);
    std::int64_t midnight = t - (ct.hour * 3600 + ct.minute * 60 + ct.second);
    if (ct.hour * 60 + ct.minute >= kDayChangeMinute) midnight += 86400;
    while (weekend(midnight)) midnight += 86400;
    return chinaYmd(midnight);
}

// A date that does not parse is returned unchanged; otherwise the result is the next day, skipping
// weekend days, so Friday gives Monday.
int BrokerMarket::nextTradingDay(int yyyymmdd) {
    const auto m = ymdToSeconds(yyyymmdd);
    if (!m) return yyyymmdd;
    std::int64_t next = *m + 86400;
    while (weekend(next)) next += 86400;
    return chinaYmd(next);
}

}  // namespace lq::sim
