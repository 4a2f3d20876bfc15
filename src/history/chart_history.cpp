/*
 * Drives one chart's bar history over the quote link. Each request builds a chart message and
 * records its sequence. onReply collects bars from replies with that sequence in m_pending until
 * the last part arrives. The bars are then repaired and merged, either into the long day history
 * (week and month bars rebuilt from it) or into m_series. Live quotes update whichever buffer
 * bars() returns, which is the long buffer for an active day chart.
 */
#include "history/chart_history.h"

#include <algorithm>

#include "core/market.h"
#include "history/aggregation.h"
#include "history/bar_merge.h"
#include "history/local_records.h"
#include "history/period.h"
#include "quotelink/message_codes.h"
#include "quotelink/replies.h"
#include "quotelink/requests.h"

namespace lq {

ChartHistory::ChartHistory(ChartSetup setup, const DataRoots* roots, SystemMessages* messages, Clock clock)
    : m_setup(setup),
      m_roots(roots),
      m_clock(std::move(clock)),
      m_long(messages),
      m_updater(setup.periodCode, setup.customMinutes, setup.instrument) {}

// Every request takes a new sequence and drops pending bars, so parts of an earlier request's
// replies are then Stale.
Bytes ChartHistory::request(RequestCounter& counter, std::uint16_t flag, std::int16_t count) {
    const BarInstrument& inst = m_setup.instrument;
    ChartRequest r;
    r.futures = !inst.stock;
    // A period with no nibble falls back to 0x90.
    r.periodNibble = chartPeriodNibble(m_setup.periodCode).value_or(0x90);
    r.flag = flag;
    r.sequence = counter.nextChart();
    r.count = count;
    r.stockKey = inst.key;
    r.market = inst.key.market;
    r.futuresIndex = inst.index;
    r.dayParameter = isDayBasedPeriod(m_setup.periodCode) ? m_setup.dayParameter : 0;
    r.customMinutes = m_setup.periodCode == period::kCustomMinutes ? static_cast<std::int16_t>(m_setup.customMinutes) : 0;
    m_sequence = r.sequence;
    m_pending.clear();
    return encodeChartRequest(r);
}

Bytes ChartHistory::firstRequest(RequestCounter& counter) {
    // The count is clamped to 0..32767 to fit the 16-bit field.
    std::int16_t count = static_cast<std::int16_t>(std::clamp(m_setup.count, 0, 32767));
    // Local long history is tried once per object, only for day-based periods and only when data
    // roots are given.
    if (isDayBasedPeriod(m_setup.periodCode) && m_roots && !m_longTried) {
        m_longTried = true;
        LongHisInstrument li;
        li.key = m_setup.instrument.key;
        li.classByte = m_setup.instrument.classByte;
        li.dayShift = m_setup.instrument.dayShift;
        li.referencePrice = m_setup.instrument.referencePrice;
        li.continuous = m_setup.continuous;
        const auto load = m_long.load(*m_roots, li, m_clock());
        if (load.kind == LongHistory::LoadKind::Request) {
            // A negative count asks for the days the local load reports as missing. Rebuilding
            // first lets the chart show the loaded days before the reply.
            count = static_cast<std::int16_t>(-load.toRequest);
            rebuildFromDays();
        }
    } else if (m_long.active()) {
        // Later first requests with long history active ask for -10.
        count = static_cast<std::int16_t>(-10);
    }
    return request(counter, msg::kChartFirst, count);
}

Bytes ChartHistory::nextRequest(RequestCounter& counter, bool refresh) {
    return request(counter, refresh ? msg::kChartRefresh : msg::kChartLater, m_long.active() ? -10 : 0);
}

ReplyOutcome ChartHistory::onReply(ByteView message) {
    const auto header = MessageHeader::of(message);
    if (!header || !isChartReply(header->code)) return ReplyOutcome::NotChart;
    // Sequence is checked before decoding, so a reply to a replaced request costs nothing.
    if (header->sequence != m_sequence) return ReplyOutcome::Stale;
    const auto reply = decodeChartReply(message);
    if (!reply) return ReplyOutcome::Rejected;
    const BarInstrument& inst = m_setup.instrument;
    const bool dayBased = isDayBasedPeriod(m_setup.periodCode);
    ByteReader r(reply->bars);
    const std::int64_t now = m_clock();
    // A server that never sends the last part must not make the terminal hold bars without end.
    if (m_pending.size() + static_cast<std::size_t>(std::max(reply->count, 0)) > kMaxPendingBars) {
        m_pending.clear();
        m_pending.shrink_to_fit();
        return ReplyOutcome::Rejected;
    }
    for (int i = 0; i < reply->count; ++i) {
        KLineRec k = KLineRec::decode(r);
        // Stock replies carry the date form of the stock files in the time field.
        if (inst.stock) k.time = static_cast<std::int32_t>(stockDateToTime(k.time, now));
        m_pending.push_back(k);
    }
    // Running totals reach the updater on every part, including partial ones.
    if (reply->runningVolume) m_updater.setTotals(*reply->runningVolume, reply->runningTurnover.value_or(0));
    if (!reply->lastPart) return ReplyOutcome::Partial;

    // The moved-from vector is cleared so that the next reply starts from an empty, defined
    // buffer.
    std::vector<KLineRec> received = std::move(m_pending);
    m_pending.clear();
    repairReceived(received, !inst.stock, dayBased, inst.dayShift, inst.classByte);
    if (m_long.active()) {
        m_long.merge(received);
        rebuildFromDays();
    } else {
        // minuteGrid is false here, so held placeholders are never dropped on this path, and the
        // outcome is not used.
        mergeReceived(m_series, received, m_setup.periodCode, false);
    }
    return ReplyOutcome::Complete;
}

void ChartHistory::rebuildFromDays() {
    if (m_setup.periodCode == period::kDay) return;  // the day chart shows the buffer itself
    const std::uint8_t cls = m_setup.instrument.stock ? 0 : m_setup.instrument.classByte;
    // If aggregation fails, the previous m_series stays.
    if (auto built = aggregateDays(m_long.bars(), m_setup.periodCode, cls, m_clock())) m_series = std::move(*built);
}

LiveOutcome ChartHistory::onQuote(const LiveQuote& q) {
    // With long history active, the day chart's live quote goes into the long buffer, which bars()
    // returns.
    if (m_long.active() && m_setup.periodCode == period::kDay) return m_long.applyLive(m_updater, q);
    return m_updater.apply(m_series, q);
}

const std::vector<KLineRec>& ChartHistory::bars() const {
    if (m_long.active() && m_setup.periodCode == period::kDay) return m_long.bars();
    return m_series;
}

std::string ChartHistory::close() { return m_long.close(); }

}  // namespace lq
