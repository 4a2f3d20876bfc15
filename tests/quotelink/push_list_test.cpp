/*
 * PushList builds the 0x0340 frame push list from two sources: the index-bar slots in the profile
 * and the TradingCareList. Each build sends the index-bar slots that changed since the last build,
 * each marking its own bit in the mask, and then the whole care list. forgetSent makes every slot
 * go again. The index bar comes from InitCarePz unless CarePz has as many entries, and an
 * instrument missing from MarketData's tables is left out until it appears. TradingCareList takes
 * additions from another thread and calls its handler once for each new key.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../core/test_market.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "quotelink/push_list.h"
#include "quotelink/trading_care_list.h"

namespace lq {
namespace {

struct TempFile {
    // The random seed and the object's address keep two temporary files of one run apart.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("lq-pushlist-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                  "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".cfg");
    // Written in binary mode so that the \r\n line ends reach the profile unchanged.
    explicit TempFile(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    ~TempFile() { std::filesystem::remove(path); }
};

// Items of a 0x0340 message, as the server reads them.
struct FrameList {
    std::uint8_t mask = 0, sizeByte = 0;
    std::vector<std::string> items;  // 7 raw bytes each
};
// Reads the message the way the server does: type at 0, mask at 8, size byte at 9, a 16-bit count
// at 10, then 7-byte items; any bytes left over fail the check.
FrameList decode(const Bytes& m) {
    ByteReader r(m);
    EXPECT_EQ(r.u16(), 0x0340);
    r.seek(8);
    FrameList f;
    f.mask = r.u8();
    f.sizeByte = r.u8();
    const auto n = r.u16();
    for (int i = 0; i < n; ++i) f.items.emplace_back(asChars(r.view(7)));
    EXPECT_TRUE(r.ok() && r.atEnd());
    return f;
}
// The raw 7 bytes of an item, in the same form as the items that decode returns.
std::string item(const InstrumentItem& it) { return std::string(reinterpret_cast<const char*>(it.bytes), 7); }

class PushListTest : public ::testing::Test {
protected:
    // Loads the default futures tables, so cu is the index of '0' 117405 and futures slots can be
    // sent.
    PushListTest() {
        md.ProcQhInitData(sim::encodeFuturesInitData(test::defaultFutures()));
        cu = *md.futures().find(InstrumentKey::make('0', "117405"));
    }
    MarketData md;
    TradingCareList care;
    // Declared after md and care, so both are built before the list that keeps them.
    PushList list{md, care};
    int cu = 0;
};

TEST(IndexBarValue, ParsesLikeTheSettingsAlwaysHave) {
    const struct {
        const char* text;
        bool ok;
        std::uint8_t market;
        const char* code;
        int display;
    } cases[] = {
        {"30 117405 1", true, 0x30, "117405", 1},
        {"11 000001 0", true, 0x11, "000001", 0},
        {"0x21 399001 2", true, 0x21, "399001", 2},
        {"51 IF2406", true, 0x51, "IF2406", 0},         // no display option
        {"30 1174059 1", true, 0x30, "117405", 1},      // code cut at six characters
        {"zz 000001 1", false, 0, "", 0},
        {"30", false, 0, "", 0},
        {"", false, 0, "", 0},
        {"130 000001 1", false, 0, "", 0},             // not a byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The market is read as a hexadecimal byte, with or without 0x, so "30" is 0x30 and "130"
        // fails; the code keeps six characters and the display option defaults to 0.
        const auto s = parseIndexBarValue(c.text);
        ASSERT_EQ(s.has_value(), c.ok);
        if (!s) continue;
        EXPECT_EQ(s->key, InstrumentKey::make(c.market, c.code));
        EXPECT_EQ(s->display, c.display);
    }
}

TEST_F(PushListTest, CurrentChoiceCountsOnlyWithAsManyEntriesAsTheDefaults) {
    TempFile cfg("[InitCarePz]\r\n0=11 000001 0\r\n1=21 399001 0\r\n2=30 117405 1\r\n"
                 "[CarePz]\r\n0=11 000300 0\r\n1=21 399001 0\r\n");
    Profile p(cfg.path);
    list.loadIndexBar(p);
    EXPECT_EQ(list.indexBar()[0].key, InstrumentKey::make(0x11, "000001"));  // two entries: ignored
    // A third entry gives CarePz as many entries as InitCarePz, so CarePz takes over.
    ASSERT_EQ(p.setString("CarePz", "2", "30 117405 1"), "");
    list.loadIndexBar(p);
    EXPECT_EQ(list.indexBar()[0].key, InstrumentKey::make(0x11, "000300"));
    EXPECT_EQ(list.indexBar()[2].display, 1);
}

TEST_F(PushListTest, SendsChangedIndexBarSlotsAndTheWholeCareList) {
    TempFile cfg("[InitCarePz]\r\n0=11 000001 0\r\n1=21 399001 0\r\n2=30 117405 1\r\n");
    Profile p(cfg.path);
    list.loadIndexBar(p);
    const auto sh = InstrumentItem::stock(InstrumentKey::make(0x11, "000001"));
    const auto szi = InstrumentItem::stock(InstrumentKey::make(0x21, "399001"));
    const auto cuItem = InstrumentItem::futures('0', cu);

    // The first build sends all three slots, hence mask 0x07; with an empty care list the size
    // byte is 3.
    auto f = decode(list.build());
    EXPECT_EQ(f.mask, 0x07);
    EXPECT_EQ(f.sizeByte, 3);
    EXPECT_EQ(f.items, (std::vector<std::string>{item(sh), item(szi), item(cuItem)}));

    // Nothing changed: no index-bar item; the care list goes whole every time.
    const auto ag = InstrumentKey::make('0', "999999");  // not in the tables: left out
    const auto m = md.futures().code(cu + 1)->key;
    // Adding returns true once and false for a duplicate.
    EXPECT_TRUE(care.add(m));
    EXPECT_FALSE(care.add(m));
    care.add(ag);
    care.add(InstrumentKey::make(0x11, "600000"));
    f = decode(list.build());
    EXPECT_EQ(f.mask, 0);
    // Only two of the three care entries are in the tables, and the size byte is 3 plus the number
    // of items sent: 3 + 2 = 5.
    EXPECT_EQ(f.sizeByte, 5);
    EXPECT_EQ(f.items, (std::vector<std::string>{item(InstrumentItem::futures('0', cu + 1)),
                                                 item(InstrumentItem::stock(InstrumentKey::make(0x11, "600000")))}));

    // Mode 1 reloads the settings; only the slot that changed goes.
    ASSERT_EQ(p.setString("InitCarePz", "1", "21 399006 0"), "");
    // Mode 0 does not reread the profile, so the changed slot is not seen; mode 1 rereads it and
    // sends only slot 1, bit 0x02.
    f = decode(list.build(0));
    EXPECT_EQ(f.mask, 0);
    f = decode(list.build(1));
    EXPECT_EQ(f.mask, 0x02);
    EXPECT_EQ(f.items.front(), item(InstrumentItem::stock(InstrumentKey::make(0x21, "399006"))));

    // A new connection's server holds nothing.
    list.forgetSent();
    EXPECT_EQ(decode(list.build()).mask, 0x07);
}

TEST_F(PushListTest, AFuturesSlotGoesOnceItsInstrumentIsInTheTables) {
    MarketData empty;
    // Built on empty tables, the list cannot send the futures slot yet; once the same MarketData
    // is loaded, the next build sends it under bit 0x01.
    PushList early(empty, care);
    PushList::IndexBar bar{};
    bar[0].key = InstrumentKey::make('0', "117405");
    early.setIndexBar(bar);
    EXPECT_EQ(decode(early.build()).mask, 0);
    empty.ProcQhInitData(sim::encodeFuturesInitData(test::defaultFutures()));
    const auto f = decode(early.build());
    EXPECT_EQ(f.mask, 0x01);
    EXPECT_EQ(f.items, std::vector<std::string>{item(InstrumentItem::futures('0', cu))});
}

TEST(TradingCareList, AddingFromTheTradingThreadAsksForAResend) {
    TradingCareList care;
    std::atomic<int> resends = 0;
    care.setAddedHandler([&] { ++resends; });
    // Two hundred additions over 50 distinct keys run on another thread while this thread walks
    // the list, which must never show more than 50.
    std::thread trading([&] {
        for (int i = 0; i < 200; ++i) care.add(InstrumentKey::make('1', std::to_string(100000 + i % 50)));
    });
    for (int i = 0; i < 200; ++i) {
        std::size_t seen = 0;
        care.forEach([&](const InstrumentKey&) { ++seen; });
        EXPECT_LE(seen, 50u);
    }
    trading.join();
    EXPECT_EQ(care.size(), 50u);
    // The handler ran once per new key; duplicates and the removal below do not call it.
    EXPECT_EQ(resends, 50);
    EXPECT_TRUE(care.remove(InstrumentKey::make('1', "100000")));
    EXPECT_EQ(resends, 50);
}

}  // namespace
}  // namespace lq
