#pragma once
// The keyword table of the formula language (upper case only; the language is case-sensitive).

#include <optional>
#include <string_view>

#include "formula/token.h"

namespace lq::formula {

struct Keyword {
    Tok tok;
    Value value;
};

// The keyword spelled exactly `word`, if any (function names included).
std::optional<Keyword> findKeyword(std::string_view word);

}  // namespace lq::formula
