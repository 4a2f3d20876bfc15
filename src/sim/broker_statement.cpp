/*
 * Builds one account's daily settlement statement as text: a funds summary, a table of the day's
 * trades with a totals row, and a table of positions valued at their settlement prices. Each line
 * is formatted by snprintf into a fixed buffer and ended with CR LF. The whole text is converted
 * from UTF-8 to GBK only at the end, so the snprintf padding widths count UTF-8 bytes, not GBK
 * bytes.
 */
#include "sim/broker_statement.h"

#include <cstdio>

#include "platform/chinatime.h"
#include "platform/gbk.h"

namespace lq::sim {

namespace {

// Two decimals with the sign kept, e.g. 1234.5 → "1234.50" and -3 → "-3.00".
std::string money(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// Output longer than 511 bytes is cut by snprintf before the CR LF is added.
std::string row(const char* format, auto... args) {
    char b[512];
    std::snprintf(b, sizeof b, format, args...);
    return std::string(b) + "\r\n";
}

}  // namespace

std::string settlementStatement(const StatementInput& in) {
    const Funds& f = in.funds;
    const double equity = f.balance();
    // Risk degree in percent. A zero equity gives 0 instead of a division by zero. Example: margin
    // 20000 on equity 100000 gives 20.00%.
    const double risk = equity != 0 ? f.margin / equity * 100 : 0;
    std::string t;
    const std::string rule(100, '-');
    t += row("%40s%s", "", "交易结算单(盯市)");
    t += row("客户号 Client ID：%-20s日期 Date：%d", in.account.c_str(), in.tradingDay);
    t += "\r\n";
    t += row("%40s%s", "", "资金状况  币种：人民币  Account Summary  Currency：CNY");
    t += rule + "\r\n";
    // Initial margin and pledge are always printed as 0.00. Balance c/f leaves out position
    // profit, which only the client equity column (balance()) includes.
    t += row("上日结存 Balance b/f：%18s  基础保证金 Initial Margin：%18s", money(f.preBalance).c_str(), "0.00");
    t += row("出 入 金 Deposit/Withdrawal：%13s  期末结存 Balance c/f：%22s", money(f.deposit - f.withdrawal).c_str(),
             money(f.preBalance + f.deposit - f.withdrawal + f.closeProfit - f.commission).c_str());
    t += row("平仓盈亏 Realized P/L：%17s  质 押 金 Pledge Amount：%20s", money(f.closeProfit).c_str(), "0.00");
    t += row("持仓盯市盈亏 MTM P/L：%18s  客户权益 Client Equity：%20s", money(f.positionProfit).c_str(), money(equity).c_str());
    t += row("手 续 费 Commission：%19s  保证金占用 Margin Occupied：%16s", money(f.commission).c_str(), money(f.margin).c_str());
    // Available funds are equity minus margin, so they can be negative.
    t += row("可用资金 Fund Avail.：%19s  风 险 度 Risk Degree：%21.2f%%", money(equity - f.margin).c_str(), risk);
    t += "\r\n";
    t += row("%40s%s", "", "成交记录 Transaction Record");
    t += rule + "\r\n";
    t += row("|%-8s|%-6s|%-6s|%-12s|%-4s|%-4s|%12s|%6s|%14s|%-4s|%10s|%12s|%8s|", "成交日期", "交易所", "品种", "合约",
             "买/卖", "投/保", "成交价", "手数", "成交额", "开平", "手续费", "平仓盈亏", "成交序号");
    t += rule + "\r\n";
    int lots = 0;
    double turnover = 0, commission = 0, closeProfit = 0;
    // With no trade list, only the header and a totals row of zeros are printed.
    if (in.trades)
        for (const Trade& tr : *in.trades) {
            // The instrument index is used as is. market must be set and the index must lie within
            // its instrument list.
            const auto& inst = in.market->instruments()[static_cast<std::size_t>(tr.instrument)];
            // Turnover is price × multiplier × lots, e.g. 3500 × 10 × 2 = 70000.
            const double value = tr.price * inst.multiplier * tr.volume;
            // The price uses the instrument's own decimals through %.*f. Any offset other than
            // open or close is printed as close-today, and the hedge column is always speculation.
            t += row("|%-8d|%-6s|%-6s|%-12s|%-4s|%-4s|%12.*f|%6d|%14.2f|%-4s|%10.2f|%12.2f|%8lld|", chinaYmd(tr.time),
                     std::string(exchangeName(inst.exchange)).c_str(), inst.variety.c_str(), inst.id.c_str(),
                     tr.side == Side::Buy ? "买" : "卖", "投", inst.decimals, tr.price, tr.volume, value,
                     tr.offset == Offset::Open ? "开" : tr.offset == Offset::Close ? "平" : "平今", tr.commission,
                     tr.closeProfit, static_cast<long long>(tr.id));
            lots += tr.volume;
            turnover += value;
            commission += tr.commission;
            closeProfit += tr.closeProfit;
        }
    t += rule + "\r\n";
    t += row("|%-8s|%-6s|%-6s|%-12s|%-4s|%-4s|%12s|%6d|%14.2f|%-4s|%10.2f|%12.2f|%8s|", "共计", "", "", "", "", "", "",
             lots, turnover, "", commission, closeProfit, "");
    t += "\r\n";
    t += row("%40s%s", "", "持仓汇总 Positions");
    t += rule + "\r\n";
    t += row("|%-6s|%-12s|%6s|%12s|%6s|%12s|%12s|%12s|%14s|%12s|%-4s|", "品种", "合约", "买持", "买均价", "卖持", "卖均价",
             "昨结算", "今结算", "持仓盯市盈亏", "保证金占用", "投/保");
    t += rule + "\r\n";
    for (const auto& [p, settle] : in.positions) {
        const auto& inst = in.market->instruments()[static_cast<std::size_t>(p.instrument)];
        // Average open price: openCost / (lots × multiplier), e.g. 70000 / (2 × 10) = 3500. It is
        // printed with two more decimals than the price.
        const auto average = [&](const PositionSide& s) {
            return s.total() > 0 ? s.openCost / (static_cast<double>(s.total()) * inst.multiplier) : 0.0;
        };
        const double m = settle * inst.multiplier;
        // Mark-to-market result: long lots at the settlement value minus their cost, plus short
        // cost minus short value. Example: 2 long lots, settle 3550, multiplier 10, cost 70000 →
        // 71000 − 70000 = 1000.
        const double mtm = m * p.longSide.total() - (p.longSide.todayCost + p.longSide.yesterdayCost) +
                           (p.shortSide.todayCost + p.shortSide.yesterdayCost) - m * p.shortSide.total();
        // The previous settlement is recovered as the yesterday cost per unit of yesterday lots.
        // The long side is used first, then the short side, else 0.
        const double preSettle = p.longSide.yesterday > 0 ? p.longSide.yesterdayCost / (p.longSide.yesterday * static_cast<double>(inst.multiplier))
                                 : p.shortSide.yesterday > 0 ? p.shortSide.yesterdayCost / (p.shortSide.yesterday * static_cast<double>(inst.multiplier))
                                                             : 0.0;
        t += row("|%-6s|%-12s|%6d|%12.*f|%6d|%12.*f|%12.*f|%12.*f|%14.2f|%12.2f|%-4s|", inst.variety.c_str(), inst.id.c_str(),
                 p.longSide.total(), inst.decimals + 2, average(p.longSide), p.shortSide.total(), inst.decimals + 2,
                 average(p.shortSide), inst.decimals, preSettle, inst.decimals, settle, mtm,
                 p.longSide.margin + p.shortSide.margin, "投");
    }
    t += rule + "\r\n";
    // GBK conversion comes last, after every width has been applied.
    return utf8ToGbk(t);
}

}  // namespace lq::sim
