#include "history/generated_history.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "history/aggregation.h"
#include "history/period.h"
#include "platform/chinatime.h"

namespace lq {
namespace {

bool isWeekend(std::int64_t midnight) {
    const int wd = toChinaTime(midnight).weekday;
    return wd == 0 || wd == 6;
}

std::int64_t roundDown(std::int64_t t, int length) {
    const std::int64_t local = t + kChinaOffsetSeconds;
    return (local / length - ((local % length != 0) && local < 0)) * length - kChinaOffsetSeconds;
}

// Adds one second to a tally.
void count(DayTally& t, const PathSecond& s, double lotTurnover) {
    if (!t.traded) {
        t.open = t.high = t.low = s.price;
        t.traded = true;
    }
    t.last = s.price;
    t.high = std::max(t.high, s.price);
    t.low = std::min(t.low, s.price);
    t.lots += s.lots;
    t.turnover += s.lots * lotTurnover * s.price;
    t.openInterest = std::max(0, t.openInterest + s.interestMove);
}

}  // namespace

GeneratedMarket::GeneratedMarket(GeneratedInstrument instrument, SecondPath path)
    : m_inst(instrument), m_path(std::move(path)) {
    if (m_inst.stock) {
        // The stock day as a session class: morning and afternoon, one slot per minute.
        const StockSession& s = m_inst.stockSession;
        JyTimeRec c;
        parseJyTimeClass("C " + std::to_string(s.open1) + " " + std::to_string(s.close1 - 1) + " " +
                             std::to_string(s.open2) + " " + std::to_string(s.close1 - s.open1 + s.close2 - s.open2) +
                             " 0 0",
                         c);
        m_session = c;
    } else if (m_inst.session) {
        m_session = *m_inst.session;
    }
}

GridDay GeneratedMarket::tradingDayOf(std::int64_t t) const {
    GridDay d = gridDayOf(t, m_session);
    while (isWeekend(d.dayBase)) d.dayBase += 86400;  // a 24-hour class's weekend runs into Monday
    return d;
}

GridDay GeneratedMarket::previousTradingDay(const GridDay& day) const {
    std::int64_t t = day.dayBase - 86400;
    while (isWeekend(t)) t -= 86400;
    GridDay p;
    p.dayBase = t;
    p.nightBase = t - 86400;
    while (isWeekend(p.nightBase)) p.nightBase -= 86400;
    return p;
}

std::int32_t GeneratedMarket::closeOf(const GridDay& day) const {
    PathSecond s;
    m_path(slotTime(day, m_session.slotCount() - 1, m_session) + 59, std::span(&s, 1));
    return s.price;
}

std::vector<KLineRec> GeneratedMarket::minuteBars(const GridDay& day, std::int64_t until) const {
    std::vector<KLineRec> out;
    const int n = m_session.slotCount();
    std::int32_t oi = m_inst.openInterest;
    std::array<PathSecond, 60> seconds;
    for (int k = 0; k < n; ++k) {
        const std::int64_t start = slotTime(day, k, m_session);
        if (start > until) break;
        const auto used = static_cast<std::size_t>(std::min<std::int64_t>(60, until - start + 1));
        const std::span<PathSecond> run(seconds.data(), used);
        m_path(start, run);
        KLineRec b;
        b.time = static_cast<std::int32_t>(start);
        b.open = b.high = b.low = run.front().price;
        double turnover = 0;
        for (const PathSecond& s : run) {
            b.high = std::max(b.high, s.price);
            b.low = std::min(b.low, s.price);
            b.volume += s.lots;
            turnover += s.lots * m_inst.lotTurnover * s.price;
            oi = std::max(0, oi + s.interestMove);
        }
        b.close = run.back().price;
        if (m_inst.stock) b.extra = static_cast<std::int32_t>(std::llround(turnover));
        else if (m_inst.classByte & kBarClassOpenInterest) b.extra = oi;
        out.push_back(b);
        if (used < 60) break;
    }
    return out;
}

std::optional<KLineRec> GeneratedMarket::dayBar(const GridDay& day, std::int64_t until) const {
    if (auto it = m_finishedDays.find(day.dayBase); it != m_finishedDays.end()) return it->second;
    const auto minutes = minuteBars(day, until);
    if (minutes.empty()) return std::nullopt;
    const std::uint8_t cls = m_inst.stock ? 0 : m_inst.classByte;
    KLineRec d = minutes.front();
    for (std::size_t i = 1; i < minutes.size(); ++i) mergeBar(d, minutes[i], cls);
    d.time = static_cast<std::int32_t>(day.dayBase);
    const bool finished = slotTime(day, m_session.slotCount() - 1, m_session) + 59 <= until;
    if (finished) m_finishedDays.emplace(day.dayBase, d);
    return d;
}

void GeneratedMarket::advance(DayTally& tally, std::int64_t t) const {
    const GridDay day = tradingDayOf(t);
    if (!tally.begun || tally.day.dayBase != day.dayBase) {
        tally = DayTally{};
        tally.day = day;
        tally.begun = true;
        tally.openInterest = m_inst.openInterest;
    }
    const int n = m_session.slotCount();
    std::array<PathSecond, 60> seconds;
    while (tally.slot < n) {
        const std::int64_t start = slotTime(tally.day, tally.slot, m_session);
        if (start + tally.second > t) return;
        const int upto = static_cast<int>(std::min<std::int64_t>(59, t - start));  // inclusive
        const std::span<PathSecond> run(seconds.data(), static_cast<std::size_t>(upto - tally.second + 1));
        m_path(start + tally.second, run);
        for (const PathSecond& s : run) count(tally, s, m_inst.lotTurnover);
        if (upto < 59) {
            tally.second = upto + 1;
            return;
        }
        ++tally.slot;
        tally.second = 0;
    }
}

LiveQuote GeneratedMarket::quoteOf(const DayTally& tally) const {
    LiveQuote q;
    q.flags = 0x0001;
    if (!tally.traded) {
        const std::int32_t prev = closeOf(previousTradingDay(tally.day));
        q.open = q.high = q.low = q.last = prev;
        q.openInterest = q.openInterestBase = m_inst.stock ? 0 : m_inst.openInterest;
        return q;
    }
    q.open = tally.open;
    q.high = tally.high;
    q.low = tally.low;
    q.last = tally.last;
    q.volume = static_cast<std::int32_t>(std::min<std::int64_t>(tally.lots * (m_inst.stock ? 100 : 1), INT32_MAX));
    q.turnover = static_cast<std::int32_t>(std::llround(tally.turnover));
    if (m_inst.stock) {
        // Stock quotes carry the grid index of their minute.
        q.time = std::min(tally.slot + (tally.second > 0 ? 1 : 0), m_session.slotCount());
    } else {
        q.openInterest = tally.openInterest;
        q.openInterestBase = m_inst.openInterest;
    }
    return q;
}

LiveQuote GeneratedMarket::quoteAt(std::int64_t t) const {
    DayTally tally;
    advance(tally, t);
    LiveQuote q = quoteOf(tally);
    if (!m_inst.stock) q.time = static_cast<std::int32_t>(t);
    return q;
}

std::vector<KLineRec> generateHistory(const GeneratedMarket& market, int periodCode, int customMinutes, int count,
                                      std::int64_t endTime) {
    std::vector<KLineRec> out;
    if (count <= 0) return out;
    count = std::min(count, 20000);
    const std::uint8_t cls = market.instrument().stock ? 0 : market.instrument().classByte;
    GridDay day = market.tradingDayOf(endTime);
    if (isDayBasedPeriod(periodCode)) {
        // Enough days for the weeks or months asked for, at most about twenty years.
        const int wanted = periodCode == period::kDay ? count : (periodCode == period::kWeek ? count * 5 + 5 : count * 23 + 23);
        const int days = std::min(wanted, 5200);
        std::vector<KLineRec> daily;
        for (int guard = 0; static_cast<int>(daily.size()) < days && guard < days * 2 + 10; ++guard) {
            if (auto d = market.dayBar(day, endTime)) daily.push_back(*d);
            day = market.previousTradingDay(day);
        }
        std::reverse(daily.begin(), daily.end());
        if (periodCode == period::kDay) {
            out = std::move(daily);
        } else if (auto agg = aggregateDays(daily, periodCode, cls, endTime)) {
            out = std::move(*agg);
        }
    } else {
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
                const int k = length / 60;
                const int perDay = market.session().slotCount();
                const bool dayOver = static_cast<int>(minutes.size()) >= perDay;
                const auto clock = [&](int index) {
                    return static_cast<std::int32_t>(day.dayBase + 60 * stockIndexToMinute(index, ss));
                };
                int group = -1;
                for (std::size_t i = 0; i < minutes.size(); ++i) {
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
                    bars.back().time = clock(running ? index : std::min(g * k, perDay));
                }
                reversed.insert(reversed.end(), bars.rbegin(), bars.rend());
                day = market.previousTradingDay(day);
                continue;
            }
            for (const KLineRec& m : minutes) {
                const std::int64_t start = roundDown(m.time, length);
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
        out.assign(reversed.rbegin(), reversed.rend());
    }
    if (static_cast<int>(out.size()) > count) out.erase(out.begin(), out.end() - count);
    return out;
}

}  // namespace lq
