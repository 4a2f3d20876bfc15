#pragma once
// The demo terminal on the offscreen platform for the desktop tests: a new installation, the
// simulated quote server in-process, the market desk logging in by itself, and the market pages
// (quote tables and chart) wired as the program wires them.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <functional>
#include <memory>

#include "app/demo_market.h"
#include "app/formula_menu.h"
#include "app/formula_session.h"
#include "app/main_window.h"
#include "app/market_desk.h"
#include "app/market_pages.h"
#include "app/qt_event_loop.h"
#include "setup/installation_setup.h"
#include "support/process.h"

namespace lq {

inline bool processUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done()) return true;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

inline void press(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &e);
}

struct DemoDesk {
    test::TempDir dir;
    QtEventLoop loop;
    ScriptedPrompts prompts;
    RecordingMessageWindows windows;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MarketDesk> desk;
    std::shared_ptr<FormulaSession> formulas;
    std::unique_ptr<MarketPages> pages;
    std::unique_ptr<DemoMarket> server;

    // A Wednesday morning in the trading hours of every exchange (China time 10:30).
    static constexpr std::int64_t kTradingMoment = 1796783400;

    // `duringTrading`: the simulated market runs as if it were kTradingMoment now, so pushes move
    // prices whatever the hour of the test.
    explicit DemoDesk(bool duringTrading = false) {
        setenv("LUQIAO_KEY_FILE", (dir / "credentials.key").c_str(), 1);
        SetupOptions setup;
        setup.user = "demo";
        EXPECT_EQ(createInstallation(dir / "home", setup, nullptr), SetupResult::Created);
        window = std::make_unique<MainWindow>(Installation(dir / "home"), loop, &prompts, &windows);
        formulas = installFormulaMenu(*window, window->services());
        desk = std::make_unique<MarketDesk>(*window, true);
        std::string error;
        EXPECT_TRUE(desk->init(&error)) << error;
        pages = MarketPages::install(*window, *desk, formulas, false, &error);
        EXPECT_TRUE(pages) << error;
        const std::int64_t shift = duringTrading ? kTradingMoment - loop.wallSeconds() : 0;
        server = startDemoMarket(Installation(dir / "home"), loop, desk->credentials(), &error, shift);
        EXPECT_TRUE(server) << error;
        window->resize(1280, 800);
        window->show();
        window->start();
    }
    ~DemoDesk() {
        pages.reset();
        desk.reset();
        if (server) server->stop();
        unsetenv("LUQIAO_KEY_FILE");
    }
    QuoteTables& tables() { return pages->tables(); }
    // Rows of the shown page whose last price is in.
    int liveRows() {
        const auto& m = tables().page()->model();
        int n = 0;
        for (int r = m.paging().first; r < m.paging().end(); ++r) {
            const std::string last = m.cell(r, 2).text;
            if (!last.empty() && last != " －") ++n;
        }
        return n;
    }
};

}  // namespace lq
