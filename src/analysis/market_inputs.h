#pragma once
// What the formula language reads from the market besides bars: the instrument's current quote
// (REAL_HQ, DYNAINFO and the REAL_ keywords) and its capital figure (FINANCE(7), CAPITAL, and the
// WINNER and COST distributions).

#include "analysis/chart_data.h"
#include "core/instrument_key.h"

namespace lq {
class MarketData;
}

namespace lq::analysis {

// The quote record of one instrument, read from the quote store each time the evaluator asks, so
// every push is seen. Field numbers: 3 previous close, 4 open, 5 high, 6 low, 7 last, 12 bid,
// 13 ask (prices divided by the price unit); 8 total volume, 9 last volume, 14 bid volume, 15 ask
// volume; 10 turnover × 10 000; any other number, or an instrument no longer in the tables, 0.
class MarketRealTime : public RealTimeSource {
public:
    MarketRealTime(const MarketData& market, const InstrumentKey& key) : m_market(market), m_key(key) {}
    double realHq(int field) const override;

private:
    const MarketData& m_market;
    InstrumentKey m_key;
};

// A stock's capital figure in units of 10 000 shares: the share count of its 33-byte extra record
// (offset 8, f64). 0 for futures, for a stock without an extra record, and for a value that is not
// a positive finite number.
double capitalFigure(const MarketData& market, const InstrumentKey& key);

}  // namespace lq::analysis
