#pragma once
// "通讯设置": the proxy both links go through. OK stores the settings ("ProxySet", the password in
// the credential store) and makes them the process-wide ones the next connection uses.

#include <QDialog>
#include <array>

#include "platform/proxy_settings.h"

class QRadioButton;
class QLineEdit;

namespace lq {

class CredentialStore;
class Profile;

class ProxyDialog : public QDialog {
    Q_OBJECT
public:
    ProxyDialog(const ProxySettings& current, QWidget* parent);
    // What the fields say.
    ProxySettings settings() const;

    QRadioButton* typeButton(ProxyType type) const { return m_types[static_cast<std::size_t>(type)]; }
    QLineEdit* address() const { return m_address; }
    QLineEdit* port() const { return m_port; }
    QLineEdit* user() const { return m_user; }
    QLineEdit* password() const { return m_password; }
    // Why the fields cannot be taken, or empty.
    QString problem() const;

    void accept() override;

private:
    void updateEnabled();

    std::array<QRadioButton*, 5> m_types{};
    QLineEdit* m_address;
    QLineEdit* m_port;
    QLineEdit* m_user;
    QLineEdit* m_password;
};

// Shows the dialog over `parent`; on OK stores the settings and updates the process-wide ones.
// Without a credential store a password cannot be kept: the user is told, nothing is stored.
void editProxySettings(QWidget* parent, Profile& profile, const CredentialStore* store);

}  // namespace lq
