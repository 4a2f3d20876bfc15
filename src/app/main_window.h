#pragma once
// The frame: menus, the page area and the status bar with the index panes and the link panes. It owns the services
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
    // The link panes at the right of the status bar: the clock, the quote link (red on `alarm`) and
    // the time of the last push. The texts come from the session's LinkStatus.
    void setLinkPanes(const QString& clock, const QString& link, const QString& lastPush, bool alarm);
    QLabel* clockPane() const { return m_clockPane; }
    QLabel* linkPane() const { return m_linkPane; }
    QLabel* lastPushPane() const { return m_lastPushPane; }
    bool linkAlarm() const { return m_linkAlarm; }
    // The title names the open page: "鹭桥 - PAGE", or the bare name without one.
    void setPageTitle(const QString& page);
    QAction* connectAction() const { return m_connect; }
    QAction* disconnectAction() const { return m_disconnect; }
    // "交易管理" (menu 交易, key F12): opens the trade window through onTrade.
    QAction* tradeAction() const { return m_trade; }
    QStackedWidget* pages() const { return m_pages; }

    // Hooks of the quote link, set by the session once it exists.
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
    std::function<void(std::int64_t now)> onSecond;
    std::function<void(FrameNotice)> onNotice;
    // 系统 → 退出 asks first when this names a reason (the trade window: orders still open);
    // unset or empty, the window closes at once.
    std::function<std::string()> exitConcern;
    // What 退出 does: false (the window stays) when the user answers No to the reason.
    bool confirmExit();
    QAction* quitAction() const { return m_quit; }
    std::function<void()> onTrade;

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
    QAction* m_quit = nullptr;
    QAction* m_trade = nullptr;
    std::array<QLabel*, 3> m_indexPanes{};
    QLabel* m_clockPane = nullptr;
    QLabel* m_linkPane = nullptr;
    QLabel* m_lastPushPane = nullptr;
    bool m_linkAlarm = false;
    EventLoop::TimerId m_secondTimer = 0;
    bool m_connected = false;
};

}  // namespace lq
