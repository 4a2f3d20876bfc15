// The demo's quote table on the offscreen platform: the simulated quote server runs in-process,
// the terminal logs in by itself, and the table fills with live rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/artifacts.h"
#include "app/demo_desk.h"
#include "app/header_settings_dialog.h"
#include "app/main_window.h"
#include "app/market_desk.h"
#include "app/qt_event_loop.h"
#include "app/quote_tables.h"
#include "platform/gbk.h"
#include "setup/installation_setup.h"
#include "support/process.h"

namespace lq {
namespace {

// Pixel height of the header plus `rows` rows, built from the page's own constants; for 20 rows it
// is kHeaderHeight + 20 × kRowHeight. The wheel test uses it to check that the visible rows end
// above the column scroll bar.
int kHeaderPlusRows(int rows) { return QuoteTablePage::kHeaderHeight + rows * QuoteTablePage::kRowHeight; }

TEST(QuoteTableDesk, DemoTableFillsWithLiveRowsAndEnterOpensTheChart) {
    DemoDesk d;
    QuoteTablePage* page = d.tables().page();
    // processUntil pumps the event loop until the condition holds or the timeout in milliseconds
    // runs out. Both halves are needed: the table must be the current page, and its model must
    // already hold rows.
    ASSERT_TRUE(processUntil([&] { return d.window->pages()->currentWidget() == page && page->model().rowCount() > 0; }, 15000))
        << "the start screen shows the first exchange's table";
    EXPECT_EQ(page->model().columnTitle(2), "最新");
    // Rows visible on the page are paging end minus paging first. Waiting until liveRows equals
    // this number means every visible row has received live data, not just some of them.
    const int pageRows = page->model().paging().end() - page->model().paging().first;
    ASSERT_TRUE(processUntil([&] { return d.liveRows() == pageRows; }, 15000)) << d.liveRows() << " of " << pageRows;
    // Pushes keep arriving and only changed rows are repainted.
    const int repainted = page->rowsRepainted();
    // The counter is compared with a snapshot, so any growth shows that a push arriving after the
    // table filled repainted rows.
    ASSERT_TRUE(processUntil([&] { return page->rowsRepainted() > repainted; }, 10000));
    const auto png = test::artifact("quote_table_demo.png");
    ASSERT_TRUE(d.window->saveScreenshot(QString::fromStdString(png.string())));
    // Reading the saved file back and checking its height shows that a real window picture was
    // written, not an empty image.
    EXPECT_GT(QImage(QString::fromStdString(png.string())).height(), 400);

    // Menu: one entry per exchange, Hong Kong, foreign markets and the stock pages.
    QStringList entries;
    // The quote menu is found by its exact text, accelerator included. Its item texts are then
    // collected in menu order, so the comparison below checks both the names and their order.
    for (QAction* a : d.window->menuBar()->actions())
        if (a->text() == QStringLiteral("行情[&Q]"))
            for (QAction* item : a->menu()->actions()) entries << item->text();
    EXPECT_EQ(entries, (QStringList{"上期所", "大商所", "郑商所", "上海能源", "中金所", "沪深A股", "沪深指数", "香港市场", "外盘期货"}));

    // Keys page and move; Enter hands the selected instrument to the chart hook.
    std::vector<InstrumentRef> opened;
    // Records each instrument that the openChart signal carries, so the test can count the opens
    // and compare their keys.
    QObject::connect(page, &QuoteTablePage::openChart, [&](const InstrumentRef& r) { opened.push_back(r); });
    page->setFocus();
    press(page, Qt::Key_Down);
    press(page, Qt::Key_Down);
    // Two Downs give index 2, so the selection starts at row 0.
    EXPECT_EQ(page->model().selected(), 2);
    press(page, Qt::Key_PageUp);
    // PageUp near the top must not page to a negative first row.
    EXPECT_GE(page->model().paging().first, 0);
    press(page, Qt::Key_Home);
    // Home returns to row 0, so Return should hand over rows()[0].
    press(page, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].key, page->model().rows()[0].key);
    EXPECT_EQ(d.window->pages()->currentWidget(), &d.pages->chart()) << "Enter opens the chart";
    // Brings the table back, so the key presses that follow reach the page rather than the chart.
    d.tables().returnToTable();

    // Typing finds an instrument: its chart opens, and one the page holds is selected there too.
    // The demo's months follow the clock, so rb's contract is looked for, not named.
    std::string rbId;
    // Scans the futures by index until a match is found. A null info counts as an empty id. A
    // match is an id of six characters that begins with "rb".
    for (int i = 0; i < d.desk->frame().market().futures().count() && rbId.empty(); ++i) {
        const QhInfoRec* info = d.desk->frame().market().futures().info(i);
        const std::string id(info ? info->idText() : "");
        if (id.size() == 6 && id.rfind("rb", 0) == 0) rbId = id;
    }
    ASSERT_FALSE(rbId.empty());
    // The key's text is passed as well, so the page sees a typed character that opens the lookup
    // edit.
    press(page, Qt::Key_R, QStringLiteral("r"));
    ASSERT_TRUE(page->lookupEdit()->isVisible());
    page->lookupEdit()->setText(QString::fromStdString(rbId));
    press(page->lookupEdit(), Qt::Key_Return);
    EXPECT_FALSE(page->lookupEdit()->isVisible());
    // The instrument is found by its exchange id, so its key can be compared with both the
    // selected row and the opened chart.
    const auto rb = d.desk->frame().market().findByExchangeId(rbId);
    ASSERT_TRUE(rb);
    EXPECT_EQ(page->model().rows()[static_cast<std::size_t>(page->model().selected())].key, rb->key);
    // The count rising to 2 shows that the lookup itself emitted openChart; no separate Return on
    // the table was needed.
    ASSERT_EQ(opened.size(), 2u) << "a code on the page opens its chart too";
    EXPECT_EQ(opened[1].key, rb->key);
    EXPECT_EQ(d.window->pages()->currentWidget(), &d.pages->chart());
    d.tables().returnToTable();
    // The code is typed straight into the lookup. It is not on the futures page, yet Return still
    // opens its chart, which makes a third open.
    page->startLookup(QStringLiteral("600000"));
    press(page->lookupEdit(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2].key.codeText(), "600000");

    // Another page from the menu; Esc on another page comes back to the table.
    d.tables().showPage(5);
    ASSERT_TRUE(processUntil([&] { return page->model().rowCount() > 0 && d.liveRows() > 0; }, 10000));
    // Every row on this page must carry one of the two market codes the test accepts.
    for (const auto& r : page->model().rows()) EXPECT_TRUE(r.key.market == 0x11 || r.key.market == 0x21);
    const auto stocks = test::artifact("quote_table_stocks.png");
    EXPECT_TRUE(d.window->saveScreenshot(QString::fromStdString(stocks.string())));
    d.window->pages()->setCurrentIndex(0);
    d.tables().returnToTable();
    // Setting index 0 first shows that returnToTable switches the stack back to the page itself.
    EXPECT_EQ(d.window->pages()->currentWidget(), page);
}

// At 1024×768 the columns do not fit: a scroll bar below the rows scrolls them (the code column
// stays). The mouse wheel moves the rows, three a notch.
TEST(QuoteTableDesk, WheelScrollsRowsAndNarrowWindowsScrollColumns) {
    DemoDesk d;
    QuoteTablePage* page = d.tables().page();
    ASSERT_TRUE(processUntil([&] { return d.window->pages()->currentWidget() == page && page->model().rowCount() > 0; }, 15000));
    d.window->resize(1024, 768);
    // The condition is never true, so this just runs the loop for 100 ms and lets the resize and
    // layout settle.
    processUntil([] { return false; }, 100);
    QScrollBar* bar = page->columnScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "the columns are wider than " << page->width();
    // The bar sits on the page's last pixel row, below the rows.
    EXPECT_EQ(bar->geometry().bottom(), page->height() - 1);
    bar->setValue(3);
    // Moving the bar scrolls the model's columns by the same count.
    EXPECT_EQ(page->model().scrolledColumns(), 3);
    EXPECT_EQ(page->model().columnTitle(0), "代码") << "the code column stays";
    press(page, Qt::Key_Left);
    // Left scrolls one column back, from 3 to 2, and the bar's value follows.
    EXPECT_EQ(bar->value(), 2) << "the bar follows the keys";
    d.window->resize(3000, 768);
    processUntil([] { return false; }, 100);
    EXPECT_FALSE(bar->isVisible()) << "everything fits";
    d.window->resize(1024, 768);
    // The window goes back to 1024 wide, so the bar is showing again for the row checks.
    processUntil([] { return false; }, 100);

    const int rows = page->model().rowCount();
    const int pageRows = page->model().paging().end() - page->model().paging().first;
    // More than three extra rows are needed so that one wheel notch can move a full three rows.
    ASSERT_GT(rows, pageRows + 3) << "a page with more rows than fit";
    EXPECT_LE(kHeaderPlusRows(pageRows), page->height() - bar->height()) << "no row under the scroll bar";
    const int first = page->model().paging().first;
    // An angle delta of −120 is one notch downward. It should advance the first visible row by 3.
    QWheelEvent down(QPointF(100, 100), page->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page, &down);
    EXPECT_EQ(page->model().paging().first, first + 3);
    QWheelEvent up(QPointF(100, 100), page->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page, &up);
    EXPECT_EQ(page->model().paging().first, first);
    EXPECT_TRUE(d.window->saveScreenshot(QString::fromStdString(test::artifact("quote_table_1024.png").string())));
}

TEST(QuoteTableDesk, HeaderSettingsDialogEditsAndSavesHeaders) {
    test::TempDir dir;
    // createInstallation writes a fresh home with its configuration files. The catalogue is
    // expected to hold 65 columns, and the header store 5 headers.
    ASSERT_EQ(createInstallation(dir / "home", {}, nullptr), SetupResult::Created);
    const Installation home(dir / "home");
    auto cat = ColumnCatalogue::load(home.file("TblCol.cfg"), nullptr);
    ASSERT_TRUE(cat && cat->size() == 65);
    HeaderStore headers(home.file("wyClient.cfg"));
    ASSERT_EQ(headers.count(), 5);
    ScriptedPrompts prompts;
    HeaderSettingsDialog dlg(*cat, headers, prompts, 0);
    const auto before = dlg.columns();
    // Of these four ids only one is new and offered (61), so the list grows by exactly one.
    dlg.addSelected({8, 40, 9, 61});  // 8 and 9 are there already, 40 is never offered
    EXPECT_EQ(dlg.columns().size(), before.size() + 1);
    // Saving is refused while header 0 is chosen.
    EXPECT_FALSE(dlg.saveSettings()) << "a system header";
    // A scripted yes answers addHeader's prompt. The new header becomes index 5, after the
    // existing five.
    prompts.yesNoAnswers = {true};
    ASSERT_TRUE(dlg.addHeader("自定"));
    EXPECT_EQ(dlg.chosenHeader(), 5);
    dlg.moveUp(1);
    dlg.removeAt(0);
    // These edits change the new header, which is not a system one, so saving now succeeds.
    EXPECT_TRUE(dlg.saveSettings());
    HeaderStore reread(home.file("wyClient.cfg"));
    ASSERT_EQ(reread.count(), 6);
    // The file is read again. Header 5's saved list must parse back into the dialog's columns.
    EXPECT_EQ(parseColumnList(reread.listOf(5), *cat), dlg.columns());
    prompts.yesNoAnswers = {false};
    // With a scripted no, adding the same name again fails.
    EXPECT_FALSE(dlg.addHeader("自定")) << "the name exists";
    prompts.yesNoAnswers = {true};
    EXPECT_TRUE(dlg.deleteHeader());
    // The confirmed delete is written to the file, which holds 5 headers again.
    EXPECT_EQ(HeaderStore(home.file("wyClient.cfg")).count(), 5);
}

}  // namespace
}  // namespace lq
