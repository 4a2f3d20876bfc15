/*
 * Tests for the little-endian ByteReader and ByteWriter over byte buffers. The reader advances
 * through its input with each scalar read. Once any read, skip, view, slice or seek would cross
 * the end, it turns failed and stays failed; later reads then yield zero and report nothing
 * remaining. A sub-reader takes a bounded slice of the outer input and moves the outer reader past
 * it. The writer appends chained fields and can patch a value at an earlier offset. Its
 * fixed-width text is padded with zeros or cut short, but never in the middle of a two-byte GBK
 * character.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(ByteReader, ReadsLittleEndianScalars) {
    // Thirteen bytes in order: one u8, then 0x34 0x12 read as the u16 0x1234, four bytes as a u32,
    // 0xFF 0xFF as the i16 -1, and the last four as the IEEE float 1.0. The reader therefore ends
    // exactly at the end.
    const Bytes in = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F};
    ByteReader r(in);
    EXPECT_EQ(r.u8(), 0x01);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0x12345678u);
    EXPECT_EQ(r.i16(), -1);
    EXPECT_FLOAT_EQ(r.f32(), 1.0f);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
}

TEST(ByteReader, EveryOverReadIsRefusedAndSticky) {
    const Bytes in = {1, 2, 3, 4, 5, 6, 7};
    // For each width, a read starting at every offset that would cross the end is refused.
    for (std::size_t width : {2u, 4u, 8u}) {
        // Each start leaves fewer than width bytes. With seven bytes and width 4, the starts run
        // from 4 (three bytes left) to 7 (none). Width 8 covers every offset from 0 to 7.
        for (std::size_t start = in.size() - width + 1; start <= in.size(); ++start) {
            ByteReader r(in);
            ASSERT_TRUE(r.skip(start));
            bool ok = true;
            switch (width) {
                case 2: ok = r.get<std::uint16_t>().has_value(); break;
                case 4: ok = r.get<std::uint32_t>().has_value(); break;
                default: ok = r.get<std::uint64_t>().has_value(); break;
            }
            EXPECT_FALSE(ok) << "width " << width << " at " << start;
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.u8(), 0) << "a failed reader reads nothing more";
            EXPECT_EQ(r.remaining(), 0u);
        }
    }
    ByteReader r(in);
    std::uint8_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(r.bytes(buf));
    EXPECT_EQ(buf[0], 0) << "a refused copy leaves zeros, not stale bytes";
    ByteReader v(in);
    EXPECT_TRUE(v.view(8).empty());
    EXPECT_FALSE(v.ok());
    ByteReader s(in);
    EXPECT_FALSE(s.sub(100).ok());
    EXPECT_FALSE(s.ok());
    ByteReader k(in);
    EXPECT_FALSE(k.seek(8));
    EXPECT_FALSE(k.skip(1));
}

TEST(ByteReader, SubReaderIsBoundedToItsSlice) {
    const Bytes in = {2, 0, 0xAA, 0xBB, 0xCC};
    ByteReader r(in);
    const auto n = r.u16();
    // The leading u16 is 2, so body covers 0xAA 0xBB only, and r resumes at 0xCC after the slice.
    ByteReader body = r.sub(n);
    EXPECT_EQ(body.u16(), 0xBBAA);
    EXPECT_FALSE(body.get<std::uint8_t>()) << "the slice ends before the outer input";
    EXPECT_EQ(r.u8(), 0xCC);
}

TEST(ByteWriter, RoundTripsAndPatches) {
    Bytes out;
    ByteWriter w(out);
    w.u16(0).i32(-2).f64(1.5).fixedText("ab", 4);
    w.patch<std::uint16_t>(0, 0xBEEF);
    EXPECT_EQ(out, (Bytes{0xEF, 0xBE, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 'a', 'b', 0, 0}));
    ByteReader r(out);
    EXPECT_EQ(r.u16(), 0xBEEF);
    EXPECT_EQ(r.i32(), -2);
    EXPECT_EQ(r.f64(), 1.5);
    EXPECT_EQ(r.fixedText(4), "ab");
}

TEST(ByteWriter, FixedTextNeverSplitsAGbkCharacter) {
    const std::string text = "A\xD6\xD0\xCE\xC4";  // "A中文"
    struct Case {
        std::size_t width;
        std::string stored;
    } cases[] = {{1, "A"}, {2, "A"}, {3, "A\xD6\xD0"}, {4, "A\xD6\xD0"}, {5, text}, {8, text}};
    for (const auto& c : cases) {
        Bytes out;
        ByteWriter(out).fixedText(text, c.width);
        ASSERT_EQ(out.size(), c.width);
        EXPECT_EQ(ByteReader(out).fixedText(c.width), c.stored) << c.width;
    }
}

}  // namespace
}  // namespace lq
