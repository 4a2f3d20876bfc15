// The trade window lists: cell formats, row order, the order filter, hidden columns, the refresh
// pacing and the positions summary by group.
#include <gtest/gtest.h>

#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "store_fixture.h"
#include "trading/trade_lists.h"

namespace lq {
namespace {

// Cell texts are GBK, so they are converted to UTF-8 to compare them with the UTF-8 literals in
// these tests.
std::string u8(std::string_view gbkText) { return gbkToUtf8(gbkText); }
std::string text(const TradeList& l, std::size_t r, std::size_t c) { return u8(cellText(l.cell(r, c))); }
std::uint8_t cls(const TradeList& l, std::size_t r, std::size_t c) { return cellClass(l.cell(r, c)); }

// Account 1 is a gateway account in group 2, and account 2 is a CTP account in group 1.
// brokerNames is indexed by broker key, so account 1 shows the first name and account 2 the
// second.
struct ListsFixture : ::testing::Test {
    TradeManager store;
    TradeListEnv env;
    ListsFixture() {
        AccountRecord a = test::makeAccount(0, 1, "880001", false);
        setField(a.funds.customerName, gbk("张三"));
        a.groupNumber = 2;
        store.addAccount(a);
        AccountRecord b = test::makeAccount(1, 2, "1200345", true);
        b.groupNumber = 1;
        store.addAccount(b);
        env.brokerNames = {gbk("鹭桥期货"), gbk("海岸期货")};
    }
    // The order number doubles as the request reference, and zero decimals make prices print as
    // whole numbers. The returned store index is what updateOrder and order() take.
    std::int32_t addOrder(std::int16_t account, std::uint8_t state, std::int32_t number, std::string_view code = "cu2405") {
        OrderRecord o = test::makeOrder(account, code, number);
        o.state = state;
        o.orderNumber = number;
        o.decimals = 0;
        return store.addOrder(o, Transport::Gateway);
    }
};

TEST(ListFormatTest, Texts) {
    // Trailing zeros are trimmed, and a zero weight, like a zero time, shows as an empty cell.
    EXPECT_EQ(ListFormat::weight(1.50), "1.5");
    EXPECT_EQ(ListFormat::weight(2.00), "2");
    EXPECT_EQ(ListFormat::weight(1.05), "1.05");
    EXPECT_EQ(ListFormat::weight(0.10), "0.1");
    EXPECT_EQ(ListFormat::weight(0), "");
    EXPECT_EQ(ListFormat::time(0), "");
    EXPECT_EQ(ListFormat::time(static_cast<std::int32_t>(fromChinaTime(2024, 3, 15, 9, 5, 7))), "09:05:07");
    EXPECT_EQ(u8(ListFormat::offset(kFlagClose)), "　平");
    EXPECT_EQ(u8(ListFormat::offset(kFlagCloseToday)), "平今");
    EXPECT_EQ(u8(ListFormat::offset(0)), "开");
    EXPECT_EQ(u8(ListFormat::orderHedge(kFlagHedge)), "  保");
    EXPECT_EQ(u8(ListFormat::positionHedge(16)), "套利");
    EXPECT_EQ(u8(ListFormat::positionHedge(32)), "做市");
    EXPECT_EQ(ListFormat::orderType(2), "FOK");
    // Sell and negative money both get class 2, and zero money gets class 3.
    EXPECT_EQ(cellClass(ListFormat::direction(true)), 2);
    EXPECT_EQ(u8(cellText(ListFormat::direction(true))), "　卖");
    EXPECT_EQ(cellClass(ListFormat::money(-1)), 2);
    EXPECT_EQ(cellClass(ListFormat::money(0)), 3);
    struct StateCase { std::uint8_t state; std::uint8_t marker; std::uint8_t cls; const char* text; };
    // 'a' with the open-wait marker reads as waiting to cancel at the open. 'd' reads as cancelled
    // whatever the marker. An unknown state such as '?' falls to class 1.
    for (const auto& c : {StateCase{'a', 'h', 1, "待开盘撤"}, StateCase{'d', 'h', 1, "已经撤消"},
                          StateCase{'c', 0, 2, nullptr}, StateCase{'U', 0, 4, "未确认"}, StateCase{'j', 0, 5, "等待开盘"},
                          StateCase{'p', 0, 6, nullptr}, StateCase{'b', 0, 7, nullptr}, StateCase{'?', 0, 1, nullptr}}) {
        const auto cell = ListFormat::orderState(c.state, c.marker);
        EXPECT_EQ(cellClass(cell), c.cls) << c.state;
        if (c.text) {
            EXPECT_EQ(u8(cellText(cell)), c.text);
        }
    }
}

TEST(ListFormatTest, StopCells) {
    OrderRecord o;
    o.exitFlags = 0x02 | 0x04 | 0x10;
    o.stopLossDistance = 5;
    o.takeProfitDistance = -3;
    // With flags 0x02|0x04|0x10 and one decimal, the cells show the signed distances: +5.0 and
    // -3.0.
    EXPECT_EQ(ListFormat::stopCell(o, 0, 1), "+5.0");
    EXPECT_EQ(ListFormat::stopCell(o, 1, 1), "-3.0");
    EXPECT_EQ(ListFormat::stopCell(o, 2, 1), "");  // trailing bit clear
    o.exitFlags = 0x02 | 0x01;
    o.stopLossPrice = 3400;
    o.trailingDistance = 6;
    // With flags 0x02|0x01 and zero decimals, column 0 shows the stop-loss price 3400, column 1
    // stays blank and column 2 shows the trailing distance 6.
    EXPECT_EQ(ListFormat::stopCell(o, 0, 0), "3400");
    EXPECT_EQ(ListFormat::stopCell(o, 1, 0), "");
    EXPECT_EQ(ListFormat::stopCell(o, 2, 0), "6");
}

TEST_F(ListsFixture, OrdersNewestFirstFilteredAndWithUnknownAccountsLeftOut) {
    addOrder(1, 'a', 1);
    addOrder(1, 'f', 2);
    addOrder(2, 'j', 3);
    addOrder(7, 'a', 4);  // no such account
    OrderRecord bad = test::makeOrder(1, "zz", 5);
    bad.id.instrument.key.market = 'A';  // outside the futures markets
    store.addOrder(bad, Transport::Gateway);
    addOrder(1, 'c', 6);
    OrdersList l;
    l.fill(store, env);
    // Six orders go in, but the one on unknown account 7 and the one in market 'A' are left out.
    // Rows run newest first, from order 6 down to order 1.
    ASSERT_EQ(l.rowCount(), 4u);
    EXPECT_EQ(text(l, 0, 0), "6");
    EXPECT_EQ(text(l, 3, 0), "1");
    EXPECT_EQ(l.columns().size(), 21u);
    // "可撤": 'f' (cancel waiting) is not shown, 'j' is.
    l.setFilter(OrderFilter::Cancellable);
    l.fill(store, env);
    ASSERT_EQ(l.rowCount(), 2u);
    EXPECT_EQ(text(l, 0, 0), "3");
    EXPECT_EQ(text(l, 0, 2), "等待开盘");
    EXPECT_EQ(text(l, 1, 0), "1");
    l.setFilter(OrderFilter::NotCancellable);
    l.fill(store, env);
    ASSERT_EQ(l.rowCount(), 2u);
    EXPECT_EQ(text(l, 0, 0), "6");
    EXPECT_EQ(text(l, 1, 0), "2");
}

TEST_F(ListsFixture, OrderCells) {
    const auto i = addOrder(1, 'a', 88);
    store.updateOrder(i, [](OrderRecord& o) {
        o.flags = kFlagSell | kFlagCloseToday | kFlagHedge;
        o.price = 70010;
        o.tradedVolume = 2;
        o.tradePrice = 70000;
        o.batchNumber = 0;
        o.orderTime = 0;
        o.sendTime = static_cast<std::int32_t>(fromChinaTime(2024, 3, 15, 21, 0, 3));
        o.orderType = 1;
        o.systemNumber = 991;
        o.openWaitMarker = kOpenWaitMarker;
    });
    OrdersList l;
    l.fill(store, env);
    ASSERT_EQ(l.rowCount(), 1u);
    // The zero orderTime and batch number leave their cells blank, while the send time shows.
    // Volume 5 comes from makeOrder, and orderType 1 reads as FAK.
    const std::vector<std::string> expected = {"88", "cu2405", "待开盘撤", "　卖", "平今", "70010", "5", "2", "70000", "",
                                               "21:00:03", "", "", "", "", "  保", "FAK", "991", "880001", "张三", "鹭桥期货"};
    for (std::size_t c = 0; c < expected.size(); ++c) EXPECT_EQ(text(l, 0, c), expected[c]) << "column " << c;
    EXPECT_EQ(cls(l, 0, 2), 1);
    EXPECT_EQ(cls(l, 0, 3), 2);
    // Once cancelled the marker is gone and the state reads as it is.
    OrderRecord ret = *store.order(i);
    ret.state = 'd';
    // The return still carries the marker copied from the store, yet the 'd' state clears it.
    store.applyOrderReturn(ret, Transport::Gateway, ReturnOrigin::Live);
    l.fill(store, env);
    EXPECT_EQ(text(l, 0, 2), "已经撤消");
    EXPECT_EQ(store.order(i)->openWaitMarker, 0);
}

TEST_F(ListsFixture, PositionsShowALongAndAShortRowAndDropAClosedSide) {
    PositionRecord p;
    p.id.instrument.key = InstrumentKey::make('0', "cu2405");
    p.id.accountNumber = 1;
    setField(p.id.instrumentId, "cu2405");
    p.longVolume = 3;
    p.longTodayVolume = 1;
    p.longFrozen = 1;
    p.longPositionAverage = 70100;
    p.longOpenAverage = 70050;
    p.longMarkToMarket = -250;
    p.shortVolume = 2;
    p.shortFrozen = 2;
    p.shortMarkToMarket = 500;
    p.shortMargin = 12345.6;
    p.lastPrice = 70000;
    Bytes bytes = encodeRecord(p);
    // Each loadList replaces the positions list, so the second load below leaves one record, not
    // two.
    store.loadList(DayList::Positions, bytes);
    env.lastPrice = [](const InstrumentRef&) { return std::optional<double>(70020); };
    env.decimals = [](const InstrumentRef&) { return std::optional<int>(0); };
    PositionsList l;
    l.fill(store, env);
    ASSERT_EQ(l.rowCount(), 2u);
    EXPECT_EQ(l.rowSource(0), 0);
    EXPECT_EQ(l.rowSource(1), 1);
    EXPECT_EQ(text(l, 0, 1), "买");
    EXPECT_EQ(text(l, 0, 2), "3");
    EXPECT_EQ(text(l, 0, 3), "1");
    // The closable cell is volume minus frozen: 3 - 1 = 2 on the long side and 2 - 2 = 0 on the
    // short side.
    EXPECT_EQ(text(l, 0, 4), "2");  // 3 − frozen 1
    EXPECT_EQ(text(l, 0, 5), "-250");
    EXPECT_EQ(cls(l, 0, 5), 2);
    EXPECT_EQ(text(l, 0, 7), "70100");
    // Column 9 shows the env last price 70020, not the 70000 stored in the record.
    EXPECT_EQ(text(l, 0, 9), "70020");
    EXPECT_EQ(text(l, 0, 10), "");
    EXPECT_EQ(text(l, 0, 11), "投  ");
    EXPECT_EQ(text(l, 1, 1), "　卖");
    EXPECT_EQ(text(l, 1, 4), "0");
    EXPECT_EQ(text(l, 1, 6), "");  // floating 0 is blank
    EXPECT_EQ(text(l, 1, 7), "");  // no average
    // A long margin of zero leaves the cell blank, while the short margin 12345.6 rounds to 12346
    // at zero decimals.
    EXPECT_EQ(text(l, 1, 10), "12346");
    EXPECT_EQ(text(l, 1, 16), "880001");
    // The short side closed: its row goes on the next fill.
    p.shortVolume = 0;
    bytes = encodeRecord(p);
    store.loadList(DayList::Positions, bytes);
    l.fill(store, env);
    ASSERT_EQ(l.rowCount(), 1u);
    EXPECT_EQ(text(l, 0, 1), "买");
}

// Option rows: intrinsic value against the underlying's average (slot 15) and last price, with
// the option's decimals and classed by sign; blank (class 3) when the underlying has no value; the
// expiry date from the variety.
TEST_F(ListsFixture, OptionRowsShowIntrinsicValuesAndTheExpiry) {
    PositionRecord p;
    p.id.instrument.key = InstrumentKey::make('1', "m2405-C-3000");
    p.id.accountNumber = 1;
    setField(p.id.instrumentId, "m2405-C-3000");
    p.longVolume = 1;
    store.loadList(DayList::Positions, encodeRecord(p));
    struct Case {
        bool put;
        std::int64_t average, last;
        const char* averageCell;
        std::uint8_t averageClass;
        const char* lastCell;
        std::uint8_t lastClass;
    };
    // A call with average 31500 gives 150.0 and with last price 29000 gives -100.0. A put flips
    // both signs. Positive values get class 1 and negative values class 2.
    for (const Case& c : {Case{false, 31500, 29000, "150.0", 1, "-100.0", 2},
                          Case{true, 31500, 29000, "-150.0", 2, "100.0", 1},
                          Case{false, 0, 30000, "", 3, "0.0", 3}}) {
        env.option = [&c](const InstrumentRef&) {
            return std::optional<TradeListEnv::OptionFigures>({30000, c.average, c.last, c.put, 1});
        };
        env.expiry = [](const InstrumentRef&) { return std::optional<std::int32_t>(20240412); };
        PositionsList l;
        l.fill(store, env);
        ASSERT_EQ(l.rowCount(), 1u);
        EXPECT_EQ(text(l, 0, 12), c.averageCell);
        EXPECT_EQ(cls(l, 0, 12), c.averageClass);
        EXPECT_EQ(text(l, 0, 13), c.lastCell);
        EXPECT_EQ(cls(l, 0, 13), c.lastClass);
        EXPECT_EQ(text(l, 0, 15), "20240412");
    }
    // Not an option: the cells stay blank.
    env.option = [](const InstrumentRef&) { return std::optional<TradeListEnv::OptionFigures>(); };
    env.expiry = {};
    PositionsList l;
    l.fill(store, env);
    // With no option figures the cell is empty.
    EXPECT_EQ(l.cell(0, 12), "");
    EXPECT_EQ(text(l, 0, 15), "");
}

TEST_F(ListsFixture, FundsRowsAndWeights) {
    // Index 0 is account 1, the first account added.
    store.updateAccount(0, [](AccountRecord& a) {
        a.funds.preBalance = 1000000;
        a.funds.closeProfit = -12.5;
        a.funds.margin = 100;
        a.funds.deliveryMargin = 20;
        a.funds.riskDegree = 0.25f;
    });
    env.weight = [](const AccountRecord& a) { return a.identity.accountNumber == 1 ? 0.10 : 0.0; };
    FundsList l;
    l.fill(store, env);
    ASSERT_EQ(l.rowCount(), 2u);
    EXPECT_EQ(text(l, 0, 0), "880001");
    EXPECT_EQ(text(l, 0, 1), "1000000.00");
    EXPECT_EQ(text(l, 0, 3), "-12.50");
    EXPECT_EQ(cls(l, 0, 3), 2);
    // Column 5 adds margin and delivery margin: 100 + 20 = 120.00.
    EXPECT_EQ(text(l, 0, 5), "120.00");
    EXPECT_EQ(text(l, 0, 13), "0.25");
    // Column 14 is the group number 2 set in the fixture.
    EXPECT_EQ(text(l, 0, 14), "2");
    EXPECT_EQ(text(l, 0, 15), "0.1");
    EXPECT_EQ(text(l, 1, 15), "");
    EXPECT_EQ(text(l, 1, 17), "海岸期货");
}

TEST_F(ListsFixture, TradesNewestFirst) {
    OrderRecord o = test::makeOrder(1, "cu2405", 1);
    o.orderNumber = 41;
    store.addOrder(o, Transport::Gateway);
    store.applyTradeReturn(test::makeTrade(o, 7001, 2, 1), Transport::Gateway, ReturnOrigin::Live);
    store.applyTradeReturn(test::makeTrade(o, 7002, 3, 2), Transport::Gateway, ReturnOrigin::Live);
    env.decimals = [](const InstrumentRef&) { return std::optional<int>(1); };
    TradesList l;
    l.fill(store, env);
    ASSERT_EQ(l.rowCount(), 2u);
    EXPECT_EQ(text(l, 0, 0), "7002");
    // Two trade returns on order 41 list newest first. The price prints with the one decimal that
    // env gives.
    EXPECT_EQ(text(l, 0, 4), "70000.0");
    EXPECT_EQ(text(l, 0, 5), "3");
    EXPECT_EQ(text(l, 0, 7), "41");
}

TEST_F(ListsFixture, TabsFillWhatIsShownAndPaceInPerformanceMode) {
    TradeWindowLists lists;
    lists.setEnv(env);
    lists.setTab(ListKind::Orders, store);
    EXPECT_EQ(store.shownTab(), ListKind::Orders);
    addOrder(1, 'a', 1);
    // notice returns true when it refilled the shown list. A Trades notice on the Orders tab
    // refills nothing.
    EXPECT_TRUE(lists.notice(store, {ListKind::Orders, 1, 0}, 0));
    EXPECT_EQ(lists.orders().rowCount(), 1u);
    EXPECT_FALSE(lists.notice(store, {ListKind::Trades, 2, 0}, 10));
    lists.setPerformanceMode(true);
    addOrder(1, 'a', 2);
    // The last fill was at 0, so a notice at 100 ms is skipped in performance mode.
    EXPECT_FALSE(lists.notice(store, {ListKind::Orders, 3, 1}, 100));  // within 200 ms
    EXPECT_EQ(lists.orders().rowCount(), 1u);
    // A forced fill ignores the pacing and restarts the interval at 150, so the notice at 400, 250
    // ms later, fills again.
    EXPECT_TRUE(lists.fill(store, true, 150));  // forced
    EXPECT_EQ(lists.orders().rowCount(), 2u);
    EXPECT_TRUE(lists.notice(store, {ListKind::Orders, 4, 1}, 400));
    // The two-list tab takes orders and positions notices.
    lists.setTab(ListKind::TwoLists, store);
    EXPECT_TRUE(lists.notice(store, {ListKind::Positions, 5, -1}, 1000));
    EXPECT_EQ(&lists.list(ListKind::TwoLists), &static_cast<TradeList&>(lists.positions()));
    // The filter moves and refills at once.
    lists.setOrderFilter(OrderFilter::NotCancellable, store, 1001);
    // Both orders are in state 'a', which is cancellable, so this filter leaves no rows.
    EXPECT_EQ(lists.orders().rowCount(), 0u);
    // Column hiding lasts until "显示全部字段", which gives width 80.
    lists.hideColumn(ListKind::Orders, 3);
    EXPECT_EQ(lists.orders().columns()[3].width, 0);
    lists.showAllColumns(ListKind::Orders);
    EXPECT_EQ(lists.orders().columns()[3].width, 80);
    EXPECT_EQ(u8(TradeWindowLists::tabTitles()[4]), "双表");
}

TEST_F(ListsFixture, SummaryByGroupAddsUpPerGroupAndInstrument) {
    AccountRecord c = test::makeAccount(0, 3, "880003", false);
    c.groupNumber = 1;
    store.addAccount(c);
    auto pos = [](std::int16_t account, std::string_view code, std::int32_t lv, double avg, std::int32_t sv) {
        PositionRecord p;
        p.id.instrument.key = InstrumentKey::make('0', code);
        p.id.accountNumber = account;
        setField(p.id.instrumentId, code);
        p.longVolume = lv;
        p.longTodayVolume = lv;
        p.longPositionAverage = avg;
        p.longOpenAverage = avg;
        p.longMarkToMarket = 10;
        p.shortVolume = sv;
        p.lastPrice = 100;
        return p;
    };
    Bytes bytes;
    for (const auto& p : {pos(1, "cu2405", 1, 100, 0), pos(2, "cu2405", 1, 100, 0), pos(3, "cu2405", 3, 120, 2),
                          pos(2, "al2405", 2, 50, 0)}) {
        const Bytes b = encodeRecord(p);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    store.loadList(DayList::Positions, bytes);
    const auto now = fromChinaTime(2024, 3, 15, 10, 30, 0);
    // Group 1, accounts 2 and 3, has long cu2405 lots of 1 at 100 and 3 at 120: 4 lots with
    // average (100 + 360) / 4 = 115, and mark-to-market 10 + 10 = 20. Rows are ordered by group,
    // even though account 1 in group 2 was loaded first.
    const auto s = summariseByGroup(store, env, now);
    ASSERT_TRUE(s);
    EXPECT_EQ(u8(s->title), "持仓按组汇总            查询时间 10:30:00 ");
    ASSERT_EQ(s->rows.size(), 4u);
    // Group 1 first (accounts 2 and 3): cu2405 long 4 lots averaged, its short row, then al2405.
    EXPECT_EQ(s->rows[0].group, 1);
    EXPECT_EQ(s->rows[0].instrumentId, "cu2405");
    EXPECT_EQ(s->rows[0].volume, 4);
    EXPECT_DOUBLE_EQ(s->rows[0].positionAverage, 115.0);
    EXPECT_DOUBLE_EQ(s->rows[0].markToMarket, 20.0);
    EXPECT_TRUE(s->rows[1].sell);
    EXPECT_EQ(s->rows[1].volume, 2);
    EXPECT_EQ(s->rows[1].cells()[6], "");  // no today lots on the short side
    EXPECT_EQ(s->rows[2].instrumentId, "al2405");
    EXPECT_EQ(s->rows[3].group, 2);
    EXPECT_EQ(s->rows[3].cells()[3], "1");
    // One account only: nothing.
    TradeManager single;
    single.addAccount(test::makeAccount(0, 1, "880001", false));
    // With a single account there is nothing to group, so no summary is returned.
    EXPECT_FALSE(summariseByGroup(single, env, now));
}

}  // namespace
}  // namespace lq
