/*
 * Runs the formula lexer over small sources and compares a flattened text form of its output with
 * expected strings. scan builds one Lexer per source and reads tokens until End, writing each as
 * "kind:payload" separated by spaces. It also appends every diagnostic the lexer reports through
 * its callback as "line|E|text;" or "line|W|text;". The table test pairs sources with the expected
 * token and message strings for keywords, numbers, operators and edge cases. The remaining tests
 * cover parameter names, GBK-encoded identifiers, the string length limit and line counting.
 */
#include <gtest/gtest.h>

#include "formula/lexer.h"
#include "platform/gbk.h"

namespace lq::formula {
namespace {

// Both fields are compared as whole strings, so token order and the exact separators matter.
struct Scan {
    std::string tokens;    // "kind:payload kind:payload ..."
    std::string messages;  // "line|W/E|text;..."
};

// params defaults to six empty names, so no parameter token can appear unless a test passes names.
Scan scan(std::string_view src, std::array<std::string, kMaxParams> params = {}) {
    Scan out;
    // The callback captures out by reference; both live in this frame, so out outlives the lexer
    // that calls it.
    Lexer lx(src, params, [&](const std::string& text, int line, Severity sev) {
        out.messages += std::to_string(line) + (sev == Severity::Error ? "|E|" : "|W|") + text + ";";
    });
    // End itself is never written, so an empty or comment-only source gives an empty token string.
    for (;;) {
        const Token t = lx.next();
        if (t.tok == Tok::End) break;
        // A space goes only between tokens, never before the first or after the last.
        if (!out.tokens.empty()) out.tokens += ' ';
        out.tokens += tokName(t.tok);
        switch (t.tok) {
            case Tok::Real:
            case Tok::Integer: {
                char buf[32];
                // %g keeps six significant digits, so 4294967296 prints as 4.29497e+09 and an
                // overflowing literal prints as inf.
                std::snprintf(buf, sizeof buf, ":%g", t.value.number);
                out.tokens += buf;
                break;
            }
            case Tok::Variable:
            // Identifiers are shown by their exact source text, so case differences stay visible.
            case Tok::UnknownFunction: out.tokens += ":" + t.text; break;
            case Tok::String:
                // Strings are shown by the first and last offsets of their contents: in "'abc'
                // \"a'b\"" the contents are 1-3, and the second string opens at offset 6, so its
                // contents are 7-9.
                out.tokens += ":" + std::to_string(t.strFirst) + "-" + std::to_string(t.strLast);
                break;
            case Tok::Function: case Tok::PriceField: case Tok::RealField: case Tok::TimeField:
            case Tok::IndexMone: case Tok::DrawStyle: case Tok::Signal: case Tok::LineThick:
            case Tok::Capital: case Tok::Colour: case Tok::VarietyPrefix: case Tok::Parameter:
                // Keyword kinds print their numeric code; operators and punctuation fall to
                // default and print only the kind name.
                out.tokens += ":" + std::to_string(t.value.code);
                break;
            default: break;
        }
    }
    return out;
}

// messages defaults to an empty string, so a case without a third member expects no diagnostics.
struct Case {
    std::string_view src;  // not a C string: a case may hold a NUL
    const char* tokens;
    const char* messages = "";
};

// Every keyword kind, with its payload, and the scanner's edge cases.
TEST(FormulaLexer, TokenTable) {
    // Each entry is an independent scan: "1E5" shows an exponent is only taken after a decimal
    // point, since it splits into integer 1 and identifier E5, while "2.E2" is the real 200.
    const Case cases[] = {
        {"1. 1.5 2.5E+3 .5 7", "real:1 real:1.5 real:2500 real:0.5 integer:7"},
        {"1E5", "integer:1 variable:E5"},
        {"5.e", "real:5 variable:e"},
        {"1.5.3", "real:1.5 real:0.3"},
        {"2.E2 3.5e-1", "real:200 real:0.35"},
        {"4294967296", "integer:4.29497e+09"},
        {"MA( MA1 MAX1 CLOSEX IFF( IF(", "function:2100 ( variable:MA1 variable:MAX1 variable:CLOSEX function:2300 ( function:2300 ("},
        {"O OPEN H HIGH L LOW C CLOSE V VOL OPENINT AMOUNT",
         "price:1 price:1 price:2 price:2 price:3 price:3 price:4 price:4 price:5 price:5 price:6 price:7"},
        {"TICK_PRICE TICK_BUY TICK_SELL TICK_TOTAL", "price:16 price:17 price:18 price:19"},
        {"REAL_PRECLOSE REAL_NEW REAL_SELLVOL", "realfield:3 realfield:7 realfield:15"},
        {"PERIOD DATE WEEKDAY TOTALBARSCOUNT ISLASTBAR DRAWNULL", "time:0 time:1 time:8 time:21 time:23 time:100"},
        {"INDEX_MONE INDEX_MONEY", "index_mone:0 variable:INDEX_MONEY"},
        {"STICK COLORSTICK VOLSTICK LINESTICK UNCARE_AXIS", "style:0 style:1 style:2 style:8 style:7"},
        {"BUY BK BP SK SELL SP BPK SPK SKBK SPBP BKSK BPSP KSTAR",
         "signal:0 signal:0 signal:1 signal:2 signal:3 signal:3 signal:16 signal:18 signal:34 signal:39 signal:40 "
         "signal:45 signal:64"},
        {"LINETHICK1 LINETHICK9 LINETHICK0 LINETHICK10 LINE_THICK",
         "linethick:1 linethick:9 variable:LINETHICK0 variable:LINETHICK10 line_thick"},
        {"REAL_HQ DYNAINFO FINANCE CAPITAL RGB COLOR COMPOSITE", "real_hq real_hq finance capital:7 rgb rgb composite"},
        {"COLORRED COLORBLUE COLORLIBLUE COLORLIGREEN COLORFF0000 COLOR0000FF COLORff0000 COLORFF000",
         "colour:255 colour:16711680 colour:16776960 colour:8651007 colour:255 colour:16711680 variable:COLORff0000 "
         "variable:COLORFF000"},
        {"A.CLOSE E.VOL F.X a.close", "prefix:1 price:4 prefix:5 price:5 variable:F . variable:X variable:a . variable:close"},
        {"AB.C", "variable:AB . price:4"},
        {":= : + - * / ( ) = > >= < <= && AND || OR NOT <>",
         ":= : + - * / ( ) = > >= < <= and and or or not < >"},
        {", . $ # ;", ", . $ # ;"},
        {"close Close", "variable:close variable:Close"},
        {"'abc' \"a'b\"", "string:1-3 string:7-9"},
        {"''' x", "string:1-1 variable:x"},
        {"// only a comment\n\n  // another\n", ""},
        {"X // note\nY", "variable:X variable:Y"},
        {"{comment}", "variable:comment", "1|W|非法字符 '0x7b',跳过;1|W|非法字符 '0x7d',跳过;"},
        {"! % & ? @ [ \\ ] ^ ` | ~", "",
         "1|W|非法字符 '0x21',跳过;1|W|非法字符 '0x25',跳过;1|W|非法字符 '0x26',跳过;1|W|非法字符 '0x3f',跳过;"
         "1|W|非法字符 '0x40',跳过;1|W|非法字符 '0x5b',跳过;1|W|非法字符 '0x5c',跳过;1|W|非法字符 '0x5d',跳过;"
         "1|W|非法字符 '0x5e',跳过;1|W|非法字符 '0x60',跳过;1|W|非法字符 '0x7c',跳过;1|W|非法字符 '0x7e',跳过;"},
        {"XYZ(", "unknown_function:XYZ (", "1|E|使用未知函数;"},
        {"\n\n1.0E999", "real:inf", "3|E|number too big;"},
        {std::string_view("X\0Y", 3), "variable:X"},  // the text ends at a NUL
    };
    for (const auto& c : cases) {
        const Scan s = scan(c.src);
        // Streaming c.src names the failing source in the report.
        EXPECT_EQ(s.tokens, c.tokens) << c.src;
        EXPECT_EQ(s.messages, c.messages) << c.src;
    }
}

TEST(FormulaLexer, ParametersBeatVariablesAndStopAtFirstEmptyName) {
    // N and M become parameters 0 and 1, but the empty third name ends the list, so K stays a
    // variable although it is the fourth name.
    const Scan s = scan("N M N1 K", {"N", "M", "", "K", "", ""});
    EXPECT_EQ(s.tokens, "param:0 param:1 variable:N1 variable:K");
    // A parameter followed by "(" is still a parameter, not an unknown function.
    EXPECT_EQ(scan("N(", {"N", "", "", "", "", ""}).tokens, "param:0 (");
}

TEST(FormulaLexer, GbkBytesAreLetters) {
    // The source and the expected identifier go through the same gbk call, so the check holds for
    // whatever bytes gbk yields; what matters is that they form one identifier.
    const std::string src = gbk("均线:=C;");
    const Scan s = scan(src);
    EXPECT_EQ(s.tokens, "variable:" + gbk("均线") + " := price:4 ;");
}

TEST(FormulaLexer, StringsLongerThan300CharactersAreRefused) {
    const std::string ok = "'" + std::string(300, 'x') + "' Y";
    // Exactly 300 characters are accepted: with the quote at offset 0, the contents run from 1 to
    // 300.
    EXPECT_EQ(scan(ok).tokens, "string:1-300 variable:Y");
    // The scan goes on after the 300 characters it took: the 301st is an identifier and the
    // closing quote opens a string that is never closed.
    const std::string tooLong = "'" + std::string(301, 'x') + "'";
    const Scan s = scan(tooLong);
    EXPECT_EQ(s.tokens, "variable:x");
    EXPECT_EQ(s.messages, "1|E|字符串错;1|E|字符串错;");
    // An unclosed string with no overflow reports a single error.
    EXPECT_EQ(scan("'abc").messages, "1|E|字符串错;");
    // Line feeds inside a string do not count as lines.
    EXPECT_EQ(scan("'a\nb' !").messages, "1|W|非法字符 '0x21',跳过;");
}

TEST(FormulaLexer, LineNumbersCountLineFeeds) {
    const Scan s = scan("X\r\n\r\n!\nY");
    EXPECT_EQ(s.messages, "3|W|非法字符 '0x21',跳过;");
}

}  // namespace
}  // namespace lq::formula
