#pragma once
// The quote records of both families, parallel to the instrument tables, and the process-wide
// update serial of the push handler.

#include <cstdint>
#include <span>
#include <vector>

#include "core/bulk_allocator.h"
#include "core/quote_records.h"

namespace lq {

class QuoteStore {
public:
    std::span<QhQuoteRec> futures() { return m_futures; }
    std::span<const QhQuoteRec> futures() const { return m_futures; }
    std::span<ZqQuoteRec> stocks() { return m_stocks; }
    std::span<const ZqQuoteRec> stocks() const { return m_stocks; }

    QhQuoteRec* futuresQuote(int i) {
        return i >= 0 && static_cast<std::size_t>(i) < m_futures.size() ? &m_futures[static_cast<std::size_t>(i)] : nullptr;
    }
    const QhQuoteRec* futuresQuote(int i) const { return const_cast<QuoteStore*>(this)->futuresQuote(i); }
    ZqQuoteRec* stockQuote(int i) {
        return i >= 0 && static_cast<std::size_t>(i) < m_stocks.size() ? &m_stocks[static_cast<std::size_t>(i)] : nullptr;
    }
    const ZqQuoteRec* stockQuote(int i) const { return const_cast<QuoteStore*>(this)->stockQuote(i); }

    // Starts at 1, advanced after every push message, wraps from 65535 to 1 (never 0), so a view
    // that remembers 0 always redraws.
    std::uint16_t serial() const { return m_serial; }
    void advanceSerial() { m_serial = m_serial == 0xFFFF ? 1 : static_cast<std::uint16_t>(m_serial + 1); }

private:
    friend class MarketData;
    BulkVector<QhQuoteRec> m_futures;
    BulkVector<ZqQuoteRec> m_stocks;
    std::uint16_t m_serial = 1;
};

}  // namespace lq
