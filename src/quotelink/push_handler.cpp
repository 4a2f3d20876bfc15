#include "quotelink/push_handler.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "core/market_data.h"

namespace lq {

namespace {

constexpr std::int64_t kBigDealThreshold[5] = {50, 100, 200, 300, 500};

// Slots are 32-bit: sums wrap as the old 32-bit arithmetic did, without signed overflow.
std::int32_t wrapAdd(std::int32_t a, std::int64_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Tick direction from the last price before and after.
std::uint16_t tickDirection(std::uint16_t f, std::int32_t oldLast, std::int32_t newLast) {
    if (oldLast == 0 || newLast == 0) return static_cast<std::uint16_t>(f & ~(kQuoteUp | kQuoteDown));
    if (newLast < oldLast) return static_cast<std::uint16_t>((f | kQuoteDown) & ~kQuoteUp);
    if (newLast > oldLast) return static_cast<std::uint16_t>((f | kQuoteUp) & ~kQuoteDown);
    return f;
}

// Flags of a snapshot: direction and side as the server says (up and bid win), changed when the
// key value (volume, or price for instruments without volume) moved.
std::uint16_t snapshotFlags(std::uint8_t recordFlags, bool keyChanged) {
    std::uint16_t f = 0;
    if (recordFlags & kPushUpTick) f = kQuoteUp;
    else if (recordFlags & kPushDownTick) f = kQuoteDown;
    if (keyChanged) f |= kQuoteChanged;
    if (recordFlags & kPushAtBid) f |= kQuoteAtBid;
    else if (recordFlags & kPushAtAsk) f |= kQuoteAtAsk;
    return f;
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

template <class Rec>
void writeSlots(Rec& q, const std::uint8_t* values, const std::array<std::int8_t, 32>& map, std::uint32_t bits) {
    for (; bits; bits &= bits - 1, values += 4)
        q.slot[static_cast<std::size_t>(map[static_cast<std::size_t>(std::countr_zero(bits))])] =
            ByteReader::fromLittle<std::int32_t>(values);
}

}  // namespace

bool aboveBigDealThreshold(int type, std::int64_t volume, std::int32_t last) {
    if (type < 0 || type > 4) return false;
    // volume × last × 0.00001 > threshold  ⇔  volume × last > threshold × 100000
    return volume * static_cast<std::int64_t>(last) > kBigDealThreshold[type] * 100000;
}

PushHandler::PushHandler(MarketData& market, Clock wallClock) : m_market(market), m_clock(std::move(wallClock)) {}

void PushHandler::setTradeWindowOpen(bool open) {
    m_tradeWindow = open;
    if (open && !m_watch.enabled()) m_watch.enable(m_clock ? m_clock() : 0);
}

// checkPush saw every record complete: they are read where they lie. One loop per family, so
// that no record asks which family it belongs to.
template <class Count>
inline bool PushHandler::applyRecords(const PushLayout& layout, PushResult& result) {
    const std::uint8_t* p = layout.records.data();
    const auto stop = [&](int i, std::string_view error) {
        result.outcome = PushOutcome::Stopped;
        result.badRecord = i;
        result.error = error;
        return false;
    };
    const int stockCount = layout.stockCount;
    for (int i = 0; i < stockCount; ++i) {
        const PushRecordView rec = PushRecordView::at<Count>(p, PushFamily::Stock);
        p += rec.size;
        if (!applyStock(rec)) return stop(i, "stock record of the wrong family or out of range");
        ++result.applied;
    }
    for (int i = 0; i < layout.futuresCount; ++i) {
        const PushRecordView rec = PushRecordView::at<Count>(p, PushFamily::Futures);
        p += rec.size;
        if (!applyFutures(rec)) return stop(stockCount + i, "futures record of the wrong family or out of range");
        ++result.applied;
    }
    return true;
}

// The record loops built for each way of counting bits: a record's size, and with it where the
// next one starts, waits on the count.
struct PushLoops {
    static bool portable(PushHandler& h, const PushLayout& layout, PushResult& result) {
        return h.applyRecords<detail::TableBitCount>(layout, result);
    }
#ifdef LQ_PUSH_POPCNT_DISPATCH
    [[gnu::target("popcnt")]] static bool popcnt(PushHandler& h, const PushLayout& layout, PushResult& result) {
        return h.applyRecords<detail::PopcntBitCount>(layout, result);
    }
#endif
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

#ifdef LQ_PUSH_POPCNT_DISPATCH
    const bool applied = detail::cpuHasPopcount() ? PushLoops::popcnt(*this, check.layout, result)
                                                  : PushLoops::portable(*this, check.layout, result);
#else
    const bool applied = PushLoops::portable(*this, check.layout, result);
#endif
    if (!applied) return result;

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

inline bool PushHandler::applyStock(const PushRecordView& rec) {
    // Shanghai stocks first in the table, Shenzhen behind them; the index counts within its part.
    if (rec.market >= 0x30) return false;
    const int total = m_stockRows;
    const int shanghai = m_shanghaiRows;
    const bool shenzhen = rec.market >= 0x20;
    const int first = shenzhen ? shanghai : 0;
    const int count = shenzhen ? total - shanghai : shanghai;
    if (rec.index < 0 || rec.index >= count) return false;
    ZqQuoteRec& q = m_stockQuotes[first + rec.index];

    const bool snapshot = rec.snapshot();
    const std::int32_t oldTime = q.slot[slot::kTime];
    const std::int32_t oldLast = q.slot[slot::kLast];
    const std::int32_t oldVolume = q.slot[slot::kVolume];
    const std::int32_t oldTurnover = q.slot[slot::kTurnover];
    const std::int32_t oldBid = q.slot[slot::kBid];
    const std::int32_t oldAsk = q.slot[slot::kAsk];

    const std::uint32_t bits = rec.bits;
    if (snapshot) clearSlotsButFirst(q);
    writeSlots(q, rec.values, pushSlotMap(PushFamily::Stock, snapshot), bits);
    if (snapshot) {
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

    if (bits == 0 || (q.serial() == m_serial && q.slot[slot::kTime] == oldTime)) return true;
    q.setSerial(m_serial);
    const std::int32_t last = q.slot[slot::kLast];
    if (snapshot) {
        q.setFlags(snapshotFlags(rec.flags, q.slot[slot::kVolume] != oldVolume));
        return true;
    }

    std::uint16_t f = static_cast<std::uint16_t>(q.flags() & ~kQuoteChanged);
    const std::int64_t d = static_cast<std::int64_t>(q.slot[slot::kVolume]) - oldVolume;
    if (d == 0) {
        q.setFlags(f);
        return true;
    }
    f |= kQuoteChanged;
    f = tickDirection(f, oldLast, last);
    f = static_cast<std::uint16_t>(f & ~(kQuoteAtBid | kQuoteAtAsk));
    q.slot[slot::kCurrentVolume] = static_cast<std::int32_t>(static_cast<std::uint32_t>(d));

    // Inner (at the bid) and outer (at the ask) volume: a trade at or through the ask was a buy,
    // one at or below the bid a sell; between the two, or with a crossed book, half each.
    const auto split = [&] {
        const std::int64_t inner = d / 2;
        q.slot[slot::kInnerVolume] = wrapAdd(q.slot[slot::kInnerVolume], inner);
        q.slot[slot::kOuterVolume] = wrapAdd(q.slot[slot::kOuterVolume], d - inner);
    };
    if (oldBid == oldAsk) {
        split();
    } else if (last >= oldAsk && oldAsk != 0) {
        q.slot[slot::kOuterVolume] = wrapAdd(q.slot[slot::kOuterVolume], d);
        f |= kQuoteAtAsk;
    } else if (last > oldBid) {
        split();
    } else {
        q.slot[slot::kInnerVolume] = wrapAdd(q.slot[slot::kInnerVolume], d);
        f |= kQuoteAtBid;
    }
    q.setFlags(f);
    stockBigDeal(q, d, oldTurnover);
    return true;
}

void PushHandler::stockBigDeal(ZqQuoteRec& q, std::int64_t d, std::int32_t oldTurnover) {
    if (m_bigDealType < 0 || m_bigDealType >= kBigDealTypeOff || d <= 100) return;
    const std::uint16_t f = q.flags();
    const bool buy = (f & kQuoteAtAsk) != 0;
    const bool sell = (f & kQuoteAtBid) != 0;
    if (!buy && !sell) return;
    const std::int32_t last = q.slot[slot::kLast];
    float amount = 0;
    if (m_bigDealType == 5) {
        if (d < 500) return;
        amount = static_cast<float>(static_cast<std::int64_t>(q.slot[slot::kTurnover]) - oldTurnover);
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

inline bool PushHandler::applyFutures(const PushRecordView& rec) {
    if (rec.market < 0x30) return false;
    const int i = rec.index;
    if (i < 0 || i >= m_futuresRows) return false;
    QhQuoteRec& q = m_futuresQuotes[i];
    // Instruments without volume of their own (indexes, say) count a price move as the change.
    const bool priceIsKey = m_noVolume[i] != 0;
    const int keySlot = priceIsKey ? slot::kLast : slot::kVolume;

    const bool snapshot = rec.snapshot();
    const std::int32_t oldTime = q.slot[slot::kTime];
    const std::int32_t oldLast = q.slot[slot::kLast];
    const std::int32_t oldKey = q.slot[static_cast<std::size_t>(keySlot)];
    const std::int32_t oldVolume = q.slot[slot::kVolume];

    const std::uint32_t bits = rec.bits;
    if (snapshot) {
        clearSlotsButFirst(q);
        m_market.setFuturesReferencePrice(i, 0);
    } else {
        // Current volume and slot 31 describe the last trade only: never carried over.
        if (!(rec.mask & (1u << pushbit::kCurrentVolume))) q.slot[slot::kCurrentVolume] = 0;
        if (!(rec.mask & (1u << pushbit::kFuturesLast))) q.slot[slot::kFuturesLast] = 0;
    }
    // The reference price, bit 0, comes first and goes to the code record, not to a slot.
    constexpr std::uint32_t kReference = 1u << pushbit::kReferencePrice;
    static_assert(pushbit::kReferencePrice == 0);
    const bool reference = (bits & kReference) != 0;
    writeSlots(q, rec.values + (reference ? 4 : 0), detail::kFuturesSlots, bits & ~kReference);
    if (reference) m_market.setFuturesReferencePrice(i, rec.valueAt(0));

    if (bits == 0 || (q.serial() == m_serial && q.slot[slot::kTime] == oldTime)) return true;
    q.setSerial(m_serial);
    const bool keyChanged = q.slot[static_cast<std::size_t>(keySlot)] != oldKey;
    if (snapshot) {
        q.setFlags(snapshotFlags(rec.flags, keyChanged));
    } else {
        std::uint16_t f = static_cast<std::uint16_t>(q.flags() & ~kQuoteChanged);
        f = tickDirection(f, oldLast, q.slot[slot::kLast]);
        if (keyChanged) f |= kQuoteChanged;
        f = static_cast<std::uint16_t>(f & ~(kQuoteAtBid | kQuoteAtAsk));
        if (rec.flags & kPushAtBid) f |= kQuoteAtBid;
        else if (rec.flags & kPushAtAsk) f |= kQuoteAtAsk;
        q.setFlags(f);
    }

    if (!priceIsKey && m_watch.enabled() && rec.market < 0x40 && q.slot[slot::kVolume] != oldVolume) {
        if (!m_haveNow) {
            m_now = m_clock ? m_clock() : 0;
            m_haveNow = true;
        }
        m_watch.volumeMoved(rec.market, oldVolume, q.slot[slot::kVolume], q.slot[slot::kTime], m_now);
    }
    return true;
}

}  // namespace lq
