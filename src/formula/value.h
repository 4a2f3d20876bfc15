#pragma once
// The 10-byte value record of compiled formulas: a kind code and an 8-byte payload whose reading
// depends on the kind. Token values, function arguments and tree leaves all use it.

#include <cstdint>

#include "platform/bytes.h"

namespace lq::formula {

// Kind codes as stored in compiled formulas. Codes of 1000 and above are leaves; below 1000 are
// operator codes of tree nodes (see OpCode).
enum class Kind : std::uint16_t {
    Number = 1000,
    LineRef = 1002,
    Call = 1003,
    Param = 1004,
    String = 1005,
    PriceField = 1006,
    TimeField = 1008,
    IndexMone = 1009,
    DrawStyle = 1010,
    Signal = 1011,
    LineThick = 1012,
    RealField = 1013,
    Finance = 1014,
    Colour = 1016,
    Composite = 1017,
    ColourConst = 1018,  // token only; becomes Number (argument) or Colour (attribute)
};

// Operator codes of tree nodes (all below 1000).
enum class OpCode : std::uint16_t {
    Mul = 42,
    Add = 43,
    Sub = 45,
    Div = 47,
    And = 260,
    Or = 261,
    Eq = 262,
    Gt = 263,
    Lt = 264,
    Ge = 265,
    Le = 266,
    Neg = 267,
    Not = 268,
};

constexpr bool isLeafCode(std::uint16_t code) { return code >= 1000; }
constexpr bool isUnaryOp(std::uint16_t code) { return code == 267 || code == 268; }
bool isOperatorCode(std::uint16_t code);

// One value record, unpacked. Only the fields its kind uses are meaningful.
struct Value {
    Kind kind = Kind::Number;
    double number = 0;             // Number
    std::int32_t code = 0;         // LineRef line, Param index, String/Composite pool offset,
                                   // field codes, style, signal, thickness, colour, Call function
    std::uint8_t prefix = 0;       // variety prefix 0-5 of data fields
    std::int16_t firstArg = -1;    // Call
    std::int16_t lastArg = -1;     // Call
    std::int16_t startCount = -1;  // Call; -1 until the evaluator computes it

    static Value num(double v) { Value x; x.kind = Kind::Number; x.number = v; return x; }
    static Value of(Kind k, std::int32_t c, std::uint8_t pfx = 0) {
        Value x;
        x.kind = k;
        x.code = c;
        x.prefix = pfx;
        return x;
    }
    bool operator==(const Value&) const = default;
};

inline constexpr std::size_t kValueSize = 10;

void encodeValue(ByteWriter& w, const Value& v);
// Reads 10 bytes; the kind is not checked here (the block loader checks it against its use).
Value decodeValue(ByteReader& r);

// The no-value marker of indicator series, also the current value of an unused parameter slot.
inline constexpr float kNoValue = 3.4028235e38f;

}  // namespace lq::formula
