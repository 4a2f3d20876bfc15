/*
 * Splits formula source into tokens on demand: each next() call skips blanks and // comments, then
 * reads one number, word, quoted string or operator, and reports bad input through the optional
 * message callback while carrying on. Words are matched in a fixed order: variety prefix, keyword,
 * COLORrrggbb, LINETHICKn, parameter name, unknown function, then variable. Position and line
 * count live in the lexer, so tokens come out strictly in source order.
 */
#include "formula/lexer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include "formula/keywords.h"

namespace lq::formula {
namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up start and continue words, so GBK names lex as one word.
bool isWordStart(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool isWordChar(int c) { return isWordStart(c) || isDigit(c); }
// Only upper-case hex digits count, so COLORff0000 is not a colour.
bool isUpperHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
int hexValue(char c) { return isDigit(c) ? c - '0' : c - 'A' + 10; }

}  // namespace

// The source ends at its first NUL byte and nothing after it is lexed; without a NUL, find returns
// npos and the whole text is kept.
Lexer::Lexer(std::string_view source, const std::array<std::string, kMaxParams>& params, LexMessageFn messages)
    : m_src(source.substr(0, source.find('\0'))), m_params(params), m_messages(std::move(messages)) {}

// Returns -1 past the end so callers can compare against any character without a bounds check;
// bytes come back unsigned, 0 to 255.
int Lexer::peekByte(std::size_t ahead) const {
    const std::size_t p = m_pos + ahead;
    return p < m_src.size() ? static_cast<unsigned char>(m_src[p]) : -1;
}

// The only place lines are counted, which is why the comment skip moves m_pos directly but stops
// before the line feed.
void Lexer::advance() {
    if (m_pos < m_src.size() && m_src[m_pos] == '\n') ++m_line;
    ++m_pos;
}

Token Lexer::next() {
    for (;;) {
        Token t;
        t.line = m_line;
        const int c = peekByte();
        if (c < 0) {
            // End of input belongs to the line of the last token, so "syntax error" for a missing
            // final ";" lands on the formula's last line even when a line feed follows it.
            t.tok = Tok::End;
            t.line = m_lastTokenLine;
            return t;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            advance();
            continue;
        }
        if (c == '/' && peekByte(1) == '/') {
            while (peekByte() >= 0 && peekByte() != '\n') ++m_pos;
            continue;
        }
        // A '.' starts a number only before a digit, as in ".5"; otherwise it becomes Tok::Point
        // below.
        if (isDigit(c) || (c == '.' && isDigit(peekByte(1)))) {
            if (scanNumber(t)) {
                m_lastTokenLine = t.line;
                return t;
            }
            continue;
        }
        if (isWordStart(c)) {
            scanWord(t);
            m_lastTokenLine = t.line;
            return t;
        }
        if (c == '\'' || c == '"') {
            if (scanString(t, static_cast<char>(c))) {
                m_lastTokenLine = t.line;
                return t;
            }
            continue;
        }
        // The following byte picks the two-character operators; ':=' is Assign while ':' alone is
        // Output.
        const int d = peekByte(1);
        auto two = [&](Tok tok) {
            m_pos += 2;
            t.tok = tok;
        };
        auto one = [&](Tok tok) {
            m_pos += 1;
            t.tok = tok;
        };
        switch (c) {
            case ':': d == '=' ? two(Tok::Assign) : one(Tok::Output); break;
            case '>': d == '=' ? two(Tok::Ge) : one(Tok::Gt); break;
            case '<': d == '=' ? two(Tok::Le) : one(Tok::Lt); break;
            // A lone '&' or '|' sets no token and is reported as an illegal character below.
            case '&':
                if (d == '&') two(Tok::And);
                break;
            case '|':
                if (d == '|') two(Tok::Or);
                break;
            case '+': one(Tok::Plus); break;
            case '-': one(Tok::Minus); break;
            case '*': one(Tok::Star); break;
            case '/': one(Tok::Slash); break;
            case '(': one(Tok::LParen); break;
            case ')': one(Tok::RParen); break;
            case '=': one(Tok::Eq); break;
            case ',': one(Tok::Comma); break;
            case '.': one(Tok::Point); break;
            case '$': one(Tok::Dollar); break;
            case '#': one(Tok::Hash); break;
            case ';': one(Tok::Semicolon); break;
            default: break;
        }
        // Tok::End stands for "nothing matched" here, since real end of input has already returned
        // above.
        if (t.tok != Tok::End) {
            m_lastTokenLine = t.line;
            return t;
        }
        // The offending byte is shown in hex and skipped one byte at a time, so a run of bad bytes
        // gives one warning each.
        char text[40];
        std::snprintf(text, sizeof text, "非法字符 '0x%02x',跳过", c);
        if (m_messages) m_messages(text, m_line, Severity::Warning);
        advance();
    }
}

// Takes digits, then an optional '.' with more digits; an exponent is read only after a '.', so
// "1e5" is the integer 1 followed by the word "e5", while "5.e3" is the real 5000. Always returns
// true.
bool Lexer::scanNumber(Token& t) {
    const std::size_t start = m_pos;
    std::size_t p = m_pos;
    auto at = [&](std::size_t i) { return i < m_src.size() ? static_cast<unsigned char>(m_src[i]) : -1; };
    while (isDigit(at(p))) ++p;
    bool real = false;
    if (at(p) == '.') {
        real = true;
        ++p;
        while (isDigit(at(p))) ++p;
        // An exponent belongs to the number only when digits follow it ("5.e" is 5. and e).
        if (at(p) == 'E' || at(p) == 'e') {
            std::size_t q = p + 1;
            if (at(q) == '+' || at(q) == '-') ++q;
            if (isDigit(at(q))) {
                while (isDigit(at(q))) ++q;
                p = q;
            }
        }
    }
    const std::string text(m_src.substr(start, p - start));
    m_pos = p;
    if (real) {
        errno = 0;
        const double v = std::strtod(text.c_str(), nullptr);
        // Overflow still yields a Real token holding infinity after the error; an ERANGE from
        // underflow, where the value is not infinite, is not reported.
        if (errno == ERANGE && std::isinf(v) && m_messages) m_messages("number too big", t.line, Severity::Error);
        t.tok = Tok::Real;
        t.value = Value::num(v);
        return true;
    }
    // An integer beyond 32 bits keeps its exact value as a number; where a small integer is
    // required (REAL_HQ, FINANCE, LINE_THICK, RGB) it is simply out of range.
    errno = 0;
    const double v = std::strtod(text.c_str(), nullptr);
    t.tok = Tok::Integer;
    t.value = Value::num(v);
    // Converting a double beyond the int64 range is undefined, hence the clamp; 9.2e18 lies just
    // below INT64_MAX, so 12345678901234567890 gives integer INT64_MAX while value keeps about
    // 1.2346e19.
    t.integer = v >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(v);
    return true;
}

void Lexer::scanWord(Token& t) {
    const std::size_t start = m_pos;
    std::size_t p = m_pos;
    while (p < m_src.size() && isWordChar(static_cast<unsigned char>(m_src[p]))) ++p;
    const std::string_view word = m_src.substr(start, p - start);

    // Variety prefix "A." to "E." is two bytes, longer than the one-letter identifier.
    if (word.size() == 1 && word[0] >= 'A' && word[0] <= 'E' && p < m_src.size() && m_src[p] == '.') {
        m_pos = p + 1;
        t.tok = Tok::VarietyPrefix;
        t.value = Value::of(Kind::Number, word[0] - 64);
        return;
    }
    m_pos = p;
    if (auto kw = findKeyword(word)) {
        t.tok = kw->tok;
        t.value = kw->value;
        return;
    }
    // Reached only by words that are not keywords. COLOR00FF00 gives r 0, g 255, b 0 and value 255
    // x 256 = 0x00FF00, the same as COLORGREEN.
    if (word.size() == 11 && word.substr(0, 5) == "COLOR") {
        bool hex = true;
        for (char ch : word.substr(5)) hex = hex && isUpperHex(ch);
        if (hex) {
            const int r = hexValue(word[5]) * 16 + hexValue(word[6]);
            const int g = hexValue(word[7]) * 16 + hexValue(word[8]);
            const int b = hexValue(word[9]) * 16 + hexValue(word[10]);
            t.tok = Tok::Colour;
            t.value = Value::of(Kind::ColourConst, r + g * 256 + b * 65536);
            return;
        }
    }
    // LINETHICK1 to LINETHICK9 give thickness 1 to 9; LINETHICK0 and LINETHICK10 go on to the
    // rules below.
    if (word.size() == 10 && word.substr(0, 9) == "LINETHICK" && word[9] >= '1' && word[9] <= '9') {
        t.tok = Tok::LineThick;
        t.value = Value::of(Kind::LineThick, word[9] - '0');
        return;
    }
    // Names are scanned up to the first empty slot, so a name after an empty slot never matches; a
    // parameter spelled like a keyword is taken as the keyword.
    for (std::size_t i = 0; i < kMaxParams && !m_params[i].empty(); ++i) {
        if (m_params[i] == word) {
            t.tok = Tok::Parameter;
            t.value = Value::of(Kind::Param, static_cast<std::int32_t>(i));
            return;
        }
    }
    t.text = std::string(word);
    // Only a '(' directly after the word counts: "FOO(" is reported as an unknown function, while
    // "FOO (" with a space is a variable.
    if (m_pos < m_src.size() && m_src[m_pos] == '(') {
        if (m_messages) m_messages("使用未知函数", t.line, Severity::Error);
        t.tok = Tok::UnknownFunction;
        return;
    }
    t.tok = Tok::Variable;
}

bool Lexer::scanString(Token& t, char quote) {
    const std::size_t open = m_pos;
    // At least one character is taken, then the closing quote is looked for within 300
    // characters of the opening one. Line feeds inside are not counted as lines.
    std::size_t p = open + 2;
    const std::size_t limit = open + kMaxStringChars + 1;
    while (p <= limit && p < m_src.size() && m_src[p] != quote) ++p;
    // For 'AB' opened at 0: p starts at 2, stops at the quote at 3, giving strFirst 1 and strLast
    // 2, and lexing resumes at 4; the range is inclusive offsets into the NUL-truncated source.
    // Because the byte after the opening quote is always content, '' does not close at once.
    if (open + 1 < m_src.size() && p <= limit && p < m_src.size()) {
        t.tok = Tok::String;
        t.strFirst = static_cast<std::uint32_t>(open + 1);
        t.strLast = static_cast<std::uint32_t>(p - 1);
        m_pos = p + 1;
        return true;
    }
    // A failed string skips the whole span searched, up to the limit or the end, and next() goes
    // on from there.
    m_pos = std::min(m_src.size(), limit);
    if (m_messages) m_messages("字符串错", t.line, Severity::Error);
    return false;
}

// Short token names for messages; "?" comes only for values outside the listed enumerators.
std::string_view tokName(Tok t) {
    switch (t) {
        case Tok::End: return "end";
        case Tok::Real: return "real";
        case Tok::Integer: return "integer";
        case Tok::Function: return "function";
        case Tok::PriceField: return "price";
        case Tok::RealField: return "realfield";
        case Tok::TimeField: return "time";
        case Tok::IndexMone: return "index_mone";
        case Tok::DrawStyle: return "style";
        case Tok::Signal: return "signal";
        case Tok::LineThick: return "linethick";
        case Tok::LineThickCall: return "line_thick";
        case Tok::RealHq: return "real_hq";
        case Tok::Finance: return "finance";
        case Tok::Capital: return "capital";
        case Tok::Rgb: return "rgb";
        case Tok::Composite: return "composite";
        case Tok::Colour: return "colour";
        case Tok::VarietyPrefix: return "prefix";
        case Tok::Assign: return ":=";
        case Tok::Output: return ":";
        case Tok::Plus: return "+";
        case Tok::Minus: return "-";
        case Tok::Star: return "*";
        case Tok::Slash: return "/";
        case Tok::LParen: return "(";
        case Tok::RParen: return ")";
        case Tok::Eq: return "=";
        case Tok::Gt: return ">";
        case Tok::Ge: return ">=";
        case Tok::Lt: return "<";
        case Tok::Le: return "<=";
        case Tok::And: return "and";
        case Tok::Or: return "or";
        case Tok::Not: return "not";
        case Tok::Parameter: return "param";
        case Tok::UnknownFunction: return "unknown_function";
        case Tok::Variable: return "variable";
        case Tok::String: return "string";
        case Tok::Comma: return ",";
        case Tok::Point: return ".";
        case Tok::Dollar: return "$";
        case Tok::Hash: return "#";
        case Tok::Semicolon: return ";";
    }
    return "?";
}

}  // namespace lq::formula
