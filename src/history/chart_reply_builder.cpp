/*
 * Server side of the chart messages: reads a 21-byte chart request into a ChartQuery and writes
 * bar replies for it. decodeChartQuery splits the header code into market base, period nibble and
 * flag. encodeChartReply reuses the request's header and converts stock bar times to the stock
 * date form.
 */
#include "history/chart_reply_builder.h"

#include "history/local_records.h"
#include "history/period.h"
#include "quotelink/message_codes.h"

namespace lq {

std::optional<ChartQuery> decodeChartQuery(ByteView message) {
    if (message.size() != 21) return std::nullopt;
    ByteReader r(message);
    ChartQuery q;
    q.header = MessageHeader::decode(r);
    // The high byte picks stock or futures, bits 4–7 the period and the low nibble the flag.
    const std::uint16_t base = q.header.code & 0xFF00;
    if (base != msg::kStockChartBase && base != msg::kFuturesChartBase) return std::nullopt;
    q.futures = base == msg::kFuturesChartBase;
    const std::uint16_t nibble = q.header.code & 0xF0;
    if (nibble == msg::kChartTickNibble) {
        q.periodCode = period::kTick;
    } else if (auto p = periodOfNibble(nibble)) {
        q.periodCode = *p;
    } else {
        return std::nullopt;
    }
    q.flag = q.header.code & 0x0F;
    // The header's kind field carries the signed bar count, so 0xFFFB reads as −5.
    q.count = static_cast<std::int16_t>(q.header.kind);
    if (q.futures) {
        q.market = r.u8();
        q.futuresIndex = r.i32();
        q.dayParameter = r.u8();
        r.skip(1);
    } else {
        q.stockKey = InstrumentKey::decode(r);
        q.market = q.stockKey.market;
    }
    q.customMinutes = r.i16();
    if (!r.ok()) return std::nullopt;
    return q;
}

Bytes encodeChartReply(const ChartQuery& query, std::span<const KLineRec> bars, std::optional<RunningTotals> running,
                       bool lastPart) {
    Bytes out;
    ByteWriter w(out);
    MessageHeader h = query.header;
    // Keeps the request's upper twelve bits and rewrites the flag nibble: bit 0 marks trailing
    // running totals and bit 2 the last part, so a reply with both has low nibble 5.
    h.code = static_cast<std::uint16_t>((h.code & 0xFFF0) | (running ? 0x1 : 0) | (lastPart ? 0x4 : 0));
    h.kind = static_cast<std::uint16_t>(bars.size());
    h.encode(w);
    const bool dayBased = isDayBasedPeriod(query.periodCode);
    for (KLineRec k : bars) {
        if (!query.futures) k.time = timeToStockDate(k.time, dayBased);
        k.encode(w);
    }
    // The totals travel as one extra record after the bars, with volume in its time field and
    // turnover in its open; the header's count covers only the bars.
    if (running) {
        KLineRec live;
        live.time = running->volume;
        live.open = running->turnover;
        live.encode(w);
    }
    return out;
}

}  // namespace lq
