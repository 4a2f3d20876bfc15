/*
 * Checks the quote table's paging, sorting and model. Paging keeps a first row and a selection
 * inside count rows under keys and wheel scrolls. sortSide decides whether a column sorts in the
 * terminal or on the server. QuoteTableModel joins a page of instruments, a header's column list,
 * sorting, refresh, row requests and header saving. The Table fixture writes the default catalogue
 * and headers into a temporary directory, so each test starts from the same files and can read
 * back what the model saved. Model column arguments are display positions, and displayColumnOf
 * maps catalogue indices onto them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "quotelink/message_header.h"
#include "quotes/code_lookup.h"
#include "quotes/quote_table_model.h"
#include "quotes_fixture.h"
#include "support/process.h"

namespace lq {
namespace {

// Each case sets Paging's fields, presses one key with a repeat count and checks first and
// selected. PageDown and PageUp move by whole pages and keep the selection's offset (3 → 23). So
// PageUp from the first page of 45 rows lands on the page starting at 40, not at 25.
TEST(Paging, Keys) {
    struct Case {
        const char* what;
        int first, selected, pageRows, count;
        TableKey key;
        int repeat;
        int wantFirst, wantSelected;
    };
    const std::vector<Case> cases = {
        {"Page Up on the first page goes to the last", 0, 0, 20, 45, TableKey::PageUp, 1, 40, 40},
        {"Page Down on the last page returns to the first", 40, 41, 20, 45, TableKey::PageDown, 1, 0, 1},
        {"Page Down", 0, 3, 20, 45, TableKey::PageDown, 1, 20, 23},
        {"Page Down onto exactly N wraps", 20, 20, 20, 40, TableKey::PageDown, 1, 0, 0},
        {"Page Up never goes below row 0", 5, 5, 20, 45, TableKey::PageUp, 1, 0, 0},
        {"Page Up", 40, 44, 20, 45, TableKey::PageUp, 1, 20, 24},
        {"Up by the repeat count, not below 0", 0, 2, 20, 45, TableKey::Up, 5, 0, 0},
        {"Down by the repeat count", 0, 2, 20, 45, TableKey::Down, 3, 0, 5},
        {"Down past the end stops at the last row", 40, 42, 20, 45, TableKey::Down, 10, 40, 44},
        {"Down scrolls the page", 0, 19, 20, 45, TableKey::Down, 1, 1, 20},
        {"Up scrolls the page", 20, 20, 20, 45, TableKey::Up, 1, 19, 19},
        {"Home", 40, 44, 20, 45, TableKey::Home, 1, 0, 0},
        {"End", 0, 0, 20, 45, TableKey::End, 1, 40, 44},
        {"empty table", 0, 0, 20, 0, TableKey::PageUp, 1, 0, 0},
        {"repeat 0 counts as 1", 0, 0, 20, 45, TableKey::Down, 0, 0, 1},
    };
    for (const auto& c : cases) {
        Paging p;
        p.pageRows = c.pageRows;
        p.count = c.count;
        p.first = c.first;
        p.selected = c.selected;
        p.key(c.key, c.repeat);
        EXPECT_EQ(p.first, c.wantFirst) << c.what;
        EXPECT_EQ(p.selected, c.wantSelected) << c.what;
    }
}

// From every start a user can reach on small tables, every key leaves the selection inside the
// table and on the page shown, with the page starting inside the table.
// The wheel moves the rows, never past a full last page, and takes the selection along.
TEST(Paging, WheelScrollKeepsAFullPageAndTheSelectionOnIt) {
    Paging p;
    p.setCount(45);
    p.setPageRows(20);
    // The selection at row 0 has left the page, so it is dragged to the new first row.
    p.scroll(3);
    EXPECT_EQ(p.first, 3);
    EXPECT_EQ(p.selected, 3) << "the selection left the page and came along";
    // Scrolling stops at count − pageRows = 25 so the last page stays full, unlike PageUp, which
    // lands on 40.
    p.scroll(100);
    EXPECT_EQ(p.first, 25);
    EXPECT_EQ(p.end(), 45);
    // The selection was on the page starting at 25, so it now lies below rows 0–19 and is pulled
    // up to row 19.
    p.scroll(-100);
    EXPECT_EQ(p.first, 0);
    EXPECT_EQ(p.selected, 19);
    Paging small;
    small.setCount(5);
    small.setPageRows(20);
    small.scroll(3);
    EXPECT_EQ(small.first, 0);
    Paging empty;
    empty.scroll(-3);
    EXPECT_EQ(empty.first, 0);
}

TEST(Paging, EveryKeyKeepsTheSelectionOnTheShownPage) {
    constexpr int kPage = 5;
    int faults = 0;
    // Counts around the page size 5: empty, shorter, exactly one page, one over, two pages and an
    // uneven 13.
    for (int count : {0, 1, 4, 5, 6, 10, 13}) {
        // The max(…, 1) gives the empty table a single start at first 0, selection 0.
        for (int first = 0; first < std::max(count, 1); ++first) {
            for (int selected = first; selected < std::max(std::min(first + kPage, count), 1); ++selected) {
                for (TableKey key : {TableKey::PageUp, TableKey::PageDown, TableKey::Up, TableKey::Down, TableKey::Home,
                                     TableKey::End}) {
                    for (int repeat : {0, 1, 3, 20}) {
                        Paging p;
                        p.pageRows = kPage;
                        p.count = count;
                        p.first = first;
                        p.selected = selected;
                        p.key(key, repeat);
                        // The rule: an empty table sits at 0/0. Otherwise the first row is inside
                        // the table and the selection lies between it and the end of the shown
                        // page.
                        const bool ok = count == 0 ? p.first == 0 && p.selected == 0
                                                   : p.first >= 0 && p.first < count && p.selected >= p.first &&
                                                         p.selected < std::min(p.first + kPage, count);
                        // Only the first five faults are printed, but faults counts them all for
                        // the final check.
                        if (!ok && ++faults <= 5)
                            ADD_FAILURE() << "count " << count << " first " << first << " selected " << selected
                                          << " key " << static_cast<int>(key) << " x" << repeat << " -> first "
                                          << p.first << " selected " << p.selected;
                    }
                }
            }
        }
    }
    EXPECT_EQ(faults, 0);
}

// The arguments are the column, the row count and whether a server-side list exists. On column 8 a
// 10-row table sorts in the terminal, while 26 rows go to the server.
TEST(Sorting, WhichSideSorts) {
    EXPECT_EQ(sortSide(0, 100, true), SortSide::NotSortable);
    EXPECT_EQ(sortSide(3, 100, true), SortSide::NotSortable);
    EXPECT_EQ(sortSide(30, 100, true), SortSide::NotSortable);
    for (int c : {31, 35, 40, 54, 60, 64}) EXPECT_EQ(sortSide(c, 100, true), SortSide::Terminal) << c;
    EXPECT_EQ(sortSide(8, 10, true), SortSide::Terminal) << "a 10-row table on a server-sorted column";
    EXPECT_EQ(sortSide(8, 26, true), SortSide::Server);
    EXPECT_EQ(sortSide(8, 100, false), SortSide::Terminal) << "no server-side list";
}

struct Table : ::testing::Test {
    test::TempDir dir;
    test::QuotesMarket m;
    ColumnCatalogue cat;
    std::unique_ptr<HeaderStore> headers;
    std::unique_ptr<PageHeaders> pageHeaders;
    std::unique_ptr<QuoteTableModel> model;

    // Writes the default catalogue and client headers into the temporary directory and adds the
    // user header list 8 9 and the big-deal header. It then builds the model on those files so
    // tests can read back what it saves.
    void SetUp() override {
        const auto cfg = dir / "TblCol.cfg";
        ASSERT_TRUE(writeFileAtomic(cfg, defaultTblColCfg()).empty());
        cat = *ColumnCatalogue::load(cfg, nullptr);
        Profile client(dir / "wyClient.cfg");
        for (const auto& [name, value] : defaultHeaders()) client.setString(gbk("抬头"), name, value);
        client.setString(gbk("抬头"), gbk("我的"), "8 9");
        client.setString("Setup", gbk("大单抬头"), defaultBigDealHeader());
        headers = std::make_unique<HeaderStore>(dir / "wyClient.cfg");
        pageHeaders = std::make_unique<PageHeaders>(dir / "BlkAttr.cfg");
        model = std::make_unique<QuoteTableModel>(QuoteTableModel::Ports{m.md, cat, *headers, *pageHeaders});
    }
    // Maps a catalogue index to its display position; an index that is not shown yields
    // columns().size().
    int displayColumnOf(int catalogueIndex) const {
        const auto& c = model->columns();
        return static_cast<int>(std::find(c.begin(), c.end(), catalogueIndex) - c.begin());
    }
    std::vector<std::string> codes() const {
        std::vector<std::string> out;
        for (const auto& r : model->rows()) out.emplace_back(r.key.codeText());
        return out;
    }
};

TEST_F(Table, ExchangePageRowsAndHeaderColumns) {
    // Page 0 holds only market '0' rows, sorted by key, with the code column first.
    model->setPage(standardPages()[0]);
    ASSERT_GT(model->rowCount(), 20);
    for (const auto& r : model->rows()) EXPECT_EQ(r.key.market, '0');
    EXPECT_TRUE(std::is_sorted(model->rows().begin(), model->rows().end(),
                               [](const ReportItem& a, const ReportItem& b) { return a.key < b.key; }));
    EXPECT_EQ(model->columns().front(), kCodeColumn);
    EXPECT_EQ(model->columnTitle(1), "名称");
    EXPECT_EQ(model->columnTitle(2), "最新");
    model->setPage(standardPages()[5]);
    for (const auto& r : model->rows()) EXPECT_TRUE(r.key.market == 0x11 || r.key.market == 0x21);
}

TEST_F(Table, TerminalSortIsStableTotalAndResetsPaging) {
    model->setPage(standardPages()[0]);
    // Five-row pages and one PageDown put first at 5, so the sort must bring it back to 0.
    model->setPageRows(5);
    model->key(TableKey::PageDown);
    // Equal values everywhere but two rows, one NaN-free: ties keep the page order.
    const auto pageOrder = codes();
    auto& rows = model->rows();
    m.qh(rows[3]).slot[9] = 500;
    m.qh(rows[7]).slot[9] = 900;
    // Descending on column 9 puts 900 then 500 first, and every tie keeps its earlier page
    // position, which needs a stable sort.
    const SortSide side = model->sort(displayColumnOf(9), true);
    EXPECT_EQ(side, SortSide::Terminal);
    EXPECT_EQ(model->paging().first, 0);
    auto sorted = codes();
    EXPECT_EQ(sorted[0], pageOrder[7]);
    EXPECT_EQ(sorted[1], pageOrder[3]);
    std::vector<std::string> rest(sorted.begin() + 2, sorted.end());
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < pageOrder.size(); ++i)
        if (i != 3 && i != 7) expected.push_back(pageOrder[i]);
    EXPECT_EQ(rest, expected) << "equal values keep their page order";

    model->sort(displayColumnOf(9), false);
    EXPECT_EQ(codes().back(), pageOrder[7]);
    model->cancelSort();
    EXPECT_EQ(codes(), pageOrder);
    EXPECT_EQ(model->sort(displayColumnOf(0), true), SortSide::NotSortable);
}

TEST_F(Table, NaNValuesSortLastInEitherDirection) {
    // A corrupt finance record: earnings NaN.
    test::QuotesMarket nanMarket({0, 1e6, std::numeric_limits<float>::quiet_NaN(), 4.0f, 0, 0, 0});
    QuoteTableModel t({nanMarket.md, cat, *headers, *pageHeaders});
    t.setPage(standardPages()[5]);
    // Only column 45 is set, so display column 1 is expected to address it.
    t.setColumns({45});
    for (bool desc : {true, false}) {
        t.sort(1, desc);
        EXPECT_EQ(t.rows().back().key.codeText(), "600000") << desc;
    }
}

TEST_F(Table, CodeColumnSortsByCodeText) {
    model->setPage(standardPages()[5]);
    // Descending on the code column orders rows by their six code bytes, checked here by walking
    // the rows in reverse.
    model->sort(0, true);
    EXPECT_TRUE(std::is_sorted(model->rows().rbegin(), model->rows().rend(), [](const ReportItem& a, const ReportItem& b) {
        return std::memcmp(a.key.code.data(), b.key.code.data(), 6) < 0;
    }));
}

TEST_F(Table, HeaderSaveRules) {
    model->setPage(standardPages()[0]);
    // Header 3 is a system header: assigning it works, but saving it is refused.
    ASSERT_TRUE(model->assignHeader(3).ok);
    auto r = model->saveHeader();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "用户不能修改系统抬头,请另存抬头。");

    ASSERT_TRUE(model->assignHeader(5).ok) << "header 5: 我的";
    model->setColumns({8, 9, 20});
    // Saving header 5 writes its list to wyClient.cfg and its assignment to this page into
    // BlkAttr.cfg.
    EXPECT_TRUE(model->saveHeader().ok);
    Profile client(dir / "wyClient.cfg");
    EXPECT_EQ(client.getString(gbk("抬头"), gbk("我的")), "8 9 20");
    EXPECT_EQ(PageHeaders(dir / "BlkAttr.cfg").headerOf(1, 0), 5) << "assignment written to BlkTitle";

    // Save-as refuses a name already in use and a name that is too long; a new name becomes header
    // 6 with the current list.
    r = model->saveHeaderAs("我的");
    EXPECT_EQ(r.message, "本名字已存在，\n请换一个抬头名。");
    r = model->saveHeaderAs("太长的抬头名字");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(model->saveHeaderAs("新的").ok);
    EXPECT_EQ(model->header(), 6);
    EXPECT_EQ(client.getString(gbk("抬头"), gbk("新的")), "8 9 20");

    // Restoring the default returns to header 0 and deletes the page's BlkTitle entry.
    EXPECT_TRUE(model->restoreDefaultHeader().ok);
    EXPECT_EQ(model->header(), 0);
    EXPECT_FALSE(Profile(dir / "BlkAttr.cfg").find("BlkTitle", "1"));

    model->showBigDealHeader();
    EXPECT_EQ(model->saveHeader().message, "用户不能改变大单抬头!");
    EXPECT_TRUE(model->bigDealColumns());
}

TEST_F(Table, HeaderListsSkipUnknownIndicesAndAcceptSeparators) {
    // Commas, tabs, spaces and line ends all separate entries; 999 (not in the catalogue), -1 and
    // x are dropped.
    EXPECT_EQ(parseColumnList("8, 9\t999 -1\r\n20 x 40", cat), (std::vector<int>{8, 9, 20, 40}));
    EXPECT_EQ(tableColumns("8 40 9", cat), (std::vector<int>{40, 8, 9}));
    EXPECT_EQ(headers->listOf(99), headers->listOf(0)) << "an out-of-range header falls back to header 0";
}

TEST_F(Table, RefreshReportsOnlyShownRowsWhoseSerialChanged) {
    model->setPage(standardPages()[0]);
    model->setPageRows(10);
    // markDrawn sets the baseline, so nothing counts as changed yet.
    model->markDrawn();
    EXPECT_TRUE(model->refresh().empty());
    m.qh(model->rows()[2]).setSerial(77);
    m.qh(model->rows()[15]).setSerial(78);  // not shown
    // Only row 2 is both shown and changed; row 15 is off the 10-row page.
    EXPECT_EQ(model->refresh(), std::vector<int>{2});
    // A change is reported once, so the next refresh is empty.
    EXPECT_TRUE(model->refresh().empty());
    model->key(TableKey::PageDown);
    EXPECT_TRUE(model->refresh().empty()) << "row 15 was taken when it changed; the new page draws whole";
}

TEST_F(Table, RowsRequestFollowsThePage) {
    model->setPage(standardPages()[0]);
    model->setPageRows(10);
    // The request has code 0x0300, carries sequence 7 and asks for 10 rows: 12 bytes plus 7 per
    // row, 82 bytes in all.
    auto req = model->takeRowsRequest(7);
    ASSERT_TRUE(req);
    auto h = MessageHeader::of(*req);
    EXPECT_EQ(h->code, 0x0300);
    EXPECT_EQ(h->sequence, 7);
    EXPECT_EQ(h->kind, 10);
    EXPECT_EQ(req->size(), 12u + 10 * 7);
    EXPECT_FALSE(model->takeRowsRequest(8)) << "nothing changed";
    model->key(TableKey::PageDown);
    req = model->takeRowsRequest(9);
    ASSERT_TRUE(req);
    // Paging down asks for the 10 shown rows plus 16 ahead, capped by the rows left.
    EXPECT_EQ(MessageHeader::of(*req)->kind, std::min(model->rowCount() - 10, 26)) << "16 rows ahead when paging down";
    // requestRange clamps to the table end (40 + 20 capped at 45). Moving up, it adds 16 rows
    // behind: 20 − 16 = 4 to 20 + 10 = 30.
    EXPECT_EQ(requestRange(40, 20, 45, 0), (RowRange{40, 45}));
    EXPECT_EQ(requestRange(20, 10, 100, -1), (RowRange{4, 30}));
    model->showBigDealHeader();
    EXPECT_EQ(MessageHeader::of(*model->takeRowsRequest(10))->code, 0x0308);
}

TEST_F(Table, EnterOpensTheSelectedInstrumentsChart) {
    model->setPage(standardPages()[0]);
    std::vector<InstrumentRef> opened;
    model->openChart = [&](const InstrumentRef& r) { opened.push_back(r); };
    // Two Downs from row 0 select row 2, and enter passes that row's instrument to openChart.
    model->key(TableKey::Down, 2);
    model->enter();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].key, model->rows()[2].key);
    EXPECT_TRUE(model->select(*m.md.findByExchangeId("rb2410")));
    EXPECT_EQ(model->rows()[static_cast<std::size_t>(model->selected())].key, m.md.findByExchangeId("rb2410")->key);
}

TEST(CodeLookup, CodesAndLettersFindInstruments) {
    test::QuotesMarket m;
    // Lookup accepts a numeric code, initial letters such as pfyh, and an exchange id in any case.
    // No match gives an empty list, and the last argument caps the number of hits.
    auto hits = findInstruments(m.md, "600000");
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].ref.key.codeText(), "600000");
    hits = findInstruments(m.md, "pfyh");
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].ref.key.codeText(), "600000");
    hits = findInstruments(m.md, "CU2405");
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].code, "cu2405");
    EXPECT_TRUE(findInstruments(m.md, "zzzz").empty());
    EXPECT_LE(findInstruments(m.md, "6", 3).size(), 3u);
}

TEST(ColumnCatalogue, FileRules) {
    test::TempDir dir;
    std::string error;
    // A missing file is not an error: load succeeds with an empty catalogue.
    auto cat = ColumnCatalogue::load(dir / "missing.cfg", &error);
    ASSERT_TRUE(cat);
    EXPECT_TRUE(cat->empty()) << "a missing file leaves the catalogue empty";

    Profile f(dir / "TblCol.cfg");
    f.setString(gbk("报价表列"), gbk("名称"), "0 0 0 0 0 72 0");
    // The last field is read as hex, so 1f gives extra 31, while a 0 there reads as -1.
    f.setString(gbk("报价表列"), gbk("最新"), "1 8 10 0 802 64 1f");
    cat = ColumnCatalogue::load(dir / "TblCol.cfg", &error);
    ASSERT_TRUE(cat) << error;
    const ColumnDef* c = cat->column(1);
    EXPECT_EQ(c->type, 8);
    EXPECT_TRUE(c->isPrice());
    EXPECT_EQ(c->align, 2);
    EXPECT_EQ(c->flags, 8);
    EXPECT_EQ(c->extra, 31);
    EXPECT_EQ(cat->column(0)->extra, -1) << "0 reads as -1";

    f.setString(gbk("报价表列"), gbk("最高"), "5 6 10 0 2 64 0");
    // This entry makes the whole load fail, with an error text that starts with the fixed prefix.
    EXPECT_FALSE(ColumnCatalogue::load(dir / "TblCol.cfg", &error));
    EXPECT_EQ(error.rfind("行情字段配置文件有误!", 0), 0u) << error;
    f.setString(gbk("报价表列"), gbk("最高"), "2 6 zz");
    EXPECT_FALSE(ColumnCatalogue::load(dir / "TblCol.cfg", &error)) << "a value without seven numbers";
}

}  // namespace
}  // namespace lq
