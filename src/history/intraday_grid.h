#pragma once
// The one-minute grid of charts that show whole trading days: one bar per trading minute of the
// session class, minutes without trades filled with flat bars, and the grid moved on to the next
// trading day when the quotes get there.

#include <cstdint>
#include <vector>

#include "history/live_update.h"

namespace lq {

class IntradayGrid {
public:
    explicit IntradayGrid(BarInstrument instrument);

    LiveOutcome apply(const LiveQuote& q);

    // Every bar held, earlier days first; the current day starts at dayStart().
    const std::vector<KLineRec>& bars() const { return m_bars; }
    std::size_t dayStart() const { return m_dayStart; }
    int filled() const { return static_cast<int>(m_bars.size() - m_dayStart); }
    int slotCount() const;
    bool started() const { return m_started; }
    const GridDay& day() const { return m_day; }
    // The start of a slot of the current day.
    std::int64_t slotStart(int index) const;

    void setTotals(std::int32_t volume, std::int32_t turnover) { m_updater.setTotals(volume, turnover); }
    // A new stock trading date (the category table's date moved on).
    void setStockDate(int yyyymmdd);

private:
    const JyTimeRec& session() const { return m_inst.session ? *m_inst.session : m_identity; }
    bool startsNextDay(std::int64_t qt) const;
    void startDay(std::int64_t qt);
    std::optional<int> indexOf(const LiveQuote& q, std::int64_t qt) const;

    BarInstrument m_inst;
    LiveBarUpdater m_updater;
    JyTimeRec m_identity;  // lastMinute 0: a plain 1440-minute day
    std::vector<KLineRec> m_bars;
    std::size_t m_dayStart = 0;
    bool m_started = false;
    GridDay m_day;
};

}  // namespace lq
