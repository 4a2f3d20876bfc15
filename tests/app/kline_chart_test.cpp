// The K-line chart on the offscreen platform: Enter on a row of the demo's table opens the live
// chart of that instrument, pushes move its last bar, keys and the menu work on it, and Esc goes
// back to the table.
// Ahead of Qt, whose "slots" keyword would otherwise meet a member of that name.
#include "history/history_services.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QSpinBox>
#include <QTimer>

#include "analysis/chart_painter.h"
#include "app/artifacts.h"
#include "app/code_lookup_popup.h"
#include "app/demo_desk.h"
#include "app/formula_manager_dialog.h"
#include "app/period_flex_dialog.h"
#include "formula/formula_import.h"
#include "history/period.h"
#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "platform/profile.h"

namespace lq {
namespace {

std::string indicatorName(analysis::ChartModel& m, int pane) {
    const auto* o = m.pane(pane).indicator.get();
    return o ? gbkToUtf8(o->name()) : std::string();
}

// Pixels of the image in a colour close to c.
int pixelsNear(const QImage& image, QColor c) {
    int n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) < 24 && std::abs(p.green() - c.green()) < 24 && std::abs(p.blue() - c.blue()) < 24) ++n;
        }
    return n;
}

TEST(KLineChartDesk, EnterOpensALiveChartWithCandlesMaVolumeAndMacd) {
    DemoDesk d(true);
    QuoteTablePage* page = d.tables().page();
    ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 0 && d.liveRows() > 0; }, 15000));
    KLineChartView& chart = d.pages->chart();
    Profile(Installation(d.dir / "home").file("wyClient.cfg")).setInt("Setup", gbk("图表间隔"), 6);

    page->setFocus();
    press(page, Qt::Key_Home);
    press(page, Qt::Key_Return);
    ASSERT_EQ(d.window->pages()->currentWidget(), &chart);
    ASSERT_TRUE(chart.instrument());
    EXPECT_EQ(chart.instrument()->key, page->model().rows()[0].key);
    ASSERT_TRUE(processUntil([&] { return chart.loaded(); }, 15000)) << "the day bars arrive";
    analysis::ChartModel& m = *chart.model();
    ASSERT_GT(m.barCount(), 100);
    ASSERT_EQ(m.paneCount(), 3);
    EXPECT_EQ(indicatorName(m, 0), "MA");
    EXPECT_EQ(indicatorName(m, 1), "VOL");
    EXPECT_EQ(indicatorName(m, 2), "MACD");
    EXPECT_EQ(m.pane(0).priceBars, analysis::kBarsCandles);
    EXPECT_EQ(m.barSpacing(), 6) << "the user's \"图表间隔\"";

    // Live: pushes move the last bar, and the indicators follow it.
    ASSERT_TRUE(processUntil([&] { return chart.liveUpdates() >= 3; }, 15000)) << chart.liveUpdates();
    const KLineRec last = m.bars().back();
    const auto* q = d.desk->frame().market().futuresQuote(chart.instrument()->key);
    ASSERT_TRUE(q);
    EXPECT_EQ(last.close, LiveQuote::of(*q).last);
    const auto& ma = m.pane(0).indicator->line(0).values;
    EXPECT_NE(ma.back(), analysis::kNoValue);
    // The formulas read the contract's current quote (REAL_HQ): the terminal used to feed none.
    const analysis::ChartData inputs = m.data();
    ASSERT_NE(inputs.own.realTime, nullptr);
    EXPECT_DOUBLE_EQ(inputs.own.realTime->realHq(7),
                     d.desk->frame().market().realValue(chart.instrument()->key, RealValue::New));
    EXPECT_NE(inputs.own.realTime->realHq(7), 0);

    const QImage image = chart.render();
    const auto png = test::artifact("kline_chart_live.png");
    ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
    EXPECT_GT(pixelsNear(image, QColor(255, 60, 60)), 50) << "rising candles and volume bars";
    EXPECT_GT(pixelsNear(image, QColor(0, 230, 230)), 50) << "falling candles";
    EXPECT_GT(pixelsNear(image, QColor(255, 255, 255)), 50) << "the first MA and MACD lines";
    EXPECT_TRUE(d.window->saveScreenshot(QString::fromStdString(test::artifact("kline_chart_window.png").string())));

    // Keys: the cursor, zoom, panes.
    const int visible = m.visibleCount();
    press(&chart, Qt::Key_Left);
    EXPECT_EQ(m.cursor(), m.endVisible() - 1);
    press(&chart, Qt::Key_Left);
    EXPECT_EQ(m.cursor(), m.endVisible() - 2);
    press(&chart, Qt::Key_Home);
    EXPECT_EQ(m.cursor(), 0);
    EXPECT_EQ(m.firstVisible(), 0);
    press(&chart, Qt::Key_End);
    EXPECT_EQ(m.cursor(), m.barCount() - 1);
    press(&chart, Qt::Key_Up);
    EXPECT_LT(m.visibleCount(), visible);
    press(&chart, Qt::Key_Down);
    press(&chart, Qt::Key_Down);
    EXPECT_GT(m.visibleCount(), visible);
    press(&chart, Qt::Key_5, {}, Qt::AltModifier);
    EXPECT_EQ(m.paneCount(), 5);
    press(&chart, Qt::Key_1, {}, Qt::AltModifier);
    EXPECT_EQ(m.paneCount(), 1);
    chart.command(33087);  // "3 幅图"
    EXPECT_EQ(indicatorName(m, 2), "MACD");

    // Menu commands: overlay mode puts the next indicator over the current one.
    chart.command(33096);
    m.setCurrentPane(2);
    ASSERT_TRUE(m.putIndicator("KDJ"));
    EXPECT_EQ(m.pane(2).overlays.size(), 1u);
    chart.command(33095);
    EXPECT_TRUE(m.pane(2).overlays.empty());
    chart.command(33096);
    EXPECT_FALSE(m.overlayMode());
    chart.command(33029);
    EXPECT_EQ(m.pane(0).priceBars, analysis::kBarsTower);
    chart.command(33078);
    EXPECT_EQ(indicatorName(m, 0), "MA") << "leaving the tower brings MA back";

    // "选择指标 专家指示": the formula manager in selection mode; its choice replaces the pane's indicator.
    m.setCurrentPane(2);
    QTimer::singleShot(100, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<FormulaManagerDialog*>(w); dialog && dialog->isVisible()) {
                if (!dialog->setCurrentItem(d.formulas->store().find("RSI")) || !dialog->choose()) dialog->reject();
            }
    });
    chart.command(33082);
    EXPECT_EQ(indicatorName(m, 2), "RSI");

    // "图表属性存为缺省": the first save becomes the K-line default, which the next chart opens with.
    chart.command(33089);  // "5 幅图": the two new panes get oscillators, replaced here
    m.setCurrentPane(3);
    ASSERT_TRUE(m.putIndicator("RSI"));
    m.setCurrentPane(4);
    ASSERT_TRUE(m.putIndicator("WR"));
    chart.command(33098);
    ASSERT_TRUE(chart.openChart(page->model().rows()[1].ref()));
    ASSERT_EQ(chart.model()->paneCount(), 5);
    EXPECT_EQ(indicatorName(*chart.model(), 4), "WR");
    // A chart formula's run-time problem reaches the diagnostic window (a zero window is error 140 of
    // area 310); the terminal used to drop it.
    const auto imported =
        formula::importFormulas(d.formulas->store(), "#Former{ ZEROWIN 1 zero 0\n#Sr{\nA:MA(C,0);\n#Sr}\n#Former}\n");
    ASSERT_EQ(imported.imported, 1) << imported.detail;
    d.windows.diagnostics.clear();
    chart.model()->setCurrentPane(1);
    ASSERT_TRUE(chart.model()->putIndicator("ZEROWIN"));
    EXPECT_NE(std::find(d.windows.diagnostics.begin(), d.windows.diagnostics.end(), "程度:100, 位置:310/140"),
              d.windows.diagnostics.end())
        << d.windows.diagnostics.size();

    // A stock's chart carries its capital figure (FINANCE(7), CAPITAL, WINNER, COST) from the
    // stock tables, which the simulated server fills.
    const auto pf = d.desk->frame().market().find(InstrumentKey::make(0x11, "600000"));
    ASSERT_TRUE(pf);
    ASSERT_TRUE(chart.openChart(*pf));
    EXPECT_GT(chart.model()->data().own.capital, 0);
    ASSERT_TRUE(chart.openChart(page->model().rows()[0].ref()));
    EXPECT_EQ(chart.model()->data().own.capital, 0) << "a futures contract has none";
    ASSERT_TRUE(processUntil([&] { return chart.loaded(); }, 15000));

    // F8 steps the period: day → week, with new bars from the server.
    press(&chart, Qt::Key_F8);
    EXPECT_EQ(chart.periodCode(), period::kWeek);
    ASSERT_TRUE(processUntil([&] { return chart.loaded(); }, 15000));
    ASSERT_GT(chart.model()->barCount(), 10);
    EXPECT_GE(chart.model()->bars()[1].time - chart.model()->bars()[0].time, 5 * 86400);
    chart.setPeriod(period::kMin5);
    ASSERT_TRUE(processUntil([&] { return chart.loaded(); }, 15000));
    const auto& five = chart.model()->bars();
    int steps = 0;
    for (std::size_t i = 1; i < five.size(); ++i) steps += five[i].time - five[i - 1].time == 300;
    EXPECT_GT(steps, static_cast<int>(five.size()) / 2) << "five-minute bars";
    EXPECT_TRUE(chart.render().save(QString::fromStdString(test::artifact("kline_chart_5min.png").string())));

    // Esc (the window's shortcut) goes back to the table.
    d.tables().returnToTable();
    EXPECT_EQ(d.window->pages()->currentWidget(), page);

    // The layouts are written when the terminal closes.
    const auto file = d.dir / "home" / "TorPanhou.dat";
    EXPECT_FALSE(std::filesystem::exists(file));
    d.pages.reset();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 1261u) << "the default layout alone";
}

// A code typed on the chart switches its instrument; the demo's contract months are those of
// its clock (December 2026: copper from 2701 on, none of the description's 2404).
TEST(KLineChartDesk, TypedCodeSwitchesTheChartAndMonthsFollowTheClock) {
    DemoDesk d(true);
    QuoteTablePage* page = d.tables().page();
    ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 0 && d.liveRows() > 0; }, 15000));
    const MarketData& md = d.desk->frame().market();
    EXPECT_FALSE(md.findByExchangeId("cu2404"));
    const auto cu = md.findByExchangeId("cu2703");
    ASSERT_TRUE(cu);
    KLineChartView& chart = d.pages->chart();
    ASSERT_TRUE(d.pages->openChart(page->model().rows()[0].ref()));
    ASSERT_NE(chart.instrument()->key, cu->key);
    chart.setFocus();
    press(&chart, Qt::Key_C, QStringLiteral("c"));
    QLineEdit* edit = chart.lookup()->edit();
    ASSERT_TRUE(edit->isVisible()) << "typing opens the lookup on the chart";
    edit->setText(QStringLiteral("cu2703"));
    press(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    ASSERT_TRUE(chart.instrument());
    EXPECT_EQ(chart.instrument()->key, cu->key);
    ASSERT_TRUE(processUntil([&] { return chart.loaded(); }, 15000));
    EXPECT_TRUE(d.window->windowTitle().contains(QStringLiteral("cu2703"))) << d.window->windowTitle().toStdString();
    // Esc closes the lookup and leaves the chart as it is; Alt+digit is still a chart key.
    press(&chart, Qt::Key_6, QStringLiteral("6"));
    ASSERT_TRUE(edit->isVisible());
    press(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(chart.instrument()->key, cu->key);
    press(&chart, Qt::Key_2, {}, Qt::AltModifier);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(chart.model()->paneCount(), 2);
}

// "自定义分钟" asks for the length ("自定义周期设置", 2–1439) and the chart takes it; Cancel keeps
// the period on show.
TEST(KLineChartDesk, CustomMinutesAskForTheirLength) {
    DemoDesk d(true);
    QuoteTablePage* page = d.tables().page();
    ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 0 && d.liveRows() > 0; }, 15000));
    KLineChartView& chart = d.pages->chart();
    ASSERT_TRUE(d.pages->openChart(page->model().rows()[0].ref()));
    ASSERT_TRUE(processUntil([&] { return chart.loaded(); }, 15000));
    QAction* custom = nullptr;
    for (QMenu* menu : d.window->menuBar()->findChildren<QMenu*>())
        if (menu->objectName() == QStringLiteral("periodMenu"))
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("自定义分钟")) custom = a;
    ASSERT_TRUE(custom);
    const auto answer = [](std::function<void(PeriodFlexDialog&)> act) {
        QTimer::singleShot(50, [act] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<PeriodFlexDialog*>(w); dialog && dialog->isVisible()) act(*dialog);
        });
    };
    answer([](PeriodFlexDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("自定义周期设置"));
        EXPECT_EQ(dialog.minutesBox()->minimum(), 2);
        EXPECT_EQ(dialog.minutesBox()->maximum(), 1439);
        dialog.minutesBox()->setValue(7);
        dialog.accept();
    });
    custom->trigger();
    EXPECT_EQ(chart.periodCode(), period::kCustomMinutes);
    EXPECT_EQ(d.desk->history().periodFlex().value().minutes, 7);
    ASSERT_TRUE(processUntil([&] { return chart.loaded(); }, 15000));
    const auto& bars = chart.model()->bars();
    ASSERT_GT(bars.size(), 3u);
    EXPECT_EQ((bars[bars.size() - 2].time + 8 * 3600) % 420, 0) << "bars of seven minutes";
    d.pages->updateTitle();
    EXPECT_TRUE(d.window->windowTitle().contains(QStringLiteral("7分钟"))) << d.window->windowTitle().toStdString();

    chart.setPeriod(period::kDay);
    answer([](PeriodFlexDialog& dialog) {
        dialog.minutesBox()->setValue(30);
        dialog.reject();
    });
    custom->trigger();
    EXPECT_EQ(chart.periodCode(), period::kDay) << "Cancel changes nothing";
    EXPECT_EQ(d.desk->history().periodFlex().value().minutes, 7);
}

// The demo's server runs on a thread of its own: the longest month history of an instrument the
// server has not made before never holds up the window (a 10 ms timer keeps ticking).
TEST(KLineChartDesk, MonthChartOfANewInstrumentNeverStallsTheWindow) {
    DemoDesk d(true);
    QuoteTablePage* page = d.tables().page();
    ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 3 && d.liveRows() > 0; }, 15000));
    KLineChartView& chart = d.pages->chart();
    chart.setPeriod(period::kMonth);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticks.start(10);
    QTimer::singleShot(0, [&] { ASSERT_TRUE(chart.openChart(page->model().rows()[3].ref())); });
    ASSERT_TRUE(processUntil([&] { return chart.loaded(); }, 15000));
    ticks.stop();
    EXPECT_GT(chart.model()->barCount(), 100) << "month bars of many years";
    EXPECT_LT(longest, 100) << "the longest gap between ticks of the 10 ms timer, ms";
}

// F8 pressed over and over: every press supersedes the request before it, the bars on show stay
// until the new period's arrive, and the chart ends on the period of the last press.
TEST(KLineChartDesk, RepeatedF8NeverBlanksTheChart) {
    DemoDesk d(true);
    QuoteTablePage* page = d.tables().page();
    ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 0 && d.liveRows() > 0; }, 15000));
    KLineChartView& chart = d.pages->chart();
    ASSERT_TRUE(chart.openChart(page->model().rows()[0].ref()));
    ASSERT_TRUE(processUntil([&] { return chart.loaded(); }, 15000));
    const int startPeriod = chart.periodCode();
    int blank = 0;
    for (int k = 0; k < 7; ++k) {  // not the whole round of periods
        press(&chart, Qt::Key_F8);
        blank += chart.model()->barCount() == 0;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        blank += chart.model()->barCount() == 0;
    }
    EXPECT_EQ(blank, 0) << "the old bars stay on show";
    EXPECT_NE(chart.periodCode(), startPeriod);
    const int wanted = chart.periodCode();
    ASSERT_TRUE(processUntil([&] { return chart.loaded(); }, 5000)) << "the last request's bars arrive";
    EXPECT_EQ(chart.periodCode(), wanted);
    // The bars are the last period's: one minute apart, a day apart, a week apart, …
    const auto& bars = chart.model()->bars();
    ASSERT_GT(bars.size(), 10u);
    const std::int64_t step = bars[bars.size() - 2].time - bars[bars.size() - 3].time;
    const std::int64_t least = wanted == period::kMin1 ? 60 : wanted == period::kMin5 ? 300 : wanted == period::kDay ? 86400 : 0;
    EXPECT_GE(step, least);
}

TEST(DemoMarket, RunsInTradingHoursWhenTheMarketIsClosed) {
    struct Case {
        int day, hour, minute;  // December 2026: the 9th is a Wednesday
        int shiftedDay, shiftedHour, shiftedMinute;
    };
    const Case cases[] = {
        {9, 10, 0, 9, 10, 0},    // trading: no shift
        {9, 14, 59, 9, 14, 59},  // trading
        {9, 12, 0, 9, 9, 30},    // lunch: back to the morning
        {9, 22, 0, 9, 9, 30},    // night
        {12, 10, 0, 11, 9, 30},  // Saturday: Friday
        {14, 8, 0, 11, 9, 30},   // Monday before the open: Friday
    };
    for (const Case& c : cases) {
        const std::int64_t now = fromChinaTime(2026, 12, c.day, c.hour, c.minute, 0);
        EXPECT_EQ(now + demoTimeShift(now), fromChinaTime(2026, 12, c.shiftedDay, c.shiftedHour, c.shiftedMinute, 0))
            << c.day << " " << c.hour << ":" << c.minute;
    }
}

}  // namespace
}  // namespace lq
