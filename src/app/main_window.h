#pragma once
// The frame: menus, the page area and the status bar with the index panes. It owns the services
// every page view shares (profile, log, diagnostics, system messages) for the life of the program.

#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/qt_event_loop.h"
#include "app/qt_ports.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"

class QAction;

namespace lq {

// Frame notices (window message 1144 of the old frame): posted, then handled in order.
enum class FrameNotice { Connect = 0, StartScreen = 1, RefreshViews = 2, NewsCatchUp = 110, ResendPushList = 266 };

struct FrameServices {
    FrameServices(Installation home, EventLoop& loop, Prompts& prompts, MessageWindows& windows);
    Installation home;
    Profile profile;
    EventLoop& loop;
    Prompts& prompts;
    MessageWindows& windows;
    LogFile log;
    DiagnosticReporter diagnostics;
    SystemMessages systemMessages;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Installation home, EventLoop& loop, Prompts* prompts = nullptr, MessageWindows* windows = nullptr);
    ~MainWindow() override;

    FrameServices& services() { return *m_services; }
    void postNotice(FrameNotice notice);
    // Starts the frame: posts the connect notice and starts the one-second timer.
    void start();
    void setConnected(bool connected);
    bool connected() const { return m_connected; }

    // Text of an index pane (0..2) of the status bar.
    void setIndexPane(int pane, const QString& text);
    QLabel* indexPane(int pane) const { return m_indexPanes.at(static_cast<std::size_t>(pane)); }
    QAction* connectAction() const { return m_connect; }
    QAction* disconnectAction() const { return m_disconnect; }
    QStackedWidget* pages() const { return m_pages; }

    // Hooks of the quote link, set by the session once it exists.
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
    std::function<void(std::int64_t now)> onSecond;
    std::function<void(FrameNotice)> onNotice;

    bool saveScreenshot(const QString& path);

private:
    void buildMenus();
    void buildStatusBar();
    void handleNotice(FrameNotice notice);

    std::unique_ptr<QtPrompts> m_ownPrompts;
    std::unique_ptr<QtMessageWindows> m_ownWindows;
    std::unique_ptr<FrameServices> m_services;
    QStackedWidget* m_pages = nullptr;
    QAction* m_connect = nullptr;
    QAction* m_disconnect = nullptr;
    std::array<QLabel*, 3> m_indexPanes{};
    EventLoop::TimerId m_secondTimer = 0;
    bool m_connected = false;
};

}  // namespace lq
