/*
 * Builds request messages byte by byte with a ByteWriter. Most go through header(), which writes
 * the code, sequence and kind, with page and tag left 0 for QuoteSender::send to stamp. A chart
 * request's code is built from the stock or futures base, the period nibble and the flag.
 * encodeChartRequest computes that code again to decide the futures day parameter.
 */
#include "quotelink/requests.h"

#include <algorithm>

namespace lq {

namespace {
void header(ByteWriter& w, std::uint16_t code, std::uint16_t sequence, std::uint16_t kind) {
    MessageHeader{code, 0, 0, sequence, kind}.encode(w);
}
}  // namespace

Bytes encodeStandardRequest(std::uint16_t code, std::uint16_t sequence, const InstrumentItem& item) {
    Bytes out;
    ByteWriter w(out);
    header(w, code, sequence, 1);
    item.encode(w);
    return out;
}

// Example: period 4 (custom minutes) gives 0x30 and period 12 gives 0x90; any period not listed
// gives nothing.
std::optional<std::uint16_t> chartPeriodNibble(int periodCode) {
    switch (periodCode) {
        case 5: return 0x10;
        case 6: return 0x20;
        case 4: return 0x30;
        case 7: return 0x40;
        case 8: return 0x50;
        case 9: return 0x60;
        case 10: return 0x70;
        case 11: return 0x80;
        case 12: return 0x90;
        case 13: return 0xA0;
        case 14: return 0xB0;
        default: return std::nullopt;
    }
}

std::uint16_t chartRequestCode(const ChartRequest& r) {
    auto nibble = r.periodNibble;
    // Asking for only the latest day bars: the terminal builds weeks and months from days itself.
    if (r.count < 0 && (nibble == 0xA0 || nibble == 0xB0)) nibble = 0x90;
    return static_cast<std::uint16_t>((r.futures ? msg::kFuturesChartBase : msg::kStockChartBase) | nibble | (r.flag & 0x0F));
}

Bytes encodeChartRequest(const ChartRequest& r) {
    Bytes out;
    ByteWriter w(out);
    // The count goes out as the kind field, so −5 travels as 0xFFFB.
    header(w, chartRequestCode(r), r.sequence, static_cast<std::uint16_t>(r.count));
    if (r.futures) {
        // Taken from the final code, so a week or month request that was rewritten to days still
        // counts as day-based.
        const auto nibble = chartRequestCode(r) & 0xF0;
        const bool dayBased = nibble >= 0x90 && nibble <= 0xB0;
        InstrumentItem::futures(r.market, r.futuresIndex, dayBased ? r.dayParameter : 0).encode(w);
    } else {
        r.stockKey.encode(w);
    }
    // Uses the requested nibble rather than the code; the rewrite never touches 0x30.
    w.i16((r.periodNibble == 0x30) ? r.customMinutes : 0);
    return out;
}

Bytes encodeTableRows(std::uint16_t code, std::uint16_t sequence, std::span<const InstrumentItem> items) {
    Bytes out;
    ByteWriter w(out);
    header(w, code, sequence, static_cast<std::uint16_t>(items.size()));
    for (const auto& it : items) it.encode(w);
    return out;
}

Bytes encodeFramePushList(std::uint8_t changedMask, std::uint8_t careCount, std::span<const InstrumentItem> items) {
    Bytes out;
    ByteWriter w(out);
    // The header is written by hand. The mask byte and the care count plus three fill the
    // sequence's two bytes, and the item count takes the kind field.
    w.u16(msg::kFramePushList).u16(0).u32(0).u8(changedMask).u8(static_cast<std::uint8_t>(careCount + 3));
    w.u16(static_cast<std::uint16_t>(items.size()));
    for (const auto& it : items) it.encode(w);
    return out;
}

Bytes encodeFeedback(std::string_view first, std::string_view second) {
    Bytes out;
    ByteWriter w(out);
    w.u16(msg::kFeedback).u16(0).u32(0);
    w.i16(static_cast<std::int16_t>(second.size())).i16(static_cast<std::int16_t>(first.size()));
    w.bytes(asBytes(first)).u8(0).bytes(asBytes(second));
    return out;
}

Bytes encodePagesClosed(std::span<const std::uint16_t> pages) {
    Bytes out;
    ByteWriter w(out);
    header(w, msg::kPagesClosed, 0, static_cast<std::uint16_t>(pages.size()));
    for (auto p : pages) w.u16(p);
    return out;
}

Bytes encodeScreenReplaced() {
    Bytes out;
    ByteWriter w(out);
    header(w, msg::kPagesClosed, 333, 0);
    return out;
}

Bytes encodeIntradayOfDay(std::uint16_t sequence, const InstrumentKey& key, std::int32_t date) {
    Bytes out;
    ByteWriter w(out);
    header(w, msg::kIntradayOfDay, sequence, 2);
    key.encode(w);
    w.i32(date).zeros(3);
    return out;
}

}  // namespace lq
