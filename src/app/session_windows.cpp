#include "app/session_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cstdlib>
#include <iostream>

#include "platform/gbk.h"

namespace lq {
namespace {
QString fromGbk(const std::string& s) { return QString::fromStdString(gbkToUtf8(s)); }
std::string toGbk(const QString& s) { return utf8ToGbk(s.toStdString()); }
}  // namespace

LoginDialog::LoginDialog(const LoginRequest& request, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("连接主站"));
    m_servers = new QComboBox(this);
    for (const auto& s : request.servers)
        m_servers->addItem(QStringLiteral("%1  (%2:%3)").arg(fromGbk(s.name), QString::fromStdString(s.address)).arg(s.port));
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
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    (request.user.empty() ? m_user : m_password)->setFocus();
}

LoginAnswer LoginDialog::answer() const {
    return {m_servers->currentIndex(), toGbk(m_user->text().trimmed()), toGbk(m_password->text()),
            m_forceFull->isChecked()};
}

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("连接主站"));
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
    if (m_shown >= 0 && std::abs(f - m_shown) < 0.1 && f < 1.0) return;
    m_shown = f;
    m_bar->setValue(static_cast<int>(f * 100));
}

// ---------------------------------------------------------------------------------------------

QtSessionUi::~QtSessionUi() {
    delete m_progress.data();
    delete m_serverMessage.data();
}

std::optional<LoginAnswer> QtSessionUi::askLogin(const LoginRequest& request) {
    LoginDialog dialog(request, m_parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.answer();
}

void QtSessionUi::showProgress(const std::string& text) {
    if (!m_progress) m_progress = new ProgressWindow(m_parent);
    m_progress->setText(QString::fromStdString(text));
    m_progress->show();
}

void QtSessionUi::setProgressStatus(const std::string& text) {
    if (m_progress) m_progress->setStatus(QString::fromStdString(text));
}

void QtSessionUi::setProgressFraction(double fraction) {
    if (m_progress) m_progress->setFraction(fraction);
}

void QtSessionUi::closeProgress() { delete m_progress.data(); }

void QtSessionUi::showServerMessage(const std::string& text) {
    delete m_serverMessage.data();  // a new message replaces the one on show
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("主站消息"), QString::fromStdString(text),
                                QMessageBox::Ok, m_parent);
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
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("版本升级"),
                                QStringLiteral("主站提供了新版本 (%1)，请到发布处获取升级。").arg(latest), QMessageBox::Ok,
                                m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void QtSessionUi::closeMainWindow() {
    if (m_parent) m_parent->window()->close();
}

// ---------------------------------------------------------------------------------------------

std::optional<LoginAnswer> BatchSessionUi::askLogin(const LoginRequest& request) {
    const char* pw = std::getenv("LUQIAO_PASSWORD");
    if (!pw) {
        std::cerr << "连接主站: no password (set LUQIAO_PASSWORD)" << std::endl;
        return std::nullopt;
    }
    return LoginAnswer{request.current, request.user, pw, false};
}

void BatchSessionUi::showProgress(const std::string& text) {
    m_progress = true;
    std::cerr << text << std::endl;
}

void BatchSessionUi::setProgressStatus(const std::string& text) { std::cerr << text << std::endl; }

void BatchSessionUi::showServerMessage(const std::string& text) { std::cerr << "主站消息: " << text << std::endl; }

void BatchSessionUi::connectionChanged(bool connected) {
    std::cout << (connected ? "connected" : "disconnected") << std::endl;
    if (onConnectionChanged) onConnectionChanged(connected);
}

void BatchSessionUi::newerVersionAvailable(std::uint32_t latest) {
    std::cerr << "newer client version offered: " << latest << std::endl;
}

}  // namespace lq
