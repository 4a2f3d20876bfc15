/*
 * Builds bars and quotes for one instrument from a MarketPath laid over its trading-session grid.
 * The constructor turns the session into Runs, the grid's unbroken minute stretches as offsets
 * from a day's night or day base, worked out once on a reference day. minuteBars, tallyOf and
 * dayBar then ask the path for one sum per minute or per run. dayBar caches finished days in a
 * mutable map, so long histories reuse them. generateHistory walks trading days backwards from
 * endTime, collecting day bars or merging minute bars into the period, and keeps the newest count
 * bars.
 */
#include "history/generated_history.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "history/aggregation.h"
#include "history/period.h"
#include "platform/chinatime.h"

namespace lq {
namespace {

// Weekdays 0 and 6, as toChinaTime numbers them, are the non-trading days.
bool isWeekend(std::int64_t midnight) {
    const int wd = toChinaTime(midnight).weekday;
    return wd == 0 || wd == 6;
}

// Floors to a multiple of length in China local time, then shifts back; subtracting one for a
// negative inexact local value rounds down instead of toward zero. With length 300, a local time
// of 3,725 s gives 3,600.
std::int64_t roundDownToPeriod(std::int64_t t, int length) {
    const std::int64_t local = t + kChinaOffsetSeconds;
    return (local / length - ((local % length != 0) && local < 0)) * length - kChinaOffsetSeconds;
}

}  // namespace

GeneratedMarket::GeneratedMarket(GeneratedInstrument instrument, MarketPath path)
    : m_inst(instrument), m_path(std::move(path)) {
    if (m_inst.stock) {
        // The stock day as a session class: morning and afternoon, one slot per minute.
        const StockSession& s = m_inst.stockSession;
        JyTimeRec c;
        // The string gives open1, close1 − 1, open2 and the two sessions' lengths added; with 570,
        // 690, 780 and 900 the total is 120 + 120 = 240 slots.
        parseJyTimeClass("C " + std::to_string(s.open1) + " " + std::to_string(s.close1 - 1) + " " +
                             std::to_string(s.open2) + " " + std::to_string(s.close1 - s.open1 + s.close2 - s.open2) +
                             " 0 0",
                         c);
        m_session = c;
    } else if (m_inst.session) {
        m_session = *m_inst.session;
    }
    // The grid's unbroken stretches, once: every trading day lays them out the same way from its
    // night and day bases.
    GridDay ref;
    // Any bases would do, since only offsets from them are kept in the runs.
    ref.dayBase = 10 * 86400;
    ref.nightBase = 6 * 86400;
    const int n = m_session.slotCount();
    for (int k = 0; k < n; ++k) {
        const bool night = m_session.isNight() && k < m_session.nightLength;
        const std::int64_t offset = slotTime(ref, k, m_session) - (night ? ref.nightBase : ref.dayBase);
        // A slot joins the last run only when it is on the same side (night or day) and starts
        // exactly 60 seconds after the run's last slot; any gap, such as a midday break, opens a
        // new run.
        if (!m_runs.empty() && m_runs.back().night == night &&
            m_runs.back().offset + 60 * m_runs.back().slots == offset) {
            ++m_runs.back().slots;
        } else {
            m_runs.push_back(Run{night, offset, k, 1});
        }
    }
}

GridDay GeneratedMarket::tradingDayOf(std::int64_t t) const {
    GridDay d = gridDayOf(t, m_session);
    while (isWeekend(d.dayBase)) d.dayBase += 86400;  // a 24-hour class's weekend runs into Monday
    return d;
}

GridDay GeneratedMarket::previousTradingDay(const GridDay& day) const {
    // Steps back past weekends for the day base. The night base is the calendar day before it,
    // also moved past weekends, so a Monday's night base is the Friday before.
    std::int64_t t = day.dayBase - 86400;
    while (isWeekend(t)) t -= 86400;
    GridDay p;
    p.dayBase = t;
    p.nightBase = t - 86400;
    while (isWeekend(p.nightBase)) p.nightBase -= 86400;
    return p;
}

std::int64_t GeneratedMarket::lastSecondOf(const GridDay& day) const {
    // The start of the last grid slot plus 59 is the final second of the day.
    return slotTime(day, m_session.slotCount() - 1, m_session) + 59;
}

std::int32_t GeneratedMarket::interestAt(std::int64_t t) const {
    if (m_inst.stock || !m_path.interest) return 0;
    // The instrument's base plus the path's move, floored at 0; stocks and paths without an
    // interest function give 0.
    return std::max(0, m_inst.openInterest + m_path.interest(t));
}

std::int32_t GeneratedMarket::closeOf(const GridDay& day) const {
    const std::int64_t last = lastSecondOf(day);
    // A one-second span at the day's last second yields the price there.
    return m_path.span(last, last + 1).close;
}

std::int32_t GeneratedMarket::closingInterestOf(const GridDay& day) const { return interestAt(lastSecondOf(day)); }

std::int32_t GeneratedMarket::settlementOf(const GridDay& day) const {
    const std::int64_t last = lastSecondOf(day);
    const DayTally t = tallyOf(day, last);
    if (!t.traded || t.lots <= 0) return closeOf(day);
    const std::int32_t tick = std::max(m_inst.tick, 1);
    // Average price is turnover / (lots × lotTurnover), with lotTurnover floored at 1e-12 so a
    // zero value cannot divide by zero. It is rounded to the nearest tick and clamped into the
    // day's range: turnover 5,003, 100 lots and lotTurnover 0.01 give 5,003, and tick 5 then gives
    // 5,005.
    const double average = t.turnover / (static_cast<double>(t.lots) * std::max(m_inst.lotTurnover, 1e-12));
    const auto settled = static_cast<std::int32_t>(std::llround(average / tick)) * tick;
    return std::clamp(settled, t.low, t.high);
}

std::vector<KLineRec> GeneratedMarket::minuteBars(const GridDay& day, std::int64_t until) const {
    std::vector<KLineRec> out;
    for (const Run& r : m_runs) {
        const std::int64_t first = runStart(day, r);
        for (int k = 0; k < r.slots; ++k) {
            const std::int64_t start = first + 60 * k;
            // Runs are in grid order, so the first slot starting after until ends the walk.
            if (start > until) return out;
            // The slot holding until is cut at until + 1, so its bar ends at until; the check
            // after the push then stops, because later slots start after until.
            const std::int64_t end = std::min<std::int64_t>(start + 60, until + 1);
            const PathSpan sp = m_path.span(start, end);
            KLineRec b;
            b.time = static_cast<std::int32_t>(start);
            b.open = sp.open;
            b.high = sp.high;
            b.low = sp.low;
            b.close = sp.close;
            // Lots beyond the 32-bit range are clamped to INT32_MAX.
            b.volume = static_cast<std::int32_t>(std::min<std::int64_t>(sp.lots, INT32_MAX));
            // Stocks put the bar's turnover in extra; futures of an open-interest class put the
            // interest at the bar's last second.
            if (m_inst.stock) b.extra = static_cast<std::int32_t>(std::llround(sp.value * m_inst.lotTurnover));
            else if (m_inst.classByte & kBarClassOpenInterest) b.extra = interestAt(end - 1);
            out.push_back(b);
            if (end < start + 60) return out;
        }
    }
    return out;
}

std::optional<KLineRec> GeneratedMarket::dayBar(const GridDay& day, std::int64_t until) const {
    // A cached finished day is returned whatever until is.
    if (auto it = m_finishedDays.find(day.dayBase); it != m_finishedDays.end()) return it->second;
    const DayTally t = tallyOf(day, until);
    if (!t.traded) return std::nullopt;
    KLineRec d;
    d.time = static_cast<std::int32_t>(day.dayBase);
    d.open = t.open;
    d.high = t.high;
    d.low = t.low;
    d.close = t.last;
    d.volume = static_cast<std::int32_t>(std::min<std::int64_t>(t.lots, INT32_MAX));
    if (m_inst.stock) d.extra = static_cast<std::int32_t>(std::llround(t.turnover));
    else if (m_inst.classByte & kBarClassOpenInterest) d.extra = t.openInterest;
    // Only days whose last grid second is at or before until are cached, so a running day is
    // recomputed on every call.
    const bool finished = lastSecondOf(day) <= until;
    if (finished) m_finishedDays.emplace(day.dayBase, d);
    return d;
}

// The tally's earlier contents are ignored; it is rebuilt for t's trading day.
void GeneratedMarket::advance(DayTally& tally, std::int64_t t) const { tally = tallyOf(tradingDayOf(t), t); }

DayTally GeneratedMarket::tallyOf(const GridDay& day, std::int64_t t) const {
    DayTally tally;
    tally.day = day;
    tally.begun = true;
    // The day's seconds up to t, one sum per unbroken stretch of its sessions.
    PathSpan sum;
    for (const Run& r : m_runs) {
        const std::int64_t start = runStart(day, r);
        if (start > t) break;
        // A run holding t is cut to end at t + 1.
        const std::int64_t end = std::min<std::int64_t>(start + 60 * r.slots, t + 1);
        const PathSpan sp = m_path.span(start, end);
        // The first run's span seeds the sum; later ones are merged into it.
        if (!tally.traded) sum = sp;
        else mergeSpan(sum, sp);
        tally.traded = true;
        tally.through = end - 1;
        const std::int64_t done = end - start;
        // Slot and second come from the seconds done in the current run: a run from slot 120 with
        // 150 seconds done gives slot 122, second 30.
        tally.slot = r.firstSlot + static_cast<int>(done / 60);
        tally.second = static_cast<int>(done % 60);
        // A run cut short means t lies inside it, so no later run can count.
        if (end < start + 60 * r.slots) break;
    }
    if (!tally.traded) {
        // Before the first second, open interest carries over from the previous trading day's
        // close.
        tally.openInterest = m_inst.stock ? 0 : closingInterestOf(previousTradingDay(day));
        return tally;
    }
    tally.open = sum.open;
    tally.high = sum.high;
    tally.low = sum.low;
    tally.last = sum.close;
    tally.lots = sum.lots;
    tally.turnover = sum.value * m_inst.lotTurnover;
    tally.openInterest = interestAt(tally.through);
    return tally;
}

LiveQuote GeneratedMarket::quoteOf(const DayTally& tally) const {
    LiveQuote q;
    q.flags = 0x0001;
    const GridDay previous = previousTradingDay(tally.day);
    const std::int32_t base = m_inst.stock ? 0 : closingInterestOf(previous);
    if (!tally.traded) {
        // Before trading, all four prices show the previous trading day's close and volume stays
        // zero.
        const std::int32_t prev = closeOf(previous);
        q.open = q.high = q.low = q.last = prev;
        q.openInterest = q.openInterestBase = base;
        return q;
    }
    q.open = tally.open;
    q.high = tally.high;
    q.low = tally.low;
    q.last = tally.last;
    // Stock lots become shares, ×100, clamped to the 32-bit range.
    q.volume = static_cast<std::int32_t>(std::min<std::int64_t>(tally.lots * (m_inst.stock ? 100 : 1), INT32_MAX));
    q.turnover = static_cast<std::int32_t>(std::llround(tally.turnover));
    // For stocks, a started minute counts as the next grid index, capped at the slot count: slot 5
    // at second 20 gives 6. Futures instead carry open interest and the previous day's closing
    // interest as base.
    if (m_inst.stock) {
        // Stock quotes carry the grid index of their minute.
        q.time = std::min(tally.slot + (tally.second > 0 ? 1 : 0), m_session.slotCount());
    } else {
        q.openInterest = tally.openInterest;
        q.openInterestBase = base;
    }
    return q;
}

LiveQuote GeneratedMarket::quoteAt(std::int64_t t) const {
    DayTally tally;
    advance(tally, t);
    LiveQuote q = quoteOf(tally);
    // Futures quotes are timed at t itself.
    if (!m_inst.stock) q.time = static_cast<std::int32_t>(t);
    return q;
}

std::vector<KLineRec> generateHistory(const GeneratedMarket& market, int periodCode, int customMinutes, int count,
                                      std::int64_t endTime) {
    std::vector<KLineRec> out;
    // A zero or negative count gives no bars; larger counts are capped at 20,000.
    if (count <= 0) return out;
    count = std::min(count, 20000);
    // Stock bars are merged with class 0, so their futures class byte plays no part.
    const std::uint8_t cls = market.instrument().stock ? 0 : market.instrument().classByte;
    GridDay day = market.tradingDayOf(endTime);
    if (isDayBasedPeriod(periodCode)) {
        // Enough days for the weeks or months asked for, at most about twenty years.
        const int wanted = periodCode == period::kDay ? count : (periodCode == period::kWeek ? count * 5 + 5 : count * 23 + 23);
        // Week charts take five trading days per bar and month charts 23, plus one bar's worth: 10
        // weeks need 55 days. The 5,200 cap applies before aggregation.
        const int days = std::min(wanted, 5200);
        std::vector<KLineRec> daily;
        // The guard bounds the walk at twice the days wanted plus ten, so a long stretch of days
        // without a bar still ends.
        for (int guard = 0; static_cast<int>(daily.size()) < days && guard < days * 2 + 10; ++guard) {
            if (auto d = market.dayBar(day, endTime)) daily.push_back(*d);
            day = market.previousTradingDay(day);
        }
        // Days were collected newest first.
        std::reverse(daily.begin(), daily.end());
        if (periodCode == period::kDay) {
            out = std::move(daily);
        } else if (auto agg = aggregateDays(daily, periodCode, cls, endTime)) {
            out = std::move(*agg);
        }
    } else {
        // The tick chart uses one-minute bars; a period with no positive length gives nothing.
        const int length = periodCode == period::kTick ? 60 : periodSeconds(periodCode, customMinutes);
        if (length <= 0) return out;
        std::vector<KLineRec> reversed;
        for (int guard = 0; static_cast<int>(reversed.size()) < count && guard < 4000; ++guard) {
            const auto minutes = market.minuteBars(day, endTime);
            std::vector<KLineRec> bars;
            if (market.instrument().stock) {
                // Stock bars count trading minutes as the terminal's live update does: the bar
                // ending at index k × j holds indexes k × (j − 1) + 1 … k × j (the opening minute
                // counts as index 1) and is timed at its last index's clock time.
                const StockSession& ss = market.instrument().stockSession;
                // k is the number of trading minutes per bar.
                const int k = length / 60;
                const int perDay = market.session().slotCount();
                // The day is over once its minute bars fill every slot.
                const bool dayOver = static_cast<int>(minutes.size()) >= perDay;
                const auto clock = [&](int index) {
                    return static_cast<std::int32_t>(day.dayBase + 60 * stockIndexToMinute(index, ss));
                };
                int group = -1;
                for (std::size_t i = 0; i < minutes.size(); ++i) {
                    // Minutes 0 and 1 both map to index 1, so with k = 5 the first bar merges
                    // minutes 0–5 and the second 6–10.
                    const int index = std::max(1, static_cast<int>(i));
                    const int g = (index + k - 1) / k;
                    if (g == group) {
                        mergeBar(bars.back(), minutes[i], cls);
                    } else {
                        bars.push_back(minutes[i]);
                        group = g;
                    }
                    // A finished bar is timed at its last index (the day's close for the last
                    // one); the running bar at the latest minute so far, as a live quote times it.
                    const bool running = !dayOver && i + 1 == minutes.size();
                    // A finished bar is timed at index g × k, capped at the day's last index.
                    bars.back().time = clock(running ? index : std::min(g * k, perDay));
                }
                // Each day's bars are appended newest first, so the whole vector runs newest first
                // across days.
                reversed.insert(reversed.end(), bars.rbegin(), bars.rend());
                day = market.previousTradingDay(day);
                continue;
            }
            for (const KLineRec& m : minutes) {
                // Futures minutes merge into bars that start on multiples of the length in China
                // time.
                const std::int64_t start = roundDownToPeriod(m.time, length);
                if (!bars.empty() && bars.back().time == start) {
                    mergeBar(bars.back(), m, cls);
                } else {
                    bars.push_back(m);
                    bars.back().time = static_cast<std::int32_t>(start);
                }
            }
            reversed.insert(reversed.end(), bars.rbegin(), bars.rend());
            day = market.previousTradingDay(day);
        }
        // Turned back to oldest first.
        out.assign(reversed.rbegin(), reversed.rend());
    }
    // Only the newest count bars are kept.
    if (static_cast<int>(out.size()) > count) out.erase(out.begin(), out.end() - count);
    return out;
}

}  // namespace lq
