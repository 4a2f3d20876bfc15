// Building the stock side from the stock initial data (0x0102).
#include <fmt/format.h>

#include <new>

#include "core/market_data.h"
#include "platform/chinatime.h"

namespace lq {

namespace {

// Converts with toChinaTime and renders "yyyy-mm-dd  hh:mm:ss", with two spaces between date and
// time; the text is kept beside the raw value in m_dataTimeText.
std::string formatDataTime(std::uint32_t t) {
    const auto c = toChinaTime(t);
    return fmt::format("{}-{:02}-{:02}  {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// The resend check compares what identifies a stock and what the charts were built on.
bool sameStock(const ZqCodeRec& a, const ZqCodeRec& b) {
    // Name and short text are not compared, so a resend that changes only them keeps the existing
    // tables, and the stored records, names included, stay as they were.
    return a.key == b.key && a.referencePrice == b.referencePrice && a.carried27 == b.carried27 &&
           a.carried15 == b.carried15;
}

template <class Rec>
std::vector<Rec> copyRecords(ByteView bytes, std::size_t width) {
    // The integer division drops trailing bytes short of a whole record; for example, 70 bytes at
    // width 33 give two records.
    std::vector<Rec> out(bytes.size() / width);
    for (std::size_t i = 0; i < out.size(); ++i) std::memcpy(out[i].data(), bytes.data() + i * width, width);
    return out;
}

}  // namespace

InitDataResult MarketData::ProcZqInitData(ByteView message) {
    std::string error;
    const auto d = parseZqInitData(message, &error);
    if (!d) return reject(m_inReplay ? std::string(kStockFile) + " 中的证券" : "证券", error);
    // Only page 0 of the message is written to the stock file.
    if (d->page == 0) save(kStockFile, message);

    try {
        ZqCategoryTable shenzhen = d->shenzhen;
        // Shenzhen starts arrive counted within Shenzhen. Adding shanghaiTotal moves them behind
        // the Shanghai records, so a start of 5 with 1200 Shanghai stocks becomes 1205.
        for (auto& e : shenzhen.entries) e.start = static_cast<std::int16_t>(e.start + d->shanghaiTotal);

        std::vector<ZqCodeRec> records(static_cast<std::size_t>(d->total));
        ByteReader r(d->records);
        for (auto& rec : records) rec = ZqCodeRec::decode(r);

        const bool hadEarlier = m_zq.m_loaded;
        // The built tables are kept only if the count matches and every record is the same stock
        // at the same index; the loop stops at the first difference.
        bool keep = hadEarlier && m_zq.total() == d->total;
        for (std::size_t i = 0; keep && i < records.size(); ++i) keep = sameStock(records[i], m_zq.m_records[i]);

        // Everything is first built into locals, so a bad_alloc here leaves the previous tables,
        // quotes and code list untouched.
        if (!keep) {
            BulkVector<ZqQuoteRec> quotes(records.size());
            // Map slots start at −1 (no stock). A negative or out-of-range extraIndex leaves no
            // entry, and a later record with the same index overwrites an earlier one.
            std::vector<std::int16_t> mapSh(static_cast<std::size_t>(d->shanghaiMapSize), -1);
            std::vector<std::int16_t> mapSz(static_cast<std::size_t>(d->shenzhenMapSize), -1);
            BulkVector<CodeListRow> rows;
            rows.reserve(records.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                const auto& rec = records[i];
                // Code-list rows are numbered kStockRowBase plus the stock's index in the table.
                rows.push_back({kStockRowBase + static_cast<std::uint32_t>(i), std::string(rec.key.codeText()),
                                std::string(fieldText(rec.name)), std::string(fieldText(rec.shortText))});
                auto& map = isShanghaiMarket(rec.key.market) ? mapSh : mapSz;
                if (rec.extraIndex >= 0 && static_cast<std::size_t>(rec.extraIndex) < map.size())
                    map[static_cast<std::size_t>(rec.extraIndex)] = static_cast<std::int16_t>(i);
            }
            auto extra12 = copyRecords<ZqExtraRec12>(d->extra12, 12);
            auto extraSh = copyRecords<ZqExtraRec33>(d->shanghaiExtra33, 33);
            auto extraSz = copyRecords<ZqExtraRec33>(d->shenzhenExtra33, 33);
            // Everything is allocated: from here on nothing can fail half-way.
            m_zq.m_extra12 = std::move(extra12);
            m_zq.m_extraSh = std::move(extraSh);
            m_zq.m_extraSz = std::move(extraSz);
            m_zq.m_mapSh = std::move(mapSh);
            m_zq.m_mapSz = std::move(mapSz);
            m_zq.m_records = std::move(records);
            m_quotes.m_stocks = std::move(quotes);
            m_codeList.m_stock = std::move(rows);
        }
        // The category tables, data time and loaded flag are replaced even when the stock tables
        // are kept.
        m_zq.m_shanghai = d->shanghai;
        m_zq.m_shenzhen = shenzhen;
        m_zq.m_loaded = true;
        m_zq.m_dataTime = d->dataTime;
        m_zq.m_dataTimeText = formatDataTime(d->dataTime);
        m_stockExpected = false;
        // stockTablesReplaced fires only when earlier tables were actually thrown away;
        // stockDataLoaded follows on every success and reports whether data existed before.
        if (!keep && hadEarlier && m_ports.listener) m_ports.listener->stockTablesReplaced();
        if (m_ports.listener) m_ports.listener->stockDataLoaded(hadEarlier);
        return {keep ? InitDataOutcome::Unchanged : InitDataOutcome::Built, {}};
    } catch (const std::bad_alloc&) {
        if (m_ports.listener) m_ports.listener->fatal("内存不够,系统退出!");
        return {InitDataOutcome::Failed, "内存不够,系统退出!"};
    }
}

}  // namespace lq
