// luqiao: the desktop terminal.

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "app/main_window.h"
#include "app/demo_market.h"
#include "app/formula_menu.h"
#include "app/market_desk.h"
#include "app/market_pages.h"
#include "app/qt_event_loop.h"
#include "app/qt_translations.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/trade_desk.h"
#include "trading/account_transport.h"
#include "platform/gbk.h"

// Starts the desktop terminal. It switches to the offscreen Qt platform when no display is set,
// parses the start options, prepares the installation and allows only one running instance unless
// the profile permits several. It then builds the main window, formula menu, market desk, quote
// pages and trade desk in that order, binding the trade desk to the desk's frame and the pages,
// and starts the demo server and demo trading when asked. Exit codes are 2 for bad options, 1 for
// any start failure and 0 when an already running terminal was raised; otherwise main returns the
// result of the Qt event loop, which the screenshot or quit timers may set.
int main(int argc, char** argv) {
    // This must happen before QApplication is constructed, since Qt reads QT_QPA_PLATFORM then; an
    // explicitly set QT_QPA_PLATFORM is left untouched.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::cerr << "luqiao: no display found; running on the offscreen platform\n";
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("luqiao"));
    if (!lq::installQtTranslations(app)) std::cerr << "luqiao: Qt's Chinese translations are not installed\n";

    std::string error;
    const auto options = lq::parseStartOptions(argc, argv, &error);
    if (!options) {
        std::cerr << "luqiao: " << error << "\n";
        return 2;
    }

    lq::StderrPrompts batchPrompts;
    lq::QtPrompts dialogPrompts(nullptr);
    // In batch mode start messages go to stderr instead of dialogs; both prompt objects live until
    // main returns, so the reference stays valid.
    lq::Prompts& startPrompts = options->batch ? static_cast<lq::Prompts&>(batchPrompts) : dialogPrompts;

    const auto home = lq::prepareInstallation(*options, startPrompts);
    if (!home) return 1;

    lq::Profile profile(home->profilePath());
    lq::SingleInstance instance(home->root());
    // Only the exact value kMultiRunAllowed permits several instances; a missing key reads as 0.
    const bool multiRun = profile.getInt("System", "LqMultiRun", 0) == lq::kMultiRunAllowed;
    if (!multiRun) {
        switch (instance.raiseRunning()) {
        case lq::SingleInstance::Start::First: break;
        case lq::SingleInstance::Start::AlreadyRunning:
            std::cout << "luqiao: already running for " << home->root().string() << "; brought it to the front\n";
            return 0;
        case lq::SingleInstance::Start::LockError:
            // Not knowing whether another terminal runs, starting could let two write one
            // installation; saying "already running" would be a guess.
            startPrompts.message("无法建立单实例锁: " + instance.error(), "鹭桥", lq::Prompts::Icon::Error);
            return 1;
        }
    }

    lq::QtEventLoop loop;
    lq::RecordingMessageWindows batchWindows;
    batchWindows.echo = [](const std::string& text) { std::cerr << text << std::endl; };
    // Null prompts and windows make the window create its own Qt dialogs; batch mode hands it the
    // stderr prompts and the recording windows that echo to stderr.
    lq::MainWindow window(*home, loop, options->batch ? &batchPrompts : nullptr,
                          options->batch ? &batchWindows : nullptr);
    if (!multiRun) {
        // The lambda runs when a second start signals this instance; it holds the window by
        // reference, which stays valid because both live until main returns.
        instance.listen([&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
            std::cout << "luqiao: raised by a second start" << std::endl;
        });
    }
    auto formulas = lq::installFormulaMenu(window, window.services());
    lq::MarketDesk desk(window, options->batch);
    if (!desk.init(&error)) {
        startPrompts.message(error, "鹭桥", lq::Prompts::Icon::Error);
        return 1;
    }
    // Quote tables (the start screen) and the chart, refreshed after every push.
    auto pages = lq::MarketPages::install(window, desk, formulas, options->demo, &error);
    if (!pages) {
        startPrompts.message(error, "鹭桥", lq::Prompts::Icon::Error);
        return 1;
    }
    std::unique_ptr<lq::DemoMarket> demoServer;
    lq::TradeDesk trade(window, lq::makeAccountTransport);
    trade.bindMarket(desk.frame());
    trade.bindPages(*pages);
    trade.setPushHandler(&desk.frame().pushes());
    trade.setMarket(&desk.frame().market());
    // Computed once so the demo market server and demo trading share the same time shift.
    const std::int64_t demoShift = lq::demoTimeShift(loop.wallSeconds());
    if (options->demo) {
        demoServer = lq::startDemoMarket(*home, loop, desk.credentials(), &error, demoShift);
        if (!demoServer) {
            startPrompts.message("模拟行情无法启动: " + error, "鹭桥", lq::Prompts::Icon::Error);
            return 1;
        }
    }
    window.show();
    // start only posts the connect notice, so connecting happens after the window is shown, once
    // the event loop runs.
    window.start();
    // The demo trades too: the broker in-process, its account logged in by itself.
    if (options->demo && !trade.startDemo(desk.credentials(), demoShift, &error))
        startPrompts.message("模拟交易无法启动: " + error, "鹭桥", lq::Prompts::Icon::Warning);
    if (options->batch) std::cout << "luqiao: running for " << home->root().string() << std::endl;

    if (!options->screenshot.empty()) {
        const QString path = QString::fromStdString(options->screenshot);
        // After 1.5 s the window is saved as PNG and the loop exits with 0 on success or 1 on
        // failure.
        QTimer::singleShot(1500, &window, [&window, path] {
            const bool ok = window.saveScreenshot(path);
            std::cout << (ok ? "screenshot: " : "screenshot failed: ") << path.toStdString() << std::endl;
            QApplication::exit(ok ? 0 : 1);
        });
    }
    // A negative quitAfterMs means no timed exit; 0 quits as soon as the loop starts.
    if (options->quitAfterMs >= 0) QTimer::singleShot(options->quitAfterMs, &app, [] { QApplication::exit(0); });
    return QApplication::exec();
}
