#pragma once
// A row of a quote table and an entry of a block file: the instrument key, its index in the
// tables of its family and the relative-contract code.

#include <cstdint>

#include "core/instrument_key.h"
#include "platform/bytes.h"

namespace lq {

// Relative-contract codes of byte 9.
constexpr std::uint8_t kRelativeNone = 0;
constexpr std::uint8_t kRelativeMain = 240;
constexpr std::uint8_t kRelativeAll = 255;

struct [[gnu::packed]] ReportItem {
    static constexpr std::size_t kSize = 10;

    InstrumentKey key;
    std::int16_t index = -1;
    std::uint8_t relative = kRelativeNone;

    static ReportItem of(const InstrumentRef& ref) { return {ref.key, ref.index, kRelativeNone}; }
    InstrumentRef ref() const { return InstrumentRef{key, index, 0}; }
    bool futures() const { return key.market >= 0x30; }

    void encode(ByteWriter& w) const;
    static ReportItem decode(ByteReader& r);
    friend bool operator==(const ReportItem& a, const ReportItem& b) {
        return a.key == b.key && a.index == b.index && a.relative == b.relative;
    }
};
static_assert(sizeof(ReportItem) == ReportItem::kSize);

}  // namespace lq
