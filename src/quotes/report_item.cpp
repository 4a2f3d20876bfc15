/*
 * Writes and reads a row as its key, then the i16 index and the relative byte, in matching order.
 */
#include "quotes/report_item.h"

namespace lq {

void ReportItem::encode(ByteWriter& w) const {
    key.encode(w);
    w.i16(index).u8(relative);
}

ReportItem ReportItem::decode(ByteReader& r) {
    ReportItem it;
    it.key = InstrumentKey::decode(r);
    it.index = r.i16();
    it.relative = r.u8();
    return it;
}

}  // namespace lq
