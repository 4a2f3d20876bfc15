#pragma once
// Decoders of the replies views receive. Each checks its counts against the message length and
// returns nothing for a message that does not hold what it claims.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quotelink/message_header.h"

namespace lq {

constexpr std::size_t kBarRecordSize = 28;

// A bar response: code with ((code >> 8) & 0xF) == 9 once the top nibble is cleared.
bool isChartReply(std::uint16_t code);

struct ChartReply {
    MessageHeader header;
    int count = 0;
    ByteView bars;                         // count × 28-byte bar records
    std::optional<std::int32_t> runningVolume;    // code bit 0x1: live state at the last bar
    std::optional<std::int32_t> runningTurnover;
    bool lastPart = false;                 // code bit 0x4
};
std::optional<ChartReply> decodeChartReply(ByteView message);

struct ServerListItem {
    bool futures = false;
    InstrumentKey stockKey;    // stocks
    std::uint8_t market = 0;   // futures side
    std::int16_t futuresIndex = -1;
};
// Codes 0x7000..0x77FF: the instruments a server list names, replacing a table's rows.
bool isServerListReply(std::uint16_t code);
std::optional<std::vector<ServerListItem>> decodeServerList(ByteView message);

struct ServerMessage {
    std::uint16_t kind = 0;    // 100: the next stock initial data clears the frame's flag
    std::string text;          // GBK
};
// 0x0C00 from the server. A length of 0 or of 5000 and more is not shown: nothing returns.
std::optional<ServerMessage> decodeServerMessage(ByteView message);

struct Feedback {
    std::string first, second;
};
std::optional<Feedback> decodeFeedback(ByteView message);

}  // namespace lq
