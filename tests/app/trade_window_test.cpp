// The trade window against the simulated broker in-process (its gateway front on loopback): the
// demo account logs in by itself, a buy typed into the ticket beside the lists shows in "查委托",
// fills into "查成交" and "查持仓", and a resting order is cancelled with Delete after a
// confirmation; a group of three accounts imported, logged in and sent a 12-lot order by weights
// from the multi-account ticket.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
#include <QTableWidget>
#include <QMenu>
#include <QHeaderView>
#include <QTabBar>
#include <QLineEdit>
#include <QComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QAction>
#include <QCheckBox>
#include <QTimer>

#include "app/order_ticket_panel.h"
#include "app/quote_table_page.h"
#include "app/trade_desk.h"
#include "app/trade_settings_dialog.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "sim/broker_accounts.h"
#include "artifacts.h"
#include "demo_desk.h"
#include "trading/account_transport.h"

namespace lq {
namespace {

std::string logText(TradeWindow& w) {
    std::string out;
    for (const auto& m : w.messages().entries()) out += gbkToUtf8(m.text) + "\n";
    return out;
}

// Types a price and lots into a ticket with the keyboard only and sends: the price field has the
// focus, Enter goes on to the lots, Down walks to the send button, Enter sends.
void typeOrder(OrderTicketPanel* ticket, const std::string& price, int lots) {
    ASSERT_EQ(ticket->model().focused(), TicketField::Price);
    for (int i = 0; i < 12; ++i) press(ticket, Qt::Key_Backspace);
    for (char c : price) press(ticket, Qt::Key_0, QString(QChar(c)));
    press(ticket, Qt::Key_Return);
    ASSERT_EQ(ticket->model().focused(), TicketField::Lots);
    for (char c : std::to_string(lots)) press(ticket, Qt::Key_0, QString(QChar(c)));
    for (int i = 0; i < 20 && ticket->model().focused() != TicketField::Send; ++i) press(ticket, Qt::Key_Down);
    ASSERT_EQ(ticket->model().focused(), TicketField::Send);
    press(ticket, Qt::Key_Return);
}

std::string orderLines(TradeWindow& w) {
    std::string out;
    for (const auto& a : w.store().accounts())
        out += "account " + std::string(a.identity.idText()) + " #" + std::to_string(a.identity.accountNumber) + "\n";
    for (const OrderRecord& o : w.store().orders())
        out += "order #" + std::to_string(o.id.accountNumber) + " " + std::to_string(o.volume) + " traded " +
               std::to_string(o.tradedVolume) + " state " + std::to_string(static_cast<int>(o.state)) + "\n";
    return out;
}

std::optional<OrderRecord> newestOrder(TradeWindow& w) {
    const auto orders = w.store().orders();
    if (orders.empty()) return std::nullopt;
    return orders.back();
}

// The nearest copper month of the demo's market at `now`: the quote table lists it, and so must
// the broker and the order line.
QString demoCopper(std::int64_t now) {
    const auto market = demoMarketAt(now);
    for (const auto& p : market.products)
        if (p.letters == "cu") return QString::fromStdString(sim::contractId(p.market, p.letters, p.months.front()));
    return {};
}

TEST(TradeWindowTest, TradesAndCancelsAgainstTheBrokerInProcess) {
    DemoDesk d(true);
    TradeDesk trade(*d.window, makeAccountTransport);
    trade.bindMarket(d.desk->frame());
    trade.setPushHandler(&d.desk->frame().pushes());  // as the program wires it
    trade.setMarket(&d.desk->frame().market());
    std::string error;
    const std::int64_t shift = DemoDesk::kTradingMoment - d.loop.wallSeconds();
    ASSERT_TRUE(trade.startDemo(d.desk->credentials(), shift, &error)) << error;
    TradeWindow& w = *trade.window();
    // The demo logs in two accounts by themselves: one through the gateway, one through CTP.
    ASSERT_TRUE(processUntil([&] { return w.entry().anyAccount() && w.accountBox()->count() == 2; }, 20000))
        << w.progressLabel()->text().toStdString() << "\n" << logText(w);
    EXPECT_EQ(w.accountBox()->itemText(0).toStdString().find("880001") != std::string::npos, true);
    EXPECT_EQ(w.accountBox()->itemText(1).toStdString().find("880002") != std::string::npos, true);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("交易管理"));
    // The name beside the buttons goes round the accounts; on the funds tab it selects the row.
    {
        w.showTab(ListKind::Funds);
        ASSERT_TRUE(processUntil([&] { return w.grid()->model()->rowCount() == 2; }, 10000));
        ASSERT_EQ(w.accountBox()->currentIndex(), 0);
        const QString first = w.accountName()->text();
        EXPECT_FALSE(first.isEmpty());
        for (int expected : {1, 0}) {
            w.accountName()->click();
            EXPECT_EQ(w.accountBox()->currentIndex(), expected);
            const auto rows = w.grid()->selectionModel()->selectedRows();
            ASSERT_EQ(rows.size(), 1);
            const auto shown = w.store().account(w.lists().list(ListKind::Funds).rowSource(static_cast<std::size_t>(rows.front().row())));
            ASSERT_TRUE(shown);
            EXPECT_NE(w.accountBox()->itemText(expected).toStdString().find(std::string(shown->identity.idText())), std::string::npos);
        }
        EXPECT_EQ(w.accountName()->text(), first);
    }
    // Exchanges seen trading on fresh quotes reach this window's order entry.
    EXPECT_EQ(d.desk->frame().pushes().exchangeWatch().hook(), &w.entry());
    EXPECT_TRUE(d.desk->frame().pushes().exchangeWatch().enabled());
    ASSERT_TRUE(processUntil([&] { return d.liveRows() > 0; }, 20000));
    // The months follow the demo's clock: in December 2026 copper trades from cu2701 on, in the
    // quote table as at the broker.
    const QString copper = demoCopper(DemoDesk::kTradingMoment);
    ASSERT_EQ(copper, QStringLiteral("cu2701"));
    ASSERT_TRUE(d.desk->frame().market().findByExchangeId(copper.toStdString()));

    // A market buy from the ticket (the price field emptied), with the keyboard only.
    w.showTab(ListKind::Orders);
    w.openTicket(copper.toStdString());
    OrderTicketPanel* ticket = w.ticket();
    EXPECT_EQ(ticket->windowTitle(), QStringLiteral("鹭桥下单"));
    EXPECT_EQ(ticket->model().state().instrumentId, copper.toStdString());
    EXPECT_EQ(ticket->model().accountLines().size(), 1u) << "the current account only";
    typeOrder(ticket, "", 2);
    ASSERT_TRUE(processUntil([&] { return newestOrder(w) && newestOrder(w)->state == OrderState::kAllTraded; }, 20000))
        << (newestOrder(w) ? int(newestOrder(w)->state) : -1) << "\n" << logText(w);
    ASSERT_TRUE(processUntil([&] { return w.grid()->model()->rowCount() == 1; }, 5000));
    EXPECT_EQ(w.grid()->model()->index(0, 1).data().toString(), copper);
    EXPECT_TRUE(processUntil([&] { return w.grid()->model()->index(0, 2).data().toString() == QStringLiteral("全部成交"); }, 5000))
        << w.grid()->model()->index(0, 2).data().toString().toStdString();
    ASSERT_TRUE(processUntil([&] { return newestOrder(w)->tradePrice > 0; }, 5000));
    const double filledAt = newestOrder(w)->tradePrice;

    w.tabs()->setCurrentIndex(static_cast<int>(ListKind::Trades));
    ASSERT_TRUE(processUntil([&] {
        w.showTab(ListKind::Trades);
        return w.grid()->model()->rowCount() >= 1;
    }, 10000));
    EXPECT_EQ(w.grid()->model()->index(0, 1).data().toString(), copper);
    w.tabs()->setCurrentIndex(static_cast<int>(ListKind::Positions));
    ASSERT_TRUE(processUntil([&] {
        w.entry().refresh(QueryKind::Positions, false);
        w.showTab(ListKind::Positions);
        return w.grid()->model()->rowCount() >= 1;
    }, 15000));
    EXPECT_EQ(w.grid()->model()->index(0, 2).data().toString(), QStringLiteral("2"));
    // The averages show copper's whole yuan, and every cell of the row fits its column.
    const QString average = w.grid()->model()->index(0, 7).data().toString();
    EXPECT_FALSE(average.isEmpty());
    EXPECT_FALSE(average.contains(QLatin1Char('.'))) << average.toStdString();
    for (int c : {0, 7, 8, 9}) {
        const QString text = w.grid()->model()->index(0, c).data().toString();
        EXPECT_LE(w.grid()->fontMetrics().horizontalAdvance(text) + 6, w.grid()->columnWidth(c))
            << "column " << c << ": " << text.toStdString();
    }
    // The last price comes from the terminal's quotes.
    EXPECT_NE(w.grid()->model()->index(0, 9).data().toString(), QStringLiteral("0"));
    // The broker's position rows find the instrument in the terminal's tables.
    EXPECT_EQ(logText(w).find("找不到对应的"), std::string::npos) << logText(w);
    const auto positions = w.store().positions();
    ASSERT_FALSE(positions.empty());
    EXPECT_TRUE(positions.front().id.instrument.valid());

    // The CTP account trades the same contract at the same broker, once its login has asked for
    // its trading codes.
    ASSERT_TRUE(processUntil([&] {
        const auto accounts = w.store().accounts();
        if (accounts.size() != 2) return false;
        for (std::int32_t i = 0; i < 2; ++i) {
            const AccountTransport* t = w.entry().transportOf(i);
            if (!t || !t->linkUp() || !accounts[static_cast<std::size_t>(i)].hasTradingCode('0')) return false;
        }
        return true;
    }, 20000)) << [&] {
        std::string out = logText(w);
        for (const auto& a : w.store().accounts()) {
            out += "account codes:";
            for (auto c : a.funds.tradingCodes) out += " " + std::to_string(int(c));
            out += "\n";
        }
        return out + w.progressLabel()->text().toStdString() + " / " +
               (d.prompts.asked.empty() ? "" : d.prompts.asked.back().text);
    }();
    w.accountBox()->setCurrentIndex(1);
    w.openTicket(copper.toStdString());
    typeOrder(w.ticket(), "", 1);
    ASSERT_TRUE(processUntil([&] { return w.store().orderCount() == 2 && newestOrder(w)->state == OrderState::kAllTraded; },
                             20000))
        << w.store().orderCount() << " " << (d.prompts.asked.empty() ? "" : d.prompts.asked.back().text) << "\n"
        << logText(w);
    EXPECT_NE(newestOrder(w)->id.accountNumber, w.store().orders().front().id.accountNumber);
    // Both accounts' orders carry the broker's (the demo's shifted) clock, the CTP one as well.
    for (const OrderRecord& o : w.store().orders())
        EXPECT_LT(std::abs(o.orderTime - (d.loop.wallSeconds() + shift)), 120) << "account #" << o.id.accountNumber;
    EXPECT_EQ(logText(w).find("找不到对应的"), std::string::npos) << logText(w);
    w.accountBox()->setCurrentIndex(0);

    // A buy well under the market rests; Delete cancels it once confirmed.
    w.showTab(ListKind::Orders);
    const double low = std::floor(filledAt * 0.98 / 10) * 10;
    // The ticket stayed open on its contract for the next order.
    EXPECT_EQ(ticket->model().state().instrumentId, copper.toStdString());
    typeOrder(ticket, QString::number(low, 'f', 0).toStdString(), 1);
    ASSERT_TRUE(processUntil([&] { return newestOrder(w) && newestOrder(w)->orderNumber != 0 &&
                                          newestOrder(w)->state == OrderState::kQueued; }, 20000));
    // While it works, 系统 → 退出 asks first.
    ASSERT_TRUE(d.window->exitConcern);
    EXPECT_EQ(d.window->exitConcern(), "还有1笔委托未成交");
    w.showTab(ListKind::Orders);
    w.grid()->selectRow(0);
    d.prompts.yesNoAnswers.push_back(true);
    press(w.grid(), Qt::Key_Delete);
    ASSERT_TRUE(processUntil([&] { return newestOrder(w)->state == OrderState::kCancelled; }, 20000))
        << int(newestOrder(w)->state);
    ASSERT_FALSE(d.prompts.asked.empty());
    EXPECT_EQ(d.prompts.asked.back().title, "鹭桥撤单确认");
    EXPECT_EQ(d.window->exitConcern(), "");
    // Both accounts' positions show: the CTP account's once its positions query has answered.
    EXPECT_TRUE(processUntil([&] {
        const auto held = w.store().positions();
        return held.size() >= 2 && held[0].id.accountNumber != held[1].id.accountNumber;
    }, 15000)) << logText(w);

    // F12 on the quote table opens the frame's ticket, which trades through this window's accounts.
    trade.bindPages(*d.pages);
    QuoteTablePage* page = d.tables().page();
    ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 0; }, 15000));
    page->setFocus();
    page->startLookup(QStringLiteral("cu2703"));
    press(page->lookupEdit(), Qt::Key_Return);
    press(page, Qt::Key_F12);
    OrderTicketPanel* frameTicket = d.pages->ticket();
    ASSERT_NE(frameTicket, nullptr);
    ASSERT_EQ(frameTicket->model().state().instrumentId, "cu2703");
    EXPECT_EQ(frameTicket->model().accountLines().size(), 2u) << "both demo accounts";
    // Both demo transports answer the ticket's margin-rate question (the gateway by its maximum
    // volume, CTP by its rate query): the openable estimate shows for each account.
    for (int account = 0; account < 2; ++account) {
        frameTicket->model().setAccount(account);
        EXPECT_TRUE(processUntil([&] { return !frameTicket->model().openableLabel().empty(); }, 20000))
            << "account " << account << "\n" << logText(w);
    }
    frameTicket->model().setAccount(0);
    EXPECT_FALSE(w.ticket()->model().openableLabel().empty()) << "the window's ticket asks as well";
    frameTicket->model().focus(TicketField::Send);
    press(frameTicket, Qt::Key_Return);
    EXPECT_NE(frameTicket->message(), QStringLiteral("请先登录交易帐户!"));
    ASSERT_TRUE(processUntil([&] {
        for (const OrderRecord& o : w.store().orders())
            if (o.id.idText() == "cu2703") return true;
        return logText(w).find("cu2703") != std::string::npos;
    }, 10000)) << logText(w);

    w.showTab(ListKind::TwoLists);
    processUntil([] { return false; }, 300);
    EXPECT_TRUE(w.grab().save(QString::fromStdString(test::artifact("trade_window.png").string()), "PNG"));

    // The demo as a trader sees it: the quote table with the trade window beside it.
    const QPixmap frame = d.window->grab();
    const QPixmap trading = w.grab();
    QPixmap both(std::max(frame.width(), trading.width()), frame.height() + trading.height());
    both.fill(Qt::black);
    QPainter p(&both);
    p.drawPixmap(0, 0, frame);
    p.drawPixmap(0, frame.height(), trading);
    p.end();
    EXPECT_TRUE(both.save(QString::fromStdString(test::artifact("demo_with_trading.png").string()), "PNG"));

    // "退出" on the funds tab logs every account out.
    w.showTab(ListKind::Funds);
    w.tabButton(3)->click();
    EXPECT_EQ(w.accountBox()->count(), 0);
    EXPECT_FALSE(w.entry().anyAccount());
    EXPECT_FALSE(w.accountName()->isVisibleTo(&w));
}

TEST(TradeWindowTest, MenuKeyOpensTheWindowAndTheTicketRefusesWithoutAnAccount) {
    DemoDesk d(false);
    TradeDesk trade(*d.window, makeAccountTransport);
    EXPECT_EQ(d.window->tradeAction()->shortcut(), QKeySequence(Qt::Key_F11));
    d.window->tradeAction()->trigger();
    ASSERT_NE(trade.window(), nullptr);
    TradeWindow& w = *trade.window();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.tabs()->count(), 8);
    EXPECT_EQ(w.tabs()->tabText(0), QStringLiteral("帐户资金"));
    // No account: the ticket says so and makes nothing.
    w.openTicket("cu2405");
    EXPECT_EQ(w.ticket()->model().state().instrumentId, "cu2405");
    w.ticket()->model().focus(TicketField::Send);
    press(w.ticket(), Qt::Key_Return);
    EXPECT_EQ(w.store().orderCount(), 0u);
    EXPECT_EQ(w.ticket()->message(), QStringLiteral("请先登录交易帐户!"));
    // The buttons of each tab: first, "刷新", third, fourth ("" = hidden); all reachable with Tab.
    const std::pair<ListKind, QStringList> buttons[] = {
        {ListKind::Funds, {"多帐户", "刷新", "转帐", "退出"}}, {ListKind::Positions, {"", "刷新", "", ""}},
        {ListKind::Orders, {"全撤", "刷新", "", ""}},          {ListKind::Trades, {"", "刷新", "", ""}},
        {ListKind::TwoLists, {"全撤", "刷新", "", ""}},        {ListKind::Triggers, {"", "", "", ""}},
        {ListKind::PreSet, {"", "", "", ""}},                  {ListKind::Arbitrage, {"", "", "", ""}},
    };
    for (const auto& tab : buttons) {
        w.showTab(tab.first);
        QStringList shown;
        for (int b = 0; b < 4; ++b) shown << (w.tabButton(b)->isVisibleTo(&w) ? w.tabButton(b)->text() : QString());
        EXPECT_EQ(shown, tab.second) << "tab " << int(tab.first);
    }
    EXPECT_FALSE(w.tabButton(2)->isEnabled()) << "no bank transfer yet";
    for (QWidget* b : {static_cast<QWidget*>(w.tabButton(0)), static_cast<QWidget*>(w.tabButton(1)),
                       static_cast<QWidget*>(w.accountName()), static_cast<QWidget*>(w.settingsButton())})
        EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(w.accountName()->isVisibleTo(&w)) << "no account, no name";
    w.accountName()->click();  // nothing to go round
    // "设置" opens "下单设置"; a larger list size rebuilds the columns in a larger font, and the
    // other risk degree reaches the store.
    w.showTab(ListKind::Funds);
    const int fontBefore = w.grid()->fontInfo().pixelSize();
    const int widthBefore = w.grid()->columnWidth(1);
    QString sheetTitle;
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<TradeSettingsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        sheetTitle = sheet->windowTitle();
        sheet->fontSizeBox()->setValue(1);
        sheet->riskBox()->setCurrentIndex(1);
        sheet->accept();
    });
    const RiskSetting riskBefore = w.store().riskSetting();
    w.settingsButton()->click();
    EXPECT_EQ(sheetTitle, QStringLiteral("下单设置"));
    EXPECT_GT(w.grid()->fontInfo().pixelSize(), fontBefore);
    EXPECT_GT(w.grid()->columnWidth(1), widthBefore);
    EXPECT_NE(w.store().riskSetting(), riskBefore);
    EXPECT_EQ(w.store().riskSetting(), w.config().switches().risk());
    // An unknown contract is refused in the ticket's code input.
    EXPECT_FALSE(w.ticket()->model().changeContract("zz9999").empty());
    // The column menu: a hidden column stays hidden through refills; shown again, it is 80 wide
    // (scaled with the font).
    w.showTab(ListKind::Orders);
    ASSERT_GT(w.grid()->columnWidth(2), 0);
    w.hideColumn(2);
    w.showTab(ListKind::Trades);
    w.showTab(ListKind::Orders);
    EXPECT_EQ(w.grid()->columnWidth(2), 0);
    w.showAllColumns();
    EXPECT_GE(w.grid()->columnWidth(2), 80);
    // The orders menu offers the cancels and the filters; without a selection nothing is cancelled.
    QStringList items;
    for (QAction* a : w.ordersMenu()->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items, (QStringList{"单笔撤单", "全部撤单", "本批号撤单", "本组撤单", "显示全部委托单", "显示可撤委托单",
                                  "显示不可撤委托单"}));
    EXPECT_EQ(w.cancelSelectedBatch(), 0);
    EXPECT_EQ(w.cancelSelectedGroup(), 0);
    for (QAction* a : w.ordersMenu()->actions())
        if (a->text() == QStringLiteral("显示不可撤委托单")) a->trigger();
    EXPECT_EQ(w.lists().orders().filter(), OrderFilter::NotCancellable);
    // No group logged in: the multi-account ticket asks for the group login first.
    w.groupButton(3)->click();
    ASSERT_EQ(d.prompts.asked.size(), 1u);
    EXPECT_EQ(d.prompts.asked.back().text, "请先组登录");
    // A double click on the message line shows the summary of the messages.
    w.messages().add("hello", 0, d.loop.wallSeconds());
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.messageLine(), &dbl);
    ASSERT_EQ(d.prompts.asked.size(), 2u);
    EXPECT_EQ(d.prompts.asked.back().title, "交易信息汇总");
    EXPECT_NE(d.prompts.asked.back().text.find("hello\r\n"), std::string::npos);
    // Delete with nothing selected does nothing.
    w.showTab(ListKind::Orders);
    press(w.grid(), Qt::Key_Delete);
    EXPECT_EQ(d.prompts.asked.size(), 2u);
}

TEST(TradeWindowTest, GroupOfThreeByWeightsSplitsTwelveLotsAndEachFillsAtTheBroker) {
    DemoDesk d(true);
    // Three accounts at the broker, made as luqiao-brokerd add-account makes them, before it starts.
    const Installation home(d.dir / "home");
    const std::pair<std::string, std::string> members[] = {{"7200001", "g-lead-1"}, {"7200002", "g-two-2"}, {"7200003", "g-three-3"}};
    for (const auto& m : members)
        ASSERT_EQ(sim::addBrokerAccount(home.file("sim\\broker_accounts.txt"), m.first, m.second, 5e6), "");
    TradeDesk trade(*d.window, makeAccountTransport);
    trade.bindMarket(d.desk->frame());
    trade.setMarket(&d.desk->frame().market());  // as the program wires it
    std::string error;
    const std::int64_t shift = DemoDesk::kTradingMoment - d.loop.wallSeconds();
    ASSERT_TRUE(trade.startDemo(d.desk->credentials(), shift, &error)) << error;
    TradeWindow& w = *trade.window();
    // The demo's own two accounts first (the group's take the numbers after theirs).
    ASSERT_TRUE(processUntil([&] { return w.entry().anyAccount() && w.accountBox()->count() == 2; }, 20000)) << logText(w);
    ASSERT_TRUE(processUntil([&] { return d.liveRows() > 0; }, 20000));
    const std::string copper = demoCopper(DemoDesk::kTradingMoment).toStdString();

    // "组导入": the group text names the demo broker's gateway server and the weights 1, 2, 3.
    int server = -1;
    for (std::size_t i = 0; i < w.config().servers().size(); ++i)
        if (w.config().servers()[i].port == trade.demoBroker()->gatewayPort()) server = static_cast<int>(i);
    ASSERT_GE(server, 0);
    std::string text = "; the demo group\n#group 3\n";
    for (int i = 0; i < 3; ++i)
        text += members[i].first + " " + members[i].second + " " + std::to_string(server) + " " + std::to_string(i + 1) + "\n";
    const auto textFile = d.dir / "group3.txt";
    ASSERT_EQ(writeFileAtomic(textFile, text), "");
    EXPECT_EQ(w.importGroup(textFile), "");
    EXPECT_NE(w.importGroup(d.dir / "missing.txt"), "");

    // "组登录" with another password than the lead's: refused, nothing logs in.
    const std::size_t asked = d.prompts.asked.size();
    EXPECT_FALSE(w.loginGroup({3, members[0].first, "not-it", server}));
    ASSERT_EQ(d.prompts.asked.size(), asked + 1);
    EXPECT_NE(d.prompts.asked.back().text.find("组登录失败!"), std::string::npos);
    EXPECT_EQ(w.group(), nullptr);
    // With the lead's: each account logs in through its own link, with a line per account.
    ASSERT_TRUE(w.loginGroup({3, members[0].first, members[0].second, server}));
    ASSERT_TRUE(processUntil([&] { return w.group() && w.group()->complete(); }, 30000)) << w.progressLabel()->text().toStdString();
    // (the label may already show a later step of the demo's own accounts, which log in meanwhile)
    EXPECT_NE(logText(w).find("组交易登录全部成功(共3个帐户)"), std::string::npos) << logText(w);
    ASSERT_TRUE(processUntil([&] { return w.accountBox()->count() == 5; }, 10000));

    // The market's price, from a one-lot market buy of the demo account.
    w.openTicket(copper);
    typeOrder(w.ticket(), "", 1);
    // (the fill's price comes with the trade return, which may follow the order's last state)
    ASSERT_TRUE(processUntil([&] { return newestOrder(w) && newestOrder(w)->state == OrderState::kAllTraded &&
                                          newestOrder(w)->tradePrice > 0; }, 20000))
        << orderLines(w) << logText(w);
    const double price = std::ceil(newestOrder(w)->tradePrice * 1.02 / 10) * 10;
    ASSERT_GT(price, 0);

    // "多帐户下单" on the copper month, "权数下单", 12 lots at a price over the market: 2/4/6. (A market order
    // takes only the lots at the broker's quote at once; a limit order waits for the rest.)
    w.openGroupTicket(copper);
    OrderTicketPanel* ticket = w.groupTicket();
    ASSERT_NE(ticket, nullptr);
    EXPECT_EQ(ticket->windowTitle(), QStringLiteral("鹭桥多帐户下单"));
    ticket->model().setMethod(static_cast<int>(GroupSizing::Weights));
    EXPECT_EQ(ticket->model().accountRows().size(), 3u);
    ticket->model().focus(TicketField::Price);
    const std::size_t before = w.store().orderCount();
    typeOrder(ticket, QString::number(price, 'f', 0).toStdString(), 12);
    EXPECT_EQ(ticket->message(), QString());
    ASSERT_EQ(w.store().orderCount(), before + 3);
    for (std::size_t i = before; i < w.store().orderCount(); ++i) {
        const double sent = w.store().orders()[i].price;  // a copy: the record is packed
        EXPECT_EQ(sent, price) << "a limit order, at the typed price";
    }

    std::map<std::string, std::int32_t> filled;
    ASSERT_TRUE(processUntil([&] {
        filled.clear();
        for (const auto& a : w.store().accounts()) {
            const std::string id(a.identity.idText());
            for (const OrderRecord& o : w.store().orders()) {
                const std::int16_t number = o.id.accountNumber;
                if (number == a.identity.accountNumber && o.state == OrderState::kAllTraded) filled[id] += o.tradedVolume;
            }
        }
        return filled[members[0].first] == 2 && filled[members[1].first] == 4 && filled[members[2].first] == 6;
    }, 30000)) << filled[members[0].first] << "/" << filled[members[1].first] << "/" << filled[members[2].first] << "\n"
               << orderLines(w) << logText(w) << trade.demoBroker()->command("dump");
    EXPECT_EQ(filled[std::string(kDemoTradeAccount)], 1) << "the demo's own account takes no part";
    // The group's logins, which bring no instruments of their own, find them in the terminal's tables.
    EXPECT_EQ(logText(w).find("找不到对应的"), std::string::npos) << logText(w);

    // "按组汇总" in the positions list's menu: group 3 holds the 12 lots of copper, the demo account
    // (in no group) its one lot.
    ASSERT_TRUE(processUntil([&] {
        w.entry().refresh(QueryKind::Positions, false);
        std::int32_t held = 0;
        for (const PositionRecord& p : w.store().positions()) held += p.longVolume;
        return held == 13;
    }, 15000)) << orderLines(w);
    for (const PositionRecord& p : w.store().positions()) {
        const InstrumentRef ref = p.id.instrument;
        EXPECT_TRUE(ref.valid()) << "account #" << p.id.accountNumber;
    }
    w.showTab(ListKind::Positions);
    ASSERT_EQ(w.positionsMenu()->actions().size(), 1);
    EXPECT_EQ(w.positionsMenu()->actions()[0]->text(), QStringLiteral("按组汇总"));
    w.positionsMenu()->actions()[0]->trigger();
    QTableWidget* summary = w.groupSummary();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_TRUE(summary->windowTitle().startsWith(QStringLiteral("持仓按组汇总"))) << summary->windowTitle().toStdString();
    EXPECT_EQ(summary->horizontalHeaderItem(3)->text(), QStringLiteral("买持仓"));
    std::map<QString, QString> byGroup;  // group -> long lots of copper
    for (int r = 0; r < summary->rowCount(); ++r)
        if (summary->item(r, 1) && summary->item(r, 1)->text() == QString::fromStdString(copper) && summary->item(r, 3))
            byGroup[summary->item(r, 0)->text()] = summary->item(r, 3)->text();
    EXPECT_EQ(byGroup[QStringLiteral("3")], QStringLiteral("12"));
    EXPECT_EQ(byGroup[QStringLiteral("0")], QStringLiteral("1"));
    // A second request refreshes the same window.
    EXPECT_TRUE(w.showGroupSummary());
    EXPECT_EQ(w.groupSummary(), summary);

    // "组退出": the group's accounts leave the account box.
    w.groupButton(2)->click();
    EXPECT_EQ(w.group(), nullptr);
    EXPECT_EQ(w.accountBox()->count(), 2);
    // Logged in again, the group is logged out with the window.
    ASSERT_TRUE(w.loginGroup({3, members[0].first, members[0].second, server}));
    ASSERT_TRUE(processUntil([&] { return w.group() && w.group()->complete(); }, 30000));
}

}  // namespace
}  // namespace lq
