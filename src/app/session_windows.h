#pragma once
// The quote session's windows on the desktop: the login dialog, the progress window and the
// "主站消息" window; and the windowless variant used with --batch.

#include <QDialog>
#include <QPointer>
#include <memory>

#include "quotelink/quote_session.h"

class QComboBox;
class QLineEdit;
class QCheckBox;
class QLabel;
class QProgressBar;
#include <QMessageBox>

namespace lq {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(const LoginRequest& request, QWidget* parent);
    LoginAnswer answer() const;

    QComboBox* servers() const { return m_servers; }
    QLineEdit* user() const { return m_user; }
    QLineEdit* password() const { return m_password; }
    QCheckBox* forceFull() const { return m_forceFull; }

private:
    QComboBox* m_servers;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QCheckBox* m_forceFull;
};

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent);
    void setText(const QString& text);
    void setStatus(const QString& text);
    void setFraction(double fraction);
    QString text() const;

private:
    QLabel* m_text;
    QLabel* m_status;
    QProgressBar* m_bar;
    double m_shown = -1;  // redrawn only when the value moved by a tenth
};

class QtSessionUi : public SessionUi {
public:
    explicit QtSessionUi(QWidget* parent) : m_parent(parent) {}
    ~QtSessionUi() override;

    std::optional<LoginAnswer> askLogin(const LoginRequest& request) override;
    void showProgress(const std::string& text) override;
    void setProgressStatus(const std::string& text) override;
    void setProgressFraction(double fraction) override;
    void closeProgress() override;
    bool hasProgress() const override { return !m_progress.isNull(); }
    void showServerMessage(const std::string& text) override;
    void connectionChanged(bool connected) override;
    void newerVersionAvailable(std::uint32_t latest) override;
    void closeMainWindow() override;

    std::function<void(bool)> onConnectionChanged;
    ProgressWindow* progress() const { return m_progress; }
    QMessageBox* serverMessage() const { return m_serverMessage; }

private:
    QPointer<QWidget> m_parent;
    QPointer<ProgressWindow> m_progress;
    QPointer<QMessageBox> m_serverMessage;
    bool m_toldNewer = false;
};

// --batch: no windows. The login takes "UID" and the password from $LUQIAO_PASSWORD; everything
// the windows would show goes to stderr.
class BatchSessionUi : public SessionUi {
public:
    std::optional<LoginAnswer> askLogin(const LoginRequest& request) override;
    void showProgress(const std::string& text) override;
    void setProgressStatus(const std::string& text) override;
    void setProgressFraction(double) override {}
    void closeProgress() override { m_progress = false; }
    bool hasProgress() const override { return m_progress; }
    void showServerMessage(const std::string& text) override;
    void connectionChanged(bool connected) override;
    void newerVersionAvailable(std::uint32_t latest) override;

    std::function<void(bool)> onConnectionChanged;

private:
    bool m_progress = false;
};

}  // namespace lq
