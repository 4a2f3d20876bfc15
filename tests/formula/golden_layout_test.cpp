// The stored layouts of former.idx and former.con pinned by bytes written by hand at their
// documented offsets, independent of the encoders, so a fault shared by an encoder and its decoder
// cannot pass.

#include <gtest/gtest.h>

#include <cstring>

#include "formula/index_entry.h"
#include "formula/record_block.h"

namespace lq::formula {
namespace {

struct Buf {
    Bytes b;
    explicit Buf(std::size_t n) : b(n, 0) {}
    void u8(std::size_t o, std::uint8_t v) { b.at(o) = v; }
    void u16(std::size_t o, std::uint16_t v) {
        b.at(o) = static_cast<std::uint8_t>(v & 0xFF);
        b.at(o + 1) = static_cast<std::uint8_t>(v >> 8);
    }
    void u32(std::size_t o, std::uint32_t v) {
        for (std::size_t k = 0; k < 4; ++k) b.at(o + k) = static_cast<std::uint8_t>(v >> (8 * k));
    }
    void bits64(std::size_t o, std::uint64_t v) {
        for (std::size_t k = 0; k < 8; ++k) b.at(o + k) = static_cast<std::uint8_t>(v >> (8 * k));
    }
    void text(std::size_t o, const char* s) {
        for (std::size_t k = 0; s[k]; ++k) b.at(o + k) = static_cast<std::uint8_t>(s[k]);
    }
};

TEST(GoldenLayout, IndexEntryIsFortyEightBytes) {
    IndexEntry e;
    e.type = 7;
    e.flags = kFlagPassword | kFlagNoEdit;
    e.name = "MACD";
    e.description = "trend";
    e.offset = 0x01020304;
    e.length = 378;
    e.base = 0xA0B0C0D0;

    Buf g(48);
    g.u8(0, 7);
    g.u8(1, 0x05);
    g.text(2, "MACD");    // char[9], NUL-padded
    g.text(11, "trend");  // char[21]
    g.u32(32, 0x01020304);
    g.u32(36, 378);
    g.u32(40, 0xA0B0C0D0);
    // 44: the run-time link, 0 in the file

    Bytes out;
    ByteWriter w(out);
    encodeIndexEntry(w, e);
    EXPECT_EQ(out, g.b);

    // A link left in a file by an old writer is not read as anything.
    g.u32(44, 0xDEADBEEF);
    ByteReader r(g.b);
    EXPECT_EQ(decodeIndexEntry(r), e);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
}

// «A:C+1,COLORRED;» with one parameter and display settings, stored against base 0x1000: the
// 329-byte header, one line, three nodes (a price leaf, a number leaf, an operator), no arguments,
// one attribute and the pool "A\0".
TEST(GoldenLayout, CompiledBlockHeaderNodeLineAttributeAndPool) {
    FormulaRecord rec;
    rec.params[0] = {"N", "n", 1, 100, 12, 12};
    rec.display.lineLimit = '2';
    rec.display.axisCount = 1;
    rec.display.axis[0] = 50;
    rec.display.separatorCount = 1;
    rec.display.separators[0] = 20;
    rec.display.overlay = 1;
    rec.display.decimals = 'P';
    Node close;
    close.code = static_cast<std::uint16_t>(Kind::PriceField);
    close.leaf = Value::of(Kind::PriceField, 4);
    Node one;
    one.code = static_cast<std::uint16_t>(Kind::Number);
    one.leaf = Value::num(1);
    Node add;
    add.code = static_cast<std::uint16_t>(OpCode::Add);
    add.left = 0;
    add.right = 1;
    rec.nodes = {close, one, add};
    rec.lines = {Line{2, LineKind::Output, 0, 0, 0}};
    rec.attrs = {Attribute{Kind::Colour, 0x0000FF}};
    rec.pool = std::string("A\0", 2);

    constexpr std::uint32_t kBase = 0x1000;
    constexpr std::size_t kLines = 329, kNodes = 340, kArgs = 370, kAttrs = 370, kPool = 376, kEnd = 378;
    Buf g(kEnd);
    // Parameter 0: name char[9], comment char[17], then min, max, default, current as f32.
    g.text(0, "N");
    g.text(9, "n");
    g.u32(26, 0x3F800000);  // 1
    g.u32(30, 0x42C80000);  // 100
    g.u32(34, 0x41400000);  // 12
    g.u32(38, 0x41400000);  // 12
    // Unused slots: empty, zero limits, current value the no-value marker.
    for (std::size_t k = 1; k < 6; ++k) g.u32(42 * k + 38, 0x7F7FFFFF);
    g.u8(252, '2');         // line-count limit
    g.u8(253, 0);           // not the «#n min max» form
    g.u8(254, 1);           // one axis value
    g.u32(255, 0x42480000);  // 50
    g.u8(283, 1);           // one separator
    g.u32(284, 0x41A00000);  // 20
    g.u8(300, 1);           // candles
    g.u8(301, 0);
    g.u8(302, 'P');
    g.u16(303, 0);  // arguments
    g.u32(305, kBase + kArgs);
    g.u16(309, 2);  // pool bytes
    g.u32(311, kBase + kPool);
    g.u16(315, 1);  // attributes
    g.u32(317, kBase + kAttrs);
    g.u16(321, 1);  // lines
    g.u32(323, kBase + kLines);
    g.u16(327, 3);  // nodes
    // Line: root reference, kind 10, name offset 0, attributes 0..0.
    g.u32(kLines, kBase + kNodes + 20);
    g.u8(kLines + 4, 10);
    g.u16(kLines + 5, 0);
    g.u16(kLines + 7, 0);
    g.u16(kLines + 9, 0);
    // Node 0: price field 4 (close), prefix 0.
    g.u16(kNodes, 1006);
    g.u32(kNodes + 2, 4);
    // Node 1: the number 1.0 as a double.
    g.u16(kNodes + 10, 1000);
    g.bits64(kNodes + 12, 0x3FF0000000000000ULL);
    // Node 2: "+" with references to nodes 0 and 1.
    g.u16(kNodes + 20, 43);
    g.u32(kNodes + 22, kBase + kNodes);
    g.u32(kNodes + 26, kBase + kNodes + 10);
    // Attribute: colour 0x0000FF.
    g.u16(kAttrs, 1016);
    g.u32(kAttrs + 2, 0x000000FF);
    g.text(kPool, "A");

    EXPECT_EQ(encodeBlock(rec, kBase), g.b);
    std::string error;
    const auto back = decodeBlock(g.b, kBase, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, rec);
}

}  // namespace
}  // namespace lq::formula
