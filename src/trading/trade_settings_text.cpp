/*
 * Maps settings indexes to their GBK label texts through fixed tables of literals. Each literal is
 * converted with gbk() when it is asked for.
 */
#include "trading/trade_settings_text.h"

#include <array>
#include <string_view>

#include "platform/gbk.h"

namespace lq {

// The index is the switch byte's position in the settings file. The table has 27 entries, so bytes
// 0-26 have labels and 27 or more give an empty string. Leading numbers such as "2." are part of
// the label text itself.
std::string tradeSwitchLabel(std::size_t byte) {
    static constexpr std::array<std::string_view, 27> labels = {
        "一键下单需确认",
        "普通下单和快速平仓需确认",
        "撤单需确认",
        "预埋单委托发送需确认",
        "一键下单开仓采用默认止损点数止损",
        "一键下单开仓采用默认止盈点数止盈",
        "反手单与平仓单同时申报(会冻结双份资金)",
        "2.选用简易下单窗口",
        "4.启用小键盘下单模式",
        "1.启用多帐户批量下单",
        "如果开仓下单启用了与行情联动",
        "3.下单后窗口继续保留以便连续下单",
        "一键下单的报单,",
        "清除上次报单手数",
        "采用键盘一键下单(不选:用鼠标一键下单)",
        "风险度算法",
        "隐藏手数快捷输入按钮",
        "委托价格排在委托手数后",
        "性能优化(若帐户很多或委托单很多,启用)",
        "一键下单按默认追踪止损点数追踪止损",
        "简易下单窗口止损止盈按一键下单规则",
        "交易管理窗列表字号(0-2):",
        "启用对价快速平仓",
        "隐藏FAK FOK交易指令选择",
        "隐藏价格联动选择",
        "隐藏下单窗口行情显示",
        "最简洁",
    };
    return byte < labels.size() ? gbk(labels[byte]) : std::string{};
}

// Only 1 selects the equity/margin text. 0 and any other value, even out of range, get the other
// text, unlike the other lookups here, which return empty.
std::string riskAlgorithmText(int value) {
    return value == 1 ? gbk("权益/保证金") : gbk("保证金/权益*100% ");
}

std::string orderFocusText(int value) {
    static constexpr std::array<std::string_view, 8> texts = {
        "手数", "价格", "合约", "下单按钮", "客户(多帐户批量)", "方式(多帐户批量)", "买卖", "开平仓"};
    // The signed range check runs before the cast, so -1 gives an empty string instead of becoming
    // a huge index.
    return value >= 0 && value < 8 ? gbk(texts[static_cast<std::size_t>(value)]) : std::string{};
}

}  // namespace lq
