#pragma once
// The text of one edit field of the ticket with its selection, so that the keyboard rules (a lots
// field selected whole on focus, a price field with its last digits selected so that typing
// replaces them) can be driven and checked without a widget.

#include <algorithm>
#include <cstddef>
#include <string>

namespace lq {

struct TicketEdit {
    std::string text;
    std::size_t selStart = 0, selEnd = 0;  // the selection; empty = the cursor at selEnd

    void set(std::string t) {
        text = std::move(t);
        selStart = selEnd = text.size();
    }
    void selectAll() {
        selStart = 0;
        selEnd = text.size();
    }
    void selectLast(std::size_t n) {
        selEnd = text.size();
        selStart = text.size() - std::min(n, text.size());
    }
    // Typing replaces the selection.
    void type(char c) {
        text.replace(selStart, selEnd - selStart, 1, c);
        selStart = selEnd = selStart + 1;
    }
    void backspace() {
        if (selStart == selEnd && selStart > 0) --selStart;
        text.erase(selStart, selEnd - selStart);
        selEnd = selStart;
    }
};

}  // namespace lq
