/*
 * Exercises the formula manager, editor and insert-function models against a formula store rebuilt
 * for each test in its own temporary directory. The fixture imports the default formulas, loads
 * the store and reads former.cfg. Tests then add formulas, drive the models through
 * ScriptedPrompts, which hands out queued input answers and records what was asked, and check the
 * store, reloaded copies and the files. FailingWrites replaces the store's file operations and
 * refuses chosen writes, so failure paths can be followed through the models.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "formula/default_formulas.h"
#include "formula/editor_model.h"
#include "formula/formula_config.h"
#include "formula/insert_function_model.h"
#include "formula/manager_model.h"
#include "platform/gbk.h"

namespace lq::formula {
namespace {

namespace fs = std::filesystem;

// Members initialise in declaration order before SetUp runs; m_store and m_password call root()
// again, which gives the same path as m_root within one test.
class FormulaModels : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing first removes anything left by an earlier run with the same process id and test
        // name.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        ASSERT_EQ(importDefaultFormulas(Installation(m_root)), "");
        // The store is loaded only after the defaults are imported, so it sees them.
        m_store.load();
        m_config = *loadFormerConfig(m_root / "former.cfg");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Adds a formula with the given type and flags; returns its item.
    int add(const char* name, int type, std::uint8_t flags) {
        // The record is compiled before saving, so the store receives a compiled record with one
        // parameter, N, ranging from 1 to 10 with value 5.
        SaveRequest r;
        r.name = name;
        r.type = static_cast<std::uint8_t>(type);
        r.flags = flags;
        r.source = "X:C;;";
        r.record.params[0] = {"N", "", 1, 10, 5, 5};
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; on a failed save, index stays -1.
        EXPECT_TRUE(compileFormula(r.source, r.record, type).ok());
        int index = -1;
        EXPECT_EQ(m_store.save(r, &index), SaveStatus::Saved);
        return index;
    }

    static fs::path root() {
        // The process id and the current test name together keep separate processes and separate
        // tests from sharing a directory.
        return fs::temp_directory_path() /
               ("lq_fmodels_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    fs::path m_root = root();
    FormulaStore m_store{Installation(root())};
    FormerConfig m_config;
    // The password file is never loaded here, so the models built on m_password start with no
    // password set.
    ManagementPassword m_password{root() / "Enter.dat"};
    ScriptedPrompts m_prompts;
};

TEST_F(FormulaModels, ModesTreeAndTickOnlySelection) {
    const int tick = add("TICKONE", kTypeTickOnly, 0);
    const int field = add("FIELD", kTypeComposite, 0);
    FormulaManagerModel manage(m_store, m_config, m_password, ManagerMode::Manage);
    // In Manage mode there are four groups, the fourth holding tick-only formulas.
    EXPECT_EQ(manage.title(), "指标公式管理器 ");
    ASSERT_EQ(manage.menu().size(), 5u);
    EXPECT_TRUE(manage.menu()[2].enabled);  // "删除": the dialog allows it for user formulas only
    const auto tree = manage.tree();
    ASSERT_EQ(tree.size(), 4u);
    EXPECT_EQ(tree[0].label, "技术指标");
    EXPECT_EQ(tree[0].children[0].label, "趋势指标");
    EXPECT_FALSE(tree[0].children[0].items.empty());
    // The fourth group holds exactly the added formula, so the defaults contain no tick-only
    // formula.
    EXPECT_EQ(tree[3].items, std::vector<int>{tick});

    FormulaManagerModel pick(m_store, m_config, m_password, ManagerMode::SelectIndicator);
    EXPECT_TRUE(pick.menu().empty());
    EXPECT_EQ(pick.tree().size(), 3u);
    // The fourth argument tells select whether the chart is a tick chart; a tick-only formula is
    // refused on any other chart.
    EXPECT_FALSE(pick.select(tick, {}, false, m_prompts));
    EXPECT_EQ(m_prompts.messages().back(), "抱歉,您不能在非Tick图下选择Tick专用指标!");
    EXPECT_TRUE(pick.select(tick, {}, true, m_prompts));

    FormulaManagerModel composite(m_store, m_config, m_password, ManagerMode::SelectComposite);
    // SelectComposite shows a single group holding only the composite-type formula.
    ASSERT_EQ(composite.tree().size(), 1u);
    EXPECT_EQ(composite.tree()[0].items, std::vector<int>{field});
}

TEST_F(FormulaModels, SelectionWritesChangedParametersBack) {
    const int macd = m_store.find("MACD");
    FormulaManagerModel pick(m_store, m_config, m_password, ManagerMode::SelectIndicator);
    EXPECT_EQ(pick.parameterLabels(macd), (std::vector<std::string>{"SHORT", "LONG", "MID"}));
    SelectionInput in;
    // Only parameter 1 is set in the input; parameter 0 keeps MACD's stored value 12.
    in.params[1] = 30;
    in.dataSource = 7;  // out of range: contract A
    const auto sel = pick.select(macd, in, false, m_prompts);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->params[0], 12);
    EXPECT_EQ(sel->params[1], 30);
    // The out-of-range data source comes back as 0.
    EXPECT_EQ(sel->dataSource, 0);
    // A second store loaded from disk shows the new value was written to the files, not just kept
    // in memory.
    FormulaStore again{Installation(m_root)};
    again.load();
    EXPECT_EQ(again.record(static_cast<std::size_t>(macd))->params[1].cur, 30);
}

// File operations whose writes fail when the file name ends in `suffix` (every write for "").
struct FailingWrites : StoreFiles {
    explicit FailingWrites(std::string s) : suffix(std::move(s)) {}
    std::string suffix;
    // Every name ends with the empty string, so an empty suffix refuses all writes; other writes
    // pass to the base StoreFiles.
    std::string write(const fs::path& p, std::string_view c) override {
        const std::string name = p.filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return "refused";
        return StoreFiles::write(p, c);
    }
};

// Failed writes are failures: a parameter write-back hands the chart nothing it did not store,
// and a formula whose source file was not written is not "saved" (saving again edits the same
// entry and writes the source).
TEST_F(FormulaModels, FailedWritesAreReportedAsFailures) {
    const int macd = m_store.find("MACD");
    const float stored = m_store.record(static_cast<std::size_t>(macd))->params[1].cur;
    FailingWrites all("");
    m_store.setFiles(&all);
    FormulaManagerModel pick(m_store, m_config, m_password, ManagerMode::SelectIndicator);
    SelectionInput in;
    // Adding 3 ensures the parameter really changes, so select has to attempt a write.
    in.params[1] = stored + 3;
    EXPECT_FALSE(pick.select(macd, in, false, m_prompts));
    ASSERT_FALSE(m_prompts.messages().empty());
    EXPECT_EQ(m_prompts.messages().back(), "写公式文件失败,参数未保存!");
    // After the refusal, the in-memory record still holds the stored value.
    EXPECT_EQ(m_store.record(static_cast<std::size_t>(macd))->params[1].cur, stored);

    // Each pass refuses only one file kind; the save reports SourceWriteFailed, yet the entry
    // already exists under its name.
    for (const char* suffix : {".sr", ".exp"}) {
        FailingWrites files(suffix);
        m_store.setFiles(&files);
        FormulaEditorModel ed(1);
        // The name differs per pass (NEWSR, NEWEXP), so each pass creates a new formula.
        ed.fields.name = std::string("NEW") + (suffix[1] == 's' ? "SR" : "EXP");
        ed.fields.source = "X:C;";
        ed.fields.notes = "n";
        SaveStatus st{};
        EXPECT_FALSE(ed.save(m_store, &st)) << suffix;
        EXPECT_EQ(st, SaveStatus::SourceWriteFailed) << suffix;
        const int at = m_store.find(ed.fields.name);
        ASSERT_GE(at, 0) << suffix;
        // Passing nullptr restores ordinary writes, as the next save succeeds.
        m_store.setFiles(nullptr);
        EXPECT_TRUE(ed.save(m_store, &st)) << suffix;
        // The second save reuses the same index rather than adding a duplicate entry.
        EXPECT_EQ(m_store.find(ed.fields.name), at) << suffix;
        EXPECT_EQ(m_store.source(static_cast<std::size_t>(at)), "X:C;") << suffix;
        EXPECT_EQ(m_store.notes(static_cast<std::size_t>(at)), "n") << suffix;
    }
}

TEST_F(FormulaModels, EditRightsAndThePasswordDialogs) {
    const int open = add("OPENONE", 1, 0);
    const int locked = add("LOCKED", 1, kFlagPassword);
    const int fixed = add("FIXED", 1, kFlagNoEdit);
    FormulaManagerModel m(m_store, m_config, m_password, ManagerMode::Manage);
    EXPECT_EQ(m.editRight(fixed), FormulaManagerModel::EditRight::Refused);
    // itemCount() is one past the last item, so an out-of-range index is refused.
    EXPECT_EQ(m.editRight(m.itemCount()), FormulaManagerModel::EditRight::Refused);
    // No password set: a protected formula opens without a prompt.
    EXPECT_TRUE(m.requestEdit(locked, m_prompts));
    EXPECT_TRUE(m_prompts.asked.empty());

    // With no password set, changing it asks only for the new one twice; both answers are "abc".
    m_prompts.inputAnswers = {"abc", "abc"};
    ASSERT_TRUE(m.changePassword(m_prompts));
    // A fresh object loaded from Enter.dat proves the password was written, and the later model
    // uses it.
    ManagementPassword fresh(m_root / "Enter.dat");
    ASSERT_TRUE(fresh.load());
    FormulaManagerModel later(m_store, m_config, fresh, ManagerMode::Manage);
    EXPECT_TRUE(later.requestEdit(open, m_prompts));
    EXPECT_EQ(later.editRight(locked), FormulaManagerModel::EditRight::NeedsPassword);
    m_prompts.inputAnswers = {"wrong"};
    EXPECT_FALSE(later.requestEdit(locked, m_prompts));
    EXPECT_EQ(m_prompts.messages().back(), "抱歉,该指标公式您无编辑权限!");
    EXPECT_EQ(m_prompts.asked.back().kind, ScriptedPrompts::Asked::Message);
    // The scripted answers are used up here, which the prompt treats as a cancel.
    EXPECT_FALSE(later.requestEdit(locked, m_prompts));  // cancelled
    m_prompts.inputAnswers = {"abc"};
    EXPECT_TRUE(later.requestEdit(locked, m_prompts));
    EXPECT_TRUE(later.requestEdit(locked, m_prompts));  // verified for the session
    // A no-edit formula stays refused even after the password was verified.
    EXPECT_FALSE(later.requestEdit(fixed, m_prompts));

    // Changing it asks for the current one first.
    m_prompts.asked.clear();
    // The current password is asked first, and a wrong answer stops before any new one is asked.
    m_prompts.inputAnswers = {"nope"};
    EXPECT_FALSE(later.changePassword(m_prompts));
    EXPECT_EQ(m_prompts.asked.front().text, "当前密码:");
    EXPECT_EQ(m_prompts.asked.front().title, "指标公式管理密码设置");
    m_prompts.inputAnswers = {"abc", "x", "y"};
    EXPECT_FALSE(later.changePassword(m_prompts));
    EXPECT_EQ(m_prompts.messages().back(), "两次输入的密码不一致!");
    // Twenty characters exceed the 19-character limit named in the message.
    m_prompts.inputAnswers = {"abc", std::string(20, 'z'), std::string(20, 'z')};
    EXPECT_FALSE(later.changePassword(m_prompts));
    EXPECT_EQ(m_prompts.messages().back(), "密码最多19个字符!");
}

TEST_F(FormulaModels, EditorResultBoxMessagesAtTheirLines) {
    FormulaEditorModel ed(kTypeSpreadA - 4);
    ed.fields.name = "new1";
    ed.fields.params[0].name = "n";
    ed.fields.params[0].def = 5;
    ed.fields.source = "x:=ma(c,n);\nY:X+Z;\nW:X!;\nW2:Q;";
    // The name is upper-cased to NEW1.
    ed.normaliseCase();
    EXPECT_EQ(ed.fields.name, "NEW1");
    EXPECT_FALSE(ed.test());
    EXPECT_EQ(ed.resultCaption(), "测试结果");
    // Messages appear in source order, one per CRLF-ended line, as "kind, line N : text".
    EXPECT_EQ(ed.resultText(), "错误,行号 2 : 使用未赋值变量\r\n警告,行号 3 : 非法字符 '0x21',跳过\r\n"
                               "错误,行号 4 : 使用未赋值变量\r\n");
    ASSERT_EQ(ed.messages().size(), 3u);
    EXPECT_EQ(ed.messages()[1].line, 3);
    SaveStatus st;
    EXPECT_FALSE(ed.save(m_store, &st));
    EXPECT_EQ(st, SaveStatus::CompileFailed);
    // A failed save switches the caption from the test result to the compile result.
    EXPECT_EQ(ed.resultCaption(), "编译结果");

    ed.fields.source = "X:=MA(C,N);\nY:X;";
    // "#3 0 100" sets axisForm to 3, and two separator values give separatorCount 2.
    ed.fields.axisLines = "#3 0 100";
    ed.fields.separators = "20 80";
    ed.fields.decimals = "P";
    EXPECT_TRUE(ed.test());
    EXPECT_EQ(ed.resultText(), "测试通过!");
    EXPECT_TRUE(ed.test());
    // A second test with unchanged fields reports that the formula is unchanged.
    EXPECT_EQ(ed.resultText(), "公式未改变!");
    ASSERT_TRUE(ed.save(m_store, &st));
    const auto* rec = m_store.record(static_cast<std::size_t>(ed.index()));
    EXPECT_EQ(rec->params[0].cur, 5);
    // Parameter 1 was never filled in, so its current value is the kNoValue marker.
    EXPECT_EQ(rec->params[1].cur, kNoValue);
    EXPECT_EQ(rec->display.axisForm, 3);
    EXPECT_EQ(rec->display.separatorCount, 2);
    EXPECT_EQ(rec->display.decimals, 'P');

    // Reopened, the fields come back as they were saved.
    FormulaEditorModel again(m_store, static_cast<std::size_t>(ed.index()));
    EXPECT_EQ(again.fields.axisLines, "#3 0 100");
    EXPECT_EQ(again.fields.separators, "20 80");
    EXPECT_EQ(again.fields.source, "X:=MA(C,N);\nY:X;");
    again.fields.axisLines = "1 2 3 4 5 6 7 8";
    // Eight axis values are more than the stored layout takes, so the save fails.
    EXPECT_FALSE(again.save(m_store));
    // A duplicate name on a new formula is refused.
    FormulaEditorModel dup(1);
    dup.fields.name = "MACD";
    dup.fields.source = "C;;";
    // The duplicate check applies to a new formula, and MACD is already among the defaults.
    EXPECT_FALSE(dup.save(m_store, &st));
    EXPECT_EQ(st, SaveStatus::DuplicateName);
}

TEST_F(FormulaModels, InsertFunctionCatalogue) {
    std::string error;
    // Both catalogue files come from the defaults imported in SetUp.
    const auto cat = loadFunctionCatalogue(m_root / "FormFun.cfg", m_root / "FmFunExplain.Cfg", &error);
    ASSERT_TRUE(cat) << error;
    InsertFunctionModel m(*cat);
    EXPECT_EQ(m.types().front(), "全部");
    EXPECT_EQ(m.types().size(), 7u);
    // Type 0 is the "all" entry, so it lists every function in the catalogue.
    EXPECT_EQ(m.functions(0).size(), cat->functions.size());
    const auto drawing = m.functions(6);
    ASSERT_FALSE(drawing.empty());
    // insertText produces the call template with its placeholder arguments.
    EXPECT_EQ(m.insertText(drawing[0]), "DRAWTEXT(X,P,'')");
    const auto all = m.functions(0);
    EXPECT_EQ(m.insertText(all[0]), "MA(X,N)");
    EXPECT_EQ(m.explanation(all[0]), "MA(X,N)\r\nX的N周期简单移动平均\r\n");

    // An entry with a number and a name but no template is refused, and the error names the file.
    writeFileAtomic(m_root / "bad.cfg", "[FunName]\r\n1=0 MA\r\n");
    EXPECT_FALSE(loadFunctionCatalogue(m_root / "bad.cfg", m_root / "none", &error));
    EXPECT_EQ(error, "bad.cfg Error!");
    // A template longer than the allowed length is refused with its own message.
    writeFileAtomic(m_root / "long.cfg", "[FunName]\r\n1=0 MA MA(XXXXXXXXXXXXXXXX) note\r\n");
    EXPECT_FALSE(loadFunctionCatalogue(m_root / "long.cfg", m_root / "none", &error));
    EXPECT_EQ(error, "Former IdStr too long!");
    EXPECT_FALSE(loadFormerConfig(m_root / "none.cfg", &error));
    EXPECT_EQ(error, "找不到former.cfg文件！");
}

}  // namespace
}  // namespace lq::formula
