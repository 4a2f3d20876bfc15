#pragma once
// The formula lexer: longest match over GBK bytes (bytes 0x80-0xFF count as letters), keywords
// before identifiers, parameters before variables. Lexical problems are reported and the scan
// goes on; they never stop it.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "formula/token.h"

namespace lq::formula {

enum class Severity { Warning, Error };

// text (UTF-8), line, severity
using LexMessageFn = std::function<void(const std::string&, int, Severity)>;

inline constexpr std::size_t kMaxParams = 6;
inline constexpr std::size_t kMaxStringChars = 300;

class Lexer {
public:
    // `source` is GBK; it ends at its first NUL byte. `params` are the formula's parameter names;
    // the scan of them stops at the first empty one.
    Lexer(std::string_view source, const std::array<std::string, kMaxParams>& params, LexMessageFn messages);

    Token next();
    int line() const { return m_line; }
    std::string_view source() const { return m_src; }

private:
    int peekByte(std::size_t ahead = 0) const;
    void advance();  // one byte, counting line feeds
    bool scanNumber(Token& t);
    void scanWord(Token& t);
    bool scanString(Token& t, char quote);

    std::string_view m_src;
    const std::array<std::string, kMaxParams>& m_params;
    LexMessageFn m_messages;
    std::size_t m_pos = 0;
    int m_line = 1;
    int m_lastTokenLine = 1;
};

}  // namespace lq::formula
