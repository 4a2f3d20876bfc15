/*
 * Provides the quote session's user interface in two forms behind the same SessionUi calls. The
 * windowed form opens a LoginDialog for each login, a single reusable ProgressWindow, and
 * non-modal message boxes for server messages and newer-version notices. It tracks these windows
 * through QPointer members, so a window that is closed or deleted reads as null. The login dialog
 * can run a UDP speed test that moves the server choice to the best result. The batch form shows
 * no windows: it takes the password from the environment and writes everything else to standard
 * error, except connection changes, which go to standard output.
 */
#include "app/session_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <iostream>

#include "app/qt_text.h"
#include "platform/gbk.h"
#include "quotelink/best_server.h"

namespace lq {
namespace {
// Converts the field's UTF-8 text to GBK, so the answer uses the same encoding as the request's
// user name, which is decoded with fromGbk.
std::string toGbk(const QString& s) { return utf8ToGbk(s.toStdString()); }
}  // namespace

LoginDialog::LoginDialog(const LoginRequest& request, QWidget* parent, std::function<void(QWidget*)> commSettings)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("连接主站"));
    m_servers = new QComboBox(this);
    for (const auto& s : request.servers)
        m_servers->addItem(QStringLiteral("%1  (%2:%3)").arg(fromGbk(s.name), QString::fromStdString(s.address)).arg(s.port));
    // An out-of-range current leaves the combo at its default item.
    if (request.current >= 0 && request.current < m_servers->count()) m_servers->setCurrentIndex(request.current);
    m_user = new QLineEdit(fromGbk(request.user), this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_forceFull = new QCheckBox(QStringLiteral("重新下载全部初始化数据"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("主站:"), m_servers);
    form->addRow(QStringLiteral("用户名:"), m_user);
    form->addRow(QStringLiteral("密码:"), m_password);
    form->addRow(QString(), m_forceFull);
    // The targets keep the combo's order, so chooseBestServer's index can select the matching
    // combo item.
    for (const auto& server : request.servers) m_targets.push_back({server.address, server.port});
    m_speedText = new QLabel(this);
    m_speedBar = new QProgressBar(this);
    m_speedBar->setRange(0, 100);
    // The speed widgets stay hidden until startSpeedTest shows them, and onFinished hides them
    // again.
    m_speedText->hide();
    m_speedBar->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("连接主站"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    m_findFastest = buttons->addButton(QStringLiteral("找最快主站"), QDialogButtonBox::ActionRole);
    connect(m_findFastest, &QPushButton::clicked, this, [this] { startSpeedTest(); });
    if (commSettings) {
        m_commSettings = buttons->addButton(QStringLiteral("通讯设置"), QDialogButtonBox::ActionRole);
        // The lambda holds its own copy of the callback and passes the dialog as the parent of
        // whatever it opens.
        connect(m_commSettings, &QPushButton::clicked, this, [this, commSettings] { commSettings(this); });
    }
    // These connect to the overridden accept and reject, so the buttons cannot close the dialog
    // during a test. Escape and the window's close button also reach reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LoginDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_speedText);
    layout->addWidget(m_speedBar);
    layout->addWidget(buttons);
    (request.user.empty() ? m_user : m_password)->setFocus();
}

// Destroys the speed test first, while the widgets its handlers touch and m_loop still exist.
LoginDialog::~LoginDialog() { m_speedTest.reset(); }

void LoginDialog::accept() {
    if (speedTestRunning()) return m_speedTest->cancel();
    QDialog::accept();
}

void LoginDialog::reject() {
    if (speedTestRunning()) return m_speedTest->cancel();
    QDialog::reject();
}

void LoginDialog::startSpeedTest() {
    if (m_targets.empty() || speedTestRunning()) return;
    // The test object is built on the first click and reused by later clicks, with its handlers
    // bound to this dialog.
    if (!m_speedTest) {
        UdpSpeedTest::Handlers h;
        // The fraction from 0 to 1 becomes a percent; for example, 0.37 gives 37.
        h.onProgress = [this](double f) { m_speedBar->setValue(static_cast<int>(f * 100)); };
        h.onResults = [this](const std::vector<SpeedTestResult>& results) {
            const int best = chooseBestServer(results);
            // A negative or out-of-range result leaves the current selection unchanged.
            if (best >= 0 && best < m_servers->count()) m_servers->setCurrentIndex(best);
        };
        h.onFinished = [this](bool success) {
            m_speedText->hide();
            m_speedBar->hide();
            // On failure, the warning points to the firewall and to the UDP port one above the
            // server's port.
            if (!success)
                QMessageBox::warning(this, QStringLiteral("找最快主站"),
                                     QStringLiteral("“找最快主站”失败! 请检查您的防火墙设置:\r\n本系统测速还需使用比主站端口大1的UDP端口"
                                                    "\r\n\r\n如果您的防火墙刚设置过,请重新“找最快主站”"));
        };
        m_speedTest = std::make_unique<UdpSpeedTest>(m_loop, std::move(h));
    }
    m_speedText->setText(QStringLiteral("正在找最快主站, 请稍候..."));
    m_speedText->show();
    // Resets the bar to 0 so that a second run does not start from the previous run's value.
    m_speedBar->setValue(0);
    m_speedBar->show();
    m_speedTest->start(m_targets);
}

LoginAnswer LoginDialog::answer() const {
    // The index is -1 when the combo is empty. The user name is trimmed but the password is not.
    return {m_servers->currentIndex(), toGbk(m_user->text().trimmed()), toGbk(m_password->text()),
            m_forceFull->isChecked()};
}

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("连接主站"));
    // Non-modal, so the window does not block the other windows while the session works.
    setModal(false);
    m_text = new QLabel(this);
    m_status = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_status);
    setMinimumWidth(360);
}

void ProgressWindow::setText(const QString& text) { m_text->setText(text); }
void ProgressWindow::setStatus(const QString& text) { m_status->setText(text); }
QString ProgressWindow::text() const { return m_text->text(); }

void ProgressWindow::setFraction(double f) {
    // Skips changes under a tenth unless f reaches 1.0. For example, with 0.30 shown, 0.35 is
    // skipped, 0.41 is drawn, and 1.0 is always drawn. The initial -1 makes the first call draw.
    if (m_shown >= 0 && std::abs(f - m_shown) < 0.1 && f < 1.0) return;
    m_shown = f;
    m_bar->setValue(static_cast<int>(f * 100));
}

// ---------------------------------------------------------------------------------------------

QtSessionUi::~QtSessionUi() {
    // data() is null for a window that is already gone, so deleting it does nothing.
    delete m_progress.data();
    delete m_serverMessage.data();
}

std::optional<LoginAnswer> QtSessionUi::askLogin(const LoginRequest& request) {
    // A stack dialog run modally; its answer is read before it is destroyed at the end of the
    // call.
    LoginDialog dialog(request, m_parent, onCommSettings);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.answer();
}

void QtSessionUi::showProgress(const std::string& text) {
    // The window is created lazily. After closeProgress deletes it, the QPointer is null, so the
    // next call creates a new one.
    if (!m_progress) m_progress = new ProgressWindow(m_parent);
    m_progress->setText(QString::fromStdString(text));
    m_progress->show();
}

void QtSessionUi::setProgressStatus(const std::string& text) {
    // Does nothing when no progress window is open.
    if (m_progress) m_progress->setStatus(QString::fromStdString(text));
}

void QtSessionUi::setProgressFraction(double fraction) {
    if (m_progress) m_progress->setFraction(fraction);
}

// Deleting the window clears m_progress, so hasProgress becomes false.
void QtSessionUi::closeProgress() { delete m_progress.data(); }

void QtSessionUi::showServerMessage(const std::string& text) {
    delete m_serverMessage.data();  // a new message replaces the one on show
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("主站消息"), QString::fromStdString(text),
                                QMessageBox::Ok, m_parent);
    // Closing the box deletes it, which clears m_serverMessage.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    m_serverMessage = box;
}

void QtSessionUi::connectionChanged(bool connected) {
    if (onConnectionChanged) onConnectionChanged(connected);
}

void QtSessionUi::newerVersionAvailable(std::uint32_t latest) {
    if (m_toldNewer) return;  // once a run is enough
    m_toldNewer = true;
    // Shows the offered version as a plain decimal number.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("版本升级"),
                                QStringLiteral("主站提供了新版本 (%1)，请到发布处获取升级。").arg(latest), QMessageBox::Ok,
                                m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void QtSessionUi::closeMainWindow() {
    // Closes the top-level window that contains the parent, not the parent widget itself.
    if (m_parent) m_parent->window()->close();
}

// ---------------------------------------------------------------------------------------------

std::optional<LoginAnswer> BatchSessionUi::askLogin(const LoginRequest& request) {
    // Only the password comes from the environment; the server index and user are taken unchanged
    // from the request.
    const char* pw = std::getenv("LUQIAO_PASSWORD");
    if (!pw) {
        std::cerr << "连接主站: no password (set LUQIAO_PASSWORD)" << std::endl;
        return std::nullopt;
    }
    // Batch logins never request a full download of the initialisation data.
    return LoginAnswer{request.current, request.user, pw, false};
}

void BatchSessionUi::showProgress(const std::string& text) {
    // The flag only backs hasProgress; nothing is drawn.
    m_progress = true;
    std::cerr << text << std::endl;
}

void BatchSessionUi::setProgressStatus(const std::string& text) { std::cerr << text << std::endl; }

void BatchSessionUi::showServerMessage(const std::string& text) { std::cerr << "主站消息: " << text << std::endl; }

void BatchSessionUi::connectionChanged(bool connected) {
    // Connection state goes to standard output, so it stays apart from the progress text on
    // standard error.
    std::cout << (connected ? "connected" : "disconnected") << std::endl;
    if (onConnectionChanged) onConnectionChanged(connected);
}

void BatchSessionUi::newerVersionAvailable(std::uint32_t latest) {
    std::cerr << "newer client version offered: " << latest << std::endl;
}

}  // namespace lq
