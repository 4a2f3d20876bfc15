#pragma once
// Paging of a quote table: a page of P rows starting at the first row F out of N, and the
// selected row the keys move.

namespace lq {

enum class TableKey { PageUp, PageDown, Up, Down, Home, End };

struct Paging {
    int first = 0;     // F
    int selected = 0;  // the highlighted row, always on the shown page while N > 0
    int pageRows = 1;  // P
    int count = 0;     // N

    // Page Up from the first page goes to the last, Page Down past the end to the first; Up and
    // Down move the selection by the key's repeat count (at least 1) and the page follows it.
    void key(TableKey k, int repeat = 1);
    // The mouse wheel: the rows move by `delta` (the last page stays full) and the selection
    // stays on the page shown.
    void scroll(int delta);
    // After N or P changed (a new page, a resize): F and the selection stay inside the table.
    void setCount(int n);
    void setPageRows(int p);
    void reset() { first = selected = 0; }
    int lastPageFirst() const;
    // Rows shown: [first, end()).
    int end() const;

private:
    void keepSelectionVisible();
    void clamp();
};

}  // namespace lq
