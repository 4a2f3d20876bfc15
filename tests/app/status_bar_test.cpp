// The status bar's link panes and the window's page title: the headless LinkStatus on a fake
// clock, then the demo terminal offscreen (connected, 系统 → 断开连接, pages and the chart).
// Ahead of Qt, whose "slots" keyword would otherwise meet a member of that name.
#include "history/history_services.h"

#include "quotelink/link_status.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>

#include "app/artifacts.h"
#include "app/demo_desk.h"
#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "quotelink/server_list.h"

namespace lq {
namespace {

// Seconds of silence allowed before the alarm. With 70, one second more reads as "71秒".
constexpr std::int64_t kLimit = 70;
// The fake clock's base, 10:30:00 China time, computed so that it does not depend on the machine's
// zone.
const std::int64_t kMorning = fromChinaTime(2026, 12, 14, 10, 30, 0);

TEST(LinkStatus, StateQuietTimeAndTextsOnAFakeClock) {
    LinkStatus s(kLimit);
    s.setServer("本机模拟主站");
    EXPECT_EQ(LinkStatus::clockText(kMorning), "北京时间 10:30:00") << "China time whatever the machine's zone";
    // Time 0 reads 08:00:00 because China time is UTC+8.
    EXPECT_EQ(LinkStatus::clockText(0), "北京时间 08:00:00");
    EXPECT_TRUE(s.alarm(kMorning)) << "not yet connected";
    EXPECT_EQ(s.linkText(kMorning), "已断开 本机模拟主站");
    EXPECT_EQ(s.lastPushText(), "最后推送 --");

    // Each step first records a push when pushAt is non-zero. It then sets the state at time `at`
    // and checks the alarm flag and the link text at that same moment.
    struct Step {
        const char* what;
        LinkState state;
        std::int64_t pushAt;  // 0: none at this step
        std::int64_t at;
        bool alarm;
        const char* text;
    };
    // Traced: connecting at +10 and checking at +80 gives exactly 70 quiet seconds, which is no
    // alarm. At +81 the quiet time is 81 − 10 = 71, which alarms. The push at +100 checked at +300
    // gives 200. After the reconnect at +302, 71 is counted from +302.
    const Step steps[] = {
        {"connection being opened", LinkState::Connecting, 0, kMorning + 5, true, "正在连接 本机模拟主站"},
        {"connected, no push yet", LinkState::Connected, 0, kMorning + 10, false, "已连接 本机模拟主站"},
        {"quiet exactly the limit since connecting", LinkState::Connected, 0, kMorning + 10 + kLimit, false,
         "已连接 本机模拟主站"},
        {"quiet one second longer", LinkState::Connected, 0, kMorning + 11 + kLimit, true,
         "本机模拟主站 推送中断 71秒"},
        {"a push ends the stall", LinkState::Connected, kMorning + 100, kMorning + 101, false, "已连接 本机模拟主站"},
        {"pushes stop", LinkState::Connected, 0, kMorning + 100 + 200, true, "本机模拟主站 推送中断 200秒"},
        {"link lost, reconnect under way", LinkState::Reconnecting, 0, kMorning + 301, true, "正在重连 本机模拟主站"},
        // The old push says nothing about the new link: its quiet time counts from the reconnect.
        {"reconnected", LinkState::Connected, 0, kMorning + 302, false, "已连接 本机模拟主站"},
        {"reconnected and quiet", LinkState::Connected, 0, kMorning + 302 + kLimit + 1, true,
         "本机模拟主站 推送中断 71秒"},
        {"disconnected by the user", LinkState::Disconnected, 0, kMorning + 400, true, "已断开 本机模拟主站"},
    };
    for (const Step& st : steps) {
        if (st.pushAt) s.pushArrived(st.pushAt);
        s.setState(st.state, st.at);
        EXPECT_EQ(s.alarm(st.at), st.alarm) << st.what;
        EXPECT_EQ(s.linkText(st.at), st.text) << st.what;
    }
    // The push at kMorning + 100 is 10:31:40, and disconnecting keeps it.
    EXPECT_EQ(s.lastPushText(), "最后推送 10:31:40") << "the last push survives the disconnect";
    s.setServer("");
    // With an empty server name the text falls back to a generic name.
    EXPECT_EQ(s.linkText(kMorning), "已断开 行情主站") << "no server chosen";
}

// Reloads the profile's server list and returns the current server's name in UTF-8. It returns an
// empty string when the index is negative or past the end.
std::string currentServerName(MainWindow& w) {
    ServerList servers(w.services().profile);
    servers.reload();
    const int i = servers.current();
    return i >= 0 && i < static_cast<int>(servers.servers().size()) ? gbkToUtf8(servers.servers()[static_cast<std::size_t>(i)].name)
                                                                    : std::string();
}

TEST(StatusBarDesk, LinkPanesFollowTheDemoLinkAndTheDisconnectCommand) {
    DemoDesk d(true);
    MainWindow& w = *d.window;
    ASSERT_TRUE(processUntil([&] { return d.desk->frame().session().connected(); }, 15000));
    // A non-zero last push time shows that at least one push has arrived.
    ASSERT_TRUE(processUntil([&] { return d.desk->linkStatus().lastPush() > 0; }, 15000)) << "pushes arrive";
    const QString server = QString::fromStdString(currentServerName(w));
    ASSERT_FALSE(server.isEmpty());
    // The pane updates on its own timing, so the test waits up to 3 s for the exact text.
    ASSERT_TRUE(processUntil([&] { return w.linkPane()->text() == QStringLiteral("已连接 ") + server; }, 3000))
        << w.linkPane()->text().toStdString();
    EXPECT_FALSE(w.linkAlarm());
    EXPECT_TRUE(w.lastPushPane()->text().startsWith(QStringLiteral("最后推送 ")));
    // The pane no longer shows the placeholder, so a push time is on show.
    EXPECT_NE(w.lastPushPane()->text(), QStringLiteral("最后推送 --"));
    EXPECT_TRUE(w.clockPane()->text().startsWith(QStringLiteral("北京时间 ")));

    // 系统 → 断开连接: the prices stop, and the status bar says so at once, in red.
    const QString lastPush = w.lastPushPane()->text();
    w.disconnectAction()->trigger();
    // The check comes right after trigger with no event processing, so the command updates the
    // pane synchronously.
    EXPECT_EQ(w.linkPane()->text(), QStringLiteral("已断开 ") + server);
    EXPECT_TRUE(w.linkAlarm());
    EXPECT_TRUE(w.linkPane()->styleSheet().contains(QStringLiteral("#c00000")));
    // The clock goes on; no automatic reconnect follows a manual disconnect.
    const QString clock = w.clockPane()->text();
    // The clock changing shows that the status timer keeps running while the link stays down.
    ASSERT_TRUE(processUntil([&] { return w.clockPane()->text() != clock; }, 3000)) << "the clock ticks";
    EXPECT_EQ(w.linkPane()->text(), QStringLiteral("已断开 ") + server);
    EXPECT_EQ(w.lastPushPane()->text(), lastPush) << "the last push's time stays for the trader to see";
    const auto png = test::artifact("demo_status_disconnected.png");
    ASSERT_TRUE(w.saveScreenshot(QString::fromStdString(png.string())));

    // 连接主站 again: connected and green.
    w.connectAction()->trigger();
    ASSERT_TRUE(processUntil([&] { return w.linkPane()->text() == QStringLiteral("已连接 ") + server; }, 15000));
    EXPECT_FALSE(w.linkAlarm());
}

TEST(StatusBarDesk, TitleAndMenuNameTheOpenPageAndForeignMarketsHaveTables) {
    DemoDesk d(true);
    MainWindow& w = *d.window;
    QuoteTablePage* page = d.tables().page();
    ASSERT_TRUE(processUntil([&] { return w.pages()->currentWidget() == page && page->model().rowCount() > 0; }, 15000));
    // The first page's title is expected once the table is showing.
    ASSERT_TRUE(processUntil([&] { return w.windowTitle() == QStringLiteral("鹭桥 - 上期所"); }, 2000))
        << w.windowTitle().toStdString();
    EXPECT_TRUE(d.tables().pageAction(0)->isChecked());

    // Every page through its menu entry and key (Ctrl+1…9): title and mark follow.
    const auto& pages = d.tables().pages();
    // Page i's action must have the shortcut Ctrl+('1'+i), so page 0 has Ctrl+1. Triggering it
    // must set the current page and the title, and leave only that action checked.
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
        QAction* a = d.tables().pageAction(i);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->shortcut(), QKeySequence(Qt::CTRL | static_cast<Qt::Key>('1' + i))) << pages[static_cast<std::size_t>(i)].title;
        a->trigger();
        EXPECT_EQ(d.tables().currentPage(), i);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("鹭桥 - ") + QString::fromStdString(pages[static_cast<std::size_t>(i)].title));
        for (int j = 0; j < static_cast<int>(pages.size()); ++j) EXPECT_EQ(d.tables().pageAction(j)->isChecked(), i == j);
    }

    // Hong Kong and foreign markets, which the demo server serves, fill their tables.
    struct Market {
        const char* title;
        // Tells which market codes belong on a page, checked row by row.
        bool (*belongs)(std::uint8_t);
    };
    const Market markets[] = {
        {"香港市场", [](std::uint8_t m) { return isHongKongMarket(m); }},
        {"外盘期货", [](std::uint8_t m) { return m > 0x3F && !isHongKongMarket(m); }},
    };
    for (const Market& m : markets) {
        int index = -1;
        // Finds the page by its title; if two pages shared a title, the last one would win.
        for (int i = 0; i < static_cast<int>(pages.size()); ++i)
            if (pages[static_cast<std::size_t>(i)].title == m.title) index = i;
        ASSERT_GE(index, 0) << m.title;
        d.tables().showPage(index);
        ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 0 && d.liveRows() > 0; }, 10000)) << m.title;
        for (const auto& r : page->model().rows()) EXPECT_TRUE(m.belongs(r.key.market)) << m.title;
    }

    // The index page, as a trader opens it.
    d.tables().showPage(6);
    ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 0 && d.liveRows() > 0; }, 10000));
    const auto png = test::artifact("demo_index_page.png");
    ASSERT_TRUE(w.saveScreenshot(QString::fromStdString(png.string())));

    // The chart: its instrument and period, and the period key changes the title.
    d.tables().showPage(0);
    ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 0; }, 10000));
    // The chart is opened for the first instrument of page 0.
    const auto cu = d.desk->frame().market().find(page->model().rows()[0].key);
    ASSERT_TRUE(cu);
    ASSERT_TRUE(d.pages->openChart(*cu));
    const QString id = QString::fromStdString(std::string(d.desk->frame().market().exchangeId(cu->index)).c_str());
    // The title begins with the instrument's exchange id followed by a space, and it starts on the
    // daily period.
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("鹭桥 - ") + id + QStringLiteral(" "))) << w.windowTitle().toStdString();
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" 日线"))) << w.windowTitle().toStdString();
    d.pages->chart().setFocus();
    // F8 moves the chart to the next period. The expected title tail is then rebuilt from the
    // chart's period code and the history's flexible period minutes.
    press(&d.pages->chart(), Qt::Key_F8);
    ASSERT_TRUE(processUntil([&] { return !w.windowTitle().endsWith(QStringLiteral(" 日线")); }, 2000))
        << "F8 moves to the next period: " << w.windowTitle().toStdString();
    EXPECT_TRUE(w.windowTitle().endsWith(
        KLineChartView::periodTitle(d.pages->chart().periodCode(), d.desk->history().periodFlex().value().minutes)));
    d.tables().returnToTable();
    // Leaving the chart restores the table page's title.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("鹭桥 - 上期所"));
}

}  // namespace
}  // namespace lq
