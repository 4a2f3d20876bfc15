/*
 * Keeps one bar per trading minute of the current trading day, after the bars of earlier days, and
 * pads minutes without quotes with flat bars. apply() is the entry point. It screens the quote
 * through the LiveBarUpdater, starts the day or rolls it over, and maps the quote to a slot. It
 * then either extends the last bar or pads up to the slot and opens a new bar there. Stocks take
 * the slot straight from the quote's time field; other instruments map the quote's seconds through
 * the session class. The updater's running totals are shared by every slot and set to zero when
 * the day rolls over.
 */
#include "history/intraday_grid.h"

#include <algorithm>

#include "history/period.h"
#include "platform/chinatime.h"

namespace lq {

IntradayGrid::IntradayGrid(BarInstrument instrument)
    : m_inst(instrument), m_updater(period::kMin1, 0, instrument) {}

int IntradayGrid::slotCount() const {
    // Stock grids hold minutesPerDay + 1 slots; for example, a 240-minute session gives indices
    // 0..240.
    if (m_inst.stock) return m_inst.stockSession.minutesPerDay + 1;
    return session().slotCount();
}

std::int64_t IntradayGrid::slotStart(int index) const {
    if (m_inst.stock) return m_day.dayBase + 60LL * stockIndexToMinute(index, m_inst.stockSession);
    return slotTime(m_day, index, session());
}

void IntradayGrid::setStockDate(int yyyymmdd) {
    m_inst.stockDate = yyyymmdd;
    // Rebuilding the updater makes quoteTime use the new date, and it also drops the remembered
    // totals.
    m_updater = LiveBarUpdater(period::kMin1, 0, m_inst);
}

bool IntradayGrid::startsNextDay(std::int64_t qt) const {
    const JyTimeRec& cls = session();
    if (!m_inst.stock && cls.isNight()) {
        // A night session and the next morning's day session are one trading day; the gap
        // between them is long, so the quote must also lie in a later trading day.
        const std::int64_t lastTime = filled() > 0 ? m_bars.back().time : m_day.nightBase;
        // A quote counts as the next day only if it is both more than three hours after the last
        // bar and in a later grid day.
        return qt > lastTime + 3 * 3600 && gridDayOf(qt, cls).dayBase > m_day.dayBase;
    }
    const std::int64_t dayStart = m_day.dayBase + (m_inst.stock ? 0 : cls.dayBaseOffset);
    // Example: with the day starting at its base, a quote 54000 s later stays in the day, while
    // one 120600 s later (over 86400) starts the next day.
    return qt - dayStart > 86400;
}

void IntradayGrid::startDay(std::int64_t qt) {
    if (m_inst.stock) {
        // If the stock date cannot be converted, qt is rounded down to its own China midnight by
        // removing its seconds into the local day.
        m_day.dayBase = ymdToSeconds(m_inst.stockDate).value_or(qt - (qt + kChinaOffsetSeconds) % 86400);
        m_day.nightBase = m_day.dayBase;
    } else {
        m_day = gridDayOf(qt, session());
    }
    // Bars of earlier days stay in m_bars, so filled() counts only the bars from here on.
    m_dayStart = m_bars.size();
    m_started = true;
}

std::optional<int> IntradayGrid::indexOf(const LiveQuote& q, std::int64_t qt) const {
    int index;
    if (m_inst.stock) {
        // For stocks the quote's time field already is the slot index.
        index = q.time;
    } else {
        const auto g = timeToIndex(qt, m_day, session());
        if (!g) return std::nullopt;
        index = g->index;
    }
    if (index < 0) return std::nullopt;
    // Indices past the last slot are clamped onto it, so quotes after the close keep extending the
    // last slot.
    return std::min(index, slotCount() - 1);
}

LiveOutcome IntradayGrid::apply(const LiveQuote& q) {
    if (!m_updater.usable(q)) return LiveOutcome::Skipped;
    const std::int64_t qt = m_updater.quoteTime(q);
    if (!m_started || startsNextDay(qt)) {
        const bool rolled = m_started;
        startDay(qt);
        // The day's running totals count from the new day's open.
        if (rolled) m_updater.setTotals(0, 0);
    }
    const auto index = indexOf(q, qt);
    if (!index) return LiveOutcome::Skipped;
    const int have = filled();
    LiveOutcome outcome;
    if (*index < have) {
        // The minute just filled (or a late quote of an earlier one) adds to the last bar.
        m_updater.extendBar(m_bars.back(), q, slotStart(have - 1));
        outcome = LiveOutcome::Updated;
    } else {
        // Example: with 3 bars filled and a quote for slot 6, slots 3, 4 and 5 get flat bars and
        // slot 6 is opened from the quote. The day's first padded bar uses the reference price and
        // the quote's openInterestBase, not the previous day's close.
        for (int i = have; i < *index; ++i) {
            const bool first = filled() == 0;
            const std::int32_t prevClose = first ? m_inst.referencePrice : m_bars.back().close;
            const std::int32_t prevExtra = first ? q.openInterestBase : m_bars.back().extra;
            m_bars.push_back(emptyBar(static_cast<std::int32_t>(slotStart(i)), prevClose, prevExtra, m_inst.classByte));
        }
        m_bars.push_back(m_updater.openBar(q, slotStart(*index)));
        outcome = LiveOutcome::Appended;
    }
    // Remembered after either branch, so the next quote adds only what the totals grew since this
    // one.
    m_updater.remember(q);
    return outcome;
}

}  // namespace lq
