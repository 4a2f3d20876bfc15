#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QStatusBar>

#include "app/artifacts.h"
#include "app/market_desk.h"
#include "app/period_flex_dialog.h"
#include "app/qt_translations.h"
#include "app/qt_event_loop.h"
#include "setup/installation_setup.h"
#include "support/process.h"

namespace lq {
namespace {

// Delivers what is already queued (posted events, deferred deletions, queued calls) and, for a
// bounded number of rounds, what that queues in turn: a barrier that waits on nothing but the
// queue, so that a check after it ("one window, not two") does not depend on the machine's speed.
void drainEvents() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents);
    }
}

TEST(MainWindow, MenusStatusPanesAndScreenshot) {
    test::TempDir dir;
    ASSERT_EQ(createInstallation(dir / "home", {}, nullptr), SetupResult::Created);
    QtEventLoop loop;
    ScriptedPrompts prompts;
    RecordingMessageWindows windows;
    MainWindow w(Installation(dir / "home"), loop, &prompts, &windows);
    w.show();

    QStringList menuTexts;
    for (QAction* a : w.menuBar()->actions())
        for (QAction* item : a->menu()->actions()) menuTexts << item->text();
    EXPECT_TRUE(menuTexts.contains(QStringLiteral("连接主站[&C]")));
    EXPECT_TRUE(menuTexts.contains(QStringLiteral("断开连接[&D]")));
    EXPECT_TRUE(w.connectAction()->isEnabled());
    EXPECT_FALSE(w.disconnectAction()->isEnabled());
    w.setConnected(true);
    EXPECT_FALSE(w.connectAction()->isEnabled());
    EXPECT_TRUE(w.disconnectAction()->isEnabled());

    for (int i = 0; i < 3; ++i) ASSERT_NE(w.indexPane(i), nullptr);
    w.setIndexPane(0, QStringLiteral("上证指数 3050.12 +0.35%"));
    EXPECT_EQ(w.indexPane(0)->text(), QStringLiteral("上证指数 3050.12 +0.35%"));

    // Before any session the link panes say the link is down, in red.
    EXPECT_EQ(w.linkPane()->text(), QStringLiteral("已断开 行情主站"));
    EXPECT_TRUE(w.linkAlarm());
    EXPECT_EQ(w.lastPushPane()->text(), QStringLiteral("最后推送 --"));
    EXPECT_TRUE(w.clockPane()->text().startsWith(QStringLiteral("北京时间 ")));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("鹭桥"));

    drainEvents();
    const auto png = test::artifact("main_window.png");
    ASSERT_TRUE(w.saveScreenshot(QString::fromStdString(png.string())));
    QImage shot(QString::fromStdString(png.string()));
    EXPECT_EQ(shot.width(), w.width());
    EXPECT_GT(shot.height(), 100);
}

// 系统 → 退出 closes at once, unless the hook names a reason (open orders): then the user is
// asked, and No keeps the window.
TEST(MainWindow, QuitAsksWhenTheHookNamesAReason) {
    test::TempDir dir;
    ASSERT_EQ(createInstallation(dir / "home", {}, nullptr), SetupResult::Created);
    QtEventLoop loop;
    ScriptedPrompts prompts;
    RecordingMessageWindows windows;
    MainWindow w(Installation(dir / "home"), loop, &prompts, &windows);
    w.show();
    ASSERT_TRUE(w.quitAction());
    w.exitConcern = [] { return std::string(); };
    w.quitAction()->trigger();
    EXPECT_FALSE(w.isVisible()) << "nothing open: closed without a question";
    EXPECT_TRUE(prompts.asked.empty());

    w.show();
    w.exitConcern = [] { return std::string("还有2笔委托未成交"); };
    prompts.yesNoAnswers = {false};
    w.quitAction()->trigger();
    EXPECT_TRUE(w.isVisible()) << "No keeps the terminal open";
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, ScriptedPrompts::Asked::YesNo);
    EXPECT_EQ(prompts.asked[0].text, "还有2笔委托未成交\n确定要退出吗?");
    prompts.yesNoAnswers = {true};
    w.quitAction()->trigger();
    EXPECT_FALSE(w.isVisible());
}

// Qt's own buttons speak Chinese once its translations are in (the terminal loads them at start).
TEST(MainWindow, QtButtonsAreChinese) {
    ASSERT_TRUE(installQtTranslations(*QCoreApplication::instance())) << "qtbase_zh_CN is not installed";
    PeriodFlexDialog dialog(10);
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

TEST(MainWindow, StartPostsConnectThenTicksEverySecond) {
    test::TempDir dir;
    ASSERT_EQ(createInstallation(dir / "home", {}, nullptr), SetupResult::Created);
    QtEventLoop loop;
    ScriptedPrompts prompts;
    RecordingMessageWindows windows;
    MainWindow w(Installation(dir / "home"), loop, &prompts, &windows);
    std::vector<std::string> seen;
    w.onConnect = [&] { seen.push_back("connect"); };
    w.onNotice = [&](FrameNotice n) { seen.push_back("notice " + std::to_string(static_cast<int>(n))); };
    int seconds = 0;
    w.onSecond = [&](std::int64_t) { ++seconds; };
    w.start();
    EXPECT_TRUE(seen.empty()) << "the connect notice is posted, not run inside start()";
    // Until the first tick (bounded): the posted notice runs before it.
    QElapsedTimer t;
    t.start();
    while (seconds == 0 && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(seconds, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"connect", "notice 0"}));
}

TEST(MainWindow, SystemMessagesAndDiagnosticsReachTheWindows) {
    test::TempDir dir;
    ASSERT_EQ(createInstallation(dir / "home", {}, nullptr), SetupResult::Created);
    QtEventLoop loop;
    MainWindow w(Installation(dir / "home"), loop);  // the real Qt windows
    auto& s = w.services();
    for (const char* t : {"一", "二", "三", "四"}) s.systemMessages.show(t);
    drainEvents();
    int open = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == QStringLiteral("系统消息")) ++open;
    EXPECT_EQ(open, 3);
    s.diagnostics.report(1, 330, 4);
    EXPECT_TRUE(s.windows.diagnosticVisible());
    EXPECT_NE(readFile(s.home.logPath())->find("330/4"), std::string::npos);
}

// A build that runs out of memory reaches the desktop: the message is shown and the main window
// closes (it used to go nowhere and the terminal ran on with half-built tables).
TEST(MainWindow, AFatalCoreFailureShowsItsMessageAndCloses) {
    test::TempDir dir;
    setenv("LUQIAO_KEY_FILE", (dir / "credentials.key").c_str(), 1);
    ASSERT_EQ(createInstallation(dir / "home", {}, nullptr), SetupResult::Created);
    QtEventLoop loop;
    ScriptedPrompts prompts;
    RecordingMessageWindows windows;
    MainWindow w(Installation(dir / "home"), loop, &prompts, &windows);
    auto desk = std::make_unique<MarketDesk>(w, true);
    w.show();
    drainEvents();
    ASSERT_TRUE(w.isVisible());
    desk->frame().session().fatal("内存不够,系统退出!");
    drainEvents();
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{"内存不够,系统退出!"});
    ASSERT_FALSE(prompts.asked.empty());
    EXPECT_EQ(prompts.asked.back().icon, Prompts::Icon::Error);
    EXPECT_FALSE(w.isVisible());
    desk.reset();
    unsetenv("LUQIAO_KEY_FILE");
}

}  // namespace
}  // namespace lq
