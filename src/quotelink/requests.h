#pragma once
// Encoders of the requests the terminal sends. Page and tag are stamped by the sender from the
// requesting view (QuoteSender); these functions leave them 0 unless told.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quotelink/message_header.h"
#include "quotelink/message_codes.h"

namespace lq {

// Standard single-instrument request (19 bytes, kind 1).
Bytes encodeStandardRequest(std::uint16_t code, std::uint16_t sequence, const InstrumentItem& item);

// Period code of the bar Parts (4 custom minutes, 5..14 one minute to month) to the chart nibble.
std::optional<std::uint16_t> chartPeriodNibble(int periodCode);

struct ChartRequest {
    bool futures = false;
    std::uint16_t periodNibble = 0x90;  // from chartPeriodNibble, or kChartTickNibble
    std::uint16_t flag = msg::kChartFirst;
    std::uint16_t sequence = 0;         // the counter's nextChart()
    std::int16_t count = 0;             // 0 = server default; −N = only the latest N day bars
    InstrumentKey stockKey;             // stocks
    std::uint8_t market = 0;            // futures side
    std::int32_t futuresIndex = 0;
    std::uint8_t dayParameter = 0;      // day-based futures codes only
    std::int16_t customMinutes = 0;     // nibble 0x30 only
};
std::uint16_t chartRequestCode(const ChartRequest& r);
Bytes encodeChartRequest(const ChartRequest& r);  // 21 bytes

// Rows a quote table shows (0x0300/0x0308/0x03A0/0x03A8).
Bytes encodeTableRows(std::uint16_t code, std::uint16_t sequence, std::span<const InstrumentItem> items);
// The frame's push list: index-bar mask, care-list size, then items.
Bytes encodeFramePushList(std::uint8_t changedMask, std::uint8_t careCount, std::span<const InstrumentItem> items);
// User feedback from "用户意见": two GBK texts.
Bytes encodeFeedback(std::string_view first, std::string_view second);
// Pages whose views were closed; and the form sent when a screen file replaces every pane.
Bytes encodePagesClosed(std::span<const std::uint16_t> pages);
Bytes encodeScreenReplaced();
// The intraday minutes of one past day of a stock (Enter on a K-line bar).
Bytes encodeIntradayOfDay(std::uint16_t sequence, const InstrumentKey& key, std::int32_t date);

}  // namespace lq
