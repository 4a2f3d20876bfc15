// The order ticket on the demo desk: F12 on the quote table's cu2703 row opens it, a price and lots
// are typed with the keyboard only, and Enter on the send button hands the order to order entry;
// F12 on the chart opens it on the chart's contract.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>

#include "app/artifacts.h"
#include "app/demo_desk.h"
#include "app/order_ticket_panel.h"
#include "platform/gbk.h"

namespace lq {
namespace {

struct OneAccount : TicketAccounts {
    std::vector<TicketAccount> accounts(const InstrumentRef&) const override {
        TicketAccount a;
        a.label = gbk("880001-演示@模拟期货");
        a.storeIndex = 0;
        a.available = 1e6;
        return {a};
    }
    void queryMarginRate(std::int32_t, const MarginRateQuestion&) override {}
};

struct Recorder : TicketOrderSink {
    std::vector<TicketState> tickets;
    std::vector<std::int32_t> volumes;
    std::string place(const TicketState& t, std::int32_t, std::int32_t volume, std::uint32_t) override {
        tickets.push_back(t);
        volumes.push_back(volume);
        return {};
    }
};

TEST(OrderTicketDesk, OpensFromTheQuoteTableAndSendsWithTheKeyboardOnly) {
    DemoDesk d(true);
    OneAccount accounts;
    Recorder sink;
    d.pages->bindTicket(&accounts, &sink, TicketSettings{});
    QuoteTablePage* page = d.tables().page();
    ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 0 && d.liveRows() > 0; }, 15000));
    page->setFocus();
    page->startLookup(QStringLiteral("cu2703"));
    press(page->lookupEdit(), Qt::Key_Return);
    press(page, Qt::Key_F12);
    OrderTicketPanel* ticket = d.pages->ticket();
    ASSERT_NE(ticket, nullptr);
    ASSERT_TRUE(ticket->isVisible());
    EXPECT_EQ(ticket->windowTitle(), QStringLiteral("鹭桥下单"));
    EXPECT_EQ(ticket->model().state().instrumentId, "cu2703");
    ASSERT_TRUE(processUntil([&] { return !ticket->model().quoteLabels().ask.empty(); }, 10000));

    // The price field has the focus: clear it and type a price, Enter to the lots, type 2.
    EXPECT_EQ(ticket->model().focused(), TicketField::Price);
    for (int i = 0; i < 12; ++i) press(ticket, Qt::Key_Backspace);
    const std::string ask = ticket->model().quoteLabels().ask;
    for (char c : ask) press(ticket, Qt::Key_0, QString(QChar(c)));
    press(ticket, Qt::Key_Return);
    EXPECT_EQ(ticket->model().focused(), TicketField::Lots);
    press(ticket, Qt::Key_2, QStringLiteral("2"));
    press(ticket, Qt::Key_Right);  // one lot more
    for (int i = 0; i < 20 && ticket->model().focused() != TicketField::Send; ++i) press(ticket, Qt::Key_Down);
    ASSERT_EQ(ticket->model().focused(), TicketField::Send);
    ticket->resize(540, 430);
    const auto png = test::artifact("order_ticket.png");
    ASSERT_TRUE(ticket->grab().save(QString::fromStdString(png.string())));
    EXPECT_GT(QImage(QString::fromStdString(png.string())).width(), 400);

    press(ticket, Qt::Key_Return);
    ASSERT_EQ(sink.tickets.size(), 1u);
    EXPECT_EQ(sink.volumes[0], 3);
    EXPECT_EQ(sink.tickets[0].instrumentId, "cu2703");
    EXPECT_EQ(OrderTicketModel::formatPrice(sink.tickets[0].price, sink.tickets[0].decimals), ask);
    EXPECT_FALSE(ticket->isVisible()) << "the ticket closes after the order";

    // F12 on the chart opens the ticket on the chart's contract.
    press(page, Qt::Key_Return);
    ASSERT_EQ(d.window->pages()->currentWidget(), &d.pages->chart());
    press(&d.pages->chart(), Qt::Key_F12);
    EXPECT_TRUE(d.pages->ticket()->isVisible());
    EXPECT_EQ(d.pages->ticket()->model().state().instrumentId, "cu2703");
    // Without a trade window the send is refused with a word to log in first.
    d.pages->bindTicket(nullptr, nullptr, TicketSettings{});
    d.pages->openTicket(*d.pages->chart().instrument());
    d.pages->ticket()->model().focus(TicketField::Send);
    press(d.pages->ticket(), Qt::Key_Return);
    EXPECT_EQ(d.pages->ticket()->message(), QStringLiteral("请先登录交易帐户!"));
}

}  // namespace
}  // namespace lq
