/*
 * Builds the lexer's map from exact upper-case words to a token kind and value: the fixed entries
 * below plus every built-in function name, which becomes a call token carrying the function's
 * code. The map is built once, on the first lookup, and its string_view keys point into static
 * tables, so they stay valid. Several words share one meaning (OPEN and O, BUY and BK, REAL_HQ and
 * DYNAINFO, RGB and COLOR), and AND and OR give the same tokens as && and ||.
 */
#include "formula/keywords.h"

#include <array>
#include <unordered_map>

#include "formula/functions.h"

namespace lq::formula {
namespace {

// One fixed keyword: its spelling, the token the parser sees, and the kind and code that the
// token's value carries.
struct Entry {
    std::string_view word;
    Tok tok;
    Kind kind;
    std::int32_t code;
};

// Colour constants keep red in the low byte, the same layout the lexer builds for COLORrrggbb:
// COLORRED is 0x0000FF and COLORBLUE is 0xFF0000. Signal codes follow the rule in the comment
// above them, e.g. SKBK = 32 + 2 (SK) + 4 x 0 (BK) = 34, BPSP = 32 + 1 + 4 x 3 = 45 and SPK = 16 +
// 2 = 18. A word repeated here would be silently dropped, since the first one placed in the map
// wins.
constexpr std::array kEntries = {
    Entry{"O", Tok::PriceField, Kind::PriceField, 1},
    Entry{"OPEN", Tok::PriceField, Kind::PriceField, 1},
    Entry{"H", Tok::PriceField, Kind::PriceField, 2},
    Entry{"HIGH", Tok::PriceField, Kind::PriceField, 2},
    Entry{"L", Tok::PriceField, Kind::PriceField, 3},
    Entry{"LOW", Tok::PriceField, Kind::PriceField, 3},
    Entry{"C", Tok::PriceField, Kind::PriceField, 4},
    Entry{"CLOSE", Tok::PriceField, Kind::PriceField, 4},
    Entry{"V", Tok::PriceField, Kind::PriceField, 5},
    Entry{"VOL", Tok::PriceField, Kind::PriceField, 5},
    Entry{"OPENINT", Tok::PriceField, Kind::PriceField, 6},
    Entry{"AMOUNT", Tok::PriceField, Kind::PriceField, 7},
    Entry{"TICK_PRICE", Tok::PriceField, Kind::PriceField, 16},
    Entry{"TICK_BUY", Tok::PriceField, Kind::PriceField, 17},
    Entry{"TICK_SELL", Tok::PriceField, Kind::PriceField, 18},
    Entry{"TICK_TOTAL", Tok::PriceField, Kind::PriceField, 19},

    Entry{"REAL_PRECLOSE", Tok::RealField, Kind::RealField, 3},
    Entry{"REAL_OPEN", Tok::RealField, Kind::RealField, 4},
    Entry{"REAL_HIGH", Tok::RealField, Kind::RealField, 5},
    Entry{"REAL_LOW", Tok::RealField, Kind::RealField, 6},
    Entry{"REAL_NEW", Tok::RealField, Kind::RealField, 7},
    Entry{"REAL_VOL", Tok::RealField, Kind::RealField, 8},
    Entry{"REAL_SINGLEVOL", Tok::RealField, Kind::RealField, 9},
    Entry{"REAL_AMOUNT", Tok::RealField, Kind::RealField, 10},
    Entry{"REAL_AVERPRICE", Tok::RealField, Kind::RealField, 11},
    Entry{"REAL_BUY", Tok::RealField, Kind::RealField, 12},
    Entry{"REAL_SELL", Tok::RealField, Kind::RealField, 13},
    Entry{"REAL_BUYVOL", Tok::RealField, Kind::RealField, 14},
    Entry{"REAL_SELLVOL", Tok::RealField, Kind::RealField, 15},

    Entry{"PERIOD", Tok::TimeField, Kind::TimeField, 0},
    Entry{"DATE", Tok::TimeField, Kind::TimeField, 1},
    Entry{"TIME", Tok::TimeField, Kind::TimeField, 2},
    Entry{"YEAR", Tok::TimeField, Kind::TimeField, 3},
    Entry{"MONTH", Tok::TimeField, Kind::TimeField, 4},
    Entry{"DAY", Tok::TimeField, Kind::TimeField, 5},
    Entry{"HOUR", Tok::TimeField, Kind::TimeField, 6},
    Entry{"MINUTE", Tok::TimeField, Kind::TimeField, 7},
    Entry{"WEEKDAY", Tok::TimeField, Kind::TimeField, 8},
    Entry{"TOTALBARSCOUNT", Tok::TimeField, Kind::TimeField, 21},
    Entry{"CURRBARSCOUNT", Tok::TimeField, Kind::TimeField, 22},
    Entry{"ISLASTBAR", Tok::TimeField, Kind::TimeField, 23},
    Entry{"DRAWNULL", Tok::TimeField, Kind::TimeField, 100},

    Entry{"INDEX_MONE", Tok::IndexMone, Kind::IndexMone, 0},

    Entry{"STICK", Tok::DrawStyle, Kind::DrawStyle, 0},
    Entry{"COLORSTICK", Tok::DrawStyle, Kind::DrawStyle, 1},
    Entry{"VOLSTICK", Tok::DrawStyle, Kind::DrawStyle, 2},
    Entry{"CROSSDOT", Tok::DrawStyle, Kind::DrawStyle, 3},
    Entry{"CIRCLEDOT", Tok::DrawStyle, Kind::DrawStyle, 4},
    Entry{"POINTDOT", Tok::DrawStyle, Kind::DrawStyle, 5},
    Entry{"ARROW", Tok::DrawStyle, Kind::DrawStyle, 6},
    Entry{"UNCARE_AXIS", Tok::DrawStyle, Kind::DrawStyle, 7},
    Entry{"LINESTICK", Tok::DrawStyle, Kind::DrawStyle, 8},

    // Trade signals: single signals BK 0, BP 1, SK 2, SP 3; close-then-open 16 + opening side;
    // reversal pairs 32 + first + 4 x second; KSTAR asks for the bar itself to be drawn.
    Entry{"BUY", Tok::Signal, Kind::Signal, 0},
    Entry{"BK", Tok::Signal, Kind::Signal, 0},
    Entry{"BP", Tok::Signal, Kind::Signal, 1},
    Entry{"SK", Tok::Signal, Kind::Signal, 2},
    Entry{"SELL", Tok::Signal, Kind::Signal, 3},
    Entry{"SP", Tok::Signal, Kind::Signal, 3},
    Entry{"BPK", Tok::Signal, Kind::Signal, 16},
    Entry{"SPK", Tok::Signal, Kind::Signal, 18},
    Entry{"SKBK", Tok::Signal, Kind::Signal, 34},
    Entry{"SPBP", Tok::Signal, Kind::Signal, 39},
    Entry{"BKSK", Tok::Signal, Kind::Signal, 40},
    Entry{"BPSP", Tok::Signal, Kind::Signal, 45},
    Entry{"KSTAR", Tok::Signal, Kind::Signal, 64},

    Entry{"LINE_THICK", Tok::LineThickCall, Kind::LineThick, 0},
    Entry{"REAL_HQ", Tok::RealHq, Kind::RealField, 0},
    Entry{"DYNAINFO", Tok::RealHq, Kind::RealField, 0},
    Entry{"FINANCE", Tok::Finance, Kind::Finance, 0},
    Entry{"CAPITAL", Tok::Capital, Kind::Finance, 7},
    Entry{"RGB", Tok::Rgb, Kind::Colour, 0},
    Entry{"COLOR", Tok::Rgb, Kind::Colour, 0},
    Entry{"COMPOSITE", Tok::Composite, Kind::Composite, 0},

    Entry{"COLORBLACK", Tok::Colour, Kind::ColourConst, 0x000000},
    Entry{"COLORWHITE", Tok::Colour, Kind::ColourConst, 0xFFFFFF},
    Entry{"COLORRED", Tok::Colour, Kind::ColourConst, 0x0000FF},
    Entry{"COLORGREEN", Tok::Colour, Kind::ColourConst, 0x00FF00},
    Entry{"COLORBLUE", Tok::Colour, Kind::ColourConst, 0xFF0000},
    Entry{"COLORMAGENTA", Tok::Colour, Kind::ColourConst, 0xFF00FF},
    Entry{"COLORBROWN", Tok::Colour, Kind::ColourConst, 0x000084},
    Entry{"COLORLIGRAY", Tok::Colour, Kind::ColourConst, 0xC6C6C6},
    Entry{"COLORGRAY", Tok::Colour, Kind::ColourConst, 0x848484},
    Entry{"COLORCYAN", Tok::Colour, Kind::ColourConst, 0xFFFF00},
    Entry{"COLORLIBLUE", Tok::Colour, Kind::ColourConst, 0xFFFF00},
    Entry{"COLORLIGREEN", Tok::Colour, Kind::ColourConst, 0x8400FF},
    Entry{"COLORLIRED", Tok::Colour, Kind::ColourConst, 0x8484FF},
    Entry{"COLORLIMAGENTA", Tok::Colour, Kind::ColourConst, 0xFF84FF},
    Entry{"COLORYELLOW", Tok::Colour, Kind::ColourConst, 0x00FFFF},

    Entry{"AND", Tok::And, Kind::Number, 0},
    Entry{"OR", Tok::Or, Kind::Number, 0},
    Entry{"NOT", Tok::Not, Kind::Number, 0},
};

}  // namespace

// Lookup is exact, so lower-case or mixed-case spellings are not keywords and fall through to the
// lexer's other word rules.
std::optional<Keyword> findKeyword(std::string_view word) {
    // A function-local static: initialised once, even when the first calls come at the same time,
    // and reused afterwards.
    static const auto table = [] {
        std::unordered_map<std::string_view, Keyword> m;
        // Fixed entries go in first and emplace never replaces, so if a function ever shared a
        // word with one of them the fixed entry would win.
        for (const auto& e : kEntries) m.emplace(e.word, Keyword{e.tok, Value::of(e.kind, e.code)});
        // Each function becomes Tok::Function with Kind::Call and its code; IF and IFF both carry
        // 2300.
        for (const auto& f : functionTable()) m.emplace(f.name, Keyword{Tok::Function, Value::of(Kind::Call, f.code)});
        return m;
    }();
    const auto it = table.find(word);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace lq::formula
