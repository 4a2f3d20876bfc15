/*
 * Renders a compiled FormulaRecord as text for tests. dumpRecord walks the line table and prints
 * each line's kind, pool name, tree and attribute range. node recurses through operator nodes and
 * hands leaves to dumpValue, which formats each value by its kind. Pool strings, function names
 * and call argument ranges come from the record. Node indices and argument or attribute ranges
 * outside the record's tables become a "<bad node>" marker or are cut short instead of being read.
 */
#include "formula/record_dump.h"

#include <cstdio>

#include "formula/functions.h"

namespace lq::formula {
namespace {

// Ten significant digits, so 0.1 prints as "0.1" and 1e20 as "1e+20", with no trailing zeros.
std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// At least six upper-case hex digits, so a colour value of 255 prints as "0x0000FF".
std::string hex6(std::int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(v));
    return buf;
}

// Returns nullptr for any other code so that dumpValue can fall back to "PRICE[n]".
const char* priceName(std::int32_t c) {
    switch (c) {
        case 1: return "OPEN";
        case 2: return "HIGH";
        case 3: return "LOW";
        case 4: return "CLOSE";
        case 5: return "VOL";
        case 6: return "OPENINT";
        case 7: return "AMOUNT";
        case 16: return "TICK_PRICE";
        case 17: return "TICK_BUY";
        case 18: return "TICK_SELL";
        case 19: return "TICK_TOTAL";
        default: return nullptr;
    }
}

// Codes outside the operator set print as "?" rather than failing, so a damaged tree still dumps.
const char* opName(std::uint16_t code) {
    switch (code) {
        case 42: return "*";
        case 43: return "+";
        case 45: return "-";
        case 47: return "/";
        case 260: return "AND";
        case 261: return "OR";
        case 262: return "=";
        case 263: return ">";
        case 264: return "<";
        case 265: return ">=";
        case 266: return "<=";
        case 267: return "NEG";
        case 268: return "NOT";
        default: return "?";
    }
}

// Checks the index against the node table before reading, then recurses. Unary codes (NEG, NOT)
// print only their left child. A Sub node over the leaves CLOSE and OPEN gives "(- CLOSE OPEN)".
std::string node(const FormulaRecord& rec, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= rec.nodes.size()) return "<bad node>";
    const Node& n = rec.nodes[static_cast<std::size_t>(index)];
    if (n.isLeaf()) return dumpValue(rec, n.leaf);
    std::string out = std::string("(") + opName(n.code) + " " + node(rec, n.left);
    if (!isUnaryOp(n.code)) out += " " + node(rec, n.right);
    return out + ")";
}

}  // namespace

std::string dumpValue(const FormulaRecord& rec, const Value& v) {
    // Prefix 1 to 5 maps to "A." to "E." (prefix 2 gives "B."), and 0 gives no prefix. Only the
    // data-field kinds below prepend it.
    std::string prefix = v.prefix ? std::string(1, static_cast<char>('A' + v.prefix - 1)) + "." : "";
    switch (v.kind) {
        case Kind::Number: return number(v.number);
        case Kind::LineRef: return "@" + std::to_string(v.code);
        case Kind::Param: return "P" + std::to_string(v.code);
        case Kind::String: return "'" + rec.poolText(v.code) + "'";
        case Kind::PriceField: {
            const char* name = priceName(v.code);
            return prefix + (name ? name : "PRICE[" + std::to_string(v.code) + "]");
        }
        case Kind::TimeField: return prefix + "TIME[" + std::to_string(v.code) + "]";
        case Kind::IndexMone: return prefix + "INDEX_MONE";
        case Kind::RealField: return prefix + "REAL[" + std::to_string(v.code) + "]";
        case Kind::Finance: return prefix + "FINANCE[" + std::to_string(v.code) + "]";
        case Kind::Composite: return prefix + "COMPOSITE('" + rec.poolText(v.code) + "')";
        case Kind::Call: {
            const auto* f = findFunctionByCode(static_cast<std::int16_t>(v.code));
            std::string out = f ? std::string(f->name) : "FN" + std::to_string(v.code);
            out += "(";
            // Walks firstArg..lastArg but stops at the end of the argument table; a call whose
            // firstArg is -1 prints as "NAME()".
            for (auto a = v.firstArg; a >= 0 && a <= v.lastArg && static_cast<std::size_t>(a) < rec.args.size(); ++a) {
                if (a != v.firstArg) out += ", ";
                out += dumpValue(rec, rec.args[static_cast<std::size_t>(a)]);
            }
            return out + ")";
        }
        default: return "<kind " + std::to_string(static_cast<int>(v.kind)) + ">";
    }
}

std::string dumpRecord(const FormulaRecord& rec) {
    std::string out;
    for (std::size_t i = 0; i < rec.lines.size(); ++i) {
        const Line& l = rec.lines[i];
        out += std::to_string(i) + (l.kind == LineKind::Output ? " output" : " assign");
        // A negative nameOffset marks an unnamed line, so no name is printed.
        if (l.nameOffset >= 0) out += " " + rec.poolText(l.nameOffset);
        out += ": " + node(rec, l.root);
        if (l.firstAttr >= 0) {
            out += "  attrs:";
            // The attribute range is clipped to the attribute table, like call arguments, and
            // kinds with no label print as "?".
            for (auto a = l.firstAttr; a <= l.lastAttr && static_cast<std::size_t>(a) < rec.attrs.size(); ++a) {
                const Attribute& at = rec.attrs[static_cast<std::size_t>(a)];
                switch (at.kind) {
                    case Kind::Colour: out += " colour=" + hex6(at.value); break;
                    case Kind::LineThick: out += " thick=" + std::to_string(at.value); break;
                    case Kind::DrawStyle: out += " style=" + std::to_string(at.value); break;
                    case Kind::Signal: out += " signal=" + std::to_string(at.value); break;
                    default: out += " ?"; break;
                }
            }
        }
        out += "\n";
    }
    return out;
}

}  // namespace lq::formula
