#pragma once
// Live update of a chart's last bar from the instrument's current quote.

#include <cstdint>
#include <optional>
#include <vector>

#include "history/bar_instrument.h"
#include "history/kline_rec.h"

namespace lq {

enum class LiveOutcome { Skipped, Updated, Appended };

class LiveBarUpdater {
public:
    LiveBarUpdater(int periodCode, int customMinutes, BarInstrument instrument);

    // A quote moves bars only when it changed (or the instrument reports no volume) and its open,
    // high, low and last prices are all positive.
    bool usable(const LiveQuote& q) const;
    // The quote's moment on the bar time line (day shift included for day-based periods).
    std::int64_t quoteTime(const LiveQuote& q) const;
    // Whether the quote still belongs to `last`.
    bool belongsTo(const KLineRec& last, const LiveQuote& q) const;

    LiveOutcome apply(std::vector<KLineRec>& series, const LiveQuote& q);

    // The running totals at the time of the last bar, as the chart reply reports them.
    void setTotals(std::int32_t volume, std::int32_t turnover);
    void resetTotals();
    std::optional<std::int32_t> previousVolume() const { return m_prevVolume; }

    // Parts of apply(), for the intraday grid.
    KLineRec openBar(const LiveQuote& q, std::int64_t time) const;
    void extendBar(KLineRec& bar, const LiveQuote& q, std::int64_t time) const;
    void remember(const LiveQuote& q);

    const BarInstrument& instrument() const { return m_inst; }
    int periodCode() const { return m_period; }
    int barSeconds() const { return m_barSeconds; }

private:
    std::int32_t volumeSince(std::int32_t total) const;
    std::int32_t turnoverSince(std::int32_t total) const;
    std::int32_t dayVolume(std::int32_t total) const;

    int m_period;
    int m_barSeconds;
    BarInstrument m_inst;
    std::optional<std::int32_t> m_prevVolume;
    std::optional<std::int32_t> m_prevTurnover;
};

}  // namespace lq
