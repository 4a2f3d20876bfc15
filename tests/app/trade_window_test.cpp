// The trade window against the simulated broker in-process (its gateway front on loopback): the
// demo account logs in by itself, a buy sent from the order line shows in "查委托", fills into
// "查成交" and "查持仓", and a resting order is cancelled with Delete after a confirmation.
#include <gtest/gtest.h>

#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
#include <QTabBar>
#include <QLineEdit>
#include <QComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QAction>

#include "app/trade_desk.h"
#include "platform/gbk.h"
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
    // Exchanges seen trading on fresh quotes reach this window's order entry.
    EXPECT_EQ(d.desk->frame().pushes().exchangeWatch().hook(), &w.entry());
    EXPECT_TRUE(d.desk->frame().pushes().exchangeWatch().enabled());
    ASSERT_TRUE(processUntil([&] { return d.liveRows() > 0; }, 20000));
    // The months follow the demo's clock: in December 2026 copper trades from cu2701 on, in the
    // quote table as at the broker.
    const QString copper = demoCopper(DemoDesk::kTradingMoment);
    ASSERT_EQ(copper, QStringLiteral("cu2701"));
    ASSERT_TRUE(d.desk->frame().market().findByExchangeId(copper.toStdString()));

    // A market buy from the order line: Enter sends.
    w.showTab(ListKind::Orders);
    w.codeEdit()->setText(copper);
    w.sideBox()->setCurrentIndex(0);
    w.offsetBox()->setCurrentIndex(0);
    w.priceEdit()->clear();
    w.lotsBox()->setValue(2);
    press(w.priceEdit(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return newestOrder(w) && newestOrder(w)->state == OrderState::kAllTraded; }, 20000))
        << (newestOrder(w) ? int(newestOrder(w)->state) : -1) << "\n" << logText(w);
    ASSERT_TRUE(processUntil([&] {
        return w.grid()->model()->rowCount() == 1 &&
               w.grid()->model()->index(0, 2).data().toString() == QStringLiteral("全部成交");
    }, 5000));
    EXPECT_EQ(w.grid()->model()->index(0, 1).data().toString(), copper);
    const double filledAt = newestOrder(w)->tradePrice;
    ASSERT_GT(filledAt, 0);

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
    w.priceEdit()->clear();
    w.lotsBox()->setValue(1);
    press(w.priceEdit(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return w.store().orderCount() == 2 && newestOrder(w)->state == OrderState::kAllTraded; },
                             20000))
        << w.store().orderCount() << " " << (d.prompts.asked.empty() ? "" : d.prompts.asked.back().text) << "\n"
        << logText(w);
    EXPECT_NE(newestOrder(w)->id.accountNumber, w.store().orders().front().id.accountNumber);
    EXPECT_EQ(logText(w).find("找不到对应的"), std::string::npos) << logText(w);
    w.accountBox()->setCurrentIndex(0);

    // A buy well under the market rests; Delete cancels it once confirmed.
    w.showTab(ListKind::Orders);
    const double low = std::floor(filledAt * 0.98 / 10) * 10;
    w.priceEdit()->setText(QString::number(low, 'f', 0));
    w.lotsBox()->setValue(1);
    w.sendButton()->click();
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
}

TEST(TradeWindowTest, MenuKeyOpensTheWindowAndTheOrderLineRefusesBadInput) {
    DemoDesk d(false);
    TradeDesk trade(*d.window, makeAccountTransport);
    EXPECT_EQ(d.window->tradeAction()->shortcut(), QKeySequence(Qt::Key_F11));
    d.window->tradeAction()->trigger();
    ASSERT_NE(trade.window(), nullptr);
    TradeWindow& w = *trade.window();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.tabs()->count(), 8);
    EXPECT_EQ(w.tabs()->tabText(0), QStringLiteral("帐户资金"));
    // No account: the order line says so and makes nothing.
    w.codeEdit()->setText(QStringLiteral("cu2405"));
    press(w.codeEdit(), Qt::Key_Return);
    EXPECT_EQ(w.store().orderCount(), 0u);
    ASSERT_FALSE(d.prompts.asked.empty());
    EXPECT_EQ(d.prompts.asked.back().text, "请先登录交易帐户");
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

}  // namespace
}  // namespace lq
