/*
 * Converts a FormulaRecord to and from one flat block and checks each block it reads. A block
 * holds the settings, then four table counts, each paired with the absolute address of its table,
 * then the node count, and then the line, node, argument, attribute and string-pool tables in that
 * order. layoutOf gives each table's offset, and encodeBlock and decodeBlock both follow it. Every
 * address is base plus offset, so decodeBlock needs the base the block was written for; it turns
 * addresses back into indices and passes the record to Checker. relocateBlock moves a block to a
 * new base by patching only those addresses.
 */
#include "formula/record_block.h"

#include <algorithm>

#include "formula/functions.h"

namespace lq::formula {
namespace {

struct Layout {
    std::size_t lines, nodes, args, attrs, pool, end;
};

// Offsets add up one table after another. For example, with 2 lines the node table starts at
// kHeaderSize + 2 * kLineRecordSize, and `end` is the length of the whole block.
Layout layoutOf(std::size_t lines, std::size_t nodes, std::size_t args, std::size_t attrs, std::size_t pool) {
    Layout l{};
    l.lines = kHeaderSize;
    l.nodes = l.lines + kLineRecordSize * lines;
    l.args = l.nodes + kValueSize * nodes;
    l.attrs = l.args + kValueSize * args;
    l.pool = l.attrs + kAttrRecordSize * attrs;
    l.end = l.pool + pool;
    return l;
}

// Writes all kMaxParams parameter slots, used or not, with name and comment in fixed 9- and
// 17-byte fields; the field order must match readSettings.
void writeSettings(ByteWriter& w, const FormulaRecord& rec) {
    for (const auto& p : rec.params) {
        w.fixedText(p.name, 9).fixedText(p.comment, 17);
        w.f32(p.min).f32(p.max).f32(p.def).f32(p.cur);
    }
    const auto& d = rec.display;
    w.u8(static_cast<std::uint8_t>(d.lineLimit)).u8(d.axisForm).u8(d.axisCount);
    for (float v : d.axis) w.f32(v);
    w.u8(d.separatorCount);
    for (float v : d.separators) w.f32(v);
    w.u8(d.overlay).u8(d.reverse).u8(static_cast<std::uint8_t>(d.decimals));
}

bool readSettings(ByteReader& r, FormulaRecord& rec) {
    for (auto& p : rec.params) {
        p.name = r.fixedText(9);
        p.comment = r.fixedText(17);
        p.min = r.f32();
        p.max = r.f32();
        p.def = r.f32();
        p.cur = r.f32();
    }
    auto& d = rec.display;
    d.lineLimit = static_cast<char>(r.u8());
    d.axisForm = r.u8();
    d.axisCount = r.u8();
    for (float& v : d.axis) v = r.f32();
    d.separatorCount = r.u8();
    for (float& v : d.separators) v = r.f32();
    d.overlay = r.u8();
    d.reverse = r.u8();
    d.decimals = static_cast<char>(r.u8());
    // r.ok() tells whether the whole header was read, and the three counts must stay within 7, 7
    // and 4.
    return r.ok() && d.axisForm <= 7 && d.axisCount <= 7 && d.separatorCount <= 4;
}

// Only these codes are accepted; Checker refuses any other.
bool validPriceField(std::int32_t c) { return (c >= 1 && c <= 7) || (c >= 16 && c <= 19); }
bool validTimeField(std::int32_t c) { return (c >= 0 && c <= 8) || (c >= 21 && c <= 23) || c == 100; }

// Checks the meaning of a record whose shape decodeBlock already checked: code ranges, references
// between tables, tree depth and the order of lines. The first failure stores its reason in
// `error`.
class Checker {
public:
    Checker(const FormulaRecord& rec, std::string& error) : m_rec(rec), m_error(error) {}

    // Only the start offset is checked. decodeBlock refuses a non-empty pool without a final NUL
    // before Checker runs, so a string read from any accepted offset ends inside the pool; an
    // empty pool accepts no offset.
    bool poolString(std::int32_t offset) const {
        return offset >= 0 && static_cast<std::size_t>(offset) < m_rec.pool.size();  // pool ends with NUL
    }

    // A value used as a tree leaf (inTree) or as a function argument.
    bool value(const Value& v, bool inTree) {
        // A prefix above 5 is refused for every field kind.
        const bool prefixOk = v.prefix <= 5;
        switch (v.kind) {
            case Kind::Number: return true;
            case Kind::LineRef: return v.code >= 0 && static_cast<std::size_t>(v.code) < m_rec.lines.size();
            case Kind::Param: return v.code >= 0 && v.code < static_cast<std::int32_t>(kMaxParams);
            // Strings are valid only as call arguments, and calls only as tree leaves; since run()
            // checks every argument with inTree false, an argument can never itself be a call.
            case Kind::String: return !inTree && poolString(v.code);
            case Kind::PriceField: return prefixOk && validPriceField(v.code);
            case Kind::TimeField: return prefixOk && validTimeField(v.code);
            case Kind::IndexMone: return prefixOk && v.code == 0;
            case Kind::RealField: return prefixOk && v.code >= 0 && v.code <= 29;
            case Kind::Finance: return prefixOk && v.code >= 0 && v.code <= 41;
            case Kind::Composite: return prefixOk && poolString(v.code);
            case Kind::Call:
                if (!inTree || !findFunctionByCode(static_cast<std::int16_t>(v.code))) return false;
                // A call without arguments stores -1 at both ends; otherwise the range is
                // inclusive and must lie inside the argument table.
                if (v.firstArg == -1 && v.lastArg == -1) return true;
                return v.firstArg >= 0 && v.firstArg <= v.lastArg &&
                       static_cast<std::size_t>(v.lastArg) < m_rec.args.size();
            default: return false;
        }
    }

    bool run() {
        for (const auto& a : m_rec.args)
            if (!value(a, false)) return fail("bad argument record");
        for (const auto& a : m_rec.attrs) {
            switch (a.kind) {
                // Drawing styles 0 to 8 and thicknesses 1 to 9 are accepted; signal and colour
                // attributes take any value.
                case Kind::DrawStyle: if (a.value < 0 || a.value > 8) return fail("bad drawing style"); break;
                case Kind::Signal: case Kind::Colour: break;
                case Kind::LineThick: if (a.value < 1 || a.value > 9) return fail("bad line thickness"); break;
                default: return fail("bad attribute kind");
            }
        }
        // depth[i] is the longest chain from node i down to a leaf, with both ends counted.
        std::vector<int> depth(m_rec.nodes.size(), 1);
        // The latest line each tree refers to, built up with the nodes: nodes may share operands (a
        // stored block is outside input), and walking every path through shared operands takes
        // exponential time, so each node is looked at once.
        std::vector<std::int32_t> latest(m_rec.nodes.size(), -1);
        for (std::size_t i = 0; i < m_rec.nodes.size(); ++i) {
            const Node& n = m_rec.nodes[i];
            if (n.isLeaf()) {
                // A leaf's node code must repeat its value kind. value() runs before latestLine,
                // so a call's argument range is known to be inside the table when latestLine
                // indexes it.
                if (n.code != static_cast<std::uint16_t>(n.leaf.kind) || !value(n.leaf, true))
                    return fail("bad leaf node");
                latest[i] = latestLine(n.leaf);
                continue;
            }
            if (!isOperatorCode(n.code)) return fail("bad operator code");
            // Operands come before the node that uses them: the tree cannot loop.
            const auto self = static_cast<std::int32_t>(i);
            // Example: node 2 may use nodes 0 and 1, but not node 2 or node 3.
            if (n.left < 0 || n.left >= self) return fail("bad operand reference");
            depth[i] = 1 + depth[static_cast<std::size_t>(n.left)];
            latest[i] = latest[static_cast<std::size_t>(n.left)];
            if (!isUnaryOp(n.code)) {
                if (n.right < 0 || n.right >= self) return fail("bad operand reference");
                depth[i] = std::max(depth[i], 1 + depth[static_cast<std::size_t>(n.right)]);
                latest[i] = std::max(latest[i], latest[static_cast<std::size_t>(n.right)]);
            }
            if (depth[i] > kMaxDepth) return fail("expression nested too deeply");
        }
        for (std::size_t li = 0; li < m_rec.lines.size(); ++li) {
            const Line& l = m_rec.lines[li];
            if (l.kind != LineKind::Assign && l.kind != LineKind::Output) return fail("bad line kind");
            if (l.root < 0 || static_cast<std::size_t>(l.root) >= m_rec.nodes.size()) return fail("bad line root");
            // A line without a name stores -1.
            if (l.nameOffset != -1 && !poolString(l.nameOffset)) return fail("bad line name");
            // Same rule as for call arguments: -1 at both ends for no attributes, otherwise an
            // inclusive range inside the attribute table.
            if (!(l.firstAttr == -1 && l.lastAttr == -1) &&
                !(l.firstAttr >= 0 && l.firstAttr <= l.lastAttr && static_cast<std::size_t>(l.lastAttr) < m_rec.attrs.size()))
                return fail("bad attribute range");
            if (latest[static_cast<std::size_t>(l.root)] >= static_cast<std::int32_t>(li))
                return fail("line refers to itself or a later line");
        }
        return true;
    }

private:
    // The latest line the leaf refers to (directly or through call arguments), −1 for none.
    std::int32_t latestLine(const Value& leaf) const {
        // Only direct line references and line references among a call's arguments count; other
        // leaves give -1.
        std::int32_t latest = leaf.kind == Kind::LineRef ? leaf.code : -1;
        if (leaf.kind == Kind::Call && leaf.firstArg >= 0) {
            for (auto a = leaf.firstArg; a <= leaf.lastArg; ++a) {
                const Value& v = m_rec.args[static_cast<std::size_t>(a)];
                if (v.kind == Kind::LineRef) latest = std::max(latest, v.code);
            }
        }
        return latest;
    }
    bool fail(const char* why) {
        m_error = why;
        return false;
    }

    const FormulaRecord& m_rec;
    std::string& m_error;
};

// Addition is modulo 2^32, like every stored address.
std::uint32_t ref(std::uint32_t base, std::size_t offset) { return base + static_cast<std::uint32_t>(offset); }

// The table index an address refers to, or -1 when it is not a record start inside the table.
std::int32_t indexAt(std::uint32_t address, std::uint32_t base, std::size_t tableStart, std::size_t recordSize,
                     std::size_t count) {
    // Example with base 1000, a table at offset 400 and 3 records of 10 bytes: address 1420 gives
    // index 2, 1425 is not a record start, 1430 is past the table, and 900 wraps to a huge offset
    // and is refused.
    const std::uint32_t offset = address - base;  // modular: addresses below base fall far outside
    if (offset < tableStart) return -1;
    const std::size_t rel = offset - tableStart;
    if (rel % recordSize != 0 || rel / recordSize >= count) return -1;
    return static_cast<std::int32_t>(rel / recordSize);
}

}  // namespace

// The length encodeBlock would produce, computed without encoding.
std::size_t blockSize(const FormulaRecord& r) {
    return layoutOf(r.lines.size(), r.nodes.size(), r.args.size(), r.attrs.size(), r.pool.size()).end;
}

// Only the settings part, exactly as writeSettings writes it.
Bytes encodeHeaderSettings(const FormulaRecord& record) {
    Bytes out;
    ByteWriter w(out);
    writeSettings(w, record);
    return out;
}

Bytes encodeBlock(const FormulaRecord& rec, std::uint32_t base) {
    const Layout l = layoutOf(rec.lines.size(), rec.nodes.size(), rec.args.size(), rec.attrs.size(), rec.pool.size());
    Bytes out;
    out.reserve(l.end);
    ByteWriter w(out);
    writeSettings(w, rec);
    // Counts are written as 16-bit values. The node table has no address of its own; it is reached
    // through line roots and operands.
    w.i16(static_cast<std::int16_t>(rec.args.size())).u32(ref(base, l.args));
    w.i16(static_cast<std::int16_t>(rec.pool.size())).u32(ref(base, l.pool));
    w.i16(static_cast<std::int16_t>(rec.attrs.size())).u32(ref(base, l.attrs));
    w.i16(static_cast<std::int16_t>(rec.lines.size())).u32(ref(base, l.lines));
    w.i16(static_cast<std::int16_t>(rec.nodes.size()));
    for (const auto& line : rec.lines) {
        // A line's root is stored as the absolute address of its node record, not as an index.
        w.u32(ref(base, l.nodes + kValueSize * static_cast<std::size_t>(line.root)));
        w.u8(static_cast<std::uint8_t>(line.kind)).i16(line.nameOffset).i16(line.firstAttr).i16(line.lastAttr);
    }
    for (const auto& n : rec.nodes) {
        if (n.isLeaf()) {
            encodeValue(w, n.leaf);
        } else {
            // An operator node stores its code and then the addresses of its operands; a unary
            // operator stores 0 for the right one.
            w.u16(n.code).u32(ref(base, l.nodes + kValueSize * static_cast<std::size_t>(n.left)));
            w.u32(isUnaryOp(n.code) ? 0u : ref(base, l.nodes + kValueSize * static_cast<std::size_t>(n.right)));
        }
    }
    for (const auto& a : rec.args) encodeValue(w, a);
    for (const auto& a : rec.attrs) w.u16(static_cast<std::uint16_t>(a.kind)).i32(a.value);
    w.bytes(asBytes(rec.pool));
    return out;
}

std::optional<FormulaRecord> decodeBlock(ByteView block, std::uint32_t base, std::string* error) {
    std::string why;
    auto refuse = [&](std::string text) -> std::optional<FormulaRecord> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    ByteReader r(block);
    FormulaRecord rec;
    if (!readSettings(r, rec)) return refuse("bad header");
    const std::int16_t nArgs = r.i16();
    const std::uint32_t argRef = r.u32();
    const std::int16_t nPool = r.i16();
    const std::uint32_t poolRef = r.u32();
    const std::int16_t nAttrs = r.i16();
    const std::uint32_t attrRef = r.u32();
    const std::int16_t nLines = r.i16();
    const std::uint32_t lineRef = r.u32();
    const std::int16_t nNodes = r.i16();
    if (!r.ok()) return refuse("block shorter than its header");
    // Counts are signed 16-bit values on disk, so negative ones are refused before any size is
    // computed from them.
    if (nArgs < 0 || nPool < 0 || nAttrs < 0 || nLines < 0 || nNodes < 0) return refuse("negative table size");
    // The node and pool counts have no limit beyond the 16-bit range.
    if (static_cast<std::size_t>(nArgs) > kMaxArgs || static_cast<std::size_t>(nAttrs) > kMaxAttrs ||
        static_cast<std::size_t>(nLines) > kMaxLines)
        return refuse("table size over its limit");
    const Layout l = layoutOf(static_cast<std::size_t>(nLines), static_cast<std::size_t>(nNodes),
                              static_cast<std::size_t>(nArgs), static_cast<std::size_t>(nAttrs),
                              static_cast<std::size_t>(nPool));
    // The block must be exactly as long as its counts say, no more and no less.
    if (l.end != block.size()) return refuse("block length does not match its tables");
    // Each stored table address must equal the one computed from `base` and the counts, so a block
    // decoded with the wrong base is refused here.
    if (lineRef != ref(base, l.lines) || argRef != ref(base, l.args) || attrRef != ref(base, l.attrs) ||
        poolRef != ref(base, l.pool))
        return refuse("table reference outside its place");

    rec.lines.resize(static_cast<std::size_t>(nLines));
    for (auto& line : rec.lines) {
        const std::uint32_t root = r.u32();
        line.kind = static_cast<LineKind>(r.u8());
        line.nameOffset = r.i16();
        line.firstAttr = r.i16();
        line.lastAttr = r.i16();
        // Turns the root address back into a node index; -1 from indexAt means it was not a record
        // start inside the node table.
        line.root = indexAt(root, base, l.nodes, kValueSize, static_cast<std::size_t>(nNodes));
        if (line.root < 0) return refuse("line root outside the node area");
    }
    rec.nodes.resize(static_cast<std::size_t>(nNodes));
    for (auto& n : rec.nodes) {
        const std::size_t at = r.position();
        n.code = r.u16();
        // The code is read first to tell leaves from operators, and a leaf is read again from its
        // start so that decodeValue sees the whole value.
        if (isLeafCode(n.code)) {
            r.seek(at);
            n.leaf = decodeValue(r);
            continue;
        }
        const std::uint32_t left = r.u32();
        const std::uint32_t right = r.u32();
        n.left = indexAt(left, base, l.nodes, kValueSize, static_cast<std::size_t>(nNodes));
        // The right address of a unary operator is read and ignored.
        n.right = isUnaryOp(n.code) ? -1 : indexAt(right, base, l.nodes, kValueSize, static_cast<std::size_t>(nNodes));
        if (n.left < 0 || (!isUnaryOp(n.code) && n.right < 0)) return refuse("operand outside the node area");
    }
    rec.args.resize(static_cast<std::size_t>(nArgs));
    for (auto& a : rec.args) a = decodeValue(r);
    rec.attrs.resize(static_cast<std::size_t>(nAttrs));
    for (auto& a : rec.attrs) {
        // Kinds are taken as they are here; Checker refuses unknown ones.
        a.kind = static_cast<Kind>(r.u16());
        a.value = r.i32();
    }
    rec.pool = std::string(asChars(r.view(static_cast<std::size_t>(nPool))));
    // A leftover byte or a read past the end refuses the block.
    if (!r.ok() || !r.atEnd()) return refuse("block truncated");
    // This final NUL is what lets Checker test pool strings by their start alone.
    if (!rec.pool.empty() && rec.pool.back() != '\0') return refuse("string pool not terminated");
    Checker check(rec, why);
    if (!check.run()) return refuse(why);
    return rec;
}

std::optional<Bytes> relocateBlock(ByteView block, std::uint32_t from, std::uint32_t to, std::string* error) {
    // Decoding at `from` first checks every address and gives the table sizes needed to find them.
    const auto rec = decodeBlock(block, from, error);
    if (!rec) return std::nullopt;
    // Unsigned wrap lets one addition move a block either way: going from 5000 to 3000 gives d =
    // 2^32 - 2000, and 5400 + d wraps to 3400.
    const std::uint32_t d = to - from;
    Bytes out(block.begin(), block.end());
    auto shift = [&](std::size_t at) {
        const std::uint32_t v = ByteReader::fromLittle<std::uint32_t>(out.data() + at);
        ByteWriter::toLittle<std::uint32_t>(v + d, out.data() + at);
    };
    // These are the four table addresses after the settings; each one sits 6 bytes after the
    // previous one, behind its 16-bit count.
    for (std::size_t at : {305u, 311u, 317u, 323u}) shift(at);
    const Layout l = layoutOf(rec->lines.size(), rec->nodes.size(), rec->args.size(), rec->attrs.size(), rec->pool.size());
    // Each line record starts with its root address.
    for (std::size_t i = 0; i < rec->lines.size(); ++i) shift(l.lines + kLineRecordSize * i);
    for (std::size_t i = 0; i < rec->nodes.size(); ++i) {
        const Node& n = rec->nodes[i];
        if (n.isLeaf()) continue;
        // Operand addresses sit 2 and 6 bytes into an operator node, after its 16-bit code. A
        // unary operator's right slot holds 0 and is left alone, and leaf values and arguments are
        // copied unchanged.
        shift(l.nodes + kValueSize * i + 2);
        if (!isUnaryOp(n.code)) shift(l.nodes + kValueSize * i + 6);
    }
    return out;
}

}  // namespace lq::formula
