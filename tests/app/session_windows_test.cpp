/*
 * Drives the Qt session windows with the real widgets. A zero-delay timer answers the modal login
 * dialog from inside askLogin's own event loop, and askLogin returns the entries in GBK. The
 * progress window is shown, retitled in place and closed. A second server message must replace the
 * one on show.
 */
#include "app/session_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include "platform/gbk.h"

namespace lq {
namespace {

TEST(SessionWindows, LoginDialogAnswersInStoredText) {
    // Two servers are given with the second preselected, plus a user name; all the text is GBK.
    LoginRequest req{{{gbk("上海电信"), "10.0.0.1", 7709}, {gbk("北京联通"), "10.0.0.2", 7709}}, 1, gbk("张三")};
    QtSessionUi ui(nullptr);
    // The dialog is modal: answer it from the loop once it is up.
    QTimer::singleShot(0, [] {
        // The timer fires inside the dialog's modal loop, so the active modal widget is the login
        // dialog.
        auto* d = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->servers()->currentIndex(), 1);
        EXPECT_EQ(d->user()->text(), QStringLiteral("张三"));
        EXPECT_EQ(d->password()->echoMode(), QLineEdit::Password);
        d->password()->setText(QStringLiteral("密码1"));
        d->forceFull()->setChecked(true);
        d->accept();
    });
    // Blocks until the timer's accept ends the dialog.
    const auto a = ui.askLogin(req);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->server, 1);
    EXPECT_EQ(a->user, gbk("张三"));
    // The typed Unicode password comes back converted to GBK.
    EXPECT_EQ(a->password, gbk("密码1"));
    EXPECT_TRUE(a->forceFull);
}

TEST(SessionWindows, ProgressAndServerMessageWindows) {
    QMainWindow main;
    main.show();
    QtSessionUi ui(&main);
    EXPECT_FALSE(ui.hasProgress());
    ui.showProgress("正在连接主站...");
    ASSERT_TRUE(ui.hasProgress());
    ui.showProgress("正在传输初始化数据...");
    EXPECT_EQ(ui.progress()->text(), QStringLiteral("正在传输初始化数据...")) << "one window, new text";
    ui.setProgressFraction(0.5);
    ui.closeProgress();
    EXPECT_FALSE(ui.hasProgress());

    ui.showServerMessage("第一条");
    QPointer<QMessageBox> first = ui.serverMessage();
    ui.showServerMessage("第二条");
    // Processing events lets the replaced box's deferred deletion run, so the QPointer becomes
    // null.
    QApplication::processEvents();
    EXPECT_TRUE(first.isNull()) << "a new server message replaces the one on show";
    ASSERT_NE(ui.serverMessage(), nullptr);
    EXPECT_EQ(ui.serverMessage()->windowTitle(), QStringLiteral("主站消息"));
    EXPECT_EQ(ui.serverMessage()->text(), QStringLiteral("第二条"));
}

}  // namespace
}  // namespace lq
