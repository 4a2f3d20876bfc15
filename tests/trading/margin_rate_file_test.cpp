// The margin-rate file: its bytes pinned by hand, and what a load takes or leaves.

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/process.h"
#include "trading/margin_rate_file.h"

namespace lq {
namespace {

TEST(MarginRateFileTest, GoldenBytesAndLoadRules) {
    test::TempDir dir;
    const auto path = marginRateFilePath(dir.path(), "A1", 3);
    EXPECT_EQ(path.filename(), "LqRatioA1_3.dat");
    MarginRateEntry e;
    e.instrument.key = InstrumentKey::make('0', "cu2405");
    e.instrument.index = 7;
    e.rate = 0.5;  // 0x3FE0000000000000
    ASSERT_EQ(saveMarginRateFile(path, 20261214, {e}), "");
    const auto bytes = readFile(path);
    ASSERT_TRUE(bytes);
    // Trading day (i32 LE 20261214 = 0x0135295E), then the entry: the instrument reference (market
    // byte, six code bytes, i16 table index, a zero byte), the rate and the available funds (0) as
    // f64 LE.
    const Bytes expected{0x5E, 0x29, 0x35, 0x01,                          //
                         '0', 'c', 'u', '2', '4', '0', '5', 0x07, 0x00, 0x00,  //
                         0, 0, 0, 0, 0, 0, 0xE0, 0x3F,                         //
                         0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(bytes->begin(), bytes->end()), expected);

    const auto loaded = loadMarginRateFile(path, 20261214);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 1U);
    EXPECT_EQ((*loaded)[0].instrument, e.instrument);
    EXPECT_DOUBLE_EQ((*loaded)[0].rate, 0.5);

    struct Case {
        const char* name;
        std::string content;
        std::int32_t day;
        std::optional<std::size_t> entries;
    };
    const std::string whole(bytes->begin(), bytes->end());
    const std::vector<Case> cases = {
        {"another trading day", whole, 20261215, std::nullopt},
        {"day only", whole.substr(0, 4), 20261214, std::nullopt},
        {"shorter than one entry", whole.substr(0, 29), 20261214, std::nullopt},
        {"a torn second entry is left out", whole + whole.substr(4, 20), 20261214, 1},
        {"two entries", whole + whole.substr(4), 20261214, 2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(writeFileAtomic(path, c.content), "");
        const auto got = loadMarginRateFile(path, c.day);
        EXPECT_EQ(got.has_value(), c.entries.has_value()) << c.name;
        if (got && c.entries) {
            EXPECT_EQ(got->size(), *c.entries) << c.name;
        }
    }
    EXPECT_FALSE(loadMarginRateFile(dir / "missing.dat", 20261214));
}

}  // namespace
}  // namespace lq
