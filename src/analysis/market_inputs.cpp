/*
 * Reads two things the formula language needs from the market data. realHq turns the evaluator's
 * field numbers into quote values from the store. capitalFigure follows a stock's code record to
 * its extra record and reads one float from it.
 */
#include "analysis/market_inputs.h"

#include <cmath>

#include "core/market_data.h"

namespace lq::analysis {

// Only the listed field numbers reach the store; 11 and every other number return 0 at once.
double MarketRealTime::realHq(int field) const {
    RealValue what;
    switch (field) {
        case 3: what = RealValue::PreClose; break;
        case 4: what = RealValue::Open; break;
        case 5: what = RealValue::High; break;
        case 6: what = RealValue::Low; break;
        case 7: what = RealValue::New; break;
        case 8: what = RealValue::Vol; break;
        case 9: what = RealValue::SingleVol; break;
        case 10: what = RealValue::Amount; break;
        case 12: what = RealValue::Buy; break;
        case 13: what = RealValue::Sell; break;
        case 14: what = RealValue::BuyVol; break;
        case 15: what = RealValue::SellVol; break;
        default: return 0;
    }
    return m_market.realValue(m_key, what);
}

double capitalFigure(const MarketData& market, const InstrumentKey& key) {
    if (!isStockMarket(key.market)) return 0;
    const auto ref = market.find(key);
    if (!ref) return 0;
    const ZqCodeRec* rec = market.stocks().record(ref->index);
    if (!rec || rec->extraIndex < 0) return 0;
    // The extra records sit in one table for Shanghai and another for the other stock markets, so
    // the index is looked up in the table of the key's own market.
    const auto records = market.stocks().extra33(isShanghaiMarket(key.market));
    if (static_cast<std::size_t>(rec->extraIndex) >= records.size()) return 0;
    ByteReader r{ByteView(records[static_cast<std::size_t>(rec->extraIndex)])};
    r.skip(8);
    const double shares = r.f64();
    // The share count comes after 8 skipped bytes. It counts only if the reader stayed inside the
    // record and the value is a positive finite number.
    return r.ok() && std::isfinite(shares) && shares > 0 ? shares : 0;
}

}  // namespace lq::analysis
