#pragma once
// Records of the trade configuration: the variety trade parameters of FutVarityCli.dat, and the
// broker and trade-server entries made from the lists in LqTrade.ini.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/instrument_key.h"
#include "platform/bytes.h"

namespace lq {

// One per futures variety; FutVarityCli.dat is a raw array of them.
struct [[gnu::packed]] VarietyTradeParams {
    static constexpr std::size_t kSize = 39;

    std::array<std::uint8_t, 4> prefix{};   // 0, market byte and first three code characters
    std::uint8_t code1 = 0;                  // 4, first character of the exchange instrument ID
    std::uint8_t code2 = 0;                  // 5, second one when it is a letter, else 0
    std::array<std::uint8_t, 9> reserved6{}; // 6
    double priceTick = 0;                    // 15 "最小价位"
    std::int32_t multiplier = 0;             // 23 "每手量"
    std::int32_t defaultLots = 0;            // 27 "默认手数"
    std::int16_t defaultStopLoss = 0;        // 31 "默认止损"
    std::int16_t defaultTrailingStop = 0;    // 33 "默认追踪止损"
    std::int16_t defaultTakeProfit = 0;      // 35 "默认止盈"
    std::array<std::uint8_t, 2> reserved37{};// 37

    std::uint32_t prefix4() const {
        std::uint32_t v = 0;
        std::memcpy(&v, prefix.data(), 4);
        return v;
    }
    void encode(ByteWriter& w) const;
    static VarietyTradeParams decode(ByteReader& r);
};
static_assert(sizeof(VarietyTradeParams) == VarietyTradeParams::kSize);

// A line of "TradeBroke".
struct [[gnu::packed]] BrokerEntry {
    static constexpr std::size_t kSize = 42;

    std::uint8_t flags = 0;                  // 0, bit 7 = reached through CTP
    std::array<char, 11> brokerId{};         // 1, CTP BrokerID
    std::array<char, 17> authCode{};         // 12, terminal authentication code
    std::array<std::uint8_t, 13> reserved{}; // 29

    bool isCtp() const { return (flags & 0x80) != 0; }
    void encode(ByteWriter& w) const;
    static BrokerEntry decode(ByteReader& r);
};
static_assert(sizeof(BrokerEntry) == BrokerEntry::kSize);

// A line of "TradeServers". The widths of the fields add up to the record's 105 bytes with the
// link password filling the last 20; its text is read up to its own width, so a 20-character
// password needs no terminator.
struct [[gnu::packed]] TradeServerEntry {
    static constexpr std::size_t kSize = 105;

    std::array<char, 20> name{};             // 0
    std::uint8_t type = 0;                   // 20, key of the broker the server belongs to
    std::array<char, 40> address{};          // 21, "Fens" = a CTP name-server list
    std::int32_t port = 0;                   // 61
    std::array<char, 20> linkId{};           // 65 "链路ID"
    std::array<char, 20> linkPassword{};     // 85 "口令"

    bool isNameServerList() const { return fieldText(address) == "Fens"; }
    void encode(ByteWriter& w) const;
    static TradeServerEntry decode(ByteReader& r);
};
static_assert(sizeof(TradeServerEntry) == TradeServerEntry::kSize);

}  // namespace lq
