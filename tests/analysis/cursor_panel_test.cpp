// The cursor data panel's rows for each chart kind, read as "label=value" in panel order.

#include <gtest/gtest.h>

#include "analysis/cursor_panel.h"
#include "platform/chinatime.h"

namespace lq::analysis::test {
namespace {

std::string rowsText(const CursorPanelInput& in) {
    std::string s;
    for (const auto& r : cursorPanelRows(in)) s += (s.empty() ? "" : "|") + r.label + "=" + r.value;
    return s;
}

const std::int32_t kDay = static_cast<std::int32_t>(fromChinaTime(2019, 1, 2, 15, 0, 0));
const std::int32_t kMinute = static_cast<std::int32_t>(fromChinaTime(2019, 1, 2, 9, 31, 0));

const std::vector<KLineRec> kBars{
    {.time = kDay, .open = 300000, .high = 310000, .low = 295000, .close = 305000, .volume = 1200, .extra = 50000},
    {.time = kDay + 86400, .open = 305000, .high = 312000, .low = 301000, .close = 303000, .volume = 900, .extra = 50120}};
const std::vector<KLineRec> kNeverTraded{
    {.time = kDay, .open = 0, .high = 0, .low = 0, .close = 0, .volume = 0, .extra = 0},
    {.time = kDay + 86400, .open = 305000, .high = 312000, .low = 301000, .close = 303000, .volume = 900, .extra = 7}};
const std::vector<KLineRec> kMinutes{
    {.time = kMinute, .open = 300000, .high = 306000, .low = 299000, .close = 305000, .volume = 40, .extra = 50010}};
const std::vector<float> kAverages{3040.5f};
const std::vector<TickPoint> kFuturesTicks{{.time = kMinute, .price = 305000, .buy = 120, .total = 1000, .volume = 10, .openInterest = 50120},
                                           {.time = kMinute + 3, .price = 304000, .buy = 100, .total = 1005, .volume = 5, .openInterest = 50100}};
const std::vector<TickPoint> kStockTicks{{.time = kMinute, .price = 304100, .buy = 304000, .sell = 304200, .total = 800, .volume = 3}};

TEST(CursorPanel, RowsByChartKind) {
    struct Case {
        const char* what;
        CursorPanelInput in;
        const char* rows;
    } cases[] = {
        {"futures K-line, second bar", {.classByte = 0x02, .bars = kBars, .priceUnit = 100, .bar = 1},
         "时　　间=2019-01-03|开　　盘=3050.00|最　　高=3120.00|最　　低=3010.00|收　　盘=3030.00|成 交 量=900|"
         "持 仓 量=50120(+120)|涨 幅 ％=-0.66|震 幅 ％=3.61"},
        // The first bar measures against its own open; the amount is stored in units of 10 000.
        {"stock K-line, first bar", {.classByte = 0, .bars = kBars, .priceUnit = 100, .bar = 0, .minuteBars = true, .circulatingShares = 60000},
         "时　　间=01-02 15:00|开　　盘=3000.00|最　　高=3100.00|最　　低=2950.00|收　　盘=3050.00|成 交 量=1200|"
         "成交金额=500000000|换 手 ％=2.00|涨 幅 ％=1.67|震 幅 ％=5.00"},
        {"stock K-line, shares unknown", {.classByte = 0, .bars = kBars, .priceUnit = 100, .bar = 0},
         "时　　间=2019-01-02|开　　盘=3000.00|最　　高=3100.00|最　　低=2950.00|收　　盘=3050.00|成 交 量=1200|"
         "成交金额=500000000|换 手 ％=|涨 幅 ％=1.67|震 幅 ％=5.00"},
        // A previous close of 0 leaves both percentages blank.
        {"previous close 0", {.classByte = 0x02, .bars = kNeverTraded, .priceUnit = 100, .bar = 1},
         "时　　间=2019-01-03|开　　盘=3050.00|最　　高=3120.00|最　　低=3010.00|收　　盘=3030.00|成 交 量=900|"
         "持 仓 量=7(+7)|涨 幅 ％=|震 幅 ％="},
        // The cursor outside the panes shows the newest bar.
        {"intraday futures", {.kind = CursorChartKind::Intraday, .classByte = 0x02, .bars = kMinutes, .priceUnit = 100, .bar = 99, .referencePrice = 300000, .averages = kAverages},
         "时　　间=09:31|最 新 价=3050.00|涨　　跌=50.00|均　　价=3040.50|成 交 量=40|持 仓 量=50010"},
        {"intraday without reference", {.kind = CursorChartKind::Intraday, .classByte = 0, .bars = kMinutes, .priceUnit = 100, .bar = 0},
         "时　　间=09:31|最 新 价=3050.00|涨　　跌=|均　　价=|成 交 量=40"},
        {"tick futures", {.kind = CursorChartKind::Tick, .classByte = 0x02, .ticks = kFuturesTicks, .priceUnit = 100, .bar = 1},
         "最 新 价=3040.00|增    仓=+100|单笔增仓=-20|总 成 交=1005|成 交 量=5|持 仓 量=50100"},
        {"tick stock with bid and ask", {.kind = CursorChartKind::Tick, .classByte = 0x04, .ticks = kStockTicks, .priceUnit = 100, .bar = 0},
         "叫 卖 价=3042.00|中 间 价=3041.00|叫 买 价=3040.00|总 成 交=800|成 交 量=3"},
        {"empty series", {.classByte = 0x02, .priceUnit = 100},
         "时　　间=|开　　盘=|最　　高=|最　　低=|收　　盘=|成 交 量=|持 仓 量=|涨 幅 ％=|震 幅 ％="},
        {"empty series of minute bars", {.classByte = 0x02, .priceUnit = 100, .minuteBars = true},
         "时　　间=|开　　盘=|最　　高=|最　　低=|收　　盘=|成 交 量=|持 仓 量=|涨 幅 ％=|震 幅 ％="},
    };
    for (const auto& c : cases) EXPECT_EQ(rowsText(c.in), c.rows) << c.what;
}

TEST(CursorPanel, TrendsAgainstThePreviousClose) {
    const auto rows = cursorPanelRows({.classByte = 0x02, .bars = kBars, .priceUnit = 100, .bar = 1});
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[1].trend, 0);   // open at the previous close
    EXPECT_EQ(rows[2].trend, 1);   // high above it
    EXPECT_EQ(rows[4].trend, -1);  // close below it
    EXPECT_EQ(rows[6].trend, 1);   // open interest rose
}

}  // namespace
}  // namespace lq::analysis::test
