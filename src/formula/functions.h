#pragma once
// The built-in functions of the formula language: the names the lexer knows, the codes stored in
// compiled formulas, and the catalogue the insert-function dialog shows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lq::formula {

struct FunctionInfo {
    std::string_view name;   // as written in a formula
    std::int16_t code;       // stored in call nodes
    std::uint8_t group;      // index into functionGroups()
    std::string_view usage;  // identifier text inserted into the source
    std::string_view note;   // short note (UTF-8)
};

// Every function name (IF and IFF share one code), in catalogue order.
std::span<const FunctionInfo> functionTable();
const FunctionInfo* findFunction(std::string_view name);
const FunctionInfo* findFunctionByCode(std::int16_t code);
// Names of the catalogue groups (UTF-8), group 0 first.
std::span<const std::string_view> functionGroups();

// Functions whose result is a drawing; their output line is a drawing line.
constexpr bool isDrawingFunction(std::int16_t code) { return code >= 2500; }
// The argument counts of the drawing functions: DRAWTEXT(C,price,'text'), DRAWICON(C,price,icon),
// STICKLINE(C,price1,price2,width,empty) and PARTLINE(price,C1,colour1,...) with whole pairs (at
// least one; pairs after the seventh are not drawn). Other functions: not checked here.
constexpr bool drawingArgumentsFit(std::int16_t code, std::size_t count) {
    switch (code) {
        case 2500: case 2501: return count == 3;
        case 2502: return count == 5;
        case 2503: return count >= 3 && count % 2 == 1;
        default: return true;
    }
}
// ZIG and its family: a small number as first argument names a price field.
constexpr bool takesPriceFieldNumber(std::int16_t code) { return code >= 2188 && code <= 2192; }

}  // namespace lq::formula
