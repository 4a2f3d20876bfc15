/*
 * Tests the formula manager, editor, insert-function dialog and the formula menu against a fresh
 * installation. FormulaFixture creates the installation and opens a FormulaSession on it, and each
 * test builds its dialogs on that session with scripted prompts. Answers are queued in `prompts`
 * before the action that asks for them. What reaches disk is checked by loading a new FormulaStore
 * from the home directory. drainDialogEvents runs after every close so that deferred deletions
 * have happened before the checks.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QTableWidget>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeWidget>

#include "app/artifacts.h"
#include "app/formula_editor_dialog.h"
#include "formula/formula_import.h"
#include "app/formula_manager_dialog.h"
#include "app/formula_menu.h"
#include "app/formula_source_edit.h"
#include "app/insert_function_dialog.h"
#include "app/main_window.h"
#include "app/qt_event_loop.h"
#include "formula/formula_store.h"
#include "platform/gbk.h"
#include "setup/installation_setup.h"
#include "support/process.h"

namespace lq {
namespace {

// Delivers what is already queued (posted events, deferred deletions, queued calls) and, for a
// bounded number of rounds, what that queues in turn: a barrier that waits on nothing but the
// queue, so that a check after it ("one window, not two") does not depend on the machine's speed.
void drainDialogEvents() {
    // Twenty rounds allow chains in which one delivered event posts another.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        // Qt dispatches DeferredDelete events only when that type is asked for explicitly, so
        // deleteLater'd dialogs need this second call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The widget is grabbed into build/artifacts and read back, so the result is true only if a
// loadable PNG was written.
bool saveShot(QWidget& w, const char* name) {
    drainDialogEvents();
    const auto png = test::artifact(name);
    if (!w.grab().save(QString::fromStdString(png.string()), "PNG")) return false;
    return !QImage(QString::fromStdString(png.string())).isNull();
}

// A fresh installation (with the default formula set) and an open session on it.
struct FormulaFixture : ::testing::Test {
    void SetUp() override {
        // Default setup options, which install the default formula set the tests look up by name.
        ASSERT_EQ(createInstallation(dir / "home", {}, nullptr), SetupResult::Created);
        session = std::make_unique<FormulaSession>(Installation(dir / "home"), nullptr);
        ASSERT_TRUE(session->open(prompts));
        // More than ten formulas shows that the default set was actually loaded.
        ASSERT_GT(session->store().size(), 10u);
    }
    // Store index of a formula by name, after converting the name to GBK; the tests treat a
    // negative result as absent.
    int item(const char* name) const { return session->store().find(gbk(name)); }
    std::filesystem::path writeText(const char* name, const std::string& text) const {
        const auto p = dir / name;
        // writeFileAtomic reports success with an empty string.
        EXPECT_TRUE(writeFileAtomic(p, text).empty());
        return p;
    }

    test::TempDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<FormulaSession> session;
};

QStringList leaves(const QTreeWidget* tree) {
    QStringList out;
    // Counts childless items whose Qt::UserRole value is non-negative; childless items with a
    // negative value are left out.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        if ((*it)->childCount() == 0 && (*it)->data(0, Qt::UserRole).toInt() >= 0) out << (*it)->text(0);
    return out;
}

QStringList rows(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Replaces line `line` (1-based) of the editor's source.
void replaceLine(FormulaSourceEdit* edit, int line, const QString& text) {
    // Blocks are numbered from 0, hence line - 1.
    QTextCursor c(edit->document()->findBlockByNumber(line - 1));
    c.select(QTextCursor::BlockUnderCursor);
    // The selection is rebuilt from the start to the end of the block, so only the line's text is
    // replaced and its line break stays.
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(text);
}

TEST_F(FormulaFixture, ManagerShowsTheStoreInItsGroupsWithTheModelsMenu) {
    FormulaManagerDialog m(*session, prompts);
    m.show();
    EXPECT_EQ(m.windowTitle(), QStringLiteral("指标公式管理器 "));
    QStringList menu;
    for (QAction* a : m.menuBar()->actions()) menu << a->text();
    EXPECT_EQ(menu, (QStringList{"新建", "修改", "删除", "口令设置", "批量导入"}));
    // "删除" is off before any formula has been chosen.
    EXPECT_FALSE(m.action("删除")->isEnabled());

    const QStringList names = leaves(m.tree());
    EXPECT_TRUE(names.contains("MACD") && names.contains("KDJ") && names.contains("MA")) << names.join(",").toStdString();
    // The leaf count matches the store size, so no formula is listed twice or left out.
    EXPECT_EQ(names.size(), static_cast<int>(session->store().size())) << "every formula once";
    // MACD sits under its sub-category of the first category.
    QTreeWidgetItem* macd = m.tree()->findItems("MACD", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(macd, nullptr);
    EXPECT_EQ(macd->parent()->text(0), QStringLiteral("超买超卖"));
    EXPECT_EQ(macd->parent()->parent()->text(0), QStringLiteral("技术指标"));
    EXPECT_EQ(macd->text(1), QStringLiteral("平滑异同平均"));

    // "修改" follows the cursor: a group is not a formula.
    m.tree()->setCurrentItem(macd->parent());
    // With a group as the current item, "修改" is disabled.
    EXPECT_FALSE(m.action("修改")->isEnabled());
    // setCurrentItem takes a store index and returns false when the tree has no entry for it.
    ASSERT_TRUE(m.setCurrentItem(item("MACD")));
    EXPECT_TRUE(m.action("修改")->isEnabled());
    EXPECT_TRUE(saveShot(m, "formula_manager.png"));
}

// "删除" takes a user formula out of the store (files and all) after a yes; the system formulas
// stay, and the formulas after the deleted one read as before.
TEST_F(FormulaFixture, UserFormulasCanBeDeletedSystemOnesCannot) {
    // Two user formulas in the "#Former{ … #Sr{ source #Sr} #Former}" import format, each with a
    // one-line source.
    const auto imported = formula::importFormulas(
        session->store(),
        "#Former{ MINE 4 mine 0\n#Sr{\nA:MA(C,5);\n#Sr}\n#Former}\n#Former{ MINE2 4 mine2 0\n#Sr{\nB:MA(C,7);\n#Sr}\n#Former}\n");
    ASSERT_EQ(imported.imported, 2) << imported.detail;
    const std::size_t before = session->store().size();
    // MINE2's source is captured now so it can be compared after deletion and reload.
    const std::string mine2Source = session->store().source(static_cast<std::size_t>(item("MINE2")));
    FormulaManagerDialog m(*session, prompts);
    m.show();
    ASSERT_TRUE(m.setCurrentItem(item("MACD")));
    EXPECT_FALSE(m.action("删除")->isEnabled()) << "a system formula";
    ASSERT_TRUE(m.setCurrentItem(item("MINE")));
    EXPECT_TRUE(m.action("删除")->isEnabled());
    // The first confirmation is answered no; the store must keep its size.
    prompts.yesNoAnswers = {false};
    m.action("删除")->trigger();
    EXPECT_EQ(session->store().size(), before) << "No keeps it";
    prompts.yesNoAnswers = {true};
    m.action("删除")->trigger();
    EXPECT_EQ(session->store().size(), before - 1);
    EXPECT_LT(item("MINE"), 0);
    EXPECT_FALSE(leaves(m.tree()).contains("MINE"));
    // Deletion removes the formula's .sr file under former/ as well as its entry.
    EXPECT_FALSE(std::filesystem::exists(dir / "home" / "former" / "MINE.sr"));
    // A store loaded fresh from disk shows what was saved, rather than what the session holds in
    // memory.
    formula::FormulaStore reread{Installation(dir / "home")};
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.size(), before - 1);
    const int mine2 = reread.find("MINE2");
    ASSERT_GE(mine2, 0);
    ASSERT_NE(reread.record(static_cast<std::size_t>(mine2)), nullptr) << "the later block moved with its entry";
    EXPECT_EQ(reread.source(static_cast<std::size_t>(mine2)), mine2Source);
    ASSERT_NE(reread.record(static_cast<std::size_t>(reread.find("MACD"))), nullptr);
    // At store level, removing a system formula returns Protected without touching it.
    EXPECT_EQ(session->store().remove(static_cast<std::size_t>(item("MACD"))), formula::SaveStatus::Protected);
}

TEST_F(FormulaFixture, EditorMarksTheErrorLineAndPassesOnceFixed) {
    FormulaManagerDialog m(*session, prompts);
    m.show();
    ASSERT_TRUE(m.setCurrentItem(item("MACD")));
    m.action("修改")->trigger();
    FormulaEditorDialog* ed = m.editor();
    ASSERT_NE(ed, nullptr);
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("指标公式编辑器"));
    EXPECT_EQ(ed->nameEdit()->text(), QStringLiteral("MACD"));
    EXPECT_EQ(ed->paramTable()->item(0, 0)->text(), QStringLiteral("SHORT"));
    EXPECT_EQ(ed->paramTable()->item(1, 3)->text(), QStringLiteral("26"));
    EXPECT_EQ(ed->typeBox()->currentText(), QStringLiteral("超买超卖"));
    EXPECT_TRUE(ed->displayRow()->isVisibleTo(ed));

    // The source round-trips through the text box unchanged (Windows line ends and all).
    EXPECT_TRUE(ed->test());
    EXPECT_EQ(rows(ed->messageList()).value(0), QStringLiteral("公式未改变!"));

    FormulaSourceEdit* src = ed->sourceEdit();
    ASSERT_EQ(src->document()->blockCount(), 3);
    replaceLine(src, 2, QStringLiteral("DEA:EMAXX(DIF,MID),COLORYELLOW;"));
    src->goToLine(1);
    ed->button("测试公式")->click();
    const QStringList shown = rows(ed->messageList());
    ASSERT_GE(shown.size(), 2) << "a message and the verdict";
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("错误,行号 2 : "))) << shown[0].toStdString();
    EXPECT_EQ(ed->resultBox()->title(), QStringLiteral("测试结果"));
    EXPECT_EQ(src->cursorLine(), 2);
    EXPECT_EQ(src->textCursor().selectedText(), QStringLiteral("DEA:EMAXX(DIF,MID),COLORYELLOW;"));
    // Each mark records the line of one message.
    ASSERT_FALSE(src->marks().empty());
    EXPECT_EQ(src->marks()[0].line, 2);
    EXPECT_TRUE(saveShot(*ed, "formula_editor.png"));

    // Clicking the message brings the cursor back to its line.
    src->goToLine(3);
    ed->showMessage(0);
    EXPECT_EQ(src->cursorLine(), 2);

    // OK with the error keeps the editor open and stores nothing.
    const std::string before = session->store().source(static_cast<std::size_t>(item("MACD")));
    // save() returns false while the source has an error, and the stored source stays as it was.
    EXPECT_FALSE(ed->save());
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(session->store().source(static_cast<std::size_t>(item("MACD"))), before);

    // A grammar fault reads in Chinese.
    replaceLine(src, 2, QStringLiteral("DEA:EMA(DIF,,MID),COLORYELLOW;"));
    ed->button("测试公式")->click();
    ASSERT_FALSE(rows(ed->messageList()).isEmpty());
    EXPECT_EQ(rows(ed->messageList())[0], QStringLiteral("错误,行号 2 : 语法错误")) << rows(ed->messageList())[0].toStdString();

    // Lower case is what people type; the editor compiles it upper-cased.
    replaceLine(src, 2, QStringLiteral("dea:ema(dif,mid+1),coloryellow;"));
    // Any edit of the text clears the marks before the next test.
    EXPECT_TRUE(src->marks().empty()) << "marks go with the text they were made for";
    ed->button("测试公式")->click();
    EXPECT_EQ(rows(ed->messageList()), QStringList{"测试通过!"});
    // The editor writes the upper-cased text back into the box after a passing test.
    EXPECT_EQ(src->document()->findBlockByNumber(1).text(), QStringLiteral("DEA:EMA(DIF,MID+1),COLORYELLOW;"));

    ed->paramTable()->item(0, 3)->setText(QStringLiteral("10"));
    ed->button("确定")->click();
    // The editor is deleted later, so the queue is drained before checking that editor() is null.
    drainDialogEvents();
    EXPECT_EQ(m.editor(), nullptr) << "closed after the save";
    EXPECT_EQ(m.currentItem(), item("MACD"));
    formula::FormulaStore reread{Installation(dir / "home")};
    ASSERT_TRUE(reread.load());
    const auto i = static_cast<std::size_t>(reread.find("MACD"));
    std::string expected = before;
    expected.replace(expected.find("MID)"), 4, "MID+1)");
    EXPECT_EQ(reread.source(i), expected) << "upper-cased, Windows line ends kept";
    // The default typed into column 3 is saved as the first parameter's def.
    EXPECT_EQ(reread.record(i)->params[0].def, 10.0f);
}

TEST_F(FormulaFixture, EditorRefusesBadInputAndSavesANewFormula) {
    FormulaManagerDialog m(*session, prompts);
    m.show();
    // "新建" on a group makes a formula of that group's type.
    QTreeWidgetItem* volume = m.tree()->findItems(QStringLiteral("成交量"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(volume, nullptr);
    // Choosing a group before "新建" sets the new formula's type to that group.
    m.tree()->setCurrentItem(volume);
    m.action("新建")->trigger();
    FormulaEditorDialog* ed = m.editor();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->typeBox()->currentText(), QStringLiteral("成交量"));

    ed->nameEdit()->setText(QStringLiteral("MACD"));
    ed->paramTable()->item(0, 0)->setText(QStringLiteral("N"));
    ed->paramTable()->item(0, 1)->setText(QStringLiteral("1"));
    // A non-numeric maximum in column 2 is the first refusal; with a duplicate name also present,
    // only the parameter message is listed, so parameters are checked before the name.
    ed->paramTable()->item(0, 2)->setText(QStringLiteral("x100"));
    ed->paramTable()->item(0, 3)->setText(QStringLiteral("5"));
    ed->sourceEdit()->setPlainText(QStringLiteral("V5:MA(VOL,N);"));
    EXPECT_FALSE(ed->save());
    EXPECT_EQ(rows(ed->messageList()), QStringList{"参数N的最大不是数字!"});

    ed->paramTable()->item(0, 2)->setText(QStringLiteral("100"));
    // With the maximum fixed, the next refusal is the name, which is already taken by MACD.
    EXPECT_FALSE(ed->save());
    EXPECT_EQ(rows(ed->messageList()).value(0), QStringLiteral("指标ID重复"));
    EXPECT_TRUE(ed->isVisible());

    ed->nameEdit()->setText(QStringLiteral("VOLMA"));
    ed->button("确定")->click();
    drainDialogEvents();
    EXPECT_EQ(m.editor(), nullptr);
    const int added = item("VOLMA");
    ASSERT_GE(added, 0);
    EXPECT_EQ(m.currentItem(), added);
    // The saved formula becomes the current item and sits under the chosen group.
    EXPECT_EQ(m.tree()->currentItem()->parent()->text(0), QStringLiteral("成交量"));
}

TEST_F(FormulaFixture, InsertFunctionPutsTheChosenTextAtTheCursor) {
    // The editor is built directly on a model for KDJ, without a manager.
    FormulaEditorDialog ed(*session, prompts,
                           std::make_unique<formula::FormulaEditorModel>(session->store(), static_cast<std::size_t>(item("KDJ"))));
    ed.show();
    FormulaSourceEdit* src = ed.sourceEdit();
    src->setPlainText(QStringLiteral("X:;"));
    QTextCursor c = src->textCursor();
    // Position 2 is between ':' and ';', where the chosen text must land.
    c.setPosition(2);
    src->setTextCursor(c);
    ed.button("插入函数")->click();
    InsertFunctionDialog* ins = ed.insertDialog();
    ASSERT_NE(ins, nullptr);
    ASSERT_GT(ins->typeList()->count(), 2);
    // Row 0 "全部" lists every function; row 1 must list fewer.
    EXPECT_EQ(ins->typeList()->item(0)->text(), QStringLiteral("全部"));
    const int all = ins->functionList()->count();
    ins->typeList()->setCurrentRow(1);
    EXPECT_LT(ins->functionList()->count(), all) << "a type shows only its functions";
    ins->typeList()->setCurrentRow(0);
    // "MA " with the trailing space matches only entries whose name is exactly MA.
    const auto found = ins->functionList()->findItems(QStringLiteral("MA "), Qt::MatchStartsWith);
    ASSERT_FALSE(found.isEmpty());
    ins->functionList()->setCurrentItem(found[0]);
    EXPECT_FALSE(ins->explanationBox()->toPlainText().isEmpty());
    const QString text = ins->chosenText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("MA("))) << text.toStdString();
    ins->okButton()->click();
    EXPECT_EQ(src->toPlainText(), QStringLiteral("X:") + text + QStringLiteral(";"));

    // Cancel after an edit asks first; "no" keeps the editor.
    prompts.yesNoAnswers = {false, true};
    ed.reject();
    EXPECT_TRUE(ed.isVisible());
    ed.button("取消")->click();
    EXPECT_FALSE(ed.isVisible());
    EXPECT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[0].text, "公式已修改,放弃修改吗?");
}

TEST_F(FormulaFixture, SelectModesReturnTheChoiceAndWriteChangedParameters) {
    const auto file = writeText("extra.txt",
                                "#Former{ TICKP 26 逐笔价 0\n#Sr{\nP:CLOSE;\n#Sr}\n#Former}\n"
                                "#Former{ SPREADC 7 价差 0\n#Sr{\nA.CLOSE-B.CLOSE;\n#Sr}\n#Former}\n");
    {
        FormulaManagerDialog manage(*session, prompts);
        // The file dialog is replaced by a hook that returns the import file.
        manage.chooseImportFile = [&] { return QString::fromStdString(file.string()); };
        manage.action("批量导入")->trigger();
        EXPECT_EQ(prompts.messages().back(), "Translate Finish, Ok:2 Err:0");
    }

    FormulaManagerDialog pick(*session, prompts, {formula::ManagerMode::SelectIndicator, false, true});
    pick.show();
    EXPECT_EQ(pick.windowTitle(), QStringLiteral("选择公式指标 "));
    // Select mode has no menu bar.
    EXPECT_EQ(pick.menuBar(), nullptr);
    EXPECT_FALSE(leaves(pick.tree()).contains("SPREADC")) << "composite fields are not indicators";
    // OK stays disabled until a formula is chosen.
    EXPECT_FALSE(pick.okButton()->isEnabled());

    ASSERT_TRUE(pick.setCurrentItem(item("KDJ")));
    EXPECT_EQ(pick.parameterLabel(0)->text(), QStringLiteral("N"));
    EXPECT_EQ(pick.parameterLabel(2)->text(), QStringLiteral("M2"));
    EXPECT_EQ(pick.parameterBox(0)->text(), QStringLiteral("9"));
    // KDJ has three parameters, so the fourth box is hidden.
    EXPECT_FALSE(pick.parameterBox(3)->isVisibleTo(&pick));
    ASSERT_NE(pick.dataSourceBox(), nullptr);

    pick.parameterBox(0)->setText(QStringLiteral("500"));  // KDJ's N runs 1..100
    // choose() checks each value against its range and refuses the value 500.
    EXPECT_FALSE(pick.choose());
    EXPECT_EQ(prompts.messages().back(), "参数N的取值范围是1到100!");

    pick.parameterBox(0)->setText(QStringLiteral("14"));
    pick.dataSourceBox()->setCurrentIndex(2);
    pick.okButton()->click();
    ASSERT_TRUE(pick.selection());
    EXPECT_EQ(pick.result(), QDialog::Accepted);
    EXPECT_EQ(pick.selection()->item, item("KDJ"));
    EXPECT_EQ(pick.selection()->params[0], 14.0f);
    // A parameter that was not edited keeps its default of 3.
    EXPECT_EQ(pick.selection()->params[1], 3.0f);
    EXPECT_EQ(pick.selection()->dataSource, 2);
    formula::FormulaStore reread{Installation(dir / "home")};
    ASSERT_TRUE(reread.load());
    // The chosen value is saved to disk as the parameter's current value.
    EXPECT_EQ(reread.record(static_cast<std::size_t>(reread.find("KDJ")))->params[0].cur, 14.0f);

    // A tick-only formula on a minute chart is refused.
    FormulaManagerDialog minute(*session, prompts, {formula::ManagerMode::SelectIndicator, false, false});
    ASSERT_TRUE(minute.setCurrentItem(item("TICKP")));
    EXPECT_FALSE(minute.choose());
    EXPECT_FALSE(minute.selection());
    EXPECT_EQ(prompts.messages().back(), "抱歉,您不能在非Tick图下选择Tick专用指标!");

    FormulaManagerDialog field(*session, prompts, {formula::ManagerMode::SelectComposite, false, false});
    EXPECT_EQ(field.windowTitle(), QStringLiteral("选择复合字段 "));
    // Composite mode lists SPREADC alone.
    EXPECT_EQ(leaves(field.tree()), QStringList{"SPREADC"});
    ASSERT_TRUE(field.setCurrentItem(item("SPREADC")));
    EXPECT_EQ(field.fieldNameBox()->text(), QStringLiteral("价差"));
    field.fieldDecimalsBox()->setText(QStringLiteral("2"));
    ASSERT_TRUE(field.choose());
    EXPECT_EQ(field.selection()->fieldName, "价差");
    // Field name and decimals come back as text.
    EXPECT_EQ(field.selection()->fieldDecimals, "2");
}

TEST_F(FormulaFixture, PasswordProtectsFlaggedFormulasAndIsChangedWithTheCurrentOne) {
    // The trailing 1 in LOCKED's header flags it as protected; BAD has seven parameters and is
    // refused at import.
    const auto file = writeText("locked.txt",
                                "#Former{ LOCKED 1 保护公式 1\n#Sr{\nX:CLOSE;\n#Sr}\n#Former}\n"
                                "#Former{ BAD 1\n#Param 7\n#Sr{\nX:CLOSE;\n#Sr}\n#Former}\n");
    FormulaManagerDialog m(*session, prompts);
    m.importFile(QString::fromStdString(file.string()));
    // An import error first shows "Error!", then a summary that names the failed formula and its
    // reason.
    EXPECT_EQ(prompts.messages(), (std::vector<std::string>{"Error!", "Translate Finish, Ok:1 Err:1\nBAD: #Param count above 6"}));
    ASSERT_GE(item("LOCKED"), 0);

    // No password yet: the flagged formula opens without a question.
    ASSERT_TRUE(m.setCurrentItem(item("LOCKED")));
    // While no password is set, a flagged formula opens without any question.
    m.editFormula();
    ASSERT_NE(m.editor(), nullptr);
    // The editor is closed and deleted before the next opening, so only one editor exists at a
    // time.
    m.editor()->reject();
    drainDialogEvents();

    prompts.asked.clear();
    // A new password and its confirmation; the third prompt only reports the result.
    prompts.inputAnswers = {"s3cret", "s3cret"};
    m.action("口令设置")->trigger();
    ASSERT_EQ(prompts.asked.size(), 3u);
    EXPECT_EQ(prompts.asked[0].text, "新密码:");
    EXPECT_EQ(prompts.asked[1].text, "确认新密码:");
    EXPECT_EQ(prompts.asked[2].text, "管理密码已设置!");
    // The password file must not contain the password as plain text.
    EXPECT_EQ(readFile(dir / "home" / "Enter.dat")->find("s3cret"), std::string::npos) << "never stored readable";

    // A new session (the next start) asks for it; a wrong one refuses.
    FormulaSession next(Installation(dir / "home"), nullptr);
    ASSERT_TRUE(next.open(prompts));
    FormulaManagerDialog m2(next, prompts);
    ASSERT_TRUE(m2.setCurrentItem(item("LOCKED")));
    prompts.asked.clear();
    prompts.inputAnswers = {"wrong"};
    m2.editFormula();
    // A wrong password asks once and then refuses; no editor is created.
    EXPECT_EQ(m2.editor(), nullptr);
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[0].title, "指标公式管理密码验证");
    EXPECT_EQ(prompts.asked[1].text, "抱歉,该指标公式您无编辑权限!");
    // Unprotected formulas never ask.
    ASSERT_TRUE(m2.setCurrentItem(item("MACD")));
    prompts.asked.clear();
    m2.editFormula();
    ASSERT_NE(m2.editor(), nullptr);
    EXPECT_TRUE(prompts.asked.empty());
    m2.editor()->reject();
    drainDialogEvents();

    prompts.inputAnswers = {"s3cret"};
    ASSERT_TRUE(m2.setCurrentItem(item("LOCKED")));
    m2.editFormula();
    ASSERT_NE(m2.editor(), nullptr);
    // The flag shows in the editor as a checked encryption box.
    EXPECT_TRUE(m2.editor()->encryptedBox()->isChecked());
    m2.editor()->reject();
    drainDialogEvents();

    // Changing asks for the current password first.
    prompts.asked.clear();
    // A wrong current password stops the change before any new password is asked for.
    prompts.inputAnswers = {"nope"};
    m2.setPassword();
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[0].text, "当前密码:");
    EXPECT_EQ(prompts.asked[1].text, "密码错误!");
    prompts.asked.clear();
    // The right current password followed by an empty new password and an empty confirmation
    // clears the password.
    prompts.inputAnswers = {"s3cret", "", ""};
    m2.setPassword();
    EXPECT_EQ(prompts.messages().back(), "管理密码已清除!");
    EXPECT_FALSE(next.password().isSet());
}

TEST_F(FormulaFixture, UnreadablePasswordRecordKeepsProtectedFormulasClosed) {
    const auto file = writeText("locked.txt", "#Former{ LOCKED 1 保护公式 1\n#Sr{\nX:CLOSE;\n#Sr}\n#Former}\n");
    {
        FormulaManagerDialog m(*session, prompts);
        m.importFile(QString::fromStdString(file.string()));
    }
    // A record head that points past the end of the file.
    std::string enter(40, '\0');
    enter.replace(20, 4, "LQPH");
    enter[24] = 40;
    enter[28] = 100;
    ASSERT_TRUE(writeFileAtomic(dir / "home" / "Enter.dat", enter).empty());

    // The damaged file is read when the session opens, and passwordReadable() reports it.
    FormulaSession next(Installation(dir / "home"), nullptr);
    ASSERT_TRUE(next.open(prompts));
    EXPECT_FALSE(next.passwordReadable());
    FormulaManagerDialog m(next, prompts);
    ASSERT_TRUE(m.setCurrentItem(item("LOCKED")));
    prompts.asked.clear();
    // With an unreadable password record, a protected formula is refused outright and no password
    // is asked for.
    m.editFormula();
    EXPECT_EQ(m.editor(), nullptr);
    EXPECT_EQ(prompts.messages().at(0), "抱歉,该指标公式您无编辑权限!");
    // setPassword leaves the unreadable file byte for byte as it was.
    m.setPassword();
    EXPECT_EQ(readFile(dir / "home" / "Enter.dat"), enter) << "left as it was";
}

TEST(FormulaMenu, OpensOneManagerOnTheInstallation) {
    test::TempDir dir;
    ASSERT_EQ(createInstallation(dir / "home", {}, nullptr), SetupResult::Created);
    QtEventLoop loop;
    ScriptedPrompts prompts;
    RecordingMessageWindows windows;
    MainWindow w(Installation(dir / "home"), loop, &prompts, &windows);
    installFormulaMenu(w, w.services());
    QAction* open = nullptr;
    // Finds the manager entry by walking the menu bar's "公式[&F]" menu.
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == QStringLiteral("公式[&F]"))
            for (QAction* item : a->menu()->actions())
                if (item->text() == QStringLiteral("指标公式管理器...")) open = item;
    ASSERT_NE(open, nullptr);
    open->trigger();
    // A second trigger while the manager is open must not open another one.
    open->trigger();
    drainDialogEvents();
    const auto managers = w.findChildren<FormulaManagerDialog*>();
    ASSERT_EQ(managers.size(), 1);
    EXPECT_TRUE(managers[0]->isVisible());
    EXPECT_TRUE(leaves(managers[0]->tree()).contains("MACD"));
    // Closing the manager deletes it; after draining, no manager remains in the window.
    managers[0]->close();
    drainDialogEvents();
    EXPECT_TRUE(w.findChildren<FormulaManagerDialog*>().isEmpty());
    EXPECT_TRUE(prompts.asked.empty());
}

TEST(FormulaMenu, MissingFormerCfgIsReportedAndNoManagerOpens) {
    test::TempDir dir;
    ASSERT_EQ(createInstallation(dir / "home", {}, nullptr), SetupResult::Created);
    // Without former.cfg the session cannot open.
    std::filesystem::remove(dir / "home" / "former.cfg");
    QtEventLoop loop;
    ScriptedPrompts prompts;
    RecordingMessageWindows windows;
    MainWindow w(Installation(dir / "home"), loop, &prompts, &windows);
    installFormulaMenu(w, w.services());
    // The last menu on the bar and its first entry, taken here as the formula menu and its manager
    // item.
    QMenu* menu = w.menuBar()->actions().back()->menu();
    menu->actions().front()->trigger();
    EXPECT_TRUE(w.findChildren<FormulaManagerDialog*>().isEmpty());
    // The only outcome is this one message, and no manager window is opened.
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{"找不到former.cfg文件！"});
}

}  // namespace
}  // namespace lq
