/*
 * Translates between exchange indexes, market codes and CTP exchange IDs, and turns close-today
 * flags into a plain close where only that exists. It also ranks, classifies and names order
 * states, hedge flags and exchange states. Each function is a plain lookup over a fixed array or
 * switch. The text tables are GBK strings built once on first use and handed out as views into
 * static storage.
 */
#include "trading/trade_codes.h"

#include <array>

#include "platform/gbk.h"

namespace lq {
namespace {

// The two arrays line up by exchange index. CFFEX is index 3 with market '5', and INE is index 4
// with market '3', so for these two the index and the market digit differ.
constexpr std::array<std::uint8_t, kExchangeCount> kMarkets = {'0', '1', '2', '5', '3'};
constexpr std::array<std::string_view, kExchangeCount> kCtpIds = {"SHFE", "DCE", "CZCE", "CFFEX", "INE"};

}  // namespace

std::uint8_t exchangeIndexOfMarket(std::uint8_t marketCode) {
    for (std::size_t i = 0; i < kMarkets.size(); ++i)
        if (kMarkets[i] == marketCode) return static_cast<std::uint8_t>(i);
    // Any market code not in the table, 0 included, gives kNoExchange (255).
    return kNoExchange;
}

std::uint8_t marketOfExchangeIndex(int index) {
    return index >= 0 && index < kExchangeCount ? kMarkets[static_cast<std::size_t>(index)] : 0;
}

std::string_view ctpExchangeId(int index) {
    return index >= 0 && index < kExchangeCount ? kCtpIds[static_cast<std::size_t>(index)] : std::string_view{};
}

std::string_view exchangeMessageName(int index) {
    static const std::array<std::string, kExchangeCount> names = {
        gbk("上期所 "), gbk("大商所 "), gbk("郑商所 "), gbk("中金所 "), gbk("沪能源")};
    return index >= 0 && index < kExchangeCount ? std::string_view(names[static_cast<std::size_t>(index)])
                                               : std::string_view{};
}

std::optional<std::uint8_t> marketOfCtpExchange(std::string_view id) {
    if (id.empty()) return std::nullopt;
    switch (id[0]) {
    case 'S': return '0';
    case 'D': return '1';
    case 'I': return '3';
    case 'C':
        if (id.size() >= 2 && id[1] == 'Z') return '2';
        if (id.size() >= 2 && id[1] == 'F') return '5';
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::uint8_t flagsForExchange(std::uint8_t flags, std::uint8_t marketCode) {
    // Example: a DCE ('1') sell close-today, 0x09, loses 0x08 and gains 0x02, giving 0x03. On SHFE
    // or INE, or without the close-today bit, the flags pass unchanged.
    if ((flags & kFlagCloseToday) == 0 || marketCode == '0' || marketCode == '3') return flags;
    return static_cast<std::uint8_t>((flags & ~kFlagCloseToday) | kFlagClose);
}

int orderStateRank(std::uint8_t s) {
    switch (s) {
    case OrderState::kUnsent: return 0;
    case OrderState::kWaitOpen: return 6;
    case OrderState::kSent: return 7;
    case OrderState::kWaitSubmit: return 9;
    case OrderState::kSubmitting: return 10;
    case OrderState::kUnconfirmed: return 13;
    case OrderState::kSubmitUnknown: return 20;
    case OrderState::kQueued: return 25;
    case OrderState::kPartTraded: return 30;
    case OrderState::kCancelWaiting: return 35;
    // Every final state shares rank 80. Codes not listed rank 0, the same as unsent.
    case OrderState::kPartCancelled:
    case OrderState::kAllTraded:
    case OrderState::kCancelled:
    case OrderState::kCancelledBeforeSubmit:
    case OrderState::kSystemCancelled:
    case OrderState::kRejected:
    case OrderState::kErrorUnsent:
    case OrderState::kError: return 80;
    default: return 0;
    }
}

bool isFinalOrderState(std::uint8_t s) {
    switch (s) {
    case OrderState::kUnsent:
    case OrderState::kWaitOpen:
    case OrderState::kSent:
    case OrderState::kWaitSubmit:
    case OrderState::kSubmitting:
    case OrderState::kUnconfirmed:
    case OrderState::kSubmitUnknown:
    case OrderState::kQueued:
    case OrderState::kPartTraded:
    case OrderState::kCancelWaiting: return false;
    default: return true;
    }
}

// This differs from isFinalOrderState only for 'f', which is still live there.
bool isDoneForFilters(std::uint8_t s) { return s == OrderState::kCancelWaiting || isFinalOrderState(s); }

bool clearsOpenWaitMarker(std::uint8_t s) {
    switch (s) {
    // This set is the listed final codes plus 'f'. Unlike isDoneForFilters, a code outside every
    // table does not clear the marker.
    case 'C': case 'X': case 'b': case 'c': case 'd': case 'f': case 'k': case 'm': case 'q': return true;
    default: return false;
    }
}

std::string_view orderStateText(std::uint8_t s) {
    static const std::array<std::pair<std::uint8_t, std::string>, 18> texts = {{
        {OrderState::kUnsent, gbk("未发送")},        {OrderState::kWaitOpen, gbk("等待开盘")},
        {OrderState::kSent, gbk("已经发送")},        {OrderState::kWaitSubmit, gbk("等待报入")},
        {OrderState::kSubmitting, gbk("正在申报")},  {OrderState::kUnconfirmed, gbk("未确认")},
        {OrderState::kSubmitUnknown, gbk("报入未知")}, {OrderState::kQueued, gbk("在队列中")},
        {OrderState::kPartTraded, gbk("部分成交")},  {OrderState::kCancelWaiting, gbk("等待撤除")},
        {OrderState::kPartCancelled, gbk("部成部撤")}, {OrderState::kAllTraded, gbk("全部成交")},
        {OrderState::kCancelled, gbk("已经撤消")},   {OrderState::kCancelledBeforeSubmit, gbk("撤待报单")},
        {OrderState::kSystemCancelled, gbk("系统撤销")}, {OrderState::kRejected, gbk("场内拒绝")},
        {OrderState::kErrorUnsent, gbk("错单未报")}, {OrderState::kError, gbk("错误单!")},
    }};
    static const std::string unknown = gbk("未知");
    // Function-local statics are initialised once even when the first callers run at the same
    // time, as C++ guarantees.
    for (const auto& [code, text] : texts)
        if (code == s) return text;
    return unknown;
}

std::string_view orderStateText(std::uint8_t s, std::uint8_t marker) {
    static const std::string waitOpenCancel = gbk("待开盘撤");
    // The marker is ignored once the order is final, so a finished order shows its own state even
    // if 'h' was never cleared.
    if (marker == kOpenWaitMarker && !isFinalOrderState(s)) return waitOpenCancel;
    return orderStateText(s);
}

std::uint8_t hedgeCodeOfCtpFlag(char flag) {
    switch (flag) {
    case '2': return HedgeCode::kArbitrage;
    case '3': return HedgeCode::kHedge;
    case '5': return HedgeCode::kMarketMaker;
    default: return HedgeCode::kSpeculation;
    }
}

std::string_view ctpHedgeText(char flag) {
    static const std::string speculation = gbk("投机"), arb = gbk("套利"), hedge = gbk("套保"), mm = gbk("做市");
    switch (flag) {
    case '2': return arb;
    case '3': return hedge;
    case '5': return mm;
    default: return speculation;
    }
}

std::string_view exchangeStateText(std::uint8_t s) {
    static const std::string init = gbk("初始化"), aOpen = gbk("集合竞价报单开始"), aClosed = gbk("集合竞价报单结束"),
                             open = gbk("节开盘"), closed = gbk("节收盘"), mclosed = gbk("收市");
    switch (s) {
    case ExchangeState::kInitialising: return init;
    case ExchangeState::kAuctionOpen: return aOpen;
    case ExchangeState::kAuctionClosed: return aClosed;
    case ExchangeState::kSessionOpen: return open;
    case ExchangeState::kSessionClosed: return closed;
    case ExchangeState::kMarketClosed: return mclosed;
    // Codes between the named ones, such as 2 or 10, have no text.
    default: return {};
    }
}

bool exchangeStateHoldsOrders(std::uint8_t s) {
    // States 4 (auction open) and 8 (session open) let orders through, and so does 11 (market
    // closed), which is not in the holding set.
    return s == ExchangeState::kInitialising || s == ExchangeState::kAuctionClosed || s == ExchangeState::kSessionClosed;
}

}  // namespace lq
