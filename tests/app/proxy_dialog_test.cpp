// The communication settings dialog and the login dialog's speed test, offscreen.
#include "app/proxy_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/session_windows.h"
#include "platform/credentials.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "simlink/probe_responder.h"

namespace lq {
namespace {

// Each test gets a fresh directory and a credential store whose key file lives there; TearDown
// resets the process-wide proxy and deletes the directory.
class ProxyDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time apart, and
        // remove_all first clears anything left by an earlier run with the same id.
        m_dir = fs::temp_directory_path() / ("lq_proxydlg_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_store = CredentialStore::open(m_dir / "key");
        // The store is optional so that SetUp can fail here; the tests reach it through &*m_store.
        ASSERT_TRUE(m_store);
    }
    void TearDown() override {
        // The proxy set through the dialog is process state, so it is reset here; ProxySettings{}
        // is also what the None type yields, so later tests run with no proxy.
        setProcessProxy({});
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
    std::optional<CredentialStore> m_store;
};

TEST_F(ProxyDialogTest, FieldsFollowTheTypeAndBadValuesAreNamed) {
    ProxyDialog d({ProxyType::Socks5, "10.1.2.3", 1080, "alice", "pw"}, nullptr);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("通讯设置"));
    EXPECT_TRUE(d.typeButton(ProxyType::Socks5)->isChecked());
    EXPECT_EQ(d.settings(), (ProxySettings{ProxyType::Socks5, "10.1.2.3", 1080, "alice", "pw"}));
    EXPECT_EQ(d.password()->echoMode(), QLineEdit::Password);

    // The chosen type decides which fields are enabled and what settings() returns: SOCKS4 leaves
    // the user empty, and None gives default settings with the address disabled.
    d.typeButton(ProxyType::Socks4)->setChecked(true);
    EXPECT_FALSE(d.user()->isEnabled()) << "SOCKS4 carries no user";
    EXPECT_EQ(d.settings().user, "");
    d.typeButton(ProxyType::None)->setChecked(true);
    EXPECT_FALSE(d.address()->isEnabled());
    EXPECT_EQ(d.settings(), ProxySettings{});
    EXPECT_TRUE(d.problem().isEmpty());

    // problem() names a bad value, such as an empty address or port 0, and is empty once both are
    // valid, as with proxy.lan:3128.
    d.typeButton(ProxyType::Http11)->setChecked(true);
    d.address()->setText(QString());
    EXPECT_FALSE(d.problem().isEmpty());
    d.address()->setText(QStringLiteral("proxy.lan"));
    d.port()->setText(QStringLiteral("0"));
    EXPECT_FALSE(d.problem().isEmpty());
    d.port()->setText(QStringLiteral("3128"));
    EXPECT_TRUE(d.problem().isEmpty());
}

TEST_F(ProxyDialogTest, OkStoresTheSettingsAndTheNextConnectionUsesThem) {
    Profile profile(m_dir / "luqiao.ini");
    // editProxySettings shows the dialog modally, so the answers are queued on a zero timer and
    // run inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<ProxyDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->typeButton(ProxyType::Http10)->setChecked(true);
        d->address()->setText(QStringLiteral("127.0.0.1"));
        d->port()->setText(QStringLiteral("3128"));
        d->user()->setText(QStringLiteral("bob"));
        d->password()->setText(QStringLiteral("Secret-9"));
        d->accept();
    });
    editProxySettings(nullptr, profile, &*m_store);
    const ProxySettings expected{ProxyType::Http10, "127.0.0.1", 3128, "bob", "Secret-9"};
    EXPECT_EQ(processProxy(), expected);
    EXPECT_EQ(loadProxySettings(profile, &*m_store), expected);
    // The password must not appear in the ini file as plain text, yet loadProxySettings still
    // recovers it through the credential store.
    EXPECT_EQ(readFile(m_dir / "luqiao.ini")->find("Secret-9"), std::string::npos);
}

TEST_F(ProxyDialogTest, LoginDialogFindsTheFastestServerWithRoom) {
    ProbeResponder full, roomy;
    ASSERT_EQ(full.start("127.0.0.1", 0), "");
    ASSERT_EQ(roomy.start("127.0.0.1", 0), "");
    // Load equal to capacity (80 of 80) makes this server full; the other, at load 5, is the only
    // one with room.
    full.setLoad(80);
    full.setCapacity(80);
    roomy.setLoad(5);
    LoginRequest req{{{"full", "127.0.0.1", full.port() - 1}, {"roomy", "127.0.0.1", roomy.port() - 1}}, 0, "u"};
    bool commOpened = false;
    LoginDialog d(req, nullptr, [&](QWidget*) { commOpened = true; });
    d.show();
    ASSERT_NE(d.commSettings(), nullptr);
    d.commSettings()->click();
    EXPECT_TRUE(commOpened);

    d.findFastest()->click();
    EXPECT_TRUE(d.speedTestRunning());
    EXPECT_EQ(d.speedText()->text(), QStringLiteral("正在找最快主站, 请稍候..."));
    QElapsedTimer t;
    t.start();
    while (d.speedTestRunning() && t.elapsed() < 15000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(d.speedTestRunning());
    EXPECT_EQ(d.servers()->currentIndex(), 1) << "a full server is never chosen";

    // OK during a run only stops it; the dialog stays open.
    d.findFastest()->click();
    ASSERT_TRUE(d.speedTestRunning());
    d.accept();
    EXPECT_TRUE(d.isVisible());
    t.restart();
    while (d.speedTestRunning() && t.elapsed() < 15000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(d.speedTestRunning());
    EXPECT_TRUE(d.isVisible());
}

}  // namespace
}  // namespace lq
