#pragma once
// The small code tables of the trade store: exchanges (market code, exchange index, CTP exchange
// ID), order flags, order state codes with their texts and ranks, hedge codes, exchange trading
// states. Texts are GBK, as the lists and logs show them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lq {

// The five exchanges the trading side numbers 0-4.
constexpr int kExchangeCount = 5;
constexpr std::uint8_t kNoExchange = 255;

// '0' SHFE 0, '1' DCE 1, '2' CZCE 2, '5' CFFEX 3, '3' INE 4; anything else 255.
std::uint8_t exchangeIndexOfMarket(std::uint8_t marketCode);
// The market code of an exchange index, 0 when out of range.
std::uint8_t marketOfExchangeIndex(int index);
// The CTP exchange ID ("SHFE", ...) of an exchange index, empty when out of range.
std::string_view ctpExchangeId(int index);
// The name used in messages ("上期所 ", ...), GBK; empty when out of range.
std::string_view exchangeMessageName(int index);
// Market code of a CTP ExchangeID by its letters; nullopt when unknown.
std::optional<std::uint8_t> marketOfCtpExchange(std::string_view exchangeId);

// Order flags (the same bits in trades and positions).
constexpr std::uint8_t kFlagSell = 0x01;
constexpr std::uint8_t kFlagClose = 0x02;
constexpr std::uint8_t kFlagHedge = 0x04;
constexpr std::uint8_t kFlagCloseToday = 0x08;
inline bool isOpenFlags(std::uint8_t f) { return (f & (kFlagClose | kFlagCloseToday)) == 0; }
// Only SHFE and INE tell today's lots from older ones: elsewhere a close-today order is sent as a
// plain close.
std::uint8_t flagsForExchange(std::uint8_t flags, std::uint8_t marketCode);

// Order state codes.
namespace OrderState {
constexpr std::uint8_t kUnsent = 0;
constexpr std::uint8_t kWaitOpen = 'j';
constexpr std::uint8_t kSent = 'g';
constexpr std::uint8_t kWaitSubmit = 'n';
constexpr std::uint8_t kSubmitting = 's';
constexpr std::uint8_t kUnconfirmed = 'U';
constexpr std::uint8_t kSubmitUnknown = 'l';
constexpr std::uint8_t kQueued = 'a';
constexpr std::uint8_t kPartTraded = 'p';
constexpr std::uint8_t kCancelWaiting = 'f';
constexpr std::uint8_t kPartCancelled = 'b';
constexpr std::uint8_t kAllTraded = 'c';
constexpr std::uint8_t kCancelled = 'd';
constexpr std::uint8_t kCancelledBeforeSubmit = 'k';
constexpr std::uint8_t kSystemCancelled = 'm';
constexpr std::uint8_t kRejected = 'q';
constexpr std::uint8_t kErrorUnsent = 'C';
constexpr std::uint8_t kError = 'X';
}  // namespace OrderState

// Rank used to order live returns (a return never moves an order to a lower rank).
int orderStateRank(std::uint8_t state);
// True for states no return leaves any more (unknown codes count as final).
bool isFinalOrderState(std::uint8_t state);
// Final for the list filters too: 'f' (cancel waiting) counts as done there.
bool isDoneForFilters(std::uint8_t state);
// The states that clear the open-wait marker 'h' (C, X, b, c, d, f, k, m, q).
bool clearsOpenWaitMarker(std::uint8_t state);
// Text shown for a state, GBK ("未知" for unknown codes).
std::string_view orderStateText(std::uint8_t state);
// The same, with "待开盘撤" for a non-final order whose open-wait marker is 'h'.
std::string_view orderStateText(std::uint8_t state, std::uint8_t openWaitMarker);
constexpr std::uint8_t kOpenWaitMarker = 'h';

// Hedge codes of position records and the CTP hedge flags.
namespace HedgeCode {
constexpr std::uint8_t kSpeculation = 0;
constexpr std::uint8_t kHedge = 4;
constexpr std::uint8_t kArbitrage = 16;
constexpr std::uint8_t kMarketMaker = 32;
}  // namespace HedgeCode
// CTP HedgeFlag '1' '2' '3' '5' -> 0, 16, 4, 32; anything else speculation.
std::uint8_t hedgeCodeOfCtpFlag(char flag);
// "投机", "套利", "套保", "做市"; any other flag "投机".
std::string_view ctpHedgeText(char flag);

// Exchange trading states.
namespace ExchangeState {
constexpr std::uint8_t kInitialising = 1;
constexpr std::uint8_t kAuctionOpen = 4;
constexpr std::uint8_t kAuctionClosed = 5;
constexpr std::uint8_t kSessionOpen = 8;
constexpr std::uint8_t kSessionClosed = 9;
constexpr std::uint8_t kMarketClosed = 11;
}  // namespace ExchangeState
// Text logged for a state; empty for codes not in the table.
std::string_view exchangeStateText(std::uint8_t state);
// States 1, 5 and 9 hold new orders back.
bool exchangeStateHoldsOrders(std::uint8_t state);

// List kinds of the change notifications (the tabs of the trade window).
enum class ListKind : std::uint16_t {
    Funds = 0,
    Positions = 1,
    Orders = 2,
    Trades = 3,
    TwoLists = 4,
    Triggers = 5,
    PreSet = 6,
    Arbitrage = 7,
};

}  // namespace lq
