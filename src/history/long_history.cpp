/*
 * Holds a chart's day bars loaded from the local day file, merges days received from the server,
 * updates today's bar from quotes and writes changed days back. load() reads and repairs the file
 * and tells how many days to request. merge() and applyLive() change m_bars within m_capacity and
 * lower m_changedFrom. writeBack() rewrites the file from m_changedFrom on, but only while its
 * size is still the one load saw. close() writes back and clears everything; active() holds while
 * a path is set.
 */
#include "history/long_history.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/market.h"
#include "history/period.h"
#include "history/same_period.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace lq {

void LongHistory::show(const std::string& text) {
    if (m_messages) m_messages->show(text);
}

LongHistory::LoadResult LongHistory::load(const DataRoots& roots, const LongHisInstrument& inst, std::int64_t now) {
    // Loading the same instrument again keeps the bars; a different one first closes the current
    // one, which writes it back.
    if (active() && m_key == inst.key) return {LoadKind::AlreadyLoaded, 0};
    if (active()) close();
    // An empty result means NoLocal with nothing to request.
    if (!roots.anyExists()) return {};
    const auto path = historyFilePath(roots, inst.key, period::kDay, inst.classByte, inst.continuous);
    if (!path) return {};
    const auto content = readFile(*path);
    if (!content) return {};

    LocalFileFormat format;
    format.stock = isStockMarket(inst.key.market);
    // Stock files store neither a class byte nor a day shift.
    format.classByte = format.stock ? 0 : inst.classByte;
    format.dayShift = format.stock ? 0 : inst.dayShift;
    format.dayBased = true;
    const std::size_t size = format.recordSize();
    // A partial record at the end (an interrupted write) is left out.
    const std::size_t count = content->size() / size;
    if (count == 0) return {};

    ByteReader lastReader(asBytes(*content).subspan((count - 1) * size, size));
    const KLineRec last = format.read(lastReader, now);
    // Only the last record is checked; a stored time of 0, or a stock date of 0 or below, gives
    // time 0.
    if (last.time == 0) {
        // The file cannot be trusted from its end; it is taken out of the data folder (kept beside
        // it as ".bad") so that the next after-hours download writes a fresh one.
        std::error_code ec;
        std::filesystem::path aside = *path;
        aside += ".bad";
        std::filesystem::rename(*path, aside, ec);
        // If renaming fails, the file is removed instead.
        if (ec) std::filesystem::remove(*path, ec);
        char buf[600];
        std::snprintf(buf, sizeof buf, "本地文件%s 存在无效记录,该文件已被删除!", path->string().c_str());
        show(buf);
        return {};
    }
    const std::int64_t lastTime = last.time;
    // About five days per week since the last bar, plus 10. Example: a gap of 1209600 s gives 2 *
    // 5 + 10 = 20; a last bar at or after now gives 10.
    const std::int64_t toRequest64 = now <= lastTime ? 10 : (now - lastTime) * 5 / 604800 + 10;
    const int toRequest = static_cast<int>(std::min<std::int64_t>(toRequest64, INT32_MAX));
    if (toRequest > kMaxToRequest || count > kMaxLocalRecords) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "LongHis Error: LeftToReq:%d LocalRecCnt:%d", toRequest, static_cast<int>(count));
        show(buf);
        return {};
    }
    std::vector<KLineRec> bars;
    try {
        // Capacity is fixed here as the file's days plus the request plus 10; merge() and
        // applyLive() refuse to grow past it.
        bars.reserve(count + static_cast<std::size_t>(toRequest) + 10);
    } catch (const std::bad_alloc&) {
        show("Error new pDataLongHis");
        return {};
    }
    ByteReader r(asBytes(*content));
    for (std::size_t i = 0; i < count; ++i) {
        KLineRec k = format.read(r, now);
        // Repairs of values an old writer left empty or negative.
        if (k.open <= 0) k.open = bars.empty() ? inst.referencePrice : bars.back().close;
        if (k.high <= 0) k.high = k.open;
        if (k.low <= 0) k.low = k.high;
        if (k.close <= 0) k.close = k.open;
        if (k.volume < 0) k.volume = 0;
        if (format.stock && k.extra < 0) k.extra = 0;
        bars.push_back(k);
    }
    m_path = *path;
    m_key = inst.key;
    m_format = format;
    m_capacity = count + static_cast<std::size_t>(toRequest) + 10;
    m_bars = std::move(bars);
    m_fileCount = count;
    m_fileSize = content->size();
    // m_changedFrom equal to the count means nothing needs writing yet.
    m_changedFrom = count;
    return {LoadKind::Request, toRequest};
}

bool LongHistory::merge(std::span<const KLineRec> received) {
    if (!active() || received.empty()) return active();
    const std::size_t count = m_bars.size();
    std::ptrdiff_t j = static_cast<std::ptrdiff_t>(count) - 1;
    while (j >= 0 && m_bars[static_cast<std::size_t>(j)].time > received.front().time) --j;
    std::size_t pos;
    std::size_t k = 0;
    // If that bar is on the same day, overwriting starts there, skipping received days that match
    // held days exactly in time and values.
    if (j >= 0 && sameDay(m_bars[static_cast<std::size_t>(j)].time, received.front().time)) {
        // Days the file already has exactly are not written again.
        pos = static_cast<std::size_t>(j);
        while (k < received.size() && pos < count && sameDay(m_bars[pos].time, received[k].time) &&
               m_bars[pos].sameValues(received[k])) {
            ++pos;
            ++k;
        }
    } else {
        // Otherwise the received days go right after that bar, or at index 0 if every held bar is
        // later.
        pos = static_cast<std::size_t>(j + 1);
    }
    const std::size_t copied = received.size() - k;
    if (pos + copied > m_capacity) {
        show("Error:nLocaSpace is too small!");
        return false;
    }
    // Held bars after the received range are dropped; the received days replace everything from
    // pos on.
    m_bars.resize(pos + copied);
    std::copy(received.begin() + static_cast<std::ptrdiff_t>(k), received.end(),
              m_bars.begin() + static_cast<std::ptrdiff_t>(pos));
    if (copied > 0 || m_bars.size() != count) m_changedFrom = std::min(m_changedFrom, pos);
    return true;
}

LiveOutcome LongHistory::applyLive(LiveBarUpdater& updater, const LiveQuote& q) {
    if (!updater.usable(q)) return LiveOutcome::Skipped;
    if (!active()) {
        show("Error: LongHis, pData == NULL");
        return LiveOutcome::Skipped;
    }
    const bool opensDay = m_bars.empty() || !updater.belongsTo(m_bars.back(), q);
    // Only a bar for a new day needs room; updating today's bar always fits.
    if (opensDay && m_bars.size() >= m_capacity) {
        show("Error: LongHis, _nLocaSpace-_nLongHisCnt<1");
        return LiveOutcome::Skipped;
    }
    const LiveOutcome out = updater.apply(m_bars, q);
    // The last bar has just changed in either case.
    m_changedFrom = std::min(m_changedFrom, m_bars.size() - 1);
    return out;
}

std::string LongHistory::writeBack() {
    if (!active()) return {};
    // Nothing changed and the count still matches the file.
    if (m_changedFrom >= m_bars.size() && m_bars.size() == m_fileCount) return {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(m_path, ec)) return {};  // gone meanwhile: not recreated here
    const auto current = readFile(m_path);
    if (!current) return m_path.string() + ": cannot be read for the write-back";
    // A different size means the file changed since it was read, so it is not overwritten.
    if (current->size() != m_fileSize)
        return m_path.string() + ": rewritten by another writer since it was read; its days are kept";
    const std::size_t size = m_format.recordSize();
    const std::size_t keep = std::min(m_changedFrom, m_bars.size());
    // The bytes before the first changed day are copied unchanged from the current file.
    Bytes out(current->begin(), current->begin() + static_cast<std::ptrdiff_t>(keep * size));
    ByteWriter w(out);
    for (std::size_t i = keep; i < m_bars.size(); ++i) m_format.write(w, m_bars[i]);
    // The file is replaced whole, so a merge that left fewer days leaves no stale days behind.
    if (auto err = writeFileAtomic(m_path, asChars(out)); !err.empty()) return err;
    // The counters now describe the written file, so an immediate second writeBack finds nothing
    // to do.
    m_fileCount = m_bars.size();
    m_fileSize = out.size();
    m_changedFrom = m_bars.size();
    return {};
}

std::string LongHistory::close() {
    std::string err = writeBack();
    m_path.clear();
    m_bars.clear();
    m_key = InstrumentKey{};
    m_capacity = m_fileCount = m_changedFrom = 0;
    m_fileSize = 0;
    return err;
}

}  // namespace lq
