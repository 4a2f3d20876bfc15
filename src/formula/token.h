#pragma once
// Tokens of the formula language.

#include <cstdint>
#include <string>
#include <string_view>

#include "formula/value.h"

namespace lq::formula {

enum class Tok : std::uint8_t {
    End,
    Real,            // number with a point
    Integer,
    Function,        // code in value.code
    PriceField,      // 1006
    RealField,       // REAL_ keywords, 1013
    TimeField,       // 1008
    IndexMone,       // 1009
    DrawStyle,       // 1010
    Signal,          // 1011
    LineThick,       // LINETHICKn, 1012, value.code = n
    LineThickCall,   // LINE_THICK, takes (n)
    RealHq,          // REAL_HQ and DYNAINFO, take (n)
    Finance,         // FINANCE, takes (n)
    Capital,         // CAPITAL = FINANCE(7)
    Rgb,             // RGB and COLOR, take (r,g,b)
    Composite,       // COMPOSITE, takes ('name')
    Colour,          // colour constant, 1018
    VarietyPrefix,   // A. to E., value.code = 1..5
    Assign,          // :=
    Output,          // :
    Plus, Minus, Star, Slash, LParen, RParen,
    Eq, Gt, Ge, Lt, Le,
    And, Or, Not,
    Parameter,       // value.code = index 0-5
    UnknownFunction, // identifier directly followed by "("
    Variable,        // text holds the name
    String,          // strFirst/strLast: offsets of the first and last character between the quotes
    Comma, Point, Dollar, Hash,
    Semicolon,
};

struct Token {
    Tok tok = Tok::End;
    Value value;                 // number / payload as the keyword table gives it
    std::int64_t integer = 0;    // Integer: the literal's exact value (may exceed 32 bits)
    std::string text;            // identifier text (Variable, UnknownFunction)
    std::uint32_t strFirst = 0;  // String
    std::uint32_t strLast = 0;
    int line = 1;                // line the token starts on
};

std::string_view tokName(Tok t);

}  // namespace lq::formula
