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

namespace {

// Walking a push's records is a chain: where a record starts depends on the size of the one
// before, and that size on a bit count. The bit count is the longest link, so the walk is
// written once over the way of counting and built twice below.
using detail::TableBitCount;

// Null when every record the counts announce is complete, else the reason.
// The chain is kept short: the record's offset, its mask loaded from there, the bit count, and one
// add of the count (times four) to the offset plus the fixed part, which the flags give beside it.
// Counts are unsigned so that widening them costs nothing.
template <class Count>
[[gnu::always_inline]] inline const char* walkRecords(const std::uint8_t* p, std::size_t size, int stocks,
                                                      int futures) {
    std::size_t at = 0;  // never beyond size
    for (int i = 0; i < stocks; ++i) {
        if (size - at < PushRecord::kHeadSize) return "push ends inside a stock record";
        const std::uint8_t flags = p[at];
        const bool snapshot = (flags & kPushSnapshot) != 0;
        const std::uint32_t mask = ByteReader::fromLittle<std::uint32_t>(p + at + 4);
        const std::uint32_t bits = mask & (snapshot ? detail::kStockSnapshotBits : detail::kStockIncrementBits);
        // Stock snapshots carry a big-deal block for each of flags 0x40 and 0x80.
        const std::size_t blocks = snapshot ? static_cast<std::size_t>(((flags >> 6) & 1) + (flags >> 7)) : 0;
        const std::size_t fixed = at + PushRecord::kHeadSize + blocks * PushBigDealBlock::kSize;
        const std::size_t next = fixed + 4u * static_cast<unsigned>(Count::count(bits));
        if (next > size) return "push ends inside a stock record";
        at = next;
    }
    for (int i = 0; i < futures; ++i) {
        if (size - at < PushRecord::kHeadSize) return "push ends inside a futures record";
        const std::uint32_t bits = ByteReader::fromLittle<std::uint32_t>(p + at + 4) & detail::kFuturesBits;
        const std::size_t next = at + PushRecord::kHeadSize + 4u * static_cast<unsigned>(Count::count(bits));
        if (next > size) return "push ends inside a futures record";
        at = next;
    }
    return nullptr;
}

const char* walkRecordsPortable(const std::uint8_t* p, std::size_t left, int stocks, int futures) {
    return walkRecords<TableBitCount>(p, left, stocks, futures);
}

#ifdef LQ_PUSH_POPCNT_DISPATCH
// The build targets CPUs without a popcount instruction; nearly every CPU it runs on has one, and
// with it the chain is a third shorter.
[[gnu::target("popcnt")]] const char* walkRecordsPopcnt(const std::uint8_t* p, std::size_t left, int stocks,
                                                        int futures) {
    return walkRecords<detail::PopcntBitCount>(p, left, stocks, futures);
}
const char* walkPush(const std::uint8_t* p, std::size_t left, int stocks, int futures) {
    return detail::cpuHasPopcount() ? walkRecordsPopcnt(p, left, stocks, futures)
                                    : walkRecordsPortable(p, left, stocks, futures);
}
#else
const char* walkPush(const std::uint8_t* p, std::size_t left, int stocks, int futures) {
    return walkRecordsPortable(p, left, stocks, futures);
}
#endif

}  // namespace

#ifdef LQ_PUSH_POPCNT_DISPATCH
bool detail::cpuHasPopcount() {
    static const bool popcnt = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    return popcnt;
}
#endif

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
    if (const char* error = walkPush(c.layout.records.data(), c.layout.records.size(), stocks, futures)) {
        c.error = error;
        return c;
    }
    c.ok = true;
    return c;
}

}  // namespace lq
