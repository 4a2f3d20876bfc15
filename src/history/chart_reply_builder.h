#pragma once
// The server's side of the chart messages: reading a chart request and writing its bar replies.
// The simulated quote server and the tests use it.

#include <cstdint>
#include <optional>
#include <span>

#include "history/kline_rec.h"
#include "quotelink/message_header.h"

namespace lq {

struct ChartQuery {
    MessageHeader header;
    bool futures = false;
    int periodCode = 0;         // 0 for the tick chart
    std::uint16_t flag = 0;     // 3 first, 1 refresh, 0 later
    std::int16_t count = 0;     // 0 = the server's default; −N = the latest N day bars
    InstrumentKey stockKey;
    std::uint8_t market = 0;
    std::int32_t futuresIndex = 0;
    std::uint8_t dayParameter = 0;
    std::int16_t customMinutes = 0;
};
// Nothing when the message is no 21-byte chart request.
std::optional<ChartQuery> decodeChartQuery(ByteView message);

struct RunningTotals {
    std::int32_t volume = 0;
    std::int32_t turnover = 0;
};

// One reply part. Stock bars carry their dates in the stock file form (yyyymmdd for day-based
// periods, MMDDhhmm otherwise); futures bars their times.
Bytes encodeChartReply(const ChartQuery& query, std::span<const KLineRec> bars, std::optional<RunningTotals> running,
                       bool lastPart);

}  // namespace lq
