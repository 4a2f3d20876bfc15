#pragma once
// The compiled formula record in memory: parameters, display settings and the tables the
// compiler builds. References between tables are plain indexes (line, node, argument, attribute,
// pool offset), so a walker needs no addresses; record_block.h turns it into the stored form.
//
// Invariants the compiler keeps and the block loader checks:
//  - a node's operands have smaller indexes than the node (children come first);
//  - a line refers (through variables or hidden arguments) only to earlier lines;
//  - the arguments of one call are contiguous, the attributes of one output line likewise.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formula/lexer.h"
#include "formula/value.h"

namespace lq::formula {

struct ParamRecord {
    std::string name;     // GBK, at most 8 bytes; empty = unused slot
    std::string comment;  // GBK, at most 16 bytes
    float min = 0;
    float max = 0;
    float def = 0;
    float cur = kNoValue;
    bool operator==(const ParamRecord&) const = default;
};

struct DisplaySettings {
    char lineLimit = 0;              // '0'+n limits the drawn output lines to n; 0 or ' ' no limit
    std::uint8_t axisForm = 0;       // n of the «#n min max» axis form, 0 otherwise
    std::uint8_t axisCount = 0;      // explicit axis values when axisForm is 0
    std::array<float, 7> axis{};     // values; min and max first in the «#n» form
    std::uint8_t separatorCount = 0;
    std::array<float, 4> separators{};
    std::uint8_t overlay = 0;        // 0 none, 1 candles, 2 bar chart
    std::uint8_t reverse = 0;        // non-zero: draw the pane upside down
    char decimals = ' ';             // ' ' automatic, '0'-'9', 'P' contract's price decimals
    bool operator==(const DisplaySettings&) const = default;
};

// A tree node: an operator (code below 1000) with operand node indexes, or a leaf value.
struct Node {
    std::uint16_t code = 0;  // OpCode, or the leaf's kind
    std::int32_t left = -1;
    std::int32_t right = -1;  // -1 for unary operators
    Value leaf;               // leaves only
    bool isLeaf() const { return isLeafCode(code); }
    bool operator==(const Node&) const = default;
};

enum class LineKind : std::uint8_t { Assign = 2, Output = 10 };

struct Line {
    std::int32_t root = -1;
    LineKind kind = LineKind::Assign;
    std::int16_t nameOffset = -1;  // pool offset of an output's name, -1 none
    std::int16_t firstAttr = -1;
    std::int16_t lastAttr = -1;
    bool operator==(const Line&) const = default;
};

struct Attribute {
    Kind kind = Kind::Colour;  // DrawStyle, Signal, LineThick or Colour
    std::int32_t value = 0;
    bool operator==(const Attribute&) const = default;
};

struct FormulaRecord {
    std::array<ParamRecord, kMaxParams> params;
    DisplaySettings display;
    std::vector<Value> args;
    std::string pool;  // NUL-terminated strings, addressed by offset
    std::vector<Attribute> attrs;
    std::vector<Line> lines;
    std::vector<Node> nodes;

    // Leading slots with a name not starting with a space.
    int paramCount() const;
    std::array<std::string, kMaxParams> paramNames() const;
    // The string at a pool offset (empty when out of range).
    std::string poolText(std::int32_t offset) const;
    void clearTables();
    bool operator==(const FormulaRecord&) const = default;
};

// Hard limits of one record. The first three are the compiler's own; the others keep sizes that
// the stored form holds in 16 bits, and the recursion of tree walkers, within bounds.
inline constexpr std::size_t kMaxLines = 320;
inline constexpr std::size_t kMaxArgs = 1280;
inline constexpr std::size_t kMaxAttrs = 400;
inline constexpr std::size_t kMaxNodes = 32767;
inline constexpr std::size_t kMaxPool = 32767;
inline constexpr int kMaxDepth = 200;

}  // namespace lq::formula
