/*
 * Writes a bar as its seven 32-bit fields in declaration order (28 bytes), and builds merged and
 * flat bars; decode must read the fields in exactly the order encode writes them.
 */
#include "history/kline_rec.h"

#include <algorithm>

#include "platform/saturate.h"

namespace lq {

void KLineRec::encode(ByteWriter& w) const {
    w.i32(time).i32(open).i32(high).i32(low).i32(close).i32(volume).i32(extra);
}

KLineRec KLineRec::decode(ByteReader& r) {
    KLineRec k;
    r.read(k.time);
    r.read(k.open);
    r.read(k.high);
    r.read(k.low);
    r.read(k.close);
    r.read(k.volume);
    r.read(k.extra);
    return k;
}

void mergeBar(KLineRec& into, const KLineRec& newer, std::uint8_t classByte) {
    into.close = newer.close;
    into.high = std::max(into.high, newer.high);
    into.low = std::min(into.low, newer.low);
    // Volume is added with addCount32 and a summed extra with addSat32, not with plain addition.
    into.volume = addCount32(into.volume, newer.volume);
    switch (extraRule(classByte)) {
        case ExtraRule::Sum: into.extra = addSat32(into.extra, newer.extra); break;
        case ExtraRule::Latest: into.extra = newer.extra; break;
        // First keeps the older bar's extra unchanged.
        case ExtraRule::First: break;
    }
}

KLineRec emptyBar(std::int32_t time, std::int32_t previousClose, std::int32_t previousExtra, std::uint8_t classByte) {
    KLineRec k;
    k.time = time;
    k.open = k.high = k.low = k.close = previousClose;
    k.volume = 0;
    // Only open-interest classes carry the previous extra into a flat bar; any other class gets 0,
    // since nothing traded.
    k.extra = (classByte & kBarClassOpenInterest) ? previousExtra : 0;
    return k;
}

}  // namespace lq
