/*
 * Maps handles to views and their page numbers, handing out ever-increasing handles.
 */
#include "quotelink/view_registry.h"

namespace lq {

ViewHandle ViewRegistry::add(QuoteView& view, std::uint16_t page) {
    while (m_next == 0 || m_views.count(m_next)) ++m_next;
    const ViewHandle h = m_next++;
    m_views.emplace(h, Entry{&view, page});
    return h;
}

void ViewRegistry::remove(ViewHandle handle) { m_views.erase(handle); }

QuoteView* ViewRegistry::find(ViewHandle handle) const {
    if (handle == 0) return nullptr;
    const auto it = m_views.find(handle);
    return it == m_views.end() ? nullptr : it->second.view;
}

std::uint16_t ViewRegistry::page(ViewHandle handle) const {
    const auto it = m_views.find(handle);
    // An unknown handle gives page 0.
    return it == m_views.end() ? 0 : it->second.page;
}

}  // namespace lq
