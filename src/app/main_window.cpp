/*
 * Builds the frame window and the services its pages share, and routes menu commands, posted
 * notices and timer ticks to std::function hooks that the session sets later. The constructor
 * creates Qt prompts and message windows only when none are passed, then FrameServices, then the
 * page stack, menus and status bar. Each hook is checked before it is called, so the window works
 * before any session exists. start posts the connect notice and begins the one-second ticks.
 */
#include "app/main_window.h"

#include <QAction>
#include <QMenuBar>
#include <QStatusBar>

#include "quotelink/link_status.h"

namespace lq {

// Members are initialised in declaration order: profile reads home after it is moved in, and
// diagnostics takes log's address, so that order must hold. The log's clock captures the loop by
// reference, so the loop must outlive the services.
FrameServices::FrameServices(Installation h, EventLoop& l, Prompts& p, MessageWindows& w)
    : home(std::move(h)),
      profile(home.profilePath()),
      loop(l),
      prompts(p),
      windows(w),
      log(home.logPath(), [&l] { return l.wallSeconds(); }),
      diagnostics(&log, w),
      systemMessages(w) {}

MainWindow::MainWindow(Installation home, EventLoop& loop, Prompts* prompts, MessageWindows* windows) {
    if (!prompts) {
        m_ownPrompts = std::make_unique<QtPrompts>(this);
        prompts = m_ownPrompts.get();
    }
    if (!windows) {
        m_ownWindows = std::make_unique<QtMessageWindows>(this);
        windows = m_ownWindows.get();
    }
    m_services = std::make_unique<FrameServices>(std::move(home), loop, *prompts, *windows);
    // Only the window's own message windows get this close hook.
    if (m_ownWindows) {
        m_ownWindows->onSystemMessageClosed = [this](int id) { m_services->systemMessages.closed(id); };
    }

    setWindowTitle(QStringLiteral("鹭桥"));
    resize(1280, 800);
    m_pages = new QStackedWidget(this);
    auto* welcome = new QLabel(QStringLiteral("鹭桥 — 未连接主站"), m_pages);
    welcome->setObjectName(QStringLiteral("welcomePage"));
    welcome->setAlignment(Qt::AlignCenter);
    welcome->setStyleSheet(QStringLiteral("background:#000; color:#c0c0c0; font-size:20px;"));
    m_pages->addWidget(welcome);
    setCentralWidget(m_pages);
    buildMenus();
    buildStatusBar();
    // Sets the starting disconnected state: the welcome text reads unconnected, connect is enabled
    // and disconnect is disabled.
    setConnected(false);
}

MainWindow::~MainWindow() {
    // An id of 0 means start was never called; otherwise the timer is stopped so the loop stops
    // calling a destroyed window.
    if (m_secondTimer) m_services->loop.stopTimer(m_secondTimer);
}

void MainWindow::buildMenus() {
    QMenu* system = menuBar()->addMenu(QStringLiteral("系统[&S]"));
    m_connect = system->addAction(QStringLiteral("连接主站[&C]"));
    m_disconnect = system->addAction(QStringLiteral("断开连接[&D]"));
    system->addSeparator();
    QAction* quit = m_quit = system->addAction(QStringLiteral("退出[&X]"));
    connect(m_connect, &QAction::triggered, this, [this] {
        if (onConnect) onConnect();
    });
    connect(m_disconnect, &QAction::triggered, this, [this] {
        if (onDisconnect) onDisconnect();
    });
    // Quitting goes through confirmExit, so a reason returned by exitConcern can keep the window
    // open.
    connect(quit, &QAction::triggered, this, [this] {
        if (confirmExit()) close();
    });
    QMenu* trade = menuBar()->addMenu(QStringLiteral("交易[&T]"));
    m_trade = trade->addAction(QStringLiteral("交易管理"));
    m_trade->setShortcut(QKeySequence(Qt::Key_F11));
    connect(m_trade, &QAction::triggered, this, [this] {
        if (onTrade) onTrade();
    });
}

bool MainWindow::confirmExit() {
    const std::string reason = exitConcern ? exitConcern() : std::string();
    if (reason.empty()) return true;
    return m_services->prompts.yesNo(reason + "\n确定要退出吗?", "鹭桥");
}

void MainWindow::buildStatusBar() {
    // Panes are created in index order, so the object names indexPane0 to indexPane2 match their
    // array slots.
    for (std::size_t i = 0; i < m_indexPanes.size(); ++i) {
        auto* pane = new QLabel(QStringLiteral("--"), this);
        pane->setObjectName(QStringLiteral("indexPane%1").arg(i));
        pane->setMinimumWidth(260);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(pane);
        m_indexPanes[i] = pane;
    }
    auto permanent = [this](const char* name, int width) {
        auto* pane = new QLabel(QStringLiteral("--"), this);
        pane->setObjectName(QString::fromLatin1(name));
        pane->setMinimumWidth(width);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addPermanentWidget(pane);
        return pane;
    };
    m_linkPane = permanent("linkPane", 200);
    m_lastPushPane = permanent("lastPushPane", 140);
    m_clockPane = permanent("clockPane", 140);
    // The first texts come from a LinkStatus built with 0, and alarm is true, so the link pane
    // starts red.
    setLinkPanes(QString::fromStdString(LinkStatus::clockText(m_services->loop.wallSeconds())),
                 QString::fromStdString(LinkStatus(0).linkText(0)), QString::fromStdString(LinkStatus(0).lastPushText()),
                 true);
}

void MainWindow::setLinkPanes(const QString& clock, const QString& link, const QString& lastPush, bool alarm) {
    m_clockPane->setText(clock);
    m_lastPushPane->setText(lastPush);
    m_linkPane->setText(link);
    // Restyles only when the alarm state changes, or on the first call while the style sheet is
    // still empty. Example: the first call with alarm true finds an empty sheet and turns the pane
    // red even though m_linkAlarm was false.
    if (alarm != m_linkAlarm || m_linkPane->styleSheet().isEmpty()) {
        m_linkAlarm = alarm;
        m_linkPane->setStyleSheet(alarm ? QStringLiteral("color:#fff; background:#c00000; font-weight:bold;")
                                        : QStringLiteral("color:#006000;"));
    }
}

void MainWindow::setPageTitle(const QString& page) {
    setWindowTitle(page.isEmpty() ? QStringLiteral("鹭桥") : QStringLiteral("鹭桥 - ") + page);
}

void MainWindow::setIndexPane(int pane, const QString& text) {
    // Out-of-range indexes are silently ignored, while indexPane() uses at() and throws on them.
    if (pane >= 0 && pane < static_cast<int>(m_indexPanes.size())) m_indexPanes[static_cast<std::size_t>(pane)]->setText(text);
}

void MainWindow::setConnected(bool connected) {
    m_connected = connected;
    if (auto* welcome = m_pages->findChild<QLabel*>(QStringLiteral("welcomePage")))
        welcome->setText(connected ? QStringLiteral("鹭桥 — 已连接主站") : QStringLiteral("鹭桥 — 未连接主站"));
    m_connect->setEnabled(!connected);
    m_disconnect->setEnabled(connected);
}

void MainWindow::postNotice(FrameNotice notice) {
    // Posting defers handling to the event loop, so notices run in posting order and never
    // re-enter the caller.
    m_services->loop.post([this, notice] { handleNotice(notice); });
}

void MainWindow::handleNotice(FrameNotice notice) {
    // A Connect notice calls onConnect first; onNotice still receives every notice, Connect
    // included.
    if (notice == FrameNotice::Connect && onConnect) onConnect();
    if (onNotice) onNotice(notice);
}

void MainWindow::start() {
    postNotice(FrameNotice::Connect);
    // The true argument makes the 1000 ms timer repeat; each tick passes the loop's wall seconds
    // to onSecond.
    m_secondTimer = m_services->loop.startTimer(1000, true, [this] {
        if (onSecond) onSecond(m_services->loop.wallSeconds());
    });
}

// Returns false when the grabbed image cannot be written as PNG to the path.
bool MainWindow::saveScreenshot(const QString& path) { return grab().save(path, "PNG"); }

}  // namespace lq
