#pragma once
// Deterministic price history for the simulated quote server and for tests: a seeded random walk
// per instrument from which both the history bars of every period and the live quotes at any
// moment are derived, so that a chart built from history and then moved by pushes agrees.
//
// Day anchors come from a midpoint-displacement walk over day numbers (any day is found in a few
// steps, no history to replay); each trading day's minutes run a bridged walk from the previous
// day's anchor to its own. Trading days are the weekdays.

#include <cstdint>
#include <vector>

#include "core/instrument_key.h"
#include "core/session_grid.h"
#include "history/bar_instrument.h"
#include "history/kline_rec.h"

namespace lq {

struct WalkInstrument {
    InstrumentKey key;
    std::int32_t basePrice = 100000;  // scaled
    std::int32_t tick = 1;            // scaled price step
    std::int32_t divisor = 100;       // price divisor, for stock turnover
    std::uint8_t classByte = 0x02;
    bool stock = false;
    const JyTimeRec* session = nullptr;  // futures side; none: a 24-hour day
    StockSession stockSession;
};

class PriceWalk {
public:
    PriceWalk(std::uint64_t seed, WalkInstrument instrument);

    // The one-minute bars of a trading day's grid whose slots start before `until`; the bar of
    // the slot holding `until` is partial (its share of the minute).
    std::vector<KLineRec> minuteBars(const GridDay& day, std::int64_t until) const;
    // The trading day a moment belongs to, and the one before a trading day.
    GridDay tradingDayOf(std::int64_t t) const;
    GridDay previousTradingDay(const GridDay& day) const;
    // The closing price of a trading day (the anchor of its day number).
    std::int32_t closeOf(const GridDay& day) const;

    // What a push at `t` shows: the day's open, high, low, last, totals and open interest so far.
    // Before the day's first slot the previous day's close is shown with no volume.
    LiveQuote quoteAt(std::int64_t t) const;

    const WalkInstrument& instrument() const { return m_inst; }
    const JyTimeRec& session() const { return m_session; }

private:
    double anchorLog(std::int64_t dayNumber) const;
    std::uint64_t hash(std::uint64_t a, std::uint64_t b) const;
    double normal(std::uint64_t a, std::uint64_t b) const;
    std::int32_t toPrice(double p) const;

    std::uint64_t m_seed;
    WalkInstrument m_inst;
    JyTimeRec m_session;
};

// The latest `count` bars (oldest first) of a period at `endTime`, the last one partial.
// Futures day-based bars carry no day shift (the terminal adds its market's shift).
std::vector<KLineRec> generateHistory(const PriceWalk& walk, int periodCode, int customMinutes, int count,
                                      std::int64_t endTime);

}  // namespace lq
