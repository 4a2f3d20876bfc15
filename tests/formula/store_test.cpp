/*
 * Tests the formula store, formula import, the default formula set and the management password,
 * all against real files under a per-test temporary root. TempHome gives each test an empty
 * installation directory and a reporter whose diagnostics are recorded, so a test can compare the
 * exact last message. The helper request builds an already compiled SaveRequest, and snapshot and
 * compiled render a whole store as text, so a reloaded store can be compared with the one that
 * wrote the files. The crash tests swap the store's file operations through setFiles for
 * StoreFiles subclasses that stop or refuse at a chosen point, then reload to see which pair of
 * former.con and former.idx survived.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "formula/compiler.h"
#include "formula/default_formulas.h"
#include "formula/formula_import.h"
#include "formula/formula_store.h"
#include "formula/management_password.h"
#include "platform/enter_file.h"
#include "formula/record_block.h"
#include "formula/record_dump.h"
#include "platform/credentials.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "support/write_failure.h"

#include <unistd.h>

namespace lq::formula {
namespace {

namespace fs = std::filesystem;

// Each test gets its own root, a fresh Installation over it, and a reporter that feeds m_windows.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name go into the directory name, so two test processes, or two
        // tests in one process, do not share files.
        m_root = fs::temp_directory_path() / ("lq_formula_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that stopped before TearDown could remove it.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }
    // Stores built from separate home() calls see the same files, which is how the tests reload
    // what another store wrote.
    Installation home() const { return Installation(m_root); }
    fs::path m_root;
    // Declared before m_reporter so it is constructed first and is already alive when the reporter
    // is given a reference to it.
    RecordingMessageWindows m_windows;
    DiagnosticReporter m_reporter{nullptr, m_windows};
};

// Without an index set, save treats the request as a new formula, as the first saves in each test
// show; edits set index explicitly.
SaveRequest request(std::string name, std::string source, int type = 1) {
    SaveRequest r;
    r.name = std::move(name);
    r.type = static_cast<std::uint8_t>(type);
    r.description = "d";
    r.source = std::move(source);
    r.record.params[0] = {"N", "", 1, 100, 5, 5};
    // The source is compiled here into r.record, so a formula that does not compile fails the
    // calling test at this point instead of at save.
    EXPECT_TRUE(compileFormula(r.source, r.record, type).ok());
    return r;
}

// Covers every entry field the tests care about: name, type, flags, description, the compiled
// tables when a record exists, the current value of N, and the source. Equal snapshots before and
// after a reload mean all of these made the round trip through the files.
std::string snapshot(const FormulaStore& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto& e = s.entry(i);
        out += e.name + " t" + std::to_string(e.type) + " f" + std::to_string(e.flags) + " " + e.description + "\n";
        if (const auto* r = s.record(i)) {
            out += dumpRecord(*r);
            // Only params[0] is printed, since that is the one value saveParameters changes in the
            // first test.
            out += "N=" + std::to_string(r->params[0].cur) + "\n";
        }
        out += "src:" + s.source(i) + "\n";
    }
    return out;
}

TEST_F(TempHome, SaveGrowShrinkRenameParametersThenReloadUnchanged) {
    FormulaStore store(home(), &m_reporter);
    EXPECT_FALSE(store.load());  // nothing there yet
    ASSERT_TRUE(store.writable());
    ASSERT_EQ(store.save(request("AAA", "X:MA(C,N);")), SaveStatus::Saved);
    ASSERT_EQ(store.save(request("BBB", "Y:C-O;")), SaveStatus::Saved);
    ASSERT_EQ(store.save(request("CCC", "Z:H+L;")), SaveStatus::Saved);

    // Grow the first: later blocks move, their offsets follow.
    SaveRequest grow = request("AAA", "X:MA(C,N)+MA(O,N)+MA(H,N);\nW:REF(X,1),COLORRED;");
    grow.index = 0;
    // Recorded before the grow so the test can show that block 1 moved later in former.con.
    const auto before = store.entry(1).offset;
    ASSERT_EQ(store.save(grow), SaveStatus::Saved);
    EXPECT_GT(store.entry(1).offset, before);
    // Blocks stay packed: block 1 starts exactly where block 0 now ends.
    EXPECT_EQ(store.entry(1).offset, store.entry(0).offset + store.entry(0).length);
    // Shrink the second.
    SaveRequest shrink = request("BBB", "Y:C;");
    shrink.index = 1;
    ASSERT_EQ(store.save(shrink), SaveStatus::Saved);
    // Rename the third, notes and source follow.
    SaveRequest rename = request("DDD", "Z:H+L;");
    rename.index = 2;
    rename.notes = std::string("note");
    ASSERT_EQ(store.save(rename), SaveStatus::Saved);
    // The old source file is removed, not left behind under the old name.
    EXPECT_FALSE(fs::exists(m_root / "former" / "CCC.sr"));
    EXPECT_EQ(store.notes(2), "note");
    // Parameters only: the tables stay, the value changes.
    std::array<ParamRecord, kMaxParams> params = store.record(1)->params;
    params[0].cur = 42;
    ASSERT_EQ(store.saveParameters(1, params), SaveStatus::Saved);
    // With sourceChanged false the two output lines compiled from grow, and grow's source, stay in
    // place even though this request carries different source; only the display setting from the
    // request is taken.
    SaveRequest display = request("AAA", "X:C;;");
    display.index = 0;
    display.sourceChanged = false;  // the stored tables stay, whatever was compiled
    display.record.display.overlay = 2;
    ASSERT_EQ(store.save(display), SaveStatus::Saved);
    EXPECT_EQ(store.record(0)->lines.size(), 2u);
    EXPECT_EQ(store.record(0)->display.overlay, 2);
    EXPECT_EQ(store.source(0), grow.source);

    const std::string mem = snapshot(store);
    // A second store over the same files must rebuild exactly what the first holds in memory.
    FormulaStore again(home(), &m_reporter);
    EXPECT_TRUE(again.load());
    EXPECT_EQ(snapshot(again), mem);
    EXPECT_EQ(again.record(1)->params[0].cur, 42);
    // The raw content buffer matches byte for byte as well, not just the parsed view.
    EXPECT_EQ(again.content(), store.content());
    // A rename replaces an entry rather than adding one, so the count in the profile is still
    // three.
    EXPECT_EQ(Profile(home().profilePath()).getInt("System", "SysTechObjCnt"), 3);
}

TEST_F(TempHome, NamesAreCheckedBeforeTheyBecomeFileNames) {
    FormulaStore store(home(), &m_reporter);
    // Empty, path separators of both kinds, a dot, "..", a space and a nine-character name are
    // each refused before any file name is built from them.
    for (const char* bad : {"", "../X", "A/B", "A.B", "NINECHARS", "A B", "..", "A\\B"})
        EXPECT_EQ(store.save(request(bad, "C;;")), SaveStatus::BadName) << bad;
    // A two-character GBK name is accepted and becomes the .sr file name as is.
    EXPECT_EQ(store.save(request(gbk("均线"), "C;;")), SaveStatus::Saved);
    EXPECT_TRUE(fs::exists(m_root / "former" / (gbk("均线") + ".sr")));
}

TEST_F(TempHome, DuplicateNamesAreRefusedForNewAndRenamedFormulas) {
    FormulaStore store(home(), &m_reporter);
    ASSERT_EQ(store.save(request("AAA", "C;;")), SaveStatus::Saved);
    ASSERT_EQ(store.save(request("BBB", "O;;")), SaveStatus::Saved);
    // A new formula may not take an existing name.
    EXPECT_EQ(store.save(request("AAA", "H;;")), SaveStatus::DuplicateName);
    SaveRequest rename = request("AAA", "O;;");
    rename.index = 1;
    // Renaming entry 1 to the name of entry 0 is refused too, and entry 1 keeps its old name.
    EXPECT_EQ(store.save(rename), SaveStatus::DuplicateName);
    EXPECT_EQ(store.entry(1).name, "BBB");
    ASSERT_FALSE(m_windows.diagnostics.empty());
    // The refusal is also reported as a diagnostic with this exact text.
    EXPECT_EQ(m_windows.diagnostics.back(), "程度:100, 位置:330/300, 指标ID重复");
}

TEST_F(TempHome, LoadFaultsAreReportedAndNothingIsOverwritten) {
    fs::create_directories(m_root / "former");
    // An index that exists but is empty cannot be loaded and is reported.
    writeFileAtomic(m_root / "former" / "former.idx", "");
    {
        FormulaStore s(home(), &m_reporter);
        EXPECT_FALSE(s.load());
        EXPECT_EQ(s.size(), 0u);
        EXPECT_EQ(m_windows.diagnostics.back(), "程度:200, 位置:330/590, former.idx空!");
    }
    // An index with content but no former.con beside it: load fails, the store turns read-only,
    // and save refuses with NotWritable instead of creating files.
    writeFileAtomic(m_root / "former" / "former.idx", std::string(48, '\0'));
    {
        FormulaStore s(home(), &m_reporter);
        EXPECT_FALSE(s.load());
        EXPECT_EQ(m_windows.diagnostics.back(), "程度:200, 位置:330/600, 打开文件former.con失败!");
        EXPECT_FALSE(s.writable());
        EXPECT_EQ(s.save(request("AAA", "C;;")), SaveStatus::NotWritable);
    }
    // A damaged block is refused, the other formulas load, and the bytes stay in the file.
    fs::remove_all(m_root / "former");
    {
        FormulaStore s(home(), &m_reporter);
        // Two formulas are written so that one can be damaged while the other stays good.
        ASSERT_EQ(s.save(request("AAA", "C;;")), SaveStatus::Saved);
        ASSERT_EQ(s.save(request("BBB", "O;;")), SaveStatus::Saved);
    }
    auto con = *readFile(m_root / "former" / "former.con");
    con[305] ^= 0x40;  // argument table reference of the first block
    writeFileAtomic(m_root / "former" / "former.con", con);
    FormulaStore s(home(), &m_reporter);
    // load reports failure for the damaged block but still loads the remaining formulas.
    EXPECT_FALSE(s.load());
    EXPECT_EQ(m_windows.diagnostics.back(), "程度:200, 位置:330/610, 公式AAA数据错误!");
    EXPECT_EQ(s.record(0), nullptr);
    ASSERT_NE(s.record(1), nullptr);
    ASSERT_EQ(s.save(request("CCC", "H;;")), SaveStatus::Saved);
    // The first con.size() bytes of the in-memory content are unchanged after a new save, so the
    // refused block's bytes are kept and the new block lands after them.
    EXPECT_EQ(asChars(ByteView(s.content()).first(con.size())), con);
    // A truncated index is refused as a whole.
    auto idx = *readFile(m_root / "former" / "former.idx");
    // Dropping the last byte of the index makes the whole index unreadable, and the store stays
    // read-only.
    writeFileAtomic(m_root / "former" / "former.idx", idx.substr(0, idx.size() - 1));
    FormulaStore t(home(), &m_reporter);
    EXPECT_FALSE(t.load());
    EXPECT_FALSE(t.writable());
}

// Names and compiled tables of every formula, or "-" for one without a usable block.
std::string compiled(const FormulaStore& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s.entry(i).name + "\n";
        out += s.record(i) ? dumpRecord(*s.record(i)) : std::string("-\n");
    }
    return out;
}

// File operations that stop working after a number of steps, as a crash would stop a save.
struct CrashAfter : StoreFiles {
    explicit CrashAfter(int steps) : left(steps) {}
    int left;
    // Post-decrement: CrashAfter(0) fails the very first operation, CrashAfter(3) lets three
    // through; once left reaches zero every later call fails.
    bool go() { return left-- > 0; }
    // A failure is reported as a non-empty error string, the same shape as the base call's result;
    // the real file operation is skipped.
    std::string write(const fs::path& p, std::string_view c) override { return go() ? StoreFiles::write(p, c) : "crash"; }
    std::string rename(const fs::path& a, const fs::path& b) override { return go() ? StoreFiles::rename(a, b) : "crash"; }
    std::string remove(const fs::path& p) override { return go() ? StoreFiles::remove(p) : "crash"; }
};

// Writes whose file name ends in `suffix` fail; everything else works.
struct FailWrites : StoreFiles {
    explicit FailWrites(std::string s) : suffix(std::move(s)) {}
    std::string suffix;
    std::string write(const fs::path& p, std::string_view c) override {
        const std::string name = p.filename().string();
        // A name shorter than the suffix cannot match; otherwise the tail of the file name is
        // compared with the suffix.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return "refused";
        return StoreFiles::write(p, c);
    }
};

// former.con and former.idx describe each other: a save that stops after any step (a crash), or
// whose second write fails, leaves the old pair or the new one, never an index over moved blocks.
TEST_F(TempHome, ASaveStoppedAfterAnyStepLeavesTheOldPairOrTheNewPair) {
    SaveRequest grow = request("AAA", "X:MA(C,N)+MA(O,N)+MA(H,N);\nW:REF(X,1),COLORRED;");
    grow.index = 0;
    // An ASSERT inside the lambda returns only from the lambda, so a failure here is recorded but
    // the calling test goes on.
    const auto threeFormulas = [&](FormulaStore& s) {
        ASSERT_EQ(s.save(request("AAA", "X:MA(C,N);")), SaveStatus::Saved);
        ASSERT_EQ(s.save(request("BBB", "Y:C-O;")), SaveStatus::Saved);
        ASSERT_EQ(s.save(request("CCC", "Z:H+L;")), SaveStatus::Saved);
    };
    // Both texts come from an undamaged run; every interrupted run below must reload to one of
    // them.
    std::string oldPair, newPair;
    {
        FormulaStore s(home(), &m_reporter);
        threeFormulas(s);
        oldPair = compiled(s);
        ASSERT_EQ(s.save(grow), SaveStatus::Saved);
        newPair = compiled(s);
        ASSERT_NE(oldPair, newPair);
    }
    int sawNew = 0;
    // Each pass rebuilds three formulas with working files, then lets the grow save perform only
    // `steps` file operations before every later one fails.
    for (int steps = 0; steps <= 8; ++steps) {
        fs::remove_all(m_root / "former");
        {
            FormulaStore s(home(), &m_reporter);
            threeFormulas(s);
            CrashAfter crash(steps);
            s.setFiles(&crash);
            // The return value is ignored because it depends on where the save was cut off; only
            // what the files hold afterwards is checked.
            s.save(grow);
        }
        // The interrupted store has already been destroyed at the end of the block above, so this
        // reload reads only what reached the disk.
        FormulaStore again(home(), &m_reporter);
        again.load();
        const std::string got = compiled(again);
        EXPECT_TRUE(got == oldPair || got == newPair) << "stopped after " << steps << " steps:\n" << got;
        // No stopping point may leave the files in a state that turns a later store read-only.
        EXPECT_TRUE(again.writable()) << steps;
        sawNew += got == newPair;
    }
    // At least one step count lets the whole save finish, so the loop does reach the new pair and
    // is not only testing the old one.
    EXPECT_GT(sawNew, 0);
    // The second write fails (no crash): the save says so, memory and files keep the old pair,
    // and the next save works.
    fs::remove_all(m_root / "former");
    FormulaStore s(home(), &m_reporter);
    threeFormulas(s);
    // Only writes to a file ending in .idx.new are refused; the former.con side of the save still
    // goes through.
    FailWrites failIndex(".idx.new");
    s.setFiles(&failIndex);
    EXPECT_EQ(s.save(grow), SaveStatus::WriteFailed);
    // A failed save leaves the in-memory view on the old pair as well, not only the files.
    EXPECT_EQ(compiled(s), oldPair);
    {
        FormulaStore again(home(), &m_reporter);
        EXPECT_TRUE(again.load());
        EXPECT_EQ(compiled(again), oldPair);
    }
    // With the override removed, the store's own file operations are used again and the same grow
    // now succeeds.
    s.setFiles(nullptr);
    ASSERT_EQ(s.save(grow), SaveStatus::Saved);
    FormulaStore again(home(), &m_reporter);
    EXPECT_TRUE(again.load());
    EXPECT_EQ(compiled(again), newPair);
}

// An empty former.idx beside a former.con that holds blocks is a damaged index: saving into it
// would overwrite the formulas still on disk.
TEST_F(TempHome, AnEmptyIndexBesideBlocksKeepsTheStoreReadOnly) {
    {
        FormulaStore s(home(), &m_reporter);
        ASSERT_EQ(s.save(request("AAA", "C;;")), SaveStatus::Saved);
        ASSERT_EQ(s.save(request("BBB", "O;;")), SaveStatus::Saved);
    }
    const fs::path con = m_root / "former" / "former.con";
    const auto blocks = readFile(con);
    ASSERT_TRUE(blocks && !blocks->empty());
    // The index is emptied while former.con still holds both blocks.
    ASSERT_EQ(writeFileAtomic(m_root / "former" / "former.idx", ""), "");
    {
        FormulaStore s(home(), &m_reporter);
        EXPECT_FALSE(s.load());
        EXPECT_EQ(m_windows.diagnostics.back(), "程度:200, 位置:330/590, former.idx空!");
        EXPECT_FALSE(s.writable());
        EXPECT_EQ(s.save(request("CCC", "H;;")), SaveStatus::NotWritable);
        // The refused save wrote nothing: former.con is byte for byte what it was.
        EXPECT_EQ(readFile(con), blocks);
    }
    // Without blocks there is nothing to lose: a new store.
    fs::remove(con);
    FormulaStore s(home(), &m_reporter);
    EXPECT_FALSE(s.load());
    EXPECT_TRUE(s.writable());
}

// Text before the first #Former{ is skipped. ONE declares two parameters and an #Attr section, TWO
// has type 7 and a third header field of 3, BAD's source fails to compile, and NEVER comes after
// the failure, so it is neither imported nor counted.
constexpr std::string_view kFixture =
    "text before the first formula is ignored\r\n"
    "#Former{ ONE 1 first 1\r\n"
    "#Param 2\r\n"
    "N 1 100 12 period\r\n"
    "M 1 50 9\r\n"
    "#Attr{\r\n"
    "C\r\n"
    "D 2\r\n"
    "R\r\n"
    "SE 10 20\r\n"
    "S#3 -5 5\r\n"
    "TK\r\n"
    "#Attr}\r\n"
    "#Sr{\r\n"
    "X:MA(C,N)-MA(C,M);\r\n"
    "#Sr}\r\n"
    "#Explain{\r\n"
    "usage notes\r\n"
    "#Explain}\r\n"
    "#Former}\r\n"
    "#Former{ TWO 7 field 3\r\n"
    "#Sr{\r\n"
    "C/O;\r\n"
    "#Sr}\r\n"
    "#Explain{\r\n"
    "ab\r\n"
    "#Explain}\r\n"
    "#Former}\r\n"
    "#Former{ BAD 1\r\n"
    "#Sr{\r\n"
    "Z+1;\r\n"
    "#Sr}\r\n"
    "#Former}\r\n"
    "#Former{ NEVER 1\r\n"
    "#Sr{\r\n"
    "C;;\r\n"
    "#Sr}\r\n"
    "#Former}\r\n";

TEST_F(TempHome, ImportFixtureGivesTheExactResultLine) {
    FormulaStore store(home(), &m_reporter);
    const ImportResult r = importFormulas(store, kFixture);
    // Two formulas imported, one failed; NEVER is not in either count because the import stops at
    // the first error.
    EXPECT_EQ(r.summary(), "Translate Finish, Ok:2 Err:1");
    EXPECT_EQ(r.shown, std::vector<std::string>{"Translate Error!"});
    ASSERT_EQ(store.size(), 2u);
    const auto& one = *store.record(0);
    EXPECT_EQ(one.paramCount(), 2);
    EXPECT_EQ(one.params[0].comment, "period");
    EXPECT_EQ(one.params[1].cur, 9);
    // Only two parameters were declared, so the third keeps kNoValue.
    EXPECT_EQ(one.params[2].cur, kNoValue);
    // The #Attr lines of ONE are read into these display fields.
    EXPECT_EQ(one.display.lineLimit, ' ');
    EXPECT_EQ(one.display.decimals, '2');
    EXPECT_EQ(one.display.reverse, 1);
    EXPECT_EQ(one.display.separatorCount, 2);
    EXPECT_EQ(one.display.axisForm, 3);
    EXPECT_EQ(one.display.axis[1], 5);
    EXPECT_EQ(one.display.overlay, 1);
    EXPECT_EQ(store.notes(0), "usage notes");
    EXPECT_EQ(store.source(0), "X:MA(C,N)-MA(C,M);");
    EXPECT_EQ(store.entry(0).flags, 1);
    // Flag bit 1 ("no compiled block") asked for by the import is dropped: the block is there.
    EXPECT_EQ(store.entry(1).flags, 1);
    EXPECT_TRUE(store.entry(1).hasBlock());
    EXPECT_FALSE(fs::exists(m_root / "former" / "TWO.exp"));
}

TEST_F(TempHome, MalformedImportsStopWithError) {
    const std::pair<std::string, std::string> cases[] = {
        {"#Former{ ONE 1\n#Param 7\n#Former}\n", "Translate Finish, Ok:0 Err:1"},
        {"#Former{ ONE\n#Former}\n", "Translate Finish, Ok:0 Err:1"},
        {"#Former{ ONE X1\n#Sr{\nC;;\n#Sr}\n#Former}\n", "Translate Finish, Ok:0 Err:1"},
        {"#Former{ ONE 1\n#Param 1\nN 1 2\n#Sr{\nC;;\n#Sr}\n#Former}\n", "Translate Finish, Ok:0 Err:1"},
        {"#Former{ ../X 1\n#Sr{\nC;;\n#Sr}\n#Former}\n", "Translate Finish, Ok:0 Err:1"},
        {"#Former{ ONE 1\n#Sr{\nC;;\n", "Translate Finish, Ok:0 Err:1"},
        {"#Former{ ONE 1\n#Sr{\nC;;\n#Sr}\n#Former}\n#Former{ ONE 1\n#Sr{\nO;;\n#Sr}\n#Former}\n",
         "Translate Finish, Ok:1 Err:1"},
        {"", "Translate Finish, Ok:0 Err:0"},
    };
    int n = 0;
    for (const auto& [text, line] : cases) {
        // Each case gets its own root, so a formula stored by one case cannot cause a duplicate in
        // the next.
        FormulaStore store(Installation(m_root / std::to_string(n++)), &m_reporter);
        const ImportResult r = importFormulas(store, text);
        EXPECT_EQ(r.summary(), line) << text;
    }
    FormulaStore store(Installation(m_root / "x"), &m_reporter);
    // Text that ends inside a formula shows "Error!" rather than "Translate Error!".
    EXPECT_EQ(importFormulas(store, "#Former{ ONE 1\n#Param 7\n").shown, std::vector<std::string>{"Error!"});
}

TEST_F(TempHome, DefaultSetCompilesWithoutAMessageAndImports) {
    const std::string text = utf8ToGbk(defaultFormulaText());
    std::string summary;
    ASSERT_EQ(importDefaultFormulas(home(), &summary), "");
    FormulaStore store(home(), &m_reporter);
    ASSERT_TRUE(store.load());
    for (const char* name : {"MA", "EXPMA", "MACD", "KDJ", "RSI", "BOLL", "DMI", "DMA", "TRIX", "BIAS", "CCI", "WR",
                             "ROC", "MTM", "OBV", "PSY", "VR", "BRAR", "CR", "ASI", "EMV", "SAR", "ATR", "MA_CROSS",
                             "BREAK"}) {
        // find returns a negative index for a name that is not stored.
        const int i = store.find(name);
        ASSERT_GE(i, 0) << name;
        // A copy, so recompiling below cannot change the record held by the store.
        FormulaRecord rec = *store.record(static_cast<std::size_t>(i));
        const CompileResult r = compileFormula(store.source(static_cast<std::size_t>(i)), rec, store.entry(static_cast<std::size_t>(i)).type);
        // Each default must compile cleanly from its stored source with no messages at all, not
        // just without errors.
        EXPECT_TRUE(r.ok() && r.messages.empty()) << name;
        EXPECT_GT(rec.paramCount(), 0) << name;
        EXPECT_GT(store.notes(static_cast<std::size_t>(i)).size(), 2u) << name;
    }
    // Every stored formula was counted as Ok and none failed.
    EXPECT_EQ(summary, "Translate Finish, Ok:" + std::to_string(store.size()) + " Err:0");
    // A second run leaves the store alone.
    ASSERT_EQ(importDefaultFormulas(home(), &summary), "");
    // This store has no reporter; only the count is compared.
    FormulaStore again(home());
    again.load();
    EXPECT_EQ(again.size(), store.size());
}

TEST_F(TempHome, ManagementPasswordIsHashedAndLegacyRecordsAreMigrated) {
    const fs::path enter = m_root / "Enter.dat";
    // A 40-byte legacy file of two 20-byte records: the first filled with 'q', the second holding
    // "secret" with each byte inverted and zero-padded to 20.
    std::string legacy(40, '\0');
    for (int i = 0; i < 20; ++i) legacy[static_cast<std::size_t>(i)] = static_cast<char>('q');  // first record
    const std::string old = "secret";
    for (std::size_t i = 0; i < 20; ++i)
        legacy[20 + i] = static_cast<char>(~static_cast<unsigned char>(i < old.size() ? old[i] : 0));
    writeFileAtomic(enter, legacy);

    ManagementPassword pw(enter);
    // Loading the legacy record rewrites it: the first record is untouched, the second now starts
    // with "LQPH", and neither the plain password nor its inverted form is left in the file.
    ASSERT_TRUE(pw.load());
    EXPECT_TRUE(pw.isSet());
    const std::string file = *readFile(enter);
    EXPECT_EQ(file.substr(0, 20), std::string(20, 'q'));
    EXPECT_EQ(file.substr(20, 4), "LQPH");
    EXPECT_EQ(file.find("secret"), std::string::npos);
    EXPECT_EQ(file.find(legacy.substr(20, 6)), std::string::npos);
    // Loading alone does not count as a verification; only a successful verify below does.
    EXPECT_FALSE(pw.verifiedThisSession());
    EXPECT_FALSE(pw.verify("wrong"));
    EXPECT_TRUE(pw.verify("secret"));
    EXPECT_TRUE(pw.verifiedThisSession());

    ManagementPassword again(enter);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.change("wrong", "new"), ManagementPassword::ChangeResult::WrongCurrent);
    // A 20-character new password is refused as TooLong and the current one stays.
    EXPECT_EQ(again.change("secret", std::string(20, 'x')), ManagementPassword::ChangeResult::TooLong);
    EXPECT_EQ(again.change("secret", "new"), ManagementPassword::ChangeResult::Changed);
    // The quote side rewrites its own record with a payload of its own: ours stays readable.
    {
        auto f = EnterFile::load(enter);
        ASSERT_TRUE(f);
        // Record 0 is replaced with a 60-byte payload; the password record beside it must still be
        // found after the save.
        f->record(0) = EnterFile::Record{EnterFile::Record::Kind::Ours, {}, "LQPW", Bytes(60, 0x5A)};
        ASSERT_EQ(f->save(enter), "");
    }
    ManagementPassword third(enter);
    ASSERT_TRUE(third.load());
    EXPECT_FALSE(third.verify("secret"));
    EXPECT_TRUE(third.verify("new"));
    // Changing to an empty password clears it, so the next load reports no password set.
    EXPECT_EQ(third.change("new", ""), ManagementPassword::ChangeResult::Changed);
    ManagementPassword none(enter);
    ASSERT_TRUE(none.load());
    EXPECT_FALSE(none.isSet());
    EXPECT_EQ(EnterFile::load(enter)->record(0).payload, Bytes(60, 0x5A)) << "the other record survives";
    // A damaged hashed record is reported, never followed.
    std::string bad = *readFile(enter);
    bad.resize(40);
    bad.replace(20, 4, "LQPH");
    // The record keeps its "LQPH" header but with two header bytes overwritten; load must refuse
    // it rather than read past it.
    bad[24] = 40;
    bad[28] = 100;
    writeFileAtomic(enter, bad);
    ManagementPassword broken(enter);
    EXPECT_FALSE(broken.load());
}

// An Enter.dat that is there but cannot be read is not "no password": protected formulas stay
// closed and nothing is written over it.
TEST_F(TempHome, AnUnreadableEnterDatKeepsTheManagementPasswordClosed) {
    const fs::path enter = m_root / "Enter.dat";
    // A directory stands where the file should be, so reading it fails instead of looking like a
    // missing file.
    fs::create_directories(enter / "x");
    ManagementPassword pw(enter);
    EXPECT_FALSE(pw.load());
    // A change is refused as WriteFailed even with an empty current password, and the directory is
    // left in place.
    EXPECT_EQ(pw.change("", "new"), ManagementPassword::ChangeResult::WriteFailed);
    EXPECT_TRUE(fs::is_directory(enter / "x"));
}

// A legacy record that cannot be rewritten hashed still works this session, and says so.
TEST_F(TempHome, AFailedRewriteOfTheLegacyManagementRecordIsReported) {
    const fs::path enter = m_root / "Enter.dat";
    std::string legacy(40, '\0');
    // A legacy file whose second record holds "pw" inverted; the first record is all zero.
    for (std::size_t i = 0; i < 20; ++i) legacy[20 + i] = static_cast<char>(~static_cast<unsigned char>(i < 2 ? "pw"[i] : 0));
    writeFileAtomic(enter, legacy);
    {
        // While this object lives, the hashed rewrite cannot be written, but verify still works
        // from the legacy record and rewriteError carries the reason.
        test::WritesFail writesFail;
        ManagementPassword pw(enter);
        ASSERT_TRUE(pw.load());
        EXPECT_TRUE(pw.verify("pw"));
        EXPECT_NE(pw.rewriteError(), "");
    }
    // The failed rewrite left the legacy file exactly as it was.
    EXPECT_EQ(readFile(enter), legacy);
    ManagementPassword again(enter);
    ASSERT_TRUE(again.load());
    // With writes working again, the next load rewrites the record in hashed form without error.
    EXPECT_EQ(again.rewriteError(), "");
    EXPECT_EQ(readFile(enter)->substr(20, 4), "LQPH");
}

}  // namespace
}  // namespace lq::formula
