/*
 * Tests the compiled formula block: encodeBlock writes a record laid out for a given base address,
 * decodeBlock reads it back against a base and refuses blocks that fail its checks, and
 * relocateBlock rebases a block without decoding it. sample() compiles a formula covering lines,
 * nodes, arguments, attributes and the string pool. The tests round-trip it and move it across the
 * 32-bit address range, patch single fields to values decode must refuse, build node graphs by
 * hand to check reference rules, and apply random byte damage.
 */
#include <gtest/gtest.h>

#include <random>

#include "formula/compiler.h"
#include "formula/record_block.h"
#include "formula/record_dump.h"

namespace lq::formula {
namespace {

FormulaRecord sample() {
    FormulaRecord rec;
    rec.params[0] = {"N", "period", 1, 100, 12, 12};
    rec.params[1] = {"M", "", 1, 50, 9, 9};
    rec.display.lineLimit = '2';
    rec.display.axisForm = 3;
    rec.display.axis[0] = -10;
    rec.display.axis[1] = 10;
    rec.display.separatorCount = 2;
    rec.display.separators = {20, 80, 0, 0};
    rec.display.overlay = 1;
    rec.display.reverse = 1;
    rec.display.decimals = 'P';
    // Compiled as type 5, the source uses assignment, colour and thickness attributes, a drawing
    // call with a string, logical operators, a quoted COMPOSITE argument and a prefixed price
    // field.
    const auto r = compileFormula(
        "X:=C-REF(C,1);\nY:SUM(IF(X>0,X,0-X),N)/M,COLORRED,LINETHICK2;\n"
        "DRAWTEXT(CROSS(C,MA(C,N)),L,'up');\nNOT C>O AND -V<0 OR COMPOSITE('PE')=1;\nA.CLOSE,STICK;",
        rec, 5);
    EXPECT_TRUE(r.ok());
    return rec;
}

TEST(FormulaBlock, MovesByAnyDistanceAndLoadsTheSameRecord) {
    const FormulaRecord rec = sample();
    const Bytes block = encodeBlock(rec, 0x1000);
    ASSERT_EQ(block.size(), blockSize(rec));
    // The header is 329 bytes, followed by 11 bytes per line, 10 per node and per argument, 6 per
    // attribute, then the pool; one line, three nodes, one attribute and a 2-byte pool give
    // 329+11+30+6+2=378.
    ASSERT_EQ(block.size(), 329 + 11 * rec.lines.size() + 10 * (rec.nodes.size() + rec.args.size()) +
                                6 * rec.attrs.size() + rec.pool.size());
    const auto back = decodeBlock(block, 0x1000);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, rec);
    // 0xFFFFFFF0 plus any offset past 15 wraps past 2^32, and the moved block must still equal a
    // fresh encode at that base.
    for (std::uint32_t to : {0u, 1u, 0x0FFFu, 0x7FFFFFFFu, 0xFFFFFFF0u, 0x12345679u}) {
        const auto moved = relocateBlock(block, 0x1000, to);
        ASSERT_TRUE(moved) << to;
        EXPECT_EQ(*moved, encodeBlock(rec, to)) << to;
        const auto loaded = decodeBlock(*moved, to);
        ASSERT_TRUE(loaded) << to;
        // Dumps are compared as well as records, so a mismatch shows up as readable text.
        EXPECT_EQ(dumpRecord(*loaded), dumpRecord(rec));
        EXPECT_EQ(*loaded, rec);
        // Read against the wrong base, references point outside the block and it is refused.
        if (to != 0x1000) {
            // With the base off by 10, references in the block point outside it, so decoding is
            // refused.
            EXPECT_FALSE(decodeBlock(*moved, to + 10));
        }
    }
}

TEST(FormulaBlock, EmptyRecordRoundTrips) {
    FormulaRecord rec;
    const Bytes block = encodeBlock(rec, 77);
    // An empty record is the header alone.
    EXPECT_EQ(block.size(), kHeaderSize);
    EXPECT_EQ(decodeBlock(block, 77), rec);
}

// Writes a value little-endian in place; the caller keeps the 2 or 4 bytes inside b.
void patch16(Bytes& b, std::size_t at, std::uint16_t v) { ByteWriter::toLittle(v, b.data() + at); }
void patch32(Bytes& b, std::size_t at, std::uint32_t v) { ByteWriter::toLittle(v, b.data() + at); }

TEST(FormulaBlock, CorruptBlocksAreRefused) {
    const FormulaRecord rec = sample();
    const Bytes good = encodeBlock(rec, 0);
    // At base 0, each stored reference equals the byte offset, so these table offsets can be
    // written straight into the block.
    const std::size_t lines = 329, nodes = lines + 11 * rec.lines.size(), args = nodes + 10 * rec.nodes.size();
    const std::size_t attrs = args + 10 * rec.args.size(), pool = attrs + 6 * rec.attrs.size();
    struct Fault {
        const char* what;
        std::function<void(Bytes&)> apply;
    };
    const Fault faults[] = {
        {"truncated", [](Bytes& b) { b.pop_back(); }},
        {"extra byte", [](Bytes& b) { b.push_back(0); }},
        {"header only", [](Bytes& b) { b.resize(200); }},
        {"negative node count", [](Bytes& b) { patch16(b, 327, 0xFFFF); }},
        {"line count too large", [](Bytes& b) { patch16(b, 321, 321); }},
        {"argument table moved", [&](Bytes& b) { patch32(b, 305, static_cast<std::uint32_t>(args + 10)); }},
        {"pool reference", [&](Bytes& b) { patch32(b, 311, 0xFFFFFFFF); }},
        {"line root outside nodes", [&](Bytes& b) { patch32(b, lines, static_cast<std::uint32_t>(args)); }},
        {"line root misaligned", [&](Bytes& b) { patch32(b, lines, static_cast<std::uint32_t>(nodes + 3)); }},
        {"line kind", [&](Bytes& b) { b[lines + 4] = 3; }},
        {"line name outside pool", [&](Bytes& b) { patch16(b, lines + 11 + 5, 0x7000); }},
        {"attribute range", [&](Bytes& b) { patch16(b, lines + 11 + 9, 40); }},
        {"unknown operator", [&](Bytes& b) { patch16(b, nodes + 10 * 2, 99); }},
        {"argument kind", [&](Bytes& b) { patch16(b, args, 1011); }},
        {"parameter index", [&](Bytes& b) {
             for (std::size_t i = 0; i < rec.args.size(); ++i)
                 if (rec.args[i].kind == Kind::Param) patch32(b, args + 10 * i + 2, 6);
         }},
        {"attribute kind", [&](Bytes& b) { patch16(b, attrs, 1000); }},
        {"thickness", [&](Bytes& b) { patch32(b, attrs + 6 + 2, 10); }},
        {"pool not terminated", [&](Bytes& b) { b.back() = 'x'; }},
        {"axis count", [](Bytes& b) { b[254] = 8; }},
        {"separator count", [](Bytes& b) { b[283] = 5; }},
    };
    for (const auto& f : faults) {
        Bytes bad = good;
        f.apply(bad);
        std::string why;
        EXPECT_FALSE(decodeBlock(bad, 0, &why)) << f.what;
        EXPECT_FALSE(why.empty()) << f.what;
        // Relocation applies the same checks, so it refuses every damaged block too.
        EXPECT_FALSE(relocateBlock(bad, 0, 100)) << f.what;
    }
    (void)pool;
}

TEST(FormulaBlock, ReferencesToLaterLinesAndOperandLoopsAreRefused) {
    FormulaRecord rec;
    ASSERT_TRUE(compileFormula("X:=C; Y:X+1;", rec, 1).ok());
    FormulaRecord loop = rec;
    loop.lines[0].root = static_cast<std::int32_t>(loop.nodes.size() - 1);  // line 0 uses @0 itself
    loop.nodes[0] = Node{static_cast<std::uint16_t>(Kind::LineRef), -1, -1, Value::of(Kind::LineRef, 0)};
    EXPECT_FALSE(decodeBlock(encodeBlock(loop, 0), 0));
    FormulaRecord cycle = rec;
    auto& op = cycle.nodes.back();
    ASSERT_FALSE(op.isLeaf());
    // A node that is its own operand must be refused rather than followed.
    op.left = static_cast<std::int32_t>(cycle.nodes.size() - 1);  // operand is the node itself
    EXPECT_FALSE(decodeBlock(encodeBlock(cycle, 0), 0));
}

// A crafted block whose nodes share operands: every node adds the one before it to itself, so the
// root reaches the first node along 2^59 paths. Loading must look at each node once (it used to
// walk every path and never finished); a reference to a later line at the bottom is still found.
TEST(FormulaBlock, SharedOperandsAreCheckedOnce) {
    FormulaRecord rec;
    ASSERT_TRUE(compileFormula("X:=C; Y:X+1;", rec, 1).ok());
    const auto chain = [&](Value bottom) {
        FormulaRecord crafted = rec;
        crafted.nodes.clear();
        crafted.nodes.push_back(Node{static_cast<std::uint16_t>(bottom.kind), -1, -1, bottom});
        // Node i adds node i-1 to itself, so the root at node 59 reaches node 0 along 2^59 paths.
        for (std::int32_t i = 1; i < 60; ++i)
            crafted.nodes.push_back(Node{static_cast<std::uint16_t>(OpCode::Add), i - 1, i - 1, {}});
        crafted.lines[0].root = 0;
        crafted.lines[1].root = 59;
        return crafted;
    };
    const FormulaRecord good = chain(Value::num(1));
    EXPECT_EQ(decodeBlock(encodeBlock(good, 0), 0), good);
    EXPECT_FALSE(decodeBlock(encodeBlock(chain(Value::of(Kind::LineRef, 1)), 0), 0));
}

TEST(FormulaBlock, RandomDamageNeverCrashes) {
    const Bytes good = encodeBlock(sample(), 500);
    // The fixed seed makes every run apply the same damage.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        Bytes b = good;
        // Between one and four random bytes are overwritten, and one case in eight is also cut to
        // a shorter length, possibly zero.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        if (rng() % 8 == 0) b.resize(rng() % b.size());
        // Any block that still decodes is dumped, so dumpRecord also runs on whatever passes the
        // checks.
        if (const auto rec = decodeBlock(b, 500)) (void)dumpRecord(*rec);
    }
}

}  // namespace
}  // namespace lq::formula
