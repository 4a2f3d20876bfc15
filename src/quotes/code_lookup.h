#pragma once
// Typing a code or its letters finds an instrument: the code list's code (or exchange ID) and
// short text are matched from their start, case-insensitively; exact codes come first.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/market_data.h"

namespace lq {

struct CodeMatch {
    InstrumentRef ref;
    std::string code;  // UTF-8
    std::string name;
    std::string extra;
};

std::vector<CodeMatch> findInstruments(const MarketData& md, std::string_view typedUtf8, std::size_t limit = 20);

}  // namespace lq
