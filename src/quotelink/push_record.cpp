#include "quotelink/push_record.h"

#include <bit>

#include "quotelink/message_codes.h"

namespace lq {

namespace {

// Bit count without a library call (the build targets CPUs that may lack a popcount instruction).
constexpr int countBits(std::uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return static_cast<int>((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}
static_assert(countBits(0xFFFFFFFFu) == 32 && countBits(0x90000011u) == 4);

}  // namespace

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

namespace {

// Skips one record without copying its values.
bool skipRecord(ByteReader& r, PushFamily family) {
    const ByteView head = r.view(PushRecord::kHeadSize);
    if (head.empty()) return false;
    const std::uint8_t flags = head[0];
    const std::uint32_t mask = ByteReader::fromLittle<std::uint32_t>(head.data() + 4);
    const bool snapshot = (flags & kPushSnapshot) != 0;
    std::size_t n = 4u * static_cast<std::size_t>(countBits(mask & pushUsedBits(family, snapshot)));
    if (family == PushFamily::Stock && snapshot) {
        if (flags & kPushBigSell) n += PushBigDealBlock::kSize;
        if (flags & kPushBigBuy) n += PushBigDealBlock::kSize;
    }
    return r.skip(n);
}

}  // namespace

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
    for (int i = 0; i < stocks; ++i)
        if (!skipRecord(r, PushFamily::Stock)) {
            c.error = "push ends inside a stock record";
            return c;
        }
    for (int i = 0; i < futures; ++i)
        if (!skipRecord(r, PushFamily::Futures)) {
            c.error = "push ends inside a futures record";
            return c;
        }
    c.ok = true;
    return c;
}

}  // namespace lq
