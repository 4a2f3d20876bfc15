/*
 * Keeps the first shown row, the page size and the selection consistent with the row count. Every
 * public change ends in clamp, and count or size changes also pull the page to the selection. Keys
 * wrap between the first and last pages, while the wheel stops at a full last page.
 */
#include "quotes/paging.h"

#include <algorithm>

namespace lq {

// First row of the last page, on a multiple of P: N=25, P=10 gives 20; N=20 gives 10.
int Paging::lastPageFirst() const { return count > 0 ? pageRows * ((count - 1) / pageRows) : 0; }

int Paging::end() const { return std::min(count, first + pageRows); }

void Paging::clamp() {
    if (pageRows < 1) pageRows = 1;
    if (count <= 0) {
        count = 0;
        first = selected = 0;
        return;
    }
    // F is only kept below N here, so after Page Down or End a page may show fewer than P rows.
    first = std::clamp(first, 0, count - 1);
    selected = std::clamp(selected, 0, count - 1);
}

void Paging::keepSelectionVisible() {
    if (selected < first) first = selected;
    // E.g. P=10, F=0, selection 14 gives F=5, putting the selection on the bottom row.
    if (selected >= first + pageRows) first = selected - pageRows + 1;
    clamp();
}

void Paging::scroll(int delta) {
    clamp();
    if (count == 0) return;
    // The upper bound N−P keeps the last page full: N=25, P=10, F=12 and delta 5 gives F=15, not
    // 17.
    first = std::clamp(first + delta, 0, std::max(0, count - pageRows));
    selected = std::clamp(selected, first, std::min(count, first + pageRows) - 1);
}

void Paging::key(TableKey k, int repeat) {
    clamp();
    if (count == 0) return;
    const int step = std::max(repeat, 1);
    const int offset = selected - first;
    switch (k) {
        case TableKey::PageUp:
            // From the first page round to the last; from a page that starts above row P, to row 0
            // rather than below it.
            first = first == 0 ? lastPageFirst() : std::max(first - pageRows, 0);
            selected = std::min(first + offset, count - 1);
            break;
        case TableKey::PageDown:
            first += pageRows;
            // With N=25, P=10, Page Down from F=20 reaches 30, past the end, so it wraps to 0; the
            // selection keeps its offset on the page, capped at the last row.
            if (first >= count) first = 0;
            selected = std::min(first + offset, count - 1);
            break;
        case TableKey::Up:
            selected = std::max(selected - step, 0);
            keepSelectionVisible();
            break;
        case TableKey::Down:
            selected = selected + step < count ? selected + step : count - 1;
            keepSelectionVisible();
            break;
        case TableKey::Home:
            first = selected = 0;
            break;
        case TableKey::End:
            selected = count - 1;
            first = lastPageFirst();
            break;
    }
    clamp();
}

void Paging::setCount(int n) {
    count = n;
    clamp();
    keepSelectionVisible();
}

void Paging::setPageRows(int p) {
    pageRows = std::max(p, 1);
    clamp();
    keepSelectionVisible();
}

}  // namespace lq
