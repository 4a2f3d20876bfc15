/*
 * Names the 16-bit codes carried in the code field of the 12-byte message header, with a few flag
 * values combined with them; two names share 0x0C00, one for each direction.
 */
#pragma once
// Codes of the quote-link message catalogue.

#include <cstdint>

namespace lq::msg {

constexpr std::uint16_t kBigDealType = 0x0001;
constexpr std::uint16_t kBigDealFeed = 0x0010;
constexpr std::uint16_t kBigDealFeedReply = 0x0011;
constexpr std::uint16_t kStockInitFull = 0x0101;
constexpr std::uint16_t kStockInitSince = 0x0111;
constexpr std::uint16_t kStockInitData = 0x0102;
constexpr std::uint16_t kFuturesInitData = 0x8101;
constexpr std::uint16_t kFuturesSingleUpdate = 0x8106;
constexpr std::uint16_t kTicks = 0x0201;
constexpr std::uint16_t kBigDealTable = 0x0202;
constexpr std::uint16_t kTableRows = 0x0300;          // +0x08 with big-deal columns; 0x03A0 ranking
constexpr std::uint16_t kTableRowsRanking = 0x03A0;
// ORed into kTableRows: 0x0300 | 0x0008 = 0x0308 asks for the rows with big-deal columns.
constexpr std::uint16_t kTableRowsBigDealBit = 0x0008;
constexpr std::uint16_t kPlaceInstrument = 0x0310;
constexpr std::uint16_t kPlaceInstrumentLast = 0x0311;
constexpr std::uint16_t kFramePushList = 0x0340;
constexpr std::uint16_t kPush = 0x0500;
constexpr std::uint16_t kStockChartBase = 0x0900;
// Differs from kStockChartBase only by the top bit 0x8000, as kFuturesInitData does from
// kStockInitFull.
constexpr std::uint16_t kFuturesChartBase = 0x8900;
constexpr std::uint16_t kNewsTitles1 = 0x0A01;
constexpr std::uint16_t kNewsTitles2 = 0x0A02;
constexpr std::uint16_t kNewsText = 0x0A04;
constexpr std::uint16_t kNewsText2 = 0x6A08;
constexpr std::uint16_t kServerMessage = 0x0C00;      // received; sent: user feedback
// Same value as kServerMessage: the name says which direction the message goes.
constexpr std::uint16_t kFeedback = 0x0C00;
constexpr std::uint16_t kIgnored = 0x0CE0;
constexpr std::uint16_t kIntradayOfDay = 0x0F00;
constexpr std::uint16_t kPagesClosed = 0x5000;
constexpr std::uint16_t kServerListAsk = 0x7000;
constexpr std::uint16_t kServerListAsk2 = 0x7100;
constexpr std::uint16_t kAfterHoursStream = 0xDFFF;

// Chart flag nibble.
constexpr std::uint16_t kChartFirst = 3;
constexpr std::uint16_t kChartRefresh = 1;
constexpr std::uint16_t kChartLater = 0;
// 0xD0 fills the high nibble of the low byte, unlike the three small values above.
constexpr std::uint16_t kChartTickNibble = 0xD0;

}  // namespace lq::msg
