/*
 * Decodes four kinds of server reply from a whole message, header included, through a ByteReader.
 * Each decoder checks the code first. It returns nothing when a count or length would run past the
 * end of the message.
 */
#include "quotelink/replies.h"

#include "quotelink/message_codes.h"

namespace lq {

// Example: 0x2905 masks to 0x0905 and shifts to 9, so it is a chart reply; the top nibble plays no
// part.
bool isChartReply(std::uint16_t code) { return ((code & 0x0FFF) >> 8) == 9; }

std::optional<ChartReply> decodeChartReply(ByteView message) {
    ByteReader r(message);
    ChartReply c;
    c.header = MessageHeader::decode(r);
    if (!r.ok() || !isChartReply(c.header.code)) return std::nullopt;
    // The header's kind field carries the bar count. Read as signed, 0xFFFF becomes −1 and the
    // reply is rejected.
    c.count = static_cast<std::int16_t>(c.header.kind);
    if (c.count < 0) return std::nullopt;
    c.bars = r.view(static_cast<std::size_t>(c.count) * kBarRecordSize);
    if (c.header.code & 0x1) {
        // Bit 0x1 adds one more 28-byte record after the bars. Only its first two 32-bit fields
        // are read.
        ByteReader live = r.sub(kBarRecordSize);
        c.runningVolume = live.i32();
        c.runningTurnover = live.i32();
    }
    if (!r.ok()) return std::nullopt;
    c.lastPart = (c.header.code & 0x4) != 0;
    return c;
}

bool isServerListReply(std::uint16_t code) { return code >= 0x7000 && code <= 0x77FF; }

std::optional<std::vector<ServerListItem>> decodeServerList(ByteView message) {
    ByteReader r(message);
    const auto h = MessageHeader::decode(r);
    if (!r.ok() || !isServerListReply(h.code)) return std::nullopt;
    const auto count = static_cast<std::int16_t>(h.kind);
    // The whole item block is checked before the vector is sized, so a large count in a short
    // message allocates nothing.
    if (count < 0 || !r.has(static_cast<std::size_t>(count) * InstrumentItem::kSize)) return std::nullopt;
    std::vector<ServerListItem> out(static_cast<std::size_t>(count));
    for (auto& item : out) {
        const auto it = InstrumentItem::decode(r);
        if (it.isFutures()) {
            item.futures = true;
            item.market = it.market();
            // The futures index is the little-endian 16-bit value right after the item's first
            // byte.
            item.futuresIndex = ByteReader::fromLittle<std::int16_t>(it.bytes + 1);
        } else {
            item.stockKey = it.stockKey();
        }
    }
    return out;
}

std::optional<ServerMessage> decodeServerMessage(ByteView message) {
    ByteReader r(message);
    if (r.u16() != msg::kServerMessage) return std::nullopt;
    r.seek(8);
    ServerMessage m;
    m.kind = r.u16();
    const auto length = r.u32();
    if (!r.ok() || length == 0 || length >= 5000 || !r.has(length)) return std::nullopt;
    const auto text = r.view(length);
    m.text = std::string(asChars(text).substr(0, fieldLength(asChars(text).data(), text.size())));
    return m;
}

std::optional<Feedback> decodeFeedback(ByteView message) {
    ByteReader r(message);
    if (r.u16() != msg::kFeedback) return std::nullopt;
    r.seek(8);
    // The second text's length comes first on the wire, matching encodeFeedback. The one zero byte
    // between the texts is counted in the has() check.
    const auto l2 = r.i16(), l1 = r.i16();
    if (!r.ok() || l1 < 0 || l2 < 0 || !r.has(static_cast<std::size_t>(l1) + 1 + static_cast<std::size_t>(l2)))
        return std::nullopt;
    Feedback f;
    f.first = std::string(asChars(r.view(static_cast<std::size_t>(l1))));
    if (r.u8() != 0) return std::nullopt;
    f.second = std::string(asChars(r.view(static_cast<std::size_t>(l2))));
    return f;
}

}  // namespace lq
