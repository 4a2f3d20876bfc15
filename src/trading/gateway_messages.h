#pragma once
// The messages of the trade gateway link: the 12-byte request header, the 18-byte reply header,
// an encoder for every request the terminal sends and for every reply the gateway sends (the
// simulated broker's front and the tests speak the same bytes), and the decoders both ends need.
// All little-endian, packed; texts GBK in zero-padded fields. docs/gateway-protocol.md has the tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "trading/account_record.h"
#include "trading/trade_records.h"

namespace lq {

namespace gw {
// Requests.
constexpr std::uint16_t kLogin = 0x0100;
constexpr std::uint16_t kInsert = 0x0800;
constexpr std::uint16_t kCancel = 0x0900;
constexpr std::uint16_t kMaxVolume = 0x0D00;
constexpr std::uint16_t kLogout = 0x3F00;
constexpr std::uint16_t kQueryFunds = 0x4000;
constexpr std::uint16_t kQueryPositions = 0x4100;
constexpr std::uint16_t kQueryOrders = 0x4200;
constexpr std::uint16_t kQueryTrades = 0x4300;
constexpr std::uint8_t kHelloMark = 0x0A;
constexpr std::uint32_t kProtocolVersion = 27;

// Replies and pushes: the high byte names the message; in most the low bit is the result
// (1 success, 0 error). 0x82 carries a sub-type in the low byte instead, 0xC1 the row layout in bit 2.
constexpr std::uint16_t kStatement = 0x1000;
constexpr std::uint16_t kLoginResult = 0x8100;
constexpr std::uint16_t kLinkStatus = 0x8200;
constexpr std::uint16_t kTradingCode = 0x8400;
constexpr std::uint16_t kOrderStatus = 0x8500;
constexpr std::uint16_t kOrderStatus2 = 0x8600;
constexpr std::uint16_t kTradePush = 0x8700;
constexpr std::uint16_t kOrderAck = 0x8800;
constexpr std::uint16_t kCancelAck = 0x8900;
constexpr std::uint16_t kText = 0x8C00;
constexpr std::uint16_t kMaxVolumeReply = 0x8D00;
constexpr std::uint16_t kFundsReply = 0xC000;
constexpr std::uint16_t kPositionsReply = 0xC100;
constexpr std::uint16_t kOrdersReply = 0xC200;
constexpr std::uint16_t kTradesReply = 0xC300;
constexpr std::uint8_t kResultOk = 0x01;
constexpr std::uint8_t kPositionsLayoutB = 0x04;

// Sub-types of 0x8200.
constexpr std::uint8_t kLinkReady = 0;
constexpr std::uint8_t kExchangeLinkLost = 1;
constexpr std::uint8_t kConfigRefused = 17;
constexpr std::uint8_t kExchangeState = 128;

// Ends of a list reply (offset 8 with a negative offset 10).
constexpr std::int16_t kListEnd = -1;
constexpr std::int16_t kListEndEmpty = -2;
// The earliest trading day a login reply may name.
constexpr std::int32_t kEarliestTradingDay = 20170308;
}  // namespace gw

constexpr std::size_t kGatewayRequestHead = 12;
constexpr std::size_t kGatewayReplyHead = 18;
constexpr std::size_t kGatewayLoginEntry = 39;
constexpr std::size_t kGatewayInsertLength = 61;
constexpr std::size_t kGatewayCancelLength = 73;
constexpr std::size_t kGatewayQueryLength = 16;
constexpr std::size_t kGatewayMaxVolumeLength = 59;
// Payload sizes of the record-carrying replies.
constexpr std::size_t kGatewayOrderRow = 82;     // OrderRecord bytes 14-95
constexpr std::size_t kGatewayTradeRow = 66;     // TradeRecord bytes 14-79
constexpr std::size_t kGatewayPositionRowA = 105;  // PositionRecord bytes 14-118
constexpr std::size_t kGatewayPositionRowB = 81;
constexpr std::size_t kGatewayFundsBlock = 101;  // AccountFunds bytes 0-100
constexpr std::size_t kGatewayLinkReadyLength = 31;

struct GatewayRequestHeader {
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    std::uint16_t sequence = 0;
    std::uint16_t value = 0;  // price decimals, the maximum-volume slot, or 0
    std::uint16_t count = 1;
    static std::optional<GatewayRequestHeader> decode(ByteView message);
};

struct GatewayReplyHeader {
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    std::uint16_t sequence = 0;
    std::uint16_t value = 0;  // order number, market code, row index … by type
    std::int16_t rows = 0;
    std::uint16_t errorLength = 0;
    std::uint16_t reserved = 0;
    std::int16_t account = 0;

    std::uint16_t kind() const { return type & 0xFF00; }
    std::uint8_t low() const { return static_cast<std::uint8_t>(type & 0xFF); }
    bool ok() const { return (type & gw::kResultOk) != 0; }
    std::int16_t signedValue() const { return static_cast<std::int16_t>(value); }
    void encode(ByteWriter& w) const;
    static std::optional<GatewayReplyHeader> decode(ByteView message);
};

// --- requests (terminal -> gateway)

struct GatewayHello {
    std::string linkId, linkPassword;
    std::uint32_t version = gw::kProtocolVersion;
    std::uint16_t flags = 1;
    std::string address;  // local IPv4 as 8 upper-case hex digits, or empty
    std::string mac;      // adapter MAC as upper-case hex, or empty
};
Bytes encodeGatewayHello(const GatewayHello& hello);
std::optional<GatewayHello> decodeGatewayHello(ByteView body);

struct GatewayLoginEntry {
    std::uint16_t accountHint = 0;
    std::int16_t accountNumber = 0;
    std::string accountId;
    std::string password;
};
// The login message (sent sealed). The password bytes are wiped from every buffer but the result.
Bytes encodeGatewayLogin(std::uint16_t sequence, const std::vector<GatewayLoginEntry>& entries);
std::optional<std::vector<GatewayLoginEntry>> decodeGatewayLogin(ByteView message);

Bytes encodeGatewayInsert(std::uint16_t sequence, const OrderRecord& order);
Bytes encodeGatewayCancel(std::uint16_t sequence, const OrderRecord& order);
// The order fields an insert or a cancel carries (identity, flags, price, volume; for a cancel
// also remaining volume, order and system number), with the decimals and sequence of the header.
struct GatewayOrderRequest {
    GatewayRequestHeader header;
    OrderRecord order;
};
std::optional<GatewayOrderRequest> decodeGatewayOrderRequest(ByteView message);

// 0x4000-0x4300 and 0x3F00.
Bytes encodeGatewayAccountRequest(std::uint16_t type, std::uint16_t sequence, std::uint16_t accountHint,
                                  std::int16_t accountNumber);
struct GatewayMaxVolumeRequest {
    std::uint8_t slot = 0;
    std::uint16_t accountHint = 0;
    std::int16_t accountNumber = 0;
    std::uint8_t market = 0;
    std::string instrumentId;
    bool speculation = true;
    double price = 0;
    std::int16_t instrumentIndex = 0;
};
Bytes encodeGatewayMaxVolume(std::uint16_t sequence, const GatewayMaxVolumeRequest& r);

// --- replies (gateway -> terminal)

// A reply: the header with the length filled in, then the payload.
Bytes encodeGatewayReply(GatewayReplyHeader header, ByteView payload);
// An error reply of a kind: result bit clear, the text (GBK) as payload.
Bytes encodeGatewayError(std::uint16_t kind, std::uint16_t sequence, std::int16_t account, std::string_view text);

struct GatewayLinkReady {
    std::uint8_t states[5] = {};
    std::int32_t times[5] = {};
};
Bytes encodeGatewayLinkReady(const GatewayLinkReady& ready);
Bytes encodeGatewayLinkStatus(std::uint8_t subType, std::uint8_t byte6 = 0, std::uint8_t byte7 = 0);
GatewayLinkReady decodeGatewayLinkReady(ByteView message);

Bytes encodeGatewayLoginOk(std::uint16_t sequence, std::int16_t account, std::string_view customerName,
                           std::int32_t tradingDay);

// Record slices.
Bytes gatewayOrderRow(const OrderRecord& order);
void applyGatewayOrderRow(OrderRecord& order, ByteView row);
Bytes gatewayTradeRow(const TradeRecord& trade);
void applyGatewayTradeRow(TradeRecord& trade, ByteView row);
Bytes gatewayPositionRowA(const PositionRecord& position);
void applyGatewayPositionRowA(PositionRecord& position, ByteView row);
Bytes gatewayFundsBlock(const AccountFunds& funds);
void applyGatewayFundsBlock(AccountFunds& funds, ByteView block);

struct GatewayPositionRowB {
    std::uint8_t market = 0;
    std::string instrumentId;
    std::int32_t volume = 0, todayVolume = 0, closable = 0, second = 0;
    double openAverage = 0, markToMarket = 0, floating = 0, lastPrice = 0;
    std::uint8_t flags = 0;  // bit 0 short side, bit 2 hedge
    Bytes encode() const;
    static std::optional<GatewayPositionRowB> decode(ByteView row);
};

// 0x8C00: a text for a message box.
Bytes encodeGatewayText(std::int16_t account, std::string_view text);
std::optional<std::string> decodeGatewayText(ByteView message);

}  // namespace lq
