// Stored chart layouts: the records, matching and choosing, the files and their save rules, and a
// chart built from a layout and turned back into one.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/chart_layout.h"
#include "analysis/layout_store.h"
#include "analysis/stored_layouts.h"
#include "eval_fixture.h"
#include "formula/default_formulas.h"
#include "formula/formula_store.h"
#include "support/process.h"

namespace lq::analysis::test {
namespace {

// Builds the key that records and charts are matched by. Every key gets instrument index 3, so the
// cases below differ only in market byte, code, class byte and period.
LayoutKey keyOf(std::uint8_t market, std::string_view code, std::uint8_t classByte, std::uint8_t period) {
    LayoutKey k;
    k.instrument.key = InstrumentKey::make(market, code);
    k.instrument.index = 3;
    k.classByte = classByte;
    k.period = period;
    return k;
}

// One object of a test layout: its formula name and the raw pane byte stored with it. Tests below
// also pass 0x80 here for a second-axis object.
struct Obj {
    const char* name;
    int pane;
};

// Gives every pane an equal share of the height, so a layout from here passes the save check that
// refuses a pane of height 0. Objects fill the slots from 0 in the order given, and their number
// is not checked.
ChartLayout layoutOf(std::initializer_list<Obj> objects, int panes) {
    ChartLayout l;
    l.paneCount = static_cast<std::uint8_t>(panes);
    // For example, 3 panes get 1/3 each and 2 panes get 0.5 each.
    for (int i = 0; i < panes; ++i) l.heights[static_cast<std::size_t>(i)] = 1.0f / static_cast<float>(panes);
    std::size_t n = 0;
    for (const auto& o : objects) {
        l.objects[n].setName(o.name);
        l.objects[n].pane = static_cast<std::uint8_t>(o.pane);
        ++n;
    }
    return l;
}

// Serialises any record through its own encode method, so its size can be compared with the type's
// kSize and its bytes with a decoded copy.
template <class Rec>
Bytes encoded(const Rec& r) {
    Bytes b;
    ByteWriter w(b);
    r.encode(w);
    return b;
}

TEST(ChartLayoutRecords, SizesRoundTripAndClampedCounts) {
    LayoutRecord rec;
    rec.key = keyOf(1, "cu2405", 0x02, 7);
    rec.saveTime = 1700000000;
    rec.layout = layoutOf({{"MA", 0}, {"KDJ", 0}, {"MACD", 1}}, 2);
    // Only object 2 gets parameters and a colour; objects 0 and 1 keep counts of 0.
    rec.layout.objects[2].paramCount = 3;
    rec.layout.objects[2].params = {10, 20, 5};
    rec.layout.objects[2].colourCount = 1;
    rec.layout.objects[2].colours[0] = 0x00FF00;
    EXPECT_EQ(encoded(rec.layout.objects[0]).size(), LayoutObject::kSize);
    EXPECT_EQ(rec.layout.bytes().size(), ChartLayout::kSize);
    const Bytes bytes = encoded(rec);
    ASSERT_EQ(bytes.size(), LayoutRecord::kSize);
    // The key's class byte sits at offset 10 of the record and the period at offset 11.
    EXPECT_EQ(bytes[10], 0x02);
    EXPECT_EQ(bytes[11], 7);
    ByteReader r(bytes);
    const LayoutRecord back = LayoutRecord::decode(r);
    // Decoding must use exactly one record's bytes, leaving the reader sound and at its end.
    EXPECT_TRUE(r.ok() && r.atEnd());
    // Encoding the decoded record again gives the same bytes, so nothing is lost in the round
    // trip.
    EXPECT_EQ(encoded(back), bytes);
    EXPECT_EQ(back.layout.objectCount(), 3);
    EXPECT_EQ(back.layout.objects[2].params[1], 20);

    SpreadSetupRecord s;
    s.setup[0] = 9;
    s.setSaveTime(123456);
    EXPECT_EQ(encoded(s).size(), SpreadSetupRecord::kSize);
    // The save time is kept in the set-up bytes from offset 52, so setting it writes the low byte
    // there.
    EXPECT_EQ(s.setup[52], 0x40);  // 123456 = 0x0001E240, little-endian
    EXPECT_EQ(s.saveTime(), 123456);

    // Counts from a damaged file are used only as far as the record holds; the bytes stay as read.
    ChartLayout bad = layoutOf({{"ABCDEFGHI", 0}}, 1);
    // Out-of-range counts are clamped: 200 panes are used as 8, and 255 parameters or 7 colours
    // are used as 6.
    bad.paneCount = 200;
    bad.objects[0].paramCount = 255;
    bad.objects[0].colourCount = 7;
    EXPECT_EQ(bad.usablePanes(), 8);
    EXPECT_EQ(bad.objects[0].usableParams(), 6);
    EXPECT_EQ(bad.objects[0].usableColours(), 6);
    EXPECT_EQ(bad.objects[0].nameText(), "ABCDEFGHI");  // a full name field has no terminator
    const Bytes badBytes = bad.bytes();
    ByteReader br(badBytes);
    EXPECT_EQ(ChartLayout::decode(br), bad);
    // objectCount counts the named slots, so naming every slot shows that a layout holds 20.
    for (auto& o : bad.objects) o.setName("X");
    EXPECT_EQ(bad.objectCount(), 20);
}

// Exact matching needs every field the record goes by. In each case here, loose matching gives the
// same answer except that it ignores the period. Futures records with a period compare the market
// and the product letters; stock records compare the low four market bits.
TEST(ChartLayoutMatching, ExactAndLoose) {
    struct Case {
        LayoutKey record, chart;
        bool exact, loose;
        const char* what;
    } cases[] = {
        {keyOf(1, "cu2405", 0x02, 0), keyOf(3, "m2409", 0x02, 0), true, true, "tick records go by class"},
        {keyOf(1, "cu2405", 0x06, 0), keyOf(1, "cu2405", 0x04, 0), true, true, "both classes with 0x04"},
        {keyOf(1, "cu2405", 0x02, 0), keyOf(1, "cu2405", 0x03, 0), false, false, "tick record, other class"},
        {keyOf(0x11, "600000", 0, 7), keyOf(0x21, "000001", 0, 7), true, true, "stocks: low four market bits"},
        {keyOf(0x11, "600000", 0, 7), keyOf(0x12, "600000", 0, 7), false, false, "stocks: other market"},
        {keyOf(1, "cu2405", 0x01, 7), keyOf(3, "al2409", 0x01, 7), true, true, "class without 0x02: any"},
        {keyOf(1, "cu2405", 0x01, 7), keyOf(3, "al2409", 0x01, 12), false, true, "other period: loose only"},
        {keyOf(1, "cu2405", 0x02, 7), keyOf(1, "cu2409", 0x02, 7), true, true, "futures: same product"},
        {keyOf(1, "cu2405", 0x02, 7), keyOf(1, "cs2405", 0x02, 7), false, false, "futures: other product"},
        {keyOf(1, "cu2405", 0x02, 7), keyOf(2, "cu2405", 0x02, 7), false, false, "futures: other market"},
        {keyOf(1, "cu2405", 0x02, 7), keyOf(1, "cu2405", 0x02, 8), false, true, "futures: other period"},
        {keyOf(1, "cu2405", 0x02, 7), keyOf(1, "cu2405", 0x03, 7), false, false, "other class"},
    };
    // Each case is checked against both matchers, with its description as the failure message.
    for (const auto& c : cases) {
        EXPECT_EQ(matchesExactly(c.record, c.chart), c.exact) << c.what;
        EXPECT_EQ(matchesLoosely(c.record, c.chart), c.loose) << c.what;
    }
}

// Writes a layout file the way it is read: the kind's default layout, then its records, then
// optional zero bytes. Each test runs in a fresh temporary installation.
class LayoutFiles : public ::testing::Test {
protected:
    // extra adds trailing bytes that do not make up a whole record.
    void writeFile(LayoutFile f, const ChartLayout& def, const std::vector<LayoutRecord>& recs, std::size_t extra = 0) {
        Bytes b;
        ByteWriter w(b);
        def.encode(w);
        for (const auto& r : recs) r.encode(w);
        w.zeros(extra);
        ASSERT_EQ(writeFileAtomic(home.file(layoutFileName(f)), asChars(b)), "");
    }
    std::size_t fileSize(LayoutFile f) const { return fs::file_size(home.file(layoutFileName(f))); }

    lq::test::TempDir dir;
    Installation home{dir.path()};
};

TEST_F(LayoutFiles, ReadingShortAndTrailingFiles) {
    const ChartLayout def = layoutOf({{"MA", 0}}, 1);
    // The fields are key, save time and layout, in that order.
    LayoutRecord rec{keyOf(1, "cu2405", 0x02, 7), 5, layoutOf({{"KDJ", 0}}, 1)};
    writeFile(LayoutFile::KLine, def, {rec}, 100);           // 1261 + 1277 + 100
    // The tick kind's file is made shorter than one 1261-byte default layout, so it yields no
    // default and no records.
    ASSERT_EQ(writeFileAtomic(home.file("TorTick.dat"), std::string(1000, 'x')), "");  // shorter than a layout
    auto store = LayoutStore::load(home);
    EXPECT_EQ(store.defaultLayout(LayoutFile::KLine), def);
    ASSERT_EQ(store.records(LayoutFile::KLine).size(), 1u);
    EXPECT_EQ(store.records(LayoutFile::KLine)[0].layout, rec.layout);
    EXPECT_TRUE(store.defaultLayout(LayoutFile::Tick).empty());
    EXPECT_TRUE(store.records(LayoutFile::Tick).empty());
    EXPECT_TRUE(store.defaultLayout(LayoutFile::Intraday).empty());  // no file at all
    // The two notes come from the 100 trailing bytes and the short tick file; the missing intraday
    // file adds none.
    EXPECT_EQ(store.notes().size(), 2u);
    // writeChanged returns one entry per failed write, and only kinds that changed are written.
    // Here nothing changed, so the damaged tick file keeps its 1000 bytes.
    EXPECT_TRUE(store.writeChanged().empty());  // nothing changed: nothing written
    EXPECT_EQ(fileSize(LayoutFile::Tick), 1000u);

    // A file that is there but cannot be read is never replaced by this session's layouts.
    fs::create_directories(home.file("TorZoushi.dat") / "keep");
    store = LayoutStore::load(home);
    EXPECT_EQ(store.notes().size(), 3u);
    // The save still succeeds in memory; only the write fails (one entry). The kind stays marked
    // changed, and the directory is left in place.
    EXPECT_EQ(store.save(LayoutFile::Intraday, {}, {}, def, 1).result, SaveResult::DefaultSet);
    EXPECT_EQ(store.writeChanged().size(), 1u);
    EXPECT_TRUE(fs::exists(home.file("TorZoushi.dat") / "keep"));
    EXPECT_TRUE(store.changed(LayoutFile::Intraday));
}

TEST_F(LayoutFiles, ChoosingAndSavingInTheChartsOwnFile) {
    const LayoutKey cu7 = keyOf(1, "cu2405", 0x02, 7);
    const ChartLayout a = layoutOf({{"MA", 0}, {"VOL", 1}}, 2);
    const ChartLayout b = layoutOf({{"MA", 0}, {"KDJ", 1}}, 2);
    LayoutStore store(home);

    // No stored layout: the default names. Saving then makes the kind's default.
    EXPECT_EQ(store.chooseFor(LayoutFile::KLine, cu7).origin.source, LayoutSource::DefaultNames);
    // An empty origin means the chart showed the default names. With no kind default yet, the
    // layout becomes that default, and the returned origin says so.
    auto out = store.save(LayoutFile::KLine, cu7, {}, a, 100);
    EXPECT_EQ(out.result, SaveResult::DefaultSet);
    EXPECT_EQ(out.origin.source, LayoutSource::KindDefault);
    EXPECT_TRUE(store.changed(LayoutFile::KLine));
    // Saving the same layout from the origin it came from gives Unchanged, even with a later time.
    EXPECT_EQ(store.save(LayoutFile::KLine, cu7, out.origin, a, 101).result, SaveResult::Unchanged);
    // With the default taken, a chart of default names gets a record.
    out = store.save(LayoutFile::KLine, cu7, {}, b, 102);
    EXPECT_EQ(out.result, SaveResult::Appended);
    EXPECT_EQ(out.origin, (LayoutOrigin{LayoutSource::Record, 0}));

    // Exact first, then loose on K-line charts; the tick chart's file knows no loose match.
    const LayoutKey cu12 = keyOf(1, "cu2409", 0x02, 12);
    // No record has period 12, so the loose match picks record 0. It was saved for cu2405, period
    // 7, and cu2409 is the same product.
    auto c = store.chooseFor(LayoutFile::KLine, cu12);
    EXPECT_EQ(c.origin, (LayoutOrigin{LayoutSource::Record, 0}));
    EXPECT_EQ(c.layout, b);
    // A different product matches no record, so the chart falls back to the kind default.
    EXPECT_EQ(store.chooseFor(LayoutFile::KLine, keyOf(1, "al2405", 0x02, 7)).origin.source, LayoutSource::KindDefault);
    // Nothing was saved to the tick kind, so it offers only the default names.
    EXPECT_EQ(store.chooseFor(LayoutFile::Tick, cu12).origin.source, LayoutSource::DefaultNames);

    // Built from the loosely matching record: the same layout saves nothing, another one makes an
    // exact record of its own and leaves the other period's record alone.
    EXPECT_EQ(store.save(LayoutFile::KLine, cu12, c.origin, b, 103).result, SaveResult::Unchanged);
    // The layout differs, so cu12 gets its own record at index 1, while record 0 keeps layout b.
    out = store.save(LayoutFile::KLine, cu12, c.origin, a, 104);
    EXPECT_EQ(out.result, SaveResult::Appended);
    EXPECT_EQ(store.records(LayoutFile::KLine)[0].layout, b);
    // Built from its exact record: overwritten in place with the new time.
    out = store.save(LayoutFile::KLine, cu12, out.origin, b, 105);
    EXPECT_EQ(out.result, SaveResult::Overwritten);
    EXPECT_EQ(store.records(LayoutFile::KLine)[1].saveTime, 105);
    EXPECT_EQ(store.records(LayoutFile::KLine).size(), 2u);

    // A pane without height saves nothing.
    ChartLayout flat = a;
    // Pane 1 loses its height, which refuses the save. An empty layout is refused the same way.
    flat.heights[1] = 0;
    EXPECT_EQ(store.save(LayoutFile::KLine, cu7, {}, flat, 106).result, SaveResult::NotSaved);
    EXPECT_EQ(store.save(LayoutFile::KLine, cu7, {}, ChartLayout{}, 106).result, SaveResult::NotSaved);

    // A successful write clears the changed flag. The K-line file then holds the default plus two
    // records. The tick file is never made, because nothing changed for its kind.
    ASSERT_TRUE(store.writeChanged().empty());
    EXPECT_FALSE(store.changed(LayoutFile::KLine));
    EXPECT_EQ(fileSize(LayoutFile::KLine), ChartLayout::kSize + 2 * LayoutRecord::kSize);
    EXPECT_FALSE(fs::exists(home.file("TorTick.dat")));
}

TEST_F(LayoutFiles, FullFileReplacesTheOldestRecord) {
    std::vector<LayoutRecord> recs;
    for (int i = 0; i < 300; ++i)
        recs.push_back({keyOf(1, std::to_string(100 + i), 0x02, 7), 1000 + (i == 137 ? -900 : i), layoutOf({{"MA", 0}}, 1)});
    writeFile(LayoutFile::KLine, layoutOf({{"MA", 0}}, 1), recs);
    auto store = LayoutStore::load(home);
    ASSERT_EQ(store.records(LayoutFile::KLine).size(), 300u);
    const LayoutKey fresh = keyOf(1, "999", 0x02, 7);
    // No record matches code "999". With 300 records held, the new one takes the slot of the
    // oldest (137) instead of growing the file, as the unchanged file size below confirms.
    const auto out = store.save(LayoutFile::KLine, fresh, {LayoutSource::KindDefault, -1}, layoutOf({{"KDJ", 0}}, 1), 5000);
    EXPECT_EQ(out.result, SaveResult::ReplacedOldest);
    EXPECT_EQ(out.origin.record, 137);
    EXPECT_EQ(store.records(LayoutFile::KLine)[137].saveTime, 5000);
    EXPECT_TRUE(matchesExactly(store.records(LayoutFile::KLine)[137].key, fresh));
    ASSERT_TRUE(store.writeChanged().empty());
    EXPECT_EQ(fileSize(LayoutFile::KLine), ChartLayout::kSize + 300 * LayoutRecord::kSize);
}

// Builds a set-up whose bytes 0, 10 and 20 are what the cases vary. Bytes from offset 42 on do not
// count when saving compares set-ups.
SpreadSetupRecord setupOf(std::uint8_t a, std::uint8_t b, std::uint8_t d = 0) {
    SpreadSetupRecord s;
    s.setup[0] = a;
    s.setup[10] = b;
    s.setup[20] = d;
    s.setup[43] = 0x80;  // coefficient 1.0f: not compared
    s.setup[44] = 0x3F;
    return s;
}

TEST_F(LayoutFiles, SpreadSetups) {
    LayoutStore store(home);
    const ChartLayout a = layoutOf({{"C.MA", 0}}, 1);
    const ChartLayout b = layoutOf({{"C.MA", 0}, {"MACD", 1}}, 2);
    const LayoutOrigin fromSetup{LayoutSource::SpreadSetup, -1};

    // Default names: the layout becomes the spread default and the set-up is stored too.
    auto out = store.saveSpread(setupOf(1, 2), {}, a, 10);
    EXPECT_EQ(out.result, SaveResult::Appended);
    EXPECT_EQ(store.defaultLayout(LayoutFile::Spread), a);
    ASSERT_EQ(store.spreadSetups().size(), 1u);
    EXPECT_EQ(store.spreadSetups()[0].saveTime(), 10);
    // The same set-up and layout, saved from the set-up's own origin, store nothing.
    EXPECT_EQ(store.saveSpread(setupOf(1, 2), fromSetup, a, 11).result, SaveResult::Unchanged);
    SpreadSetupRecord otherMode = setupOf(1, 2);
    otherMode.setup[42] = 1;  // beyond the contracts: the same set-up as far as saving goes
    EXPECT_EQ(store.saveSpread(otherMode, fromSetup, a, 11).result, SaveResult::Unchanged);
    // The same pair at bytes 0 and 10 but a different byte 20 is overwritten in place. A new pair,
    // (1, 3), is appended.
    EXPECT_EQ(store.saveSpread(setupOf(1, 2, 3), fromSetup, a, 12).result, SaveResult::Overwritten);
    EXPECT_EQ(store.saveSpread(setupOf(1, 3), fromSetup, a, 13).result, SaveResult::Appended);

    // A chart without a layout of its own takes a copy of the default.
    SpreadSetupRecord fresh = setupOf(7, 8);
    auto c = store.chooseForSpread(fresh);
    // The origin tells the caller that the layout came from the kind default, not from a set-up of
    // its own.
    EXPECT_EQ(c.origin.source, LayoutSource::KindDefault);
    EXPECT_EQ(fresh.layout, a);

    // At 100 set-ups only the layout decides, and a new pair replaces the oldest.
    for (std::uint8_t i = 10; store.spreadSetups().size() < 100; ++i) store.saveSpread(setupOf(i, 0), fromSetup, a, 100 + i);
    // This differs from the Overwritten case above only in byte 20, yet at 100 set-ups the
    // unchanged layout makes it Unchanged.
    EXPECT_EQ(store.saveSpread(setupOf(1, 2, 9), fromSetup, a, 500).result, SaveResult::Unchanged);
    // The overwrite moves (1, 2) to time 501, which leaves (1, 3) at time 13 as the oldest.
    EXPECT_EQ(store.saveSpread(setupOf(1, 2, 9), fromSetup, b, 501).result, SaveResult::Overwritten);
    out = store.saveSpread(setupOf(200, 201), fromSetup, b, 502);
    EXPECT_EQ(out.result, SaveResult::ReplacedOldest);
    EXPECT_EQ(store.spreadSetups().size(), 100u);
    EXPECT_EQ(store.spreadSetups()[1].setup[0], 200);  // (1, 3) at time 13 was the oldest

    ASSERT_TRUE(store.writeChanged().empty());
    EXPECT_EQ(fileSize(LayoutFile::Spread), ChartLayout::kSize + 100 * SpreadSetupRecord::kSize);
    // Loading the written file again gives byte-identical contents for the spread kind.
    const auto again = LayoutStore::load(home);
    EXPECT_EQ(again.serialise(LayoutFile::Spread), store.serialise(LayoutFile::Spread));
}

// Imports the default formulas into the installation and loads them, so the factory can build
// indicators by name.
class LayoutCharts : public LayoutFiles {
protected:
    void SetUp() override {
        ASSERT_EQ(formula::importDefaultFormulas(home), "");
        ASSERT_TRUE(store.load());
    }
    // Describes each pane as its indicator name, or "-" when there is none. Each overlay adds
    // "+name" and a second axis adds "|name", e.g. "MA+KDJ".
    static std::vector<std::string> panesOf(const ChartModel& m) {
        std::vector<std::string> out;
        for (int i = 0; i < m.paneCount(); ++i) {
            std::string s = m.pane(i).indicator ? m.pane(i).indicator->name() : "-";
            for (const auto& o : m.pane(i).overlays) s += "+" + o->name();
            if (m.pane(i).secondAxis) s += "|" + m.pane(i).secondAxis->name();
            out.push_back(s);
        }
        return out;
    }
    formula::FormulaStore store{home};
    IndicatorFactory factory{&store, FormerSetup{}};
};

TEST_F(LayoutCharts, ApplyRules) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        ChartKind kind;
        std::uint8_t classByte;
        ChartLayout layout;
        Names panes;
    } cases[] = {
        {"panes and overlays", ChartKind::KLine, 0, layoutOf({{"MA", 0}, {"KDJ", 0}, {"VOL", 1}, {"RSI", 2}}, 3),
         {"MA+KDJ", "VOL", "RSI"}},
        {"first record not for pane 0", ChartKind::KLine, 0, layoutOf({{"KDJ", 1}, {"MA", 0}, {"RSI", 1}}, 2),
         {"MA", "RSI"}},
        {"records out of order are skipped", ChartKind::KLine, 0, layoutOf({{"MA", 0}, {"RSI", 2}, {"KDJ", 1}}, 2),
         {"MA", "KDJ"}},
        {"second axis only on spread charts", ChartKind::KLine, 0,
         layoutOf({{"MA", 0}, {"KDJ", 0x80}, {"RSI", 1}}, 2), {"MA", "RSI"}},
        {"second axis on a spread chart", ChartKind::Spread, 0,
         layoutOf({{"C.MA", 0}, {"KDJ", 0x80}, {"RSI", 1}}, 2), {"MA|KDJ", "RSI"}},
        {"no volume: the VOL pane is left out", ChartKind::KLine, kClassNoVolume,
         layoutOf({{"MA", 0}, {"VOL", 1}, {"MACD", 2}, {"KDJ", 3}}, 4), {"MA", "MACD", "KDJ"}},
        {"no volume: a left-out main pane", ChartKind::KLine, kClassNoVolume,
         layoutOf({{"VOL", 0}, {"MACD", 1}, {"KDJ", 1}}, 2), {"MACD+KDJ"}},
        {"no volume: a left-out overlay moves nothing", ChartKind::KLine, kClassNoVolume,
         layoutOf({{"MA", 0}, {"VOL", 0}, {"MACD", 1}}, 2), {"MA", "MACD"}},
        {"no volume: overlays go with their left-out pane", ChartKind::KLine, kClassNoVolume,
         layoutOf({{"MA", 0}, {"VOL", 1}, {"KDJ", 1}, {"MACD", 2}, {"RSI", 2}}, 3), {"MA", "MACD+RSI"}},
        {"unknown names take the default of their pane", ChartKind::KLine, 0,
         layoutOf({{"NOSUCH", 0}, {"NOSUCH", 1}, {"NOSUCH", 2}, {"NOSUCH", 3}, {"NOSUCH", 3}}, 4),
         {"MA", "VOL", "MACD", "MA"}},
        {"no pane results: default names", ChartKind::KLine, 0, layoutOf({{"KDJ", 2}}, 1), {"MA", "VOL", "MACD"}},
        {"empty layout: default names", ChartKind::KLine, 0, ChartLayout{}, {"MA", "VOL", "MACD"}},
    };
    // Each case is built with a KindDefault origin, which the chart must keep as its layout
    // origin.
    for (const auto& c : cases) {
        ChartModel m(c.kind, factory);
        m.setClassByte(c.classByte);
        m.buildFromLayout({{LayoutSource::KindDefault, -1}, c.layout});
        EXPECT_EQ(panesOf(m), c.panes) << c.what;
        EXPECT_EQ(m.layoutOrigin().source, LayoutSource::KindDefault) << c.what;
    }

    // At most eight panes; stored heights are kept when they describe the panes built.
    ChartLayout nine;
    // Nine panes with no heights set are cut to kMaxPanes.
    nine.paneCount = 9;
    for (std::size_t i = 0; i < 9; ++i) {
        nine.objects[i].setName("KDJ");
        nine.objects[i].pane = static_cast<std::uint8_t>(i);
    }
    ChartModel m(ChartKind::KLine, factory);
    m.buildFromLayout({{}, nine});
    EXPECT_EQ(m.paneCount(), kMaxPanes);
    ChartLayout tall = layoutOf({{"MA", 0}, {"MACD", 1}}, 2);
    tall.heights[0] = 0.75f;
    tall.heights[1] = 0.25f;
    // Heights that are all positive and cover the panes built are kept as stored.
    m.buildFromLayout({{}, tall});
    EXPECT_FLOAT_EQ(m.pane(0).height, 0.75f);
    EXPECT_EQ(m.pane(0).priceBars, kBarsCandles);
    // A NaN height makes the stored heights unusable, so pane 0 gets the chart's own share of 2/3
    // instead of 0.75.
    tall.heights[1] = std::numeric_limits<float>::quiet_NaN();
    m.buildFromLayout({{}, tall});
    EXPECT_FLOAT_EQ(m.pane(0).height, 2.0f / 3);
}

TEST_F(LayoutCharts, ParametersAndColoursOnlyWhenTheirOwn) {
    ChartModel m(ChartKind::KLine, factory);
    // A default chart stores no parameters or colours for any of its three objects, so a later
    // change to a formula's defaults still reaches it.
    m.buildDefault();
    m.setBars(randomBars(200, 5), 1);
    ChartLayout l = m.currentLayout();
    ASSERT_EQ(l.paneCount, 3);
    ASSERT_EQ(l.objectCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l.objects[static_cast<std::size_t>(i)].pane, i);
        EXPECT_EQ(l.objects[static_cast<std::size_t>(i)].paramCount, 0);
        EXPECT_EQ(l.objects[static_cast<std::size_t>(i)].colourCount, 0);
    }

    // MACD with its own parameters and one line of its own colour.
    m.pane(2).indicator->applyParameterEdit({{10, 20, 5}, {-1, 0x0000FF}});
    l = m.currentLayout();
    const LayoutObject& macd = l.objects[2];
    ASSERT_EQ(macd.paramCount, 3);
    EXPECT_EQ(macd.params[0], 10);
    EXPECT_EQ(macd.params[2], 5);
    ASSERT_EQ(macd.colourCount, 3);
    EXPECT_EQ(macd.colours[0], kKeepColour);
    EXPECT_EQ(macd.colours[1], 0x0000FF);

    // Built again from that layout, the chart has the same parameters and colours, and gives the
    // same layout back.
    ChartModel again(ChartKind::KLine, factory);
    again.buildFromLayout({{}, l});
    // The concrete formula indicator is needed to read its parameter values and line colours.
    const auto* f = dynamic_cast<const CTechObjFormer*>(again.pane(2).indicator.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->paramValues()[1], 20);
    EXPECT_EQ(f->line(1).desc.colour, 0x0000FF);
    EXPECT_EQ(f->line(0).desc.colour, f->formulaColour(0));
    EXPECT_EQ(again.currentLayout(), l);

    // A parameter that is not a number in the file leaves the formula's own values.
    l.objects[2].params[1] = std::numeric_limits<float>::quiet_NaN();
    again.buildFromLayout({{}, l});
    f = dynamic_cast<const CTechObjFormer*>(again.pane(2).indicator.get());
    ASSERT_NE(f, nullptr);
    // The NaN is skipped, so the second parameter keeps the formula's 26, not the 20 stored
    // earlier.
    EXPECT_EQ(f->paramValues()[1], 26);

    // Empty panes are left out; their records would break the panes below them. (A new pane
    // gets an indicator; this one is emptied by hand.)
    m.setPaneCount(5);
    m.pane(3).indicator.reset();
    m.setCurrentPane(4);
    ASSERT_TRUE(m.putIndicator("KDJ"));
    l = m.currentLayout();
    EXPECT_EQ(l.paneCount, 4);
    EXPECT_EQ(l.objects[3].pane, 3);
    EXPECT_EQ(l.objects[3].nameText(), "KDJ");
}

TEST_F(LayoutCharts, SavedThroughTheInstallationAndOpenedAgain) {
    const LayoutKey key = keyOf(1, "cu2405", 0x02, 7);
    {
        auto layouts = LayoutStore::load(home);
        ChartModel m(ChartKind::KLine, factory);
        // Nothing is stored yet, so the chart shows the default names.
        applyStoredLayout(m, layouts, key);
        EXPECT_EQ(m.layoutOrigin().source, LayoutSource::DefaultNames);
        m.setCurrentPane(1);
        ASSERT_TRUE(m.putIndicator("KDJ"));
        m.pane(1).indicator->applyParameterEdit({{5, 3, 3}, {}});
        // The first save from default names sets the K-line default; saving again without a change
        // stores nothing.
        EXPECT_EQ(saveLayoutAsDefault(m, layouts, key, 1000).result, SaveResult::DefaultSet);
        EXPECT_EQ(saveLayoutAsDefault(m, layouts, key, 1001).result, SaveResult::Unchanged);
        // On the 15-minute chart the user adds an overlay: a record for that period.
        const LayoutKey key15 = keyOf(1, "cu2405", 0x02, 8);
        m.setCurrentPane(0);
        // Overlay mode makes putIndicator add BOLL over pane 0 instead of replacing MA.
        m.toggleOverlayMode();
        ASSERT_TRUE(m.putIndicator("BOLL"));
        // With the default taken, the period-8 key gets a record of its own.
        EXPECT_EQ(saveLayoutAsDefault(m, layouts, key15, 1002).result, SaveResult::Appended);
        m.pane(1).height = 0;
        // The zero-height pane refuses this save, so the record keeps the BOLL layout saved at
        // 1002.
        EXPECT_EQ(saveLayoutAsDefault(m, layouts, key15, 1003).result, SaveResult::NotSaved);
        ASSERT_TRUE(layouts.writeChanged().empty());
    }
    auto layouts = LayoutStore::load(home);
    // No notes means every file written above was read back as sound.
    EXPECT_TRUE(layouts.notes().empty());
    // Another product takes the default; the same product on another period the 15-minute record,
    // by the loose match.
    const LayoutKey al = keyOf(1, "al2405", 0x02, 7);
    ChartModel other(ChartKind::KLine, factory);
    applyStoredLayout(other, layouts, al);
    // The KDJ pane comes from the default with its edited parameters 5, 3, 3.
    EXPECT_EQ(panesOf(other), (std::vector<std::string>{"MA", "KDJ", "MACD"}));
    EXPECT_EQ(other.pane(1).indicator->params(), (std::vector<std::int32_t>{5, 3, 3}));
    EXPECT_EQ(other.layoutOrigin().source, LayoutSource::KindDefault);
    ChartModel day(ChartKind::KLine, factory);
    applyStoredLayout(day, layouts, keyOf(1, "cu2409", 0x02, 12));
    EXPECT_EQ(panesOf(day), (std::vector<std::string>{"MA+BOLL", "KDJ", "MACD"}));
    // No record has period 12, so the period-8 record 0 is taken by the loose match, with its BOLL
    // overlay.
    EXPECT_EQ(day.layoutOrigin(), (LayoutOrigin{LayoutSource::Record, 0}));

    // Opened again and saved without a change: nothing is written, not even a deleted file.
    EXPECT_EQ(saveLayoutAsDefault(other, layouts, al, 2000).result, SaveResult::Unchanged);
    EXPECT_EQ(saveLayoutAsDefault(day, layouts, keyOf(1, "cu2409", 0x02, 12), 2000).result, SaveResult::Unchanged);
    // After two Unchanged saves no kind is marked changed, so writeChanged does not make the
    // removed file again.
    fs::remove(home.file("TorPanhou.dat"));
    EXPECT_TRUE(layouts.writeChanged().empty());
    EXPECT_FALSE(fs::exists(home.file("TorPanhou.dat")));
}

TEST_F(LayoutCharts, SpreadChartKeepsItsLayoutWithItsSetUp) {
    // The factory is told it builds for a spread chart before any layout is applied.
    factory.setup().spreadChart = true;
    auto layouts = LayoutStore::load(home);
    SpreadSetupRecord setup = setupOf(1, 2);
    ChartModel m(ChartKind::Spread, factory);
    applySpreadLayout(m, layouts, setup);
    EXPECT_EQ(m.layoutOrigin().source, LayoutSource::DefaultNames);
    m.setCurrentPane(0);
    // The true flag puts OBV on the second axis; the store's index plus one is the entry number
    // attachFormula takes.
    ASSERT_EQ(m.attachFormula(store.find("OBV") + 1, true), "");
    // The set-up is updated through the reference, so its save time becomes 50.
    EXPECT_EQ(saveSpreadLayoutAsDefault(m, layouts, setup, 50).result, SaveResult::Appended);
    EXPECT_FALSE(layouts.defaultLayout(LayoutFile::Spread).empty());
    EXPECT_EQ(setup.saveTime(), 50);
    const ChartLayout saved = m.currentLayout();
    EXPECT_EQ(saved.objects[1].pane, kPaneSecondAxis);
    EXPECT_EQ(saved.objects[1].nameText(), "A.OBV");

    ChartModel again(ChartKind::Spread, factory);
    applySpreadLayout(again, layouts, setup);
    // The chart built again takes its layout from the stored set-up, and an unchanged save then
    // stores nothing.
    EXPECT_EQ(again.layoutOrigin().source, LayoutSource::SpreadSetup);
    EXPECT_EQ(again.currentLayout(), saved);
    EXPECT_EQ(saveSpreadLayoutAsDefault(again, layouts, setup, 60).result, SaveResult::Unchanged);
}

}  // namespace
}  // namespace lq::analysis::test
