/*
 * Gathers from the market tables the instrument facts the bar rules use, and copies quote slots
 * into a LiveQuote. barInstrumentOf first finds the key. Stocks then read their code record,
 * category hours and the trading date of the Shanghai or Shenzhen category table. Futures need
 * both their info and code records and take the class byte, the market's day-bar shift and the
 * session class. A missing required record yields nothing.
 */
#include "history/bar_instrument.h"

#include "core/market_data.h"
#include "core/quote_records.h"
#include "core/trading_sessions.h"

namespace lq {

namespace {
// Copies the slots shared by both quote record types; open interest is added only for futures.
template <class Q>
LiveQuote fromSlots(const Q& q) {
    LiveQuote l;
    l.time = q.slot[slot::kTime];
    l.open = q.slot[slot::kOpen];
    l.high = q.slot[slot::kHigh];
    l.low = q.slot[slot::kLow];
    l.last = q.slot[slot::kLast];
    l.volume = q.slot[slot::kVolume];
    l.turnover = q.slot[slot::kTurnover];
    l.flags = q.flags();
    return l;
}
}  // namespace

LiveQuote LiveQuote::of(const QhQuoteRec& q) {
    LiveQuote l = fromSlots(q);
    l.openInterest = q.slot[slot::kOpenInterest];
    l.openInterestBase = q.slot[slot::kOpenInterestBase];
    return l;
}

LiveQuote LiveQuote::of(const ZqQuoteRec& q) { return fromSlots(q); }

std::optional<BarInstrument> barInstrumentOf(const MarketData& data, const TradingSessions& sessions,
                                             const InstrumentKey& key) {
    const auto ref = data.find(key);
    if (!ref) return std::nullopt;
    BarInstrument b;
    b.key = key;
    b.index = ref->index;
    b.referencePrice = data.referencePrice(key);
    // The stock branch leaves classByte at 0, so volumeDivisorOf gives 100 when field 15 of the
    // code record is 0.
    if (isStockMarket(key.market)) {
        const ZqCodeRec* rec = data.stocks().record(ref->index);
        if (!rec) return std::nullopt;
        b.stock = true;
        b.volumeDivisor = BarInstrument::volumeDivisorOf(rec->carried15, 0);
        // Without a category entry the default StockSession stays in place.
        if (const ZqCategoryEntry* cat = data.stocks().category(key.market)) b.stockSession = StockSession::of(*cat);
        const ZqCategoryTable& table = isShanghaiMarket(key.market) ? data.stocks().shanghai() : data.stocks().shenzhen();
        b.stockDate = static_cast<int>(table.tradingDate);
        return b;
    }
    const QhInfoRec* info = data.futures().info(ref->index);
    const QhCodeRec* code = data.futures().code(ref->index);
    if (!info || !code) return std::nullopt;
    b.classByte = info->classByte;
    // With field one at 0 and a non-zero class byte, the divisor is 1; a negative field also gives
    // 1.
    b.volumeDivisor = BarInstrument::volumeDivisorOf(code->one, info->classByte);
    // Without a market record, dayShift stays 0.
    if (const QhMarketRec* m = data.futures().marketOf(ref->index)) b.dayShift = m->dayBarShift;
    b.session = sessions.classOf(key);
    return b;
}

}  // namespace lq
