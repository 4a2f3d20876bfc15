#pragma once
// Bars and quotes made from a market's path, for the simulated quote server and for tests. Whoever
// owns the path (the server's seeded walk) hands it in, so the history bars of every period and the
// live quotes at any moment come from the same seconds: the last bar of a one-minute chart closes
// at the price a push shows in the same second, the day bar so far is the push's open, high, low,
// last and volume, the previous day's close and settlement are the quote's reference prices, and
// open interest runs on from one day to the next.
//
// The path is asked for whole runs of seconds (a minute, an unbroken stretch of a session), so a
// long day history costs a few sums a day, not a visit to every second.
//
// Only the seconds of the instrument's trading sessions count: its session class (futures) or
// category hours (stocks) lay them out, and trading days are the weekdays.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/instrument_key.h"
#include "core/session_grid.h"
#include "history/bar_instrument.h"
#include "history/kline_rec.h"
#include "history/second_path.h"

namespace lq {

struct GeneratedInstrument {
    InstrumentKey key;
    bool stock = false;
    std::uint8_t classByte = kBarClassOpenInterest;  // futures side; stocks ignore it
    double lotTurnover = 0;         // turnover of one lot at scaled price 1, in units of 10 000
    std::int32_t openInterest = 0;  // the base the path's open-interest moves are counted from
    std::int32_t tick = 1;          // price step, scaled (settlement prices lie on it)
    const JyTimeRec* session = nullptr;  // futures side; none: the identity (24-hour) grid
    StockSession stockSession;
};

// A trading day counted second by second up to some moment: what a push shows.
struct DayTally {
    GridDay day;
    bool begun = false;    // `day` is set
    int slot = 0;          // the next grid slot to count
    int second = 0;        // the next second within it (0..59)
    bool traded = false;   // at least one second counted
    std::int64_t through = 0;  // the last second counted
    std::int32_t open = 0, high = 0, low = 0, last = 0;
    std::int64_t lots = 0;
    double turnover = 0;   // units of 10 000
    std::int32_t openInterest = 0;
};

class GeneratedMarket {
public:
    GeneratedMarket(GeneratedInstrument instrument, MarketPath path);

    // The trading day a moment belongs to, and the one before a trading day.
    GridDay tradingDayOf(std::int64_t t) const;
    GridDay previousTradingDay(const GridDay& day) const;

    // The one-minute bars of a trading day's grid whose slots start no later than `until`; the
    // bar of the slot holding `until` holds the seconds up to and including it.
    std::vector<KLineRec> minuteBars(const GridDay& day, std::int64_t until) const;
    // The day bar of a trading day as of `until` (time = the day's midnight); nothing when no
    // slot had begun. Finished days are kept, so long day, week and month histories are made once.
    std::optional<KLineRec> dayBar(const GridDay& day, std::int64_t until) const;
    // The price of the last second of a trading day.
    std::int32_t closeOf(const GridDay& day) const;
    // The settlement price of a trading day: its lots' average price, on the tick (the close when
    // nothing traded).
    std::int32_t settlementOf(const GridDay& day) const;
    // The open interest at the end of a trading day (0 for stocks).
    std::int32_t closingInterestOf(const GridDay& day) const;

    // Brings a tally forward to `t` (inclusive): the seconds of t's trading day up to t.
    void advance(DayTally& tally, std::int64_t t) const;
    // The seconds of a trading day up to `t` (inclusive).
    DayTally tallyOf(const GridDay& day, std::int64_t t) const;
    // The quote a tally shows: before the day's first second the previous day's close, no volume.
    // Stock volumes are in shares (lots of 100); stock quote times are the minute's grid index.
    // The open-interest base is the previous day's closing open interest.
    LiveQuote quoteOf(const DayTally& tally) const;
    LiveQuote quoteAt(std::int64_t t) const;

    const GeneratedInstrument& instrument() const { return m_inst; }
    const JyTimeRec& session() const { return m_session; }

private:
    // An unbroken stretch of a trading day's grid: slots firstSlot … firstSlot + slots − 1,
    // starting `offset` seconds after the night base (night) or the day base.
    struct Run {
        bool night = false;
        std::int64_t offset = 0;
        int firstSlot = 0;
        int slots = 0;
    };
    std::int64_t runStart(const GridDay& day, const Run& r) const {
        return (r.night ? day.nightBase : day.dayBase) + r.offset;
    }
    std::int64_t lastSecondOf(const GridDay& day) const;
    std::int32_t interestAt(std::int64_t t) const;

    GeneratedInstrument m_inst;
    MarketPath m_path;
    JyTimeRec m_session;
    std::vector<Run> m_runs;
    mutable std::map<std::int64_t, KLineRec> m_finishedDays;  // by day base
};

// The latest `count` bars (oldest first) of a period at `endTime`, the last one partial. Futures
// intraday bars start on multiples of their length in China time; stock intraday bars group the
// day's trading minutes and carry the time of their last one, as the terminal's live update does.
// Futures day-based bars carry no day shift (the terminal adds its market's). Tick (0) gives
// one-minute bars.
std::vector<KLineRec> generateHistory(const GeneratedMarket& market, int periodCode, int customMinutes, int count,
                                      std::int64_t endTime);

}  // namespace lq
