/*
 * Parses the stock and futures initial-data messages and the futures single update into structs of
 * counts and byte views. Each parser reads the fixed header after one length test. It checks every
 * count for sign and range, then slices the arrays in message order with takeArray. Any failure
 * returns nothing and leaves a sentence for the user in error. Instrument records stay as raw
 * bytes until record(i) decodes one.
 */
#include "core/init_data.h"

#include <fmt/format.h>

namespace lq {

namespace {

// Stores the text only when the caller asked for it. It returns false so that a check can end in a
// single return.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Takes n × width bytes, or explains why the message is too short.
bool takeArray(ByteReader& r, long long n, std::size_t width, ByteView& out, const char* what,
               std::string* error) {
    // Negative counts are refused first, since cast to unsigned they would become huge byte
    // counts.
    if (n < 0) return fail(error, fmt::format("{}数目为负({})", what, n));
    const auto bytes = static_cast<unsigned long long>(n) * width;
    if (!r.has(bytes))
        return fail(error, fmt::format("{} {} 个需要 {} 字节, 消息只剩 {} 字节", what, n, bytes, r.remaining()));
    out = r.view(bytes);
    return true;
}

// Decodes record i from its own kSize slice, so the decoder cannot read into the next record.
QhInstrumentRecord recordAt(ByteView records, int i) {
    ByteReader r(records.subspan(static_cast<std::size_t>(i) * QhInstrumentRecord::kSize, QhInstrumentRecord::kSize));
    return QhInstrumentRecord::decode(r);
}

}  // namespace

QhInstrumentRecord QhInitData::record(int i) const { return recordAt(records, i); }
QhInstrumentRecord QhSingleUpdate::record(int i) const { return recordAt(records, i); }

std::optional<ZqInitData> parseZqInitData(ByteView message, std::string* error) {
    ByteReader r(message);
    ZqInitData d;
    // After this single length test, every fixed field up to the arrays is read without further
    // checks.
    if (!r.has(kZqInitDataHead)) {
        fail(error, fmt::format("消息长度 {} 字节, 不足头部 {} 字节", message.size(), kZqInitDataHead));
        return std::nullopt;
    }
    // Bytes 0–1 hold the message code and the page follows. seek(10) then moves to the data time.
    r.skip(2);
    d.page = r.u16();
    r.seek(10);
    d.dataTime = r.u32();
    d.shenzhen = ZqCategoryTable::decode(r);
    d.shanghai = ZqCategoryTable::decode(r);
    d.shanghaiMapSize = r.i16();
    d.shenzhenMapSize = r.i16();
    r.skip(8);

    // Category ranges become binary-search ranges into the stock table: every one must lie inside
    // its own market's part of the table.
    const auto checkMarket = [&](const ZqCategoryTable& t, int base, int end, const char* name) {
        for (int c = 0; c < 6; ++c) {
            const auto& e = t.entries[c];
            // Ranges are relative to their market's start. With 1200 Shanghai stocks, a Shenzhen
            // entry of start 50 and count 10 covers table rows 1250–1259, and it must end by
            // total.
            const int s = base + e.start;
            if (e.count < 0 || e.start < 0 || s + e.count > end)
                return fail(error, fmt::format("{}第 {} 类证券范围 {}+{} 超出 {} 只", name, c, e.start, e.count, end - base));
        }
        return true;
    };
    // A negative Shenzhen end is caught by total falling below shanghaiTotal. The 32767 cap keeps
    // every index inside the 16-bit index of an InstrumentRef.
    d.shanghaiTotal = shanghaiCount(d.shanghai);
    d.total = d.shanghaiTotal + d.shenzhen.end();
    if (d.shanghaiTotal < 0 || d.total < d.shanghaiTotal || d.total > 32767) {
        fail(error, fmt::format("证券总数 {} 无效", d.total));
        return std::nullopt;
    }
    if (!checkMarket(d.shanghai, 0, d.shanghaiTotal, "上海") || !checkMarket(d.shenzhen, d.shanghaiTotal, d.total, "深圳"))
        return std::nullopt;
    if (d.shanghaiMapSize < 0 || d.shenzhenMapSize < 0) {
        fail(error, fmt::format("扩展记录数无效({}, {})", d.shanghaiMapSize, d.shenzhenMapSize));
        return std::nullopt;
    }
    // Arrays follow in this order: code records, then one 12-byte record per extension of both
    // markets, then 33-byte Shanghai and Shenzhen extension records separately.
    if (!takeArray(r, d.total, ZqCodeRec::kSize, d.records, "证券记录", error) ||
        !takeArray(r, d.shanghaiMapSize + d.shenzhenMapSize, 12, d.extra12, "扩展记录", error) ||
        !takeArray(r, d.shanghaiMapSize, 33, d.shanghaiExtra33, "上海扩展记录", error) ||
        !takeArray(r, d.shenzhenMapSize, 33, d.shenzhenExtra33, "深圳扩展记录", error))
        return std::nullopt;
    return d;
}

std::optional<QhInitData> parseQhInitData(ByteView message, std::string* error) {
    ByteReader r(message);
    QhInitData d;
    if (!r.has(kQhInitDataHead)) {
        fail(error, fmt::format("消息长度 {} 字节, 不足头部 {} 字节", message.size(), kQhInitDataHead));
        return std::nullopt;
    }
    r.skip(2);
    d.page = r.u16();
    r.seek(10);
    d.dataTime = r.u32();
    // The counts are signed 16-bit; takeArray rejects negatives.
    d.count = r.i16();
    d.marketCount = r.i16();
    d.groupCount = r.i16();
    r.skip(2);
    if (!takeArray(r, d.count, QhInstrumentRecord::kSize, d.records, "合约记录", error) ||
        !takeArray(r, d.marketCount, QhMarketRec::kSize, d.markets, "市场记录", error) ||
        !takeArray(r, d.groupCount, QhProductRec::kSize, d.products, "品种组记录", error))
        return std::nullopt;
    // The variety header is required even when the block turns out unusable.
    if (!r.has(kQhVarietyHead)) {
        fail(error, fmt::format("缺少品种表头(剩 {} 字节)", r.remaining()));
        return std::nullopt;
    }
    d.varietyTotal = r.i16();
    d.firstListCount = r.i16();
    d.fixedCount = r.i16();
    d.extendedCount = r.i16();
    // The block is used only when it accounts for every instrument, for example 300 records split
    // into 280 fixed and 20 extended. Any mismatch just leaves varietiesUsable false, and the
    // message still parses.
    d.varietiesUsable = d.varietyTotal > 0 && d.fixedCount + d.extendedCount == d.count && d.fixedCount >= 0 &&
                        d.extendedCount >= 0;
    if (d.varietiesUsable) {
        // The first list is checked as lying within the varieties, so its count may not exceed the
        // total.
        if (d.firstListCount < 0 || d.firstListCount > d.varietyTotal) {
            fail(error, fmt::format("期货品种数 {} 超出品种总数 {}", d.firstListCount, d.varietyTotal));
            return std::nullopt;
        }
        // When the block is unusable, no variety records are taken and any bytes left are not
        // read.
        if (!takeArray(r, d.varietyTotal, QhVarietyRec::kSize, d.varieties, "品种记录", error)) return std::nullopt;
    }
    return d;
}

std::optional<QhSingleUpdate> parseQhSingleUpdate(ByteView message, std::string* error) {
    ByteReader r(message);
    QhSingleUpdate d;
    if (!r.has(kQhInitDataHead)) {
        fail(error, fmt::format("消息长度 {} 字节, 不足头部 {} 字节", message.size(), kQhInitDataHead));
        return std::nullopt;
    }
    // Only the time and count are read. The records then start where the initial-data header ends.
    r.seek(10);
    d.dataTime = r.u32();
    d.count = r.i16();
    r.seek(kQhInitDataHead);
    if (!takeArray(r, d.count, QhInstrumentRecord::kSize, d.records, "合约记录", error)) return std::nullopt;
    return d;
}

}  // namespace lq
