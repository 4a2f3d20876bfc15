/*
 * Turns quotes into bars of one period. apply() screens a quote and places it on the bar time
 * line. It then either extends the series' last bar or appends a bar opened at the period start.
 * Intraday volume and stock turnover are growth of the day's running totals, so the updater
 * remembers the previous quote's totals. setTotals seeds those totals from the chart reply, and
 * resetTotals forgets them. Day bars take the totals whole. IntradayGrid calls openBar, extendBar
 * and remember itself, using its own slot times.
 */
#include "history/live_update.h"

#include <algorithm>

#include "history/period.h"
#include "platform/chinatime.h"
#include "platform/saturate.h"

namespace lq {
namespace {

std::int32_t asTime(std::int64_t t) {
    // Times outside the int32 range are clamped to its limits instead of wrapping in the 32-bit
    // bar time.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
}

// Bars of a fixed length start on multiples of it counted from China midnight, as the local
// clock the exchanges keep.
std::int64_t roundDown(std::int64_t t, int length) {
    const std::int64_t local = t + kChinaOffsetSeconds;
    // C++ division truncates toward zero, so negative non-multiples step one lower. Example: local
    // -30 with length 60 gives 0 - 1 = -1, so the bar starts at local -60.
    const std::int64_t q = local / length - ((local % length != 0) && (local < 0));
    return q * length - kChinaOffsetSeconds;
}

}  // namespace

LiveBarUpdater::LiveBarUpdater(int periodCode, int customMinutes, BarInstrument instrument)
    : m_period(periodCode), m_barSeconds(periodSeconds(periodCode, customMinutes)), m_inst(instrument) {}

bool LiveBarUpdater::usable(const LiveQuote& q) const {
    // Flag bit 0x0001 marks a changed quote; no-volume classes pass without it.
    const bool changed = (m_inst.classByte & kBarClassNoVolume) || (q.flags & 0x0001);
    return changed && q.open > 0 && q.high > 0 && q.low > 0 && q.last > 0;
}

std::int64_t LiveBarUpdater::quoteTime(const LiveQuote& q) const {
    if (m_inst.stock) {
        // A stock quote's time field is a session minute index, turned into minutes of the day and
        // added to the stock date's midnight; a date that cannot be converted gives midnight 0.
        const auto midnight = ymdToSeconds(m_inst.stockDate).value_or(0);
        return midnight + 60LL * stockIndexToMinute(q.time, m_inst.stockSession);
    }
    return static_cast<std::int64_t>(q.time) + (isDayBasedPeriod(m_period) ? m_inst.dayShift : 0);
}

bool LiveBarUpdater::belongsTo(const KLineRec& last, const LiveQuote& q) const {
    // A bar with time 0 never takes a quote, so a fresh bar opens.
    if (last.time == 0) return false;
    const std::int64_t qt = quoteTime(q);
    const ChinaTime a = toChinaTime(qt), b = toChinaTime(last.time);
    switch (m_period) {
        // Day and month are compared, but not the year.
        case period::kDay: return a.day == b.day && a.month == b.month;
        // Example: for a Wednesday bar, a Monday quote has a smaller weekday and opens a new week,
        // as does any quote 7 or more days later.
        case period::kWeek: return a.weekday >= b.weekday && qt - last.time < 7 * 86400;
        case period::kMonth: return a.month == b.month;
        default: break;
    }
    if (a.day != b.day) return false;
    if (m_barSeconds == 0) return false;
    // Non-stock intraday bars cover barSeconds from their start.
    if (!m_inst.stock) return qt < static_cast<std::int64_t>(last.time) + m_barSeconds;
    const int k = m_barSeconds / 60;
    int m = stockMinuteToIndex(b.hour * 60 + b.minute, m_inst.stockSession);
    if (m == 0) m = 1;
    // A stock bar spans k session minutes, ending at the bar's index rounded up to a multiple of
    // k. Example: k = 5 and index 7 give end 10, so a quote at 10 belongs and one at 11 opens a
    // new bar. Index 0 counts as 1, so the first bar ends at k.
    const int end = k * ((m + k - 1) / k);
    return q.time <= end;
}

namespace {
// What a day's running total grew by since `prev`. A total below the last one is the next day's
// count starting again. Totals are server values: a negative one counts as 0, so a bar's volume
// never goes negative, and the difference is taken in 64 bits.
std::int64_t grownBy(std::int32_t total, std::int32_t prev) {
    const std::int64_t t = std::max(0, total), p = std::max(0, prev);
    // Example: 1000 then 1200 gives 200, while 1000 then 300 is a restart and gives 300.
    return t >= p ? t - p : t;
}
}  // namespace

std::int32_t LiveBarUpdater::volumeSince(std::int32_t total) const {
    return saturate32(grownBy(total, m_prevVolume.value_or(0)) / std::max(1, m_inst.volumeDivisor));
}

std::int32_t LiveBarUpdater::turnoverSince(std::int32_t total) const {
    return saturate32(grownBy(total, m_prevTurnover.value_or(0)));
}

std::int32_t LiveBarUpdater::dayVolume(std::int32_t total) const {
    return std::max(0, total) / std::max(1, m_inst.volumeDivisor);
}

KLineRec LiveBarUpdater::openBar(const LiveQuote& q, std::int64_t time) const {
    KLineRec k;
    k.time = asTime(time);
    // Day-based bars take the quote's own open, high and low; intraday bars open flat at the last
    // price.
    if (isDayBasedPeriod(m_period)) {
        k.open = q.open;
        k.high = q.high;
        k.low = q.low;
    } else {
        k.open = k.high = k.low = q.last;
    }
    k.close = q.last;
    // A day bar's volume is the day total itself, not growth since the previous quote.
    k.volume = m_period == period::kDay ? dayVolume(q.volume) : volumeSince(q.volume);
    if (m_inst.classByte & kBarClassOpenInterest)
        k.extra = q.openInterest;
    else if (m_inst.stock)
        k.extra = m_period == period::kDay ? std::max(0, q.turnover) : turnoverSince(q.turnover);
    return k;
}

void LiveBarUpdater::extendBar(KLineRec& k, const LiveQuote& q, std::int64_t time) const {
    // Stock and zero-length bars are restamped with the quote's time; the others keep their start
    // time.
    if (m_inst.stock || m_barSeconds == 0) k.time = asTime(time);
    k.close = q.last;
    k.high = std::max(k.high, k.close);
    k.low = std::min(k.low, k.close);
    if (isDayBasedPeriod(m_period)) {
        k.high = std::max(k.high, q.high);
        k.low = std::min(k.low, q.low);
    }
    if (m_period == period::kDay)
        k.volume = dayVolume(q.volume);
    else if (m_prevVolume)
        k.volume = addCount32(k.volume, volumeSince(q.volume));
    if (m_inst.stock) {
        if (m_period == period::kDay)
            k.extra = std::max(0, q.turnover);
        else if (m_prevTurnover)
            k.extra = addCount32(k.extra, turnoverSince(q.turnover));
    }
    // Open interest always replaces the extra with the latest value.
    if (m_inst.classByte & kBarClassOpenInterest) k.extra = q.openInterest;
}

void LiveBarUpdater::remember(const LiveQuote& q) {
    m_prevVolume = q.volume;
    m_prevTurnover = q.turnover;
}

void LiveBarUpdater::setTotals(std::int32_t volume, std::int32_t turnover) {
    m_prevVolume = volume;
    m_prevTurnover = turnover;
}

void LiveBarUpdater::resetTotals() {
    m_prevVolume.reset();
    m_prevTurnover.reset();
}

LiveOutcome LiveBarUpdater::apply(std::vector<KLineRec>& series, const LiveQuote& q) {
    if (!usable(q)) return LiveOutcome::Skipped;
    const std::int64_t qt = quoteTime(q);
    LiveOutcome outcome;
    if (!series.empty() && belongsTo(series.back(), q)) {
        extendBar(series.back(), q, qt);
        outcome = LiveOutcome::Updated;
    } else {
        // Only non-stock fixed-length bars are aligned by roundDown; the others start at the quote
        // time.
        const std::int64_t start = (!m_inst.stock && m_barSeconds > 0) ? roundDown(qt, m_barSeconds) : qt;
        series.push_back(openBar(q, start));
        outcome = LiveOutcome::Appended;
    }
    remember(q);
    return outcome;
}

}  // namespace lq
