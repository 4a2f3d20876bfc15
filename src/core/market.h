#pragma once
// The market byte: which family an instrument belongs to and how its prices are scaled.

#include <cstdint>
#include <optional>
#include <string_view>

namespace lq {

enum class Family : std::uint8_t { Stock, Futures };

constexpr std::uint8_t kMarketShanghai = 0x10;  // low nibble: category 0..5
constexpr std::uint8_t kMarketShenzhen = 0x20;
constexpr std::uint8_t kMarketShfe = '0';
constexpr std::uint8_t kMarketDce = '1';
constexpr std::uint8_t kMarketCzce = '2';
constexpr std::uint8_t kMarketIne = '3';
constexpr std::uint8_t kMarketCffex = '5';
constexpr int kStockCategories = 6;

constexpr bool isStockMarket(std::uint8_t m) { return m < 0x30; }
constexpr bool isShanghaiMarket(std::uint8_t m) { return m >= 0x10 && m < 0x20; }
constexpr bool isShenzhenMarket(std::uint8_t m) { return m >= 0x20 && m < 0x30; }
constexpr Family familyOf(std::uint8_t m) { return isStockMarket(m) ? Family::Stock : Family::Futures; }
// '0'..'?': the Chinese futures exchanges and other Chinese futures markets.
constexpr bool isChineseFuturesMarket(std::uint8_t m) { return m >= 0x30 && m <= 0x3F; }
constexpr bool isHongKongMarket(std::uint8_t m) { return m >= 'P' && m <= 'S'; }
// Instruments above CFFEX carry no exchange instrument ID of their own; their code is shown.
constexpr bool hasOwnExchangeId(std::uint8_t m) { return m <= kMarketCffex; }

// Class of a futures market for its local folder and the code list: 1 Chinese, 2 Hong Kong, 3 foreign.
constexpr int futuresMarketClass(std::uint8_t m) {
    if (m <= 0x3F) return 1;
    if (isHongKongMarket(m)) return 2;
    return 3;
}

// Stocks quote three decimals on the Shanghai B-share board (0x12) and in category 3 of either market.
constexpr int stockDecimals(std::uint8_t m) { return (m == 0x12 || (m & 0x0F) == 3) ? 3 : 2; }

// 10^decimals for 1..4; any other value scales by 1.
constexpr std::int32_t futuresPriceDivisor(int decimals) {
    switch (decimals) {
        case 1: return 10;
        case 2: return 100;
        case 3: return 1000;
        case 4: return 10000;
        default: return 1;
    }
}

// The trading API's exchange field to a market byte, by its first letters: S SHFE, D DCE, I INE,
// CZ CZCE, CF CFFEX.
std::optional<std::uint8_t> exchangeToMarket(std::string_view exchange);

}  // namespace lq
