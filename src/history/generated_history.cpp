#include "history/generated_history.h"

#include <algorithm>
#include <cmath>

#include "history/aggregation.h"
#include "history/period.h"
#include "platform/chinatime.h"

namespace lq {
namespace {

std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

constexpr int kAnchorLevels = 16;  // day numbers 0 .. 65535: 1970 to 2149
constexpr double kDaySigma = 0.012;
constexpr double kMinuteSigma = 0.0007;

std::int64_t dayNumber(std::int64_t midnight) { return (midnight + kChinaOffsetSeconds) / 86400; }

bool isWeekend(std::int64_t midnight) {
    const int wd = toChinaTime(midnight).weekday;
    return wd == 0 || wd == 6;
}

std::int64_t roundDown(std::int64_t t, int length) {
    const std::int64_t local = t + kChinaOffsetSeconds;
    return (local / length - ((local % length != 0) && local < 0)) * length - kChinaOffsetSeconds;
}

}  // namespace

PriceWalk::PriceWalk(std::uint64_t seed, WalkInstrument instrument) : m_seed(seed), m_inst(instrument) {
    if (m_inst.tick < 1) m_inst.tick = 1;
    if (m_inst.basePrice < m_inst.tick) m_inst.basePrice = m_inst.tick * 100;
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

std::uint64_t PriceWalk::hash(std::uint64_t a, std::uint64_t b) const {
    return splitmix(m_seed ^ splitmix(m_inst.key.packed() ^ splitmix(a * 0x100000001B3ULL ^ splitmix(b))));
}

double PriceWalk::normal(std::uint64_t a, std::uint64_t b) const {
    // Sum of four uniforms: close enough to a normal for prices, and cheap.
    const std::uint64_t h = hash(a, b);
    double s = 0;
    for (int i = 0; i < 4; ++i) s += static_cast<double>((h >> (16 * i)) & 0xFFFF) / 65535.0;
    return (s - 2.0) * 1.7320508;
}

double PriceWalk::anchorLog(std::int64_t d) const {
    std::int64_t lo = 0, hi = std::int64_t{1} << kAnchorLevels;
    d = std::clamp<std::int64_t>(d, lo, hi);
    double wLo = 0, wHi = kDaySigma * std::sqrt(static_cast<double>(hi)) * normal(1, static_cast<std::uint64_t>(hi));
    while (hi - lo > 1) {
        const std::int64_t mid = (lo + hi) / 2;
        const double wMid = (wLo + wHi) / 2 +
                            kDaySigma * std::sqrt(static_cast<double>(hi - lo) / 4) * normal(2, static_cast<std::uint64_t>(mid));
        if (d == mid) return wMid;
        if (d < mid) {
            hi = mid;
            wHi = wMid;
        } else {
            lo = mid;
            wLo = wMid;
        }
    }
    const double w = d == lo ? wLo : wHi;
    // Kept within a band around the base price, so decades of walk stay a plausible price.
    return 2.0 * std::tanh(w / 2.0);
}

std::int32_t PriceWalk::toPrice(double p) const {
    const double ticks = std::max(1.0, std::round(p / m_inst.tick));
    return static_cast<std::int32_t>(std::min(ticks * m_inst.tick, 2.0e9));
}

GridDay PriceWalk::tradingDayOf(std::int64_t t) const {
    GridDay d = gridDayOf(t, m_session);
    while (isWeekend(d.dayBase)) d.dayBase += 86400;  // a 24-hour class's weekend runs into Monday
    return d;
}

GridDay PriceWalk::previousTradingDay(const GridDay& day) const {
    std::int64_t t = day.dayBase - 86400;
    while (isWeekend(t)) t -= 86400;
    GridDay p;
    p.dayBase = t;
    p.nightBase = t - 86400;
    while (isWeekend(p.nightBase)) p.nightBase -= 86400;
    return p;
}

std::int32_t PriceWalk::closeOf(const GridDay& day) const {
    return toPrice(m_inst.basePrice * std::exp(anchorLog(dayNumber(day.dayBase))));
}

std::vector<KLineRec> PriceWalk::minuteBars(const GridDay& day, std::int64_t until) const {
    std::vector<KLineRec> out;
    const int n = m_session.slots();
    const std::uint64_t dn = static_cast<std::uint64_t>(dayNumber(day.dayBase));
    const double open = closeOf(previousTradingDay(day));
    const double close = closeOf(day);
    // The bridged minute walk: free steps, then the straight line from open to close added and
    // the walk's own end taken out, so the day closes exactly on its anchor.
    std::vector<double> w(static_cast<std::size_t>(n) + 1, 0.0);
    for (int k = 1; k <= n; ++k)
        w[static_cast<std::size_t>(k)] = w[static_cast<std::size_t>(k - 1)] + kMinuteSigma * open * normal(dn * 4 + 1, static_cast<std::uint64_t>(k));
    auto path = [&](int k) {
        const double f = static_cast<double>(k) / n;
        return open + (close - open) * f + w[static_cast<std::size_t>(k)] - f * w[static_cast<std::size_t>(n)];
    };
    std::int32_t oi = 50000 + static_cast<std::int32_t>(hash(dn, 7) % 20000);
    for (int k = 0; k < n; ++k) {
        const std::int64_t start = slotTime(day, k, m_session);
        if (start > until) break;
        const std::uint64_t h = hash(dn * 4 + 2, static_cast<std::uint64_t>(k));
        KLineRec b;
        b.time = static_cast<std::int32_t>(start);
        b.open = toPrice(path(k));
        std::int32_t c = toPrice(path(k + 1));
        std::int32_t volume = 1 + static_cast<std::int32_t>(h % 60);
        const std::int32_t oiStep = static_cast<std::int32_t>((h >> 16) % 21) - 10;
        const std::int64_t elapsed = until - start;
        if (elapsed < 59) {
            // The minute is still running: a quote in its second s shows (s + 1) sixtieths of the
            // minute's move and volume, so the quote of its last second shows the whole minute.
            const double f = static_cast<double>(elapsed + 1) / 60.0;
            c = toPrice(b.open + (c - b.open) * f);
            volume = static_cast<std::int32_t>(volume * f);
            oi += static_cast<std::int32_t>(oiStep * f);
        } else {
            oi += oiStep;
        }
        b.close = c;
        // Every price of the minute is one a quote shows, so bars built from quotes match.
        b.high = std::max(b.open, c);
        b.low = std::min(b.open, c);
        b.volume = volume;
        if (m_inst.stock)
            b.extra = static_cast<std::int32_t>(static_cast<std::int64_t>(c) * volume / std::max(1, m_inst.divisor) / 100);
        else if (m_inst.classByte & kBarClassOpenInterest)
            b.extra = oi;
        out.push_back(b);
        if (elapsed < 59) break;
    }
    return out;
}

LiveQuote PriceWalk::quoteAt(std::int64_t t) const {
    GridDay day = tradingDayOf(t);
    auto bars = minuteBars(day, t);
    LiveQuote q;
    q.time = static_cast<std::int32_t>(t);
    q.flags = 0x0001;
    if (bars.empty()) {
        const std::int32_t prev = closeOf(previousTradingDay(day));
        q.open = q.high = q.low = q.last = prev;
        return q;
    }
    q.open = bars.front().open;
    q.high = q.low = q.open;
    for (const KLineRec& b : bars) {
        q.high = std::max(q.high, b.high);
        q.low = std::min(q.low, b.low);
        q.volume += b.volume;
        q.turnover += m_inst.stock ? b.extra : 0;
    }
    q.last = bars.back().close;
    if (!m_inst.stock && (m_inst.classByte & kBarClassOpenInterest)) {
        q.openInterest = bars.back().extra;
        q.openInterestBase = bars.front().extra;
    }
    if (m_inst.stock) {
        // Stock quotes carry the grid index of their minute.
        q.time = static_cast<std::int32_t>(std::min<std::size_t>(bars.size(), 240));
        q.volume *= 100;  // shares
    }
    return q;
}

namespace {

KLineRec dayBar(const std::vector<KLineRec>& minutes, std::int64_t dayBase, std::uint8_t classByte) {
    KLineRec d = minutes.front();
    for (std::size_t i = 1; i < minutes.size(); ++i) mergeBar(d, minutes[i], classByte);
    d.time = static_cast<std::int32_t>(dayBase);
    return d;
}

}  // namespace

std::vector<KLineRec> generateHistory(const PriceWalk& walk, int periodCode, int customMinutes, int count,
                                      std::int64_t endTime) {
    std::vector<KLineRec> out;
    if (count <= 0) return out;
    count = std::min(count, 20000);
    const std::uint8_t cls = walk.instrument().stock ? 0 : walk.instrument().classByte;
    GridDay day = walk.tradingDayOf(endTime);
    if (periodCode == period::kDay || periodCode == period::kWeek || periodCode == period::kMonth) {
        const int days = periodCode == period::kDay ? count : (periodCode == period::kWeek ? count * 5 + 5 : count * 23 + 23);
        std::vector<KLineRec> daily;
        for (int guard = 0; static_cast<int>(daily.size()) < days && guard < days * 2 + 10; ++guard) {
            const auto minutes = walk.minuteBars(day, endTime);
            if (!minutes.empty()) daily.push_back(dayBar(minutes, day.dayBase, cls));
            day = walk.previousTradingDay(day);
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
            const auto minutes = walk.minuteBars(day, endTime);
            std::vector<KLineRec> bars;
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
            day = walk.previousTradingDay(day);
        }
        out.assign(reversed.rbegin(), reversed.rend());
    }
    if (static_cast<int>(out.size()) > count) out.erase(out.begin(), out.end() - count);
    return out;
}

}  // namespace lq
