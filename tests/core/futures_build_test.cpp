/*
 * Builds futures tables from encoded initial-data messages and checks the results through
 * MarketData: sort lists, product groups, option links, the code list, and what a resend or single
 * update keeps or replaces. Each test encodes a fixture with sim::encodeFuturesInitData, sometimes
 * after patching raw record bytes or header counts, and feeds it to ProcQhInitData or
 * ProcQhSingleUpdate. The resend and update tests hold on to indexes, quote slots and storage
 * pointers from the first load and compare them after the second message, whose outcome must be
 * Unchanged, Changed, Built or Updated as the difference requires.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "core/market_data.h"
#include "core/terminal_code.h"
#include "platform/messages.h"
#include "test_market.h"

namespace lq {
namespace {

using test::defaultFutures;

// Returns the table index for an exchange ID, or -1 after recording a failure, so callers can
// ASSERT_GE on the result instead of dereferencing an empty optional.
std::int16_t indexOfId(const MarketData& md, std::string_view id) {
    const auto ref = md.findByExchangeId(id);
    EXPECT_TRUE(ref) << id;
    return ref ? ref->index : -1;
}

TEST(FuturesBuild, DefaultMarketLoadsEveryKindInItsPlace) {
    const auto f = defaultFutures();
    MarketData md;
    // Built is the outcome of a first load into an empty MarketData.
    ASSERT_EQ(md.ProcQhInitData(sim::encodeFuturesInitData(f)).outcome, InitDataOutcome::Built);
    const auto& t = md.futures();
    EXPECT_EQ(t.count(), static_cast<int>(f.records.size()));
    EXPECT_EQ(t.fixedCount(), f.fixedCount);
    EXPECT_GT(t.count(), 250);
    // Every instrument is in exactly one sort list and has one code-list row.
    EXPECT_EQ(t.otherMarketsSorted().size() + t.FixPzSortArray().size() + t.ExtPzSortArray().size(),
              static_cast<std::size_t>(t.count()));
    EXPECT_EQ(md.codeList().futuresRows().size(), static_cast<std::size_t>(t.count()));
    // Fixed contracts are ordered by key; every option precedes every combination.
    const auto fixed = t.FixPzSortArray();
    // The comparison goes through code(i)->key, so this checks key order rather than index order;
    // is_sorted with a strict less also accepts equal neighbouring keys.
    EXPECT_TRUE(std::is_sorted(fixed.begin(), fixed.end(), [&](auto a, auto b) { return t.code(a)->key < t.code(b)->key; }));
    for (auto i : t.extOptionsSorted()) EXPECT_TRUE(t.info(i)->isOption());
    for (auto i : t.extCombinationsSorted()) EXPECT_TRUE(t.info(i)->kind & kKindCombination);
    // Product groups hold the months of their product.
    const auto cu = *t.find(InstrumentKey::make('0', "117405"));
    // For a futures contract, link is used as its product-group index, so it must be non-negative
    // before it indexes productMembers.
    const int g = t.info(cu)->link;
    ASSERT_GE(g, 0);
    EXPECT_EQ(t.productMembers()[static_cast<std::size_t>(g)].count, 9);  // cu2404..cu2412
    EXPECT_TRUE(t.productMembers()[static_cast<std::size_t>(g)].contains(cu));
    // Markets above CFFEX are shown by code; Hong Kong codes are sorted.
    const auto other = t.otherMarketsSorted();
    ASSERT_FALSE(other.empty());
    // The first futures row of the code list carries the code text of the first other-market
    // instrument, so other markets head the code list.
    EXPECT_EQ(md.codeList().futuresRows()[0].code, std::string(t.code(other[0])->key.codeText()));
}

// Options and combinations are ordered by market, then by exchange ID as the texts compare: an ID
// that is the start of another comes first, bytes above 0x7f sort high, equal keys keep their order.
TEST(FuturesBuild, ExtendedListsOrderByMarketThenExchangeId) {
    // A synthetic market of 3000 instruments yields enough second-variety-list options to rename
    // six of them.
    auto f = sim::buildFuturesFixture(sim::MarketDescription::synthetic(3000));
    std::vector<std::size_t> options;
    for (std::size_t i = 0; i < f.records.size(); ++i)
        if ((f.records[i].kind() & kKindSecondVarietyList) && (f.records[i].kind() & kKindOption)) options.push_back(i);
    ASSERT_GE(options.size(), 6u);
    const char* ids[] = {"zz1-C-1000", "zz1-C-100", "zz1-C-\xb0", "zz1-C-100", "zz1-C-10", "a"};
    // Renames from the end backwards: options[size-1] gets "zz1-C-1000", options[size-2] and
    // options[size-4] both get "zz1-C-100", and options[size-6] gets "a", so the two equal IDs sit
    // at increasing indexes.
    for (std::size_t k = 0; k < 6; ++k) {
        auto& raw = f.records[options[options.size() - 1 - k]].raw;
        // Bytes 8 to 31 hold the exchange ID; zeroing them first removes the tail of the old ID,
        // because memcpy copies only strlen bytes.
        std::fill(raw.begin() + 8, raw.begin() + 32, std::uint8_t{0});
        std::memcpy(raw.data() + 8, ids[k], std::strlen(ids[k]));
        // Byte 7 is the market index; copying it from the first option puts all six renamed
        // options in one market, so only ID and index decide their order.
        raw[7] = f.records[options[0]].marketIndex();
    }
    MarketData md;
    ASSERT_EQ(md.ProcQhInitData(sim::encodeFuturesInitData(f)).outcome, InitDataOutcome::Built);
    const auto& t = md.futures();
    ASSERT_FALSE(t.extOptionsSorted().empty());
    for (const auto list : {t.extOptionsSorted(), t.extCombinationsSorted()}) {
        for (std::size_t k = 1; k < list.size(); ++k) {
            const auto &a = *t.info(list[k - 1]), &b = *t.info(list[k]);
            // The index is the last tuple element, so the strict EXPECT_LT checks both ID order
            // and that equal IDs keep index order; string_view compares through char_traits<char>,
            // which orders bytes as unsigned char, so 0xb0 sorts after every ASCII character.
            const auto ka = std::make_tuple(a.marketIndex, a.idText(), list[k - 1]);
            const auto kb = std::make_tuple(b.marketIndex, b.idText(), list[k]);
            EXPECT_LT(ka, kb) << a.idText() << " before " << b.idText();
        }
    }
    // The renamed options: "zz1-C-10" < "zz1-C-100" (twice, in index order) < "zz1-C-1000" < "zz1-C-\xb0".
    std::vector<std::string_view> zz;
    for (const auto i : t.extOptionsSorted())
        if (t.info(i)->idText().starts_with("zz1")) zz.push_back(t.info(i)->idText());
    EXPECT_EQ(zz, (std::vector<std::string_view>{"zz1-C-10", "zz1-C-100", "zz1-C-100", "zz1-C-1000", "zz1-C-\xb0"}));
}

TEST(FuturesBuild, OptionsLinkToTheirUnderlying) {
    sim::MarketDescription d;
    // Products in markets '1', '2' and '0' with options on each, plus an option in market '5' that
    // has no product, so that option must get no underlying.
    d.products.push_back({'1', "m", "豆粕", "", 0, 1, 1, 10, 1, {1909, 2001}, 2800});
    d.products.push_back({'2', "SR", "白糖", "", 0, 1, 1, 10, 1, {1909}, 5000});
    d.products.push_back({'0', "cu", "沪铜", "", 0, 10, 1, 5, 1, {1912}, 47000});
    d.options.push_back({'1', "m", {1909, 2001}, 2800, 2900, 100, 1, 10});
    d.options.push_back({'2', "SR", {1909}, 5000, 5000, 100, 1, 10});
    d.options.push_back({'0', "cu", {1912}, 47000, 47000, 1000, 0, 5});
    d.options.push_back({'5', "IO", {1912}, 3500, 3500, 50, 1, 100});
    MarketData md;
    ASSERT_TRUE(md.ProcQhInitData(sim::encodeFuturesInitData(sim::buildFuturesFixture(d))).ok());
    const auto& t = md.futures();
    const struct {
        const char* option;
        const char* underlyingCode;  // nullptr: no underlying
        char market;
    } cases[] = {
        {"m1909-C-2800", "282909", '1'}, {"m1909-P-2900", "282909", '1'}, {"m2001-C-2800", "282001", '1'},
        {"SR909C5000", "SR0909", '2'},   {"cu1912C47000", "117912", '0'}, {"IO1912-C-3500", nullptr, '5'},
    };
    // Each case finds the option by exchange ID and compares its link with the index found by the
    // underlying's key, or with -1 when there is none.
    for (const auto& c : cases) {
        const auto i = indexOfId(md, c.option);
        ASSERT_GE(i, 0);
        if (!c.underlyingCode) {
            EXPECT_EQ(t.info(i)->link, -1) << c.option;
            continue;
        }
        const auto under = t.find(InstrumentKey::make(static_cast<std::uint8_t>(c.market), c.underlyingCode));
        ASSERT_TRUE(under) << c.underlyingCode;
        EXPECT_EQ(t.info(i)->link, *under) << c.option;
    }
}

TEST(FuturesBuild, SmallerRankLeadsItsProductInFixPzSortArray) {
    sim::MarketDescription d;
    // Produces two records, 0 for cu2405 and 1 for cu2406, which the assertions below index
    // directly.
    d.products.push_back({'0', "cu", "沪铜", "", 0, 10, 1, 5, 3, {2405, 2406}, 70000});
    auto f = sim::buildFuturesFixture(d);
    // A second futures variety of rank 1 for cu2406: it sorts before cu2405 (rank 3).
    QhVarietyRec v;
    // The new variety goes at index firstListCount, the end of the first list, and the count is
    // raised so it is counted in that list.
    v.rank = 1;
    f.varieties.insert(f.varieties.begin() + f.firstListCount, v);
    ++f.firstListCount;
    // Offset 22 of record 1 (cu2406) is set to 1, tying it to the rank-1 variety just inserted, so
    // it should lead although its key is larger.
    f.records[1].setI16(22, 1);
    MarketData md;
    ASSERT_TRUE(md.ProcQhInitData(sim::encodeFuturesInitData(f)).ok());
    const auto fixed = md.futures().FixPzSortArray();
    ASSERT_EQ(fixed.size(), 2u);
    // Record 1 comes first: the smaller rank wins over key order within the product.
    EXPECT_EQ(fixed[0], 1);
    EXPECT_EQ(fixed[1], 0);
}

TEST(FuturesBuild, VarietyCountsThatDoNotAddUpLoadEverythingFixed) {
    const auto f = defaultFutures();
    auto msg = sim::encodeFuturesInitData(f);
    const auto head = test::varietyHeadOffset(f);
    // Offset 6 of the variety head is E. Setting it to records − fixed + 1, e.g. 301 − 200 + 1 =
    // 102 for 301 records of which 200 are fixed, makes the counts disagree by one, and the build
    // then treats every record as fixed and leaves both variety lists empty.
    ByteWriter::toLittle(static_cast<std::int16_t>(f.records.size() - f.fixedCount + 1), msg.data() + head + 6);  // E
    RecordingMessageWindows windows;
    SystemMessages messages(windows);
    // Only the messages sink is supplied, so the error notice can be counted in windows.opened.
    MarketData md({nullptr, &messages, nullptr});
    ASSERT_EQ(md.ProcQhInitData(msg).outcome, InitDataOutcome::Built);
    const auto& t = md.futures();
    EXPECT_EQ(t.count(), static_cast<int>(f.records.size()));
    EXPECT_EQ(t.fixedCount(), t.count());
    EXPECT_TRUE(t.futuresVarieties().empty());
    EXPECT_TRUE(t.optionVarieties().empty());
    EXPECT_TRUE(md.findByExchangeId("m2405-C-2800"));
    // Extended entries below the fixed count are skipped from the code list, with one notice.
    EXPECT_EQ(std::count(windows.opened.begin(), windows.opened.end(), "ExtPzSortArray Error!"), 1);
    EXPECT_EQ(md.codeList().futuresRows().size(), static_cast<std::size_t>(f.fixedCount));
}

TEST(FuturesBuild, IdenticalResendKeepsIndexesAndQuotes) {
    const auto msg = sim::encodeFuturesInitData(defaultFutures());
    test::RecordingListener listener;
    // The listener records events, letting the test see the second load reported without the
    // "first" marker.
    MarketData md({nullptr, nullptr, &listener});
    ASSERT_TRUE(md.ProcQhInitData(msg).ok());
    const auto cu = *md.futures().find(InstrumentKey::make('0', "117405"));
    // A quote value set by hand; an identical resend must leave it in place.
    md.quotes().futuresQuote(cu)->slot[slot::kLast] = 70500;
    // The data pointer of the codes storage; finding the same pointer after the resend shows the
    // table was neither rebuilt nor reallocated.
    const auto* codesBefore = md.futures().codes().data();
    const auto groupsBefore = std::vector<QhProductMembers>(md.futures().productMembers().begin(),
                                                            md.futures().productMembers().end());

    EXPECT_EQ(md.ProcQhInitData(msg).outcome, InitDataOutcome::Unchanged);
    EXPECT_EQ(md.futures().codes().data(), codesBefore);
    EXPECT_EQ(*md.futures().find(InstrumentKey::make('0', "117405")), cu);
    EXPECT_EQ(md.quotes().futuresQuote(cu)->slot[slot::kLast], 70500);
    ASSERT_EQ(md.futures().productMembers().size(), groupsBefore.size());
    // Group records are compared byte for byte over QhProductMembers::kSize, so any field change
    // in a group fails the test.
    for (std::size_t g = 0; g < groupsBefore.size(); ++g)
        EXPECT_EQ(std::memcmp(&md.futures().productMembers()[g], &groupsBefore[g], QhProductMembers::kSize), 0);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"futuresLoaded first", "futuresLoaded"}));
}

TEST(FuturesBuild, ChangedResendUpdatesOnlyTheDifferingRecordAndFilesItOnce) {
    auto f = defaultFutures();
    MarketData md;
    ASSERT_TRUE(md.ProcQhInitData(sim::encodeFuturesInitData(f)).ok());
    const int cu = *f.indexOf("cu2405"), al = *f.indexOf("al2405");
    md.quotes().futuresQuote(cu)->slot[slot::kLast] = 1;
    md.quotes().futuresQuote(al)->slot[slot::kLast] = 2;
    // Offset 37 is the reference price; changing it for cu2405 alone makes the resend differ in
    // exactly one record.
    f.records[static_cast<std::size_t>(cu)].setI32(37, 71111);

    EXPECT_EQ(md.ProcQhInitData(sim::encodeFuturesInitData(f)).outcome, InitDataOutcome::Changed);
    EXPECT_EQ(md.futures().code(cu)->referencePrice, 71111);
    EXPECT_EQ(md.quotes().futuresQuote(cu)->slot[slot::kLast], 0);  // a single update clears the quote
    EXPECT_EQ(md.quotes().futuresQuote(al)->slot[slot::kLast], 2);
    const auto g = md.futures().info(cu)->link;
    // The group still has nine members: the changed record is filed once, not added a second time.
    EXPECT_EQ(md.futures().productMembers()[static_cast<std::size_t>(g)].count, 9);
}

TEST(FuturesBuild, DifferentCountRebuildsAndTellsTheViews) {
    auto f = defaultFutures();
    test::RecordingListener listener;
    MarketData md({nullptr, nullptr, &listener});
    ASSERT_TRUE(md.ProcQhInitData(sim::encodeFuturesInitData(f)).ok());
    // Dropping the last record changes the count, which forces a full build instead of a
    // record-by-record comparison.
    f.records.pop_back();
    EXPECT_EQ(md.ProcQhInitData(sim::encodeFuturesInitData(f)).outcome, InitDataOutcome::Built);
    EXPECT_EQ(md.futures().count(), static_cast<int>(f.records.size()));
    // events[0] is the first load; events[1] is what the rebuild sends.
    EXPECT_EQ(listener.events.at(1), "futuresTablesReplaced");
}

TEST(FuturesSingleUpdate, RefilesWithoutDuplicatesAndReindexes) {
    const auto f = defaultFutures();
    MarketData md;
    ASSERT_TRUE(md.ProcQhInitData(sim::encodeFuturesInitData(f)).ok());
    const int cu = *f.indexOf("cu2405");
    const auto g = static_cast<std::size_t>(md.futures().info(cu)->link);
    // The same record twice: filing must not put cu2405 into its group a second time.
    std::vector<QhInstrumentRecord> recs{f.records[static_cast<std::size_t>(cu)], f.records[static_cast<std::size_t>(cu)]};
    // An index past the table is ignored.
    auto past = f.records[0];
    // Offset 33 holds the record's table index; setting it to the record count points one past the
    // last entry.
    past.setI16(33, static_cast<std::int16_t>(f.records.size()));
    recs.push_back(past);
    // The message as a whole is still Updated although one of its three records is skipped; the
    // group count staying at nine shows the duplicate was not filed again.
    EXPECT_EQ(md.ProcQhSingleUpdate(sim::encodeFuturesSingleUpdate(f.dataTime + 60, recs)).outcome, InitDataOutcome::Updated);
    EXPECT_EQ(md.futures().productMembers()[g].count, 9);

    // A new code for the same index: the lookups follow it.
    auto renamed = f.records[static_cast<std::size_t>(cu)];
    // Changes both the key and the ID text at offset 8 while keeping index cu, so every lookup
    // must drop the old key and follow the new one.
    renamed.setKey(InstrumentKey::make('0', "117499"));
    renamed.setBytes(8, "cu2499", 14);
    const std::vector<QhInstrumentRecord> one{renamed};
    ASSERT_TRUE(md.ProcQhSingleUpdate(sim::encodeFuturesSingleUpdate(f.dataTime + 120, one)).ok());
    EXPECT_EQ(md.futures().find(InstrumentKey::make('0', "117499")), std::optional<std::int16_t>(cu));
    EXPECT_FALSE(md.futures().find(InstrumentKey::make('0', "117405")));
    EXPECT_EQ(md.findByExchangeId("cu2499")->index, cu);
    // Futures rows of the code list are addressed as 0x20000 plus the table index, so the row for
    // cu now shows the new ID.
    EXPECT_EQ(md.codeList().row(0x20000 + static_cast<std::uint32_t>(cu))->code, "cu2499");
    // The futures data time follows the latest single update.
    EXPECT_EQ(md.futuresDataTime(), f.dataTime + 120);
}

}  // namespace
}  // namespace lq
