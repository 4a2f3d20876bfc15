#include "quotelink/push_handler.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "core/market_data.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define LQ_PUSH_WIDE_DISPATCH 1
#include <immintrin.h>
#endif

namespace lq {

namespace {

constexpr std::int64_t kBigDealThreshold[5] = {50, 100, 200, 300, 500};

// Slots are 32-bit: sums wrap as the old 32-bit arithmetic did, without signed overflow.
std::int32_t wrapAdd(std::int32_t a, std::int64_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Tick direction from the last price before and after. Prices move either way at random: worked
// out with selects, not branches the CPU would guess wrong half the time.
std::uint16_t tickDirection(std::uint16_t f, std::int32_t oldLast, std::int32_t newLast) {
    constexpr std::uint16_t kDirection = kQuoteUp | kQuoteDown;
    const bool known = (oldLast != 0) & (newLast != 0);
    const std::uint16_t moved = newLast < oldLast   ? kQuoteDown
                                : newLast > oldLast ? kQuoteUp
                                                    : static_cast<std::uint16_t>(f & kDirection);
    return static_cast<std::uint16_t>((f & ~kDirection) | (known ? moved : 0));
}

// Direction and side as the server's record flags say (up and bid win), by flags byte.
constexpr auto kFlagsOfRecord = [] {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t f = 0;
        if (i & kPushUpTick) f = kQuoteUp;
        else if (i & kPushDownTick) f = kQuoteDown;
        if (i & kPushAtBid) f |= kQuoteAtBid;
        else if (i & kPushAtAsk) f |= kQuoteAtAsk;
        t[static_cast<std::size_t>(i)] = f;
    }
    return t;
}();

// Flags of a snapshot: direction and side as the server says, changed when the key value (volume,
// or price for instruments without volume) moved.
std::uint16_t snapshotFlags(std::uint8_t recordFlags, bool keyChanged) {
    return static_cast<std::uint16_t>(kFlagsOfRecord[recordFlags] | (keyChanged ? kQuoteChanged : 0));
}

// The side of the last trade as a futures increment's flags say (bid wins).
std::uint16_t sideOfRecord(std::uint8_t recordFlags) {
    return static_cast<std::uint16_t>(kFlagsOfRecord[recordFlags] & (kQuoteAtBid | kQuoteAtAsk));
}

// The values of a record straight from the message into the slots they belong to. Every bit
// of `bits` writes a slot (the caller takes any other use out first), so the loop has no branch
// but its own.
constexpr bool writesSlotsOnly(const std::array<std::int8_t, 32>& map, std::uint32_t bits) {
    for (int b = 0; b < 32; ++b)
        if ((bits >> b & 1u) && map[static_cast<std::size_t>(b)] <= 0) return false;
    return true;
}
static_assert(writesSlotsOnly(detail::kStockIncrementSlots, detail::kStockIncrementBits));
static_assert(writesSlotsOnly(detail::kStockSnapshotSlots, detail::kStockSnapshotBits));
static_assert(writesSlotsOnly(detail::kFuturesSlots, detail::kFuturesBits & ~1u));

// A snapshot starts from zeros but for slot 0 (serial and flags). The whole array is cleared at
// once and slot 0 put back: a fixed-size clear of an aligned array is a few vector stores, where
// clearing slots 1..N one by one became a string instruction with a slow start.
template <class Rec>
void clearSlotsButFirst(Rec& q) {
    const std::int32_t first = q.slot[0];
    q.slot = {};
    q.slot[0] = first;
}

// Slot 0 holds the update serial (low half) and the flags (high half).
constexpr std::uint16_t serialOf(std::uint32_t head) { return static_cast<std::uint16_t>(head & 0xFFFF); }
constexpr std::uint16_t flagsOf(std::uint32_t head) { return static_cast<std::uint16_t>(head >> 16); }
constexpr std::int32_t packHead(std::uint16_t flags, std::uint16_t serial) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(flags) << 16) | serial);
}

// The mask bit that writes a slot: one map serves every family and kind once the bits a record
// cannot use are out (checked below).
constexpr int bitWriting(int s) {
    for (int b = 1; b < 32; ++b)
        if (detail::kFuturesSlots[static_cast<std::size_t>(b)] == s) return b;
    return -1;
}
constexpr bool oneMapServes(const std::array<std::int8_t, 32>& map, std::uint32_t bits) {
    for (int b = 0; b < 32; ++b)
        if ((bits >> b & 1u) && map[static_cast<std::size_t>(b)] != detail::kFuturesSlots[static_cast<std::size_t>(b)])
            return false;
    return true;
}
static_assert(oneMapServes(detail::kStockIncrementSlots, detail::kStockIncrementBits));
static_assert(oneMapServes(detail::kStockSnapshotSlots, detail::kStockSnapshotBits));

// What slot s holds once a record is written, taken from the message rather than read back from
// the slot just stored (a read that overlaps a wide store waits for it): the record's value, else
// 0 in a snapshot, else what the slot held before.
template <class Count, int Slot>
[[gnu::always_inline]] inline std::int32_t valueAfter(const std::uint8_t* values, std::uint32_t bits, bool snapshot,
                                                      std::int32_t before) {
    constexpr int b = bitWriting(Slot);
    static_assert(b > 0);
    if (bits >> b & 1u)
        return ByteReader::fromLittle<std::int32_t>(values + 4 * Count::count(bits & ((1u << b) - 1u)));
    return snapshot ? 0 : before;
}

template <class Rec>
void writeSlots(Rec& q, const std::uint8_t* values, const std::array<std::int8_t, 32>& map, std::uint32_t bits) {
    for (; bits; bits &= bits - 1, values += 4)
        q.slot[static_cast<std::size_t>(map[static_cast<std::size_t>(std::countr_zero(bits))])] =
            ByteReader::fromLittle<std::int32_t>(values);
}

// A record's values into its slots one by one: a loop as long as the record, whose end the CPU
// guesses anew for every record. A snapshot clears the record first; an increment clears the
// slots of `cleared` (by slot number) that it does not carry.
struct ScalarSlots {
    template <class Rec>
    [[gnu::always_inline]] static void write(Rec& q, const std::uint8_t* values,
                                             const std::array<std::int8_t, 32>& map, std::uint32_t bits,
                                             bool snapshot, std::uint32_t cleared) {
        if (snapshot) clearSlotsButFirst(q);
        else
            for (; cleared; cleared &= cleared - 1) q.slot[static_cast<std::size_t>(std::countr_zero(cleared))] = 0;
        writeSlots(q, values, map, bits);
    }
};

#ifdef LQ_PUSH_WIDE_DISPATCH
// The slots a record's bits write, worked out with shifts: bits 1..26 write slots 5..30, bits
// 27..29 slots 2..4, bit 30 slot 31 and bit 31 slot 1.
constexpr std::uint32_t slotsWritten(std::uint32_t bits) {
    return ((bits & 0x07FFFFFEu) << 4) | (((bits >> 27) & 7u) << 2) | (((bits >> 30) & 1u) << 31) |
           ((bits >> 31) << 1);
}
constexpr bool slotsWrittenMatchesTheMap() {
    for (int b = 1; b < 32; ++b)
        if (slotsWritten(1u << b) != 1u << detail::kFuturesSlots[static_cast<std::size_t>(b)]) return false;
    return slotsWritten(1u) == 0;
}
static_assert(slotsWrittenMatchesTheMap());
// Stock records have 31 slots; no stock bit writes slot 31.
static_assert((slotsWritten(detail::kStockIncrementBits | detail::kStockSnapshotBits) >> 31) == 0);

// The other way round: slot s takes the value of bit kBitOfSlot[s] (slot 0 takes none; its entry
// is never used).
alignas(64) constexpr auto kBitOfSlot = [] {
    std::array<std::int32_t, 32> t{};
    for (int b = 1; b < 32; ++b) t[static_cast<std::size_t>(detail::kFuturesSlots[static_cast<std::size_t>(b)])] = b;
    return t;
}();

// A record's values into its slots without a loop: the values, loaded at once, are spread to the
// lanes of their bit numbers (two halves of 16), gathered from there into slot order, and stored
// with one masked store per half. A snapshot stores zeros into every slot it does not carry (all
// but slot 0, and only the record's own slots). Only the values the record carries are read.
[[gnu::target("avx512f,popcnt")]] inline void writeSlotsWide(std::int32_t* slots, int slotCount,
                                                             const std::uint8_t* values, std::uint32_t bits,
                                                             bool snapshot, std::uint32_t cleared) {
    const auto lowBits = static_cast<__mmask16>(bits);
    const auto highBits = static_cast<__mmask16>(bits >> 16);
    const int lowCount = __builtin_popcount(lowBits);
    const int highCount = __builtin_popcount(highBits);
    const __m512i low = _mm512_maskz_expand_epi32(
        lowBits, _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << lowCount) - 1), values));
    const __m512i high = _mm512_maskz_expand_epi32(
        highBits, _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << highCount) - 1), values + 4 * lowCount));
    // The second half is the record's last 16 slots: a stock record's 31 slots end 4 bytes short
    // of the next 16, where its big-deal block lies, and no store may reach it (slot 15 of a
    // stock is then stored twice, with the same value).
    const int upper = slotCount - 16;
    const std::uint32_t written = slotsWritten(bits);
    const __m512i first = _mm512_maskz_permutex2var_epi32(static_cast<__mmask16>(written), low,
                                                          _mm512_load_si512(kBitOfSlot.data()), high);
    const __m512i second = _mm512_maskz_permutex2var_epi32(
        static_cast<__mmask16>(written >> upper), low, _mm512_loadu_si512(kBitOfSlot.data() + upper), high);
    const std::uint32_t own = slotCount == 32 ? 0xFFFFFFFEu : (1u << slotCount) - 2u;
    // An increment's cleared slots it does not carry take the zeros of the lanes it leaves empty.
    const std::uint32_t stored = snapshot ? own : written | cleared;
    _mm512_mask_storeu_epi32(slots, static_cast<__mmask16>(stored), first);
    _mm512_mask_storeu_epi32(slots + upper, static_cast<__mmask16>(stored >> upper), second);
}

struct WideSlots {
    template <class Rec>
    [[gnu::always_inline]] static void write(Rec& q, const std::uint8_t* values, const std::array<std::int8_t, 32>&,
                                             std::uint32_t bits, bool snapshot, std::uint32_t cleared) {
        static_assert(Rec::kSlots == 31 || Rec::kSlots == 32);
        writeSlotsWide(q.slot.data(), Rec::kSlots, values, bits, snapshot, cleared);
    }
};

bool cpuHasWideStores() {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("popcnt") != 0;
    }();
    return wide;
}
#endif

}  // namespace

bool aboveBigDealThreshold(int type, std::int64_t volume, std::int32_t last) {
    if (type < 0 || type > 4) return false;
    // volume × last × 0.00001 > threshold  ⇔  volume × last > threshold × 100000
    return volume * static_cast<std::int64_t>(last) > kBigDealThreshold[type] * 100000;
}

PushHandler::PushHandler(MarketData& market, Clock wallClock) : m_market(market), m_clock(std::move(wallClock)) {
    for (const Loop l : {Loop::Popcount, Loop::Wide})
        if (loopRuns(l)) m_loop = l;
}

bool PushHandler::loopRuns(Loop loop) {
    switch (loop) {
        case Loop::Portable: return true;
#ifdef LQ_PUSH_POPCNT_DISPATCH
        case Loop::Popcount: return detail::cpuHasPopcount();
#else
        case Loop::Popcount: return false;
#endif
#ifdef LQ_PUSH_WIDE_DISPATCH
        case Loop::Wide: return cpuHasWideStores();
#else
        case Loop::Wide: return false;
#endif
    }
    return false;
}

void PushHandler::useLoop(Loop loop) {
    if (loopRuns(loop)) m_loop = loop;
}

void PushHandler::setTradeWindowOpen(bool open) {
    m_tradeWindow = open;
    if (open && !m_watch.enabled()) m_watch.enable(m_clock ? m_clock() : 0);
}

// checkPush saw every record complete: they are read where they lie. One loop per family, so
// that no record asks which family it belongs to.
template <class Count, class Slots>
inline bool PushHandler::applyRecords(const PushLayout& layout, PushResult& result) {
    const std::uint8_t* p = layout.records.data();
    const auto stop = [&](int i, std::string_view error) {
        result.outcome = PushOutcome::Stopped;
        result.badRecord = i;
        result.error = error;
        return false;
    };
    // Counted here and handed over at the end: the result lives in memory, the count in a register.
    const int stockCount = layout.stockCount;
    const int futuresCount = layout.futuresCount;
    for (int i = 0; i < stockCount; ++i) {
        const PushRecordView rec = PushRecordView::at<Count>(p, PushFamily::Stock);
        p += rec.size;
        if (!applyStock<Count, Slots>(rec)) {
            result.applied = i;
            return stop(i, "stock record of the wrong family or out of range");
        }
    }
    for (int i = 0; i < futuresCount; ++i) {
        const PushRecordView rec = PushRecordView::at<Count>(p, PushFamily::Futures);
        p += rec.size;
        if (!applyFutures<Count, Slots>(rec)) {
            result.applied = stockCount + i;
            return stop(stockCount + i, "futures record of the wrong family or out of range");
        }
    }
    result.applied = stockCount + futuresCount;
    return true;
}

// The record loops built for each way of counting bits: a record's size, and with it where the
// next one starts, waits on the count.
struct PushLoops {
    static bool portable(PushHandler& h, const PushLayout& layout, PushResult& result) {
        return h.applyRecords<detail::TableBitCount, ScalarSlots>(layout, result);
    }
#ifdef LQ_PUSH_POPCNT_DISPATCH
    [[gnu::target("popcnt")]] static bool popcnt(PushHandler& h, const PushLayout& layout, PushResult& result) {
        return h.applyRecords<detail::PopcntBitCount, ScalarSlots>(layout, result);
    }
#endif
#ifdef LQ_PUSH_WIDE_DISPATCH
    [[gnu::target("avx512f,popcnt")]] static bool wide(PushHandler& h, const PushLayout& layout, PushResult& result) {
#ifdef LQ_PUSH_POPCNT_DISPATCH
        return h.applyRecords<detail::PopcntBitCount, WideSlots>(layout, result);
#else
        return h.applyRecords<detail::TableBitCount, WideSlots>(layout, result);
#endif
    }
#endif
    static bool run(PushHandler& h, const PushLayout& layout, PushResult& result) {
        switch (h.m_loop) {
#ifdef LQ_PUSH_POPCNT_DISPATCH
            case PushHandler::Loop::Popcount: return popcnt(h, layout, result);
#endif
#ifdef LQ_PUSH_WIDE_DISPATCH
            case PushHandler::Loop::Wide: return wide(h, layout, result);
#endif
            default: return portable(h, layout, result);
        }
    }
};

PushResult PushHandler::apply(ByteView message) {
    PushResult result;
    const PushCheck check = checkPush(message);
    if (!check.ok) {
        result.error = check.error;
        return result;
    }
    m_serial = m_market.quotes().serial();
    m_haveNow = false;

    const auto stocks = m_market.quotes().stocks();
    const auto futures = m_market.quotes().futures();
    const QhTables& tables = m_market.futures();
    m_stockQuotes = stocks.data();
    m_stockRows = static_cast<int>(stocks.size());
    m_shanghaiRows = std::min(m_market.stocks().shanghaiCount(), m_stockRows);
    m_futuresQuotes = futures.data();
    m_noVolume = tables.noVolumeFlags().data();
    m_futuresRows = static_cast<int>(std::min({static_cast<std::size_t>(tables.count()), futures.size(),
                                               tables.noVolumeFlags().size()}));

    if (!PushLoops::run(*this, check.layout, result)) return result;

    if (m_listener) {
        m_listener->redrawIndexBar();
        m_listener->quotesChanged();
        m_listener->checkAlerts();
        if (m_tradeWindow) {
            m_listener->checkTriggers();
            m_listener->checkArbitrage();
        }
    }
    m_market.quotes().advanceSerial();
    result.outcome = PushOutcome::Applied;
    return result;
}

// A record's kind picked once: everything that differs between a snapshot and an increment is
// then settled when the code is built, not asked again and again.
template <class Count, class Slots>
inline bool PushHandler::applyStock(const PushRecordView& rec) {
    return rec.snapshot() ? applyStockAs<Count, Slots, true>(rec) : applyStockAs<Count, Slots, false>(rec);
}

template <class Count, class Slots, bool Snapshot>
inline bool PushHandler::applyStockAs(const PushRecordView& rec) {
    // Shanghai stocks first in the table, Shenzhen behind them; the index counts within its part.
    if (rec.market >= 0x30) return false;
    const int total = m_stockRows;
    const int shanghai = m_shanghaiRows;
    const bool shenzhen = rec.market >= 0x20;
    const int first = shenzhen ? shanghai : 0;
    const int count = shenzhen ? total - shanghai : shanghai;
    if (rec.index < 0 || rec.index >= count) return false;
    ZqQuoteRec& q = m_stockQuotes[first + rec.index];

    // Everything the derived values need from the record as it was is read before the slots are
    // written, and what they need of the new values comes from the message: no slot is read back.
    constexpr bool snapshot = Snapshot;
    const std::uint32_t head = static_cast<std::uint32_t>(q.slot[0]);
    const std::int32_t oldTime = q.slot[slot::kTime];
    const std::int32_t oldLast = q.slot[slot::kLast];
    const std::int32_t oldVolume = q.slot[slot::kVolume];
    const std::int32_t oldTurnover = q.slot[slot::kTurnover];
    const std::int32_t oldBid = q.slot[slot::kBid];
    const std::int32_t oldAsk = q.slot[slot::kAsk];
    const std::int32_t oldOuter = q.slot[slot::kOuterVolume];
    const std::int32_t oldInner = q.slot[slot::kInnerVolume];

    const std::uint32_t bits = rec.bits;
    Slots::write(q, rec.values, pushSlotMap(PushFamily::Stock, snapshot), bits, snapshot, 0);
    if constexpr (snapshot) {
        // The server's own big-deal figures replace the terminal's.
        if (rec.flags & kPushBigSell) {
            const auto b = rec.bigSell();
            q.setBigSell({b.count, b.amount, b.volume});
        }
        if (rec.flags & kPushBigBuy) {
            const auto b = rec.bigBuy();
            q.setBigBuy({b.count, b.amount, b.volume});
        }
    }

    const std::int32_t time = valueAfter<Count, slot::kTime>(rec.values, bits, snapshot, oldTime);
    if (bits == 0 || (serialOf(head) == m_serial && time == oldTime)) return true;
    const std::int32_t last = valueAfter<Count, slot::kLast>(rec.values, bits, snapshot, oldLast);
    const std::int32_t volume = valueAfter<Count, slot::kVolume>(rec.values, bits, snapshot, oldVolume);
    if (snapshot) {
        q.slot[0] = packHead(snapshotFlags(rec.flags, volume != oldVolume), m_serial);
        return true;
    }

    std::uint16_t f = static_cast<std::uint16_t>(flagsOf(head) & ~kQuoteChanged);
    const std::int64_t d = static_cast<std::int64_t>(volume) - oldVolume;
    if (d == 0) {
        q.slot[0] = packHead(f, m_serial);
        return true;
    }
    f |= kQuoteChanged;
    f = tickDirection(f, oldLast, last);
    f = static_cast<std::uint16_t>(f & ~(kQuoteAtBid | kQuoteAtAsk));
    q.slot[slot::kCurrentVolume] = static_cast<std::int32_t>(static_cast<std::uint32_t>(d));

    // Inner (at the bid) and outer (at the ask) volume: a trade at or through the ask was a buy,
    // one at or below the bid a sell; between the two, or with a crossed book, half each. An
    // increment carries neither slot, so they still hold what was read above. Where the trade
    // fell is as random as the price: selects again, and both slots written (one unchanged).
    const bool quoted = oldBid != oldAsk;
    const bool atAsk = quoted & (last >= oldAsk) & (oldAsk != 0);
    const bool atBid = quoted & !atAsk & (last <= oldBid);
    const std::int64_t half = d / 2;
    const std::int64_t toInner = atBid ? d : atAsk ? 0 : half;
    const std::int64_t toOuter = atAsk ? d : atBid ? 0 : d - half;
    q.slot[slot::kInnerVolume] = wrapAdd(oldInner, toInner);
    q.slot[slot::kOuterVolume] = wrapAdd(oldOuter, toOuter);
    f = static_cast<std::uint16_t>(f | (atAsk ? kQuoteAtAsk : 0) | (atBid ? kQuoteAtBid : 0));
    q.slot[0] = packHead(f, m_serial);
    if (m_bigDealType < 0 || m_bigDealType >= kBigDealTypeOff || d <= 100 || !(f & (kQuoteAtAsk | kQuoteAtBid)))
        return true;
    const std::int32_t turnover = valueAfter<Count, slot::kTurnover>(rec.values, bits, snapshot, oldTurnover);
    stockBigDeal(q, f, d, last, static_cast<std::int64_t>(turnover) - oldTurnover);
    return true;
}

void PushHandler::stockBigDeal(ZqQuoteRec& q, std::uint16_t f, std::int64_t d, std::int32_t last,
                               std::int64_t turnoverMoved) {
    const bool buy = (f & kQuoteAtAsk) != 0;
    float amount = 0;
    if (m_bigDealType == 5) {
        if (d < 500) return;
        amount = static_cast<float>(turnoverMoved);
    } else {
        if (!aboveBigDealThreshold(m_bigDealType, d, last)) return;
        amount = static_cast<float>(static_cast<double>(d) * last * 0.00001);
    }
    ZqQuoteRec::BigDeal deal = buy ? q.bigBuy() : q.bigSell();
    ++deal.count;
    deal.amount += amount;
    deal.volume += static_cast<float>(d);
    if (buy) q.setBigBuy(deal);
    else q.setBigSell(deal);
}

// A record's kind picked once: everything that differs between a snapshot and an increment is
// then settled when the code is built, not asked again and again.
template <class Count, class Slots>
inline bool PushHandler::applyFutures(const PushRecordView& rec) {
    return rec.snapshot() ? applyFuturesAs<Count, Slots, true>(rec) : applyFuturesAs<Count, Slots, false>(rec);
}

template <class Count, class Slots, bool Snapshot>
inline bool PushHandler::applyFuturesAs(const PushRecordView& rec) {
    if (rec.market < 0x30) return false;
    const int i = rec.index;
    if (i < 0 || i >= m_futuresRows) return false;
    QhQuoteRec& q = m_futuresQuotes[i];
    // Instruments without volume of their own (indexes, say) count a price move as the change.
    const bool priceIsKey = m_noVolume[i] != 0;

    // As for stocks: the record as it was is read first, and no slot is read back.
    constexpr bool snapshot = Snapshot;
    const std::uint32_t head = static_cast<std::uint32_t>(q.slot[0]);
    const std::int32_t oldTime = q.slot[slot::kTime];
    const std::int32_t oldLast = q.slot[slot::kLast];
    const std::int32_t oldVolume = q.slot[slot::kVolume];

    const std::uint32_t bits = rec.bits;
    if (snapshot) m_market.setFuturesReferencePrice(i, 0);
    // Current volume and slot 31 describe the last trade only: an increment that does not carry
    // them clears them.
    constexpr std::uint32_t kLastTradeOnly = (1u << slot::kCurrentVolume) | (1u << slot::kFuturesLast);
    // The reference price, bit 0, comes first and goes to the code record, not to a slot.
    constexpr std::uint32_t kReference = 1u << pushbit::kReferencePrice;
    static_assert(pushbit::kReferencePrice == 0);
    const bool reference = (bits & kReference) != 0;
    const std::uint8_t* values = rec.values + (reference ? 4 : 0);
    const std::uint32_t slotBits = bits & ~kReference;
    Slots::write(q, values, detail::kFuturesSlots, slotBits, snapshot, kLastTradeOnly);
    if (reference) m_market.setFuturesReferencePrice(i, rec.valueAt(0));

    const std::int32_t time = valueAfter<Count, slot::kTime>(values, slotBits, snapshot, oldTime);
    if (bits == 0 || (serialOf(head) == m_serial && time == oldTime)) return true;
    const std::int32_t last = valueAfter<Count, slot::kLast>(values, slotBits, snapshot, oldLast);
    const std::int32_t volume = valueAfter<Count, slot::kVolume>(values, slotBits, snapshot, oldVolume);
    const bool keyChanged = priceIsKey ? last != oldLast : volume != oldVolume;
    if (snapshot) {
        q.slot[0] = packHead(snapshotFlags(rec.flags, keyChanged), m_serial);
    } else {
        std::uint16_t f = static_cast<std::uint16_t>(flagsOf(head) & ~kQuoteChanged);
        f = tickDirection(f, oldLast, last);
        if (keyChanged) f |= kQuoteChanged;
        f = static_cast<std::uint16_t>(f & ~(kQuoteAtBid | kQuoteAtAsk));
        f |= sideOfRecord(rec.flags);
        q.slot[0] = packHead(f, m_serial);
    }

    // The watch tells nobody without a hook; the test costs a call per moved record otherwise.
    if (!priceIsKey && m_watch.enabled() && m_watch.hook() && rec.market < 0x40 && volume != oldVolume) {
        if (!m_haveNow) {
            m_now = m_clock ? m_clock() : 0;
            m_haveNow = true;
        }
        m_watch.volumeMoved(rec.market, oldVolume, volume, time, m_now);
    }
    return true;
}

}  // namespace lq
