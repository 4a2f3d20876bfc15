#pragma once
// The quote session's windows on the desktop: the login dialog, the progress window and the
// "主站消息" window; and the windowless variant used with --batch.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/qt_event_loop.h"
#include "platform/udp_speed_test.h"

#include "quotelink/quote_session.h"

class QComboBox;
class QLineEdit;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
#include <QMessageBox>

namespace lq {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // `commSettings` opens the communication (proxy) settings over the dialog; no button without it.
    LoginDialog(const LoginRequest& request, QWidget* parent, std::function<void(QWidget*)> commSettings = nullptr);
    ~LoginDialog() override;
    LoginAnswer answer() const;
    // While a speed test runs, OK and Cancel only stop it; the dialog stays open.
    void accept() override;
    void reject() override;

    QComboBox* servers() const { return m_servers; }
    QLineEdit* user() const { return m_user; }
    QLineEdit* password() const { return m_password; }
    QCheckBox* forceFull() const { return m_forceFull; }
    QPushButton* findFastest() const { return m_findFastest; }
    QPushButton* commSettings() const { return m_commSettings; }
    bool speedTestRunning() const { return m_speedTest && m_speedTest->running(); }
    QLabel* speedText() const { return m_speedText; }

private:
    void startSpeedTest();

    QComboBox* m_servers;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QCheckBox* m_forceFull;
    QPushButton* m_findFastest;
    QPushButton* m_commSettings = nullptr;
    QLabel* m_speedText;
    QProgressBar* m_speedBar;
    std::vector<SpeedTestServer> m_targets;
    QtEventLoop m_loop;  // the speed test's results come back through it (before m_speedTest: outlives it)
    std::unique_ptr<UdpSpeedTest> m_speedTest;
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
    // Opens the communication settings from the login dialog.
    std::function<void(QWidget*)> onCommSettings;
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
