#pragma once
// Views that ask the quote server for data are named on the wire by a 32-bit handle that travels
// in the tag of the request and comes back in the reply. A handle is never reused while the
// process runs (short of 2^32 opens), so a reply to a closed view finds nothing and is dropped; it
// can never reach another view that happens to occupy the same memory.

#include <cstdint>
#include <unordered_map>

#include "platform/bytes.h"
#include "quotelink/message_header.h"

namespace lq {

using ViewHandle = std::uint32_t;

class QuoteView {
public:
    virtual ~QuoteView() = default;
    // A reply whose tag names this view; `message` is the whole message, header included.
    virtual void onQuoteMessage(const MessageHeader& header, ByteView message) = 0;
};

class ViewRegistry {
public:
    // The view's page number is stamped into its requests.
    ViewHandle add(QuoteView& view, std::uint16_t page);
    void remove(ViewHandle handle);
    QuoteView* find(ViewHandle handle) const;
    std::uint16_t page(ViewHandle handle) const;
    std::size_t size() const { return m_views.size(); }

private:
    struct Entry {
        QuoteView* view;
        std::uint16_t page;
    };
    std::unordered_map<ViewHandle, Entry> m_views;
    ViewHandle m_next = 1;
};

}  // namespace lq
