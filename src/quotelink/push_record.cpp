#include "quotelink/push_record.h"

#include <bit>

#include "quotelink/message_codes.h"

namespace lq {

using detail::countBits;

int pushBitOfSlot(PushFamily family, bool snapshot, int slot) {
    const auto& map = pushSlotMap(family, snapshot);
    for (int b = 0; b < 32; ++b)
        if (map[static_cast<std::size_t>(b)] == slot) return b;
    return -1;
}

bool PushRecord::setSlot(PushFamily family, int slot, std::int32_t v) {
    const int bit = pushBitOfSlot(family, snapshot(), slot);
    if (bit < 0) return false;
    setBit(bit, v);
    return true;
}

std::size_t PushRecord::encodedSize(PushFamily family) const {
    std::size_t n = kHeadSize + 4u * static_cast<std::size_t>(countBits(valueBits(family)));
    if (hasBigBlocks(family)) {
        if (flags & kPushBigSell) n += PushBigDealBlock::kSize;
        if (flags & kPushBigBuy) n += PushBigDealBlock::kSize;
    }
    return n;
}

void PushRecord::encode(ByteWriter& w, PushFamily family) const {
    w.u8(flags).u8(market).i16(index).u32(mask);
    for (std::uint32_t bits = valueBits(family); bits; bits &= bits - 1)
        w.i32(value[static_cast<std::size_t>(std::countr_zero(bits))]);
    if (hasBigBlocks(family)) {
        if (flags & kPushBigSell) bigSell.encode(w);
        if (flags & kPushBigBuy) bigBuy.encode(w);
    }
}

bool PushRecord::decode(ByteReader& r, PushFamily family, PushRecord& out) {
    const ByteView head = r.view(kHeadSize);
    if (head.empty()) return false;
    out.flags = head[0];
    out.market = head[1];
    out.index = ByteReader::fromLittle<std::int16_t>(head.data() + 2);
    out.mask = ByteReader::fromLittle<std::uint32_t>(head.data() + 4);
    const std::uint32_t bits = out.valueBits(family);
    // One bounds check for the whole value block.
    const ByteView values = r.view(4u * static_cast<std::size_t>(countBits(bits)));
    if (!r.ok()) return false;
    const std::uint8_t* p = values.data();
    for (std::uint32_t b = bits; b; b &= b - 1, p += 4)
        out.value[static_cast<std::size_t>(std::countr_zero(b))] = ByteReader::fromLittle<std::int32_t>(p);
    if (out.hasBigBlocks(family)) {
        if (out.flags & kPushBigSell) out.bigSell = PushBigDealBlock::decode(r);
        if (out.flags & kPushBigBuy) out.bigBuy = PushBigDealBlock::decode(r);
    }
    return r.ok();
}

Bytes encodePush(std::span<const PushRecord> stocks, std::span<const PushRecord> futures) {
    std::size_t size = 6;
    for (const auto& s : stocks) size += s.encodedSize(PushFamily::Stock);
    for (const auto& f : futures) size += f.encodedSize(PushFamily::Futures);
    Bytes out;
    out.reserve(size);
    ByteWriter w(out);
    w.u16(msg::kPush).i16(static_cast<std::int16_t>(stocks.size())).i16(static_cast<std::int16_t>(futures.size()));
    for (const auto& s : stocks) s.encode(w, PushFamily::Stock);
    for (const auto& f : futures) f.encode(w, PushFamily::Futures);
    return out;
}

PushCheck checkPush(ByteView message) {
    PushCheck c;
    ByteReader r(message);
    const auto code = r.u16();
    const auto stocks = r.i16();
    const auto futures = r.i16();
    if (!r.ok()) {
        c.error = "push shorter than its counts";
        return c;
    }
    if (code != msg::kPush) {
        c.error = "not a push";
        return c;
    }
    if (stocks < 0 || futures < 0) {
        c.error = "negative record count in push";
        return c;
    }
    c.layout.stockCount = stocks;
    c.layout.futuresCount = futures;
    c.layout.records = r.rest();
    // Every record's head is read where it lies, once it is known to be there.
    const std::uint8_t* p = c.layout.records.data();
    std::size_t left = c.layout.records.size();
    for (int i = 0; i < stocks + futures; ++i) {
        const bool stock = i < stocks;
        std::size_t size = 0;
        if (left >= PushRecord::kHeadSize) size = PushRecordView::at(p, stock ? PushFamily::Stock : PushFamily::Futures).size;
        if (size == 0 || size > left) {
            c.error = stock ? "push ends inside a stock record" : "push ends inside a futures record";
            return c;
        }
        p += size;
        left -= size;
    }
    c.ok = true;
    return c;
}

}  // namespace lq
