#pragma once
// Bars as CSV text for the command line: "time,open,high,low,close,volume[,extra]", one bar a line,
// with an optional header. Time is epoch seconds or "YYYY-MM-DD[ HH:MM[:SS]]" in China time; prices
// are decimals, stored scaled by 10^decimals as the terminal keeps them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/tech_obj_former.h"
#include "history/kline_rec.h"

namespace lq::analysis {

struct BarCsv {
    std::vector<KLineRec> bars;
    std::string error;  // empty when every line was read
};

// Reads the whole text; the first bad line stops the reading with an error naming it.
BarCsv parseBarCsv(std::string_view text, int decimals);

// The evaluated lines as CSV: "time," + the line names (unnamed lines numbered from 1), one row a
// bar, values with "%.9g", an empty field for no value; signal lines print 1 where set, drawing
// lines their first value where set.
std::string formatEvalCsv(const CTechObjFormer& former, const std::vector<KLineRec>& bars);

}  // namespace lq::analysis
