#pragma once
// What a quote table asks the server to push: its visible rows, extended by 16 rows in the
// direction the user moves, as a rows request (0x0300; 0x0308 while big-deal columns show; 0x03A0
// family for a server ranking).

#include <cstdint>
#include <span>

#include "platform/bytes.h"
#include "quotes/report_item.h"

namespace lq {

constexpr int kRequestLookAhead = 16;

struct RowRange {
    int begin = 0, end = 0;
    friend bool operator==(RowRange, RowRange) = default;
};

// direction: −1 moving up, +1 moving down, 0 neither.
RowRange requestRange(int first, int pageRows, int count, int direction);

struct RowsRequestKind {
    bool bigDeal = false;  // big-deal columns on
    bool ranking = false;  // the page shows a server ranking
};

Bytes encodeRowsRequest(std::span<const ReportItem> rows, RowRange range, std::uint16_t sequence, RowsRequestKind kind);

}  // namespace lq
