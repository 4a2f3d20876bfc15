/*
 * Edits the proxy settings: one radio button per proxy kind, plus address, port, user and password
 * fields. ProxyDialog::accept checks the fields through problem() before it closes.
 * editProxySettings runs the dialog, stores what settings() returns and only then makes it the
 * process-wide proxy.
 */
#include "app/proxy_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/credentials.h"
#include "platform/gbk.h"
#include "platform/profile.h"

namespace lq {

ProxyDialog::ProxyDialog(const ProxySettings& current, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("通讯设置"));
    auto* group = new QGroupBox(QStringLiteral("代理服务器"), this);
    auto* types = new QVBoxLayout(group);
    const QString labels[] = {QStringLiteral("不通过代理服务器访问"),
                              QStringLiteral("SOCKET4 (若选该项,主站地址请选用数字IP地址)"), QStringLiteral("SOCKET5"),
                              QStringLiteral("HTTP/1.0代理服务器"), QStringLiteral("HTTP/1.1代理服务器")};
    // Button i stands for ProxyType i: settings() and typeButton cast between the two. The labels
    // must stay in enum order, with index 0 the unproxied choice updateEnabled looks for.
    for (std::size_t i = 0; i < m_types.size(); ++i) {
        m_types[i] = new QRadioButton(labels[i], group);
        types->addWidget(m_types[i]);
        connect(m_types[i], &QRadioButton::toggled, this, [this] { updateEnabled(); });
    }
    m_address = new QLineEdit(QString::fromStdString(current.host), this);
    // A port of 0 opens as an empty field.
    m_port = new QLineEdit(current.port ? QString::number(current.port) : QString(), this);
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    m_user = new QLineEdit(QString::fromStdString(current.user), this);
    m_password = new QLineEdit(QString::fromStdString(current.password), this);
    m_password->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("地址:"), m_address);
    form->addRow(QStringLiteral("端口:"), m_port);
    form->addRow(QStringLiteral("用户:"), m_user);
    form->addRow(QStringLiteral("密码:"), m_password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProxyDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(form);
    layout->addWidget(buttons);
    typeButton(current.type)->setChecked(true);
    // Sets which fields are enabled for the button checked above.
    updateEnabled();
}

// The type is the last checked button's index; with none checked it keeps ProxySettings' default.
ProxySettings ProxyDialog::settings() const {
    ProxySettings s;
    for (std::size_t i = 0; i < m_types.size(); ++i)
        if (m_types[i]->isChecked()) s.type = static_cast<ProxyType>(i);
    // Without a proxy, host, port and user stay empty whatever the fields hold.
    if (!s.used()) return s;
    s.host = m_address->text().trimmed().toStdString();
    // An empty or non-numeric port reads as 0, and the cast would turn 65536 into 0, so problem()
    // parses the text again itself.
    s.port = static_cast<std::uint16_t>(m_port->text().toUInt());
    // SOCKS4 carries no user; the other kinds take one when given.
    if (s.type != ProxyType::Socks4) {
        s.user = m_user->text().trimmed().toStdString();
        // A password is kept only alongside a user name.
        if (!s.user.empty()) s.password = m_password->text().toStdString();
    }
    return s;
}

// The checks run in order and the first failure is the one reported.
QString ProxyDialog::problem() const {
    const ProxySettings s = settings();
    if (!s.used()) return {};
    // The host must be non-empty ASCII with no space or tab.
    if (s.host.empty() || !isAscii(s.host) || s.host.find_first_of(" \t") != std::string::npos)
        return QStringLiteral("请填写代理服务器的地址");
    bool ok = false;
    const unsigned port = m_port->text().toUInt(&ok);
    if (!ok || port == 0 || port > 65535) return QStringLiteral("代理服务器的端口应在 1 到 65535 之间");
    // The limits are in bytes of the UTF-8 strings, not in characters.
    if (s.user.size() > 255 || s.password.size() > 255) return QStringLiteral("用户名和密码各不能超过 255 字节");
    return {};
}

void ProxyDialog::accept() {
    // On a problem the warning is shown and the dialog stays open for correction.
    if (const QString why = problem(); !why.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("通讯设置"), why);
        return;
    }
    QDialog::accept();
}

void ProxyDialog::updateEnabled() {
    // Button 0 means no proxy, so every other choice enables address and port.
    const bool used = !m_types[0]->isChecked();
    // SOCKS4 takes no user, so its user and password fields are disabled.
    const bool withUser = used && !m_types[static_cast<std::size_t>(ProxyType::Socks4)]->isChecked();
    m_address->setEnabled(used);
    m_port->setEnabled(used);
    m_user->setEnabled(withUser);
    m_password->setEnabled(withUser);
}

void editProxySettings(QWidget* parent, Profile& profile, const CredentialStore* store) {
    ProxyDialog dialog(loadProxySettings(profile, store), parent);
    if (dialog.exec() != QDialog::Accepted) return;
    const ProxySettings s = dialog.settings();
    // The store is checked only after OK, so without one the user's edits are dropped with a
    // warning.
    if (!store) {
        QMessageBox::warning(parent, QStringLiteral("通讯设置"), QStringLiteral("无法打开密码保管文件, 代理设置未保存"));
        return;
    }
    // A non-empty error string means the save failed.
    if (const std::string error = saveProxySettings(profile, *store, s); !error.empty()) {
        QMessageBox::warning(parent, QStringLiteral("通讯设置"), QStringLiteral("代理设置未能保存: ") + QString::fromStdString(error));
        return;
    }
    // The process-wide proxy changes only after the settings were stored.
    setProcessProxy(s);
}

}  // namespace lq
