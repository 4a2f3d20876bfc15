/*
 * Keeps the terminal's recent trade messages in a fixed-capacity ring and builds the text around
 * them. add stamps and stores a message, then calls the change callback. entries, latest and
 * summary read the ring oldest-first or newest-first. save and load move whole fixed-size records
 * to and from a file through encode and decode. The free functions build the GBK trade message
 * line and append error lines to a separate file.
 */
#include "trading/trade_message_log.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "trading/trade_codes.h"

namespace lq {

void TradeMessage::encode(ByteWriter& w) const {
    w.u8(level);
    w.u8(flag);
    w.i32(time);
    // Zero-terminated within the field: a text that does not fit is stored empty, not cut.
    if (text.size() < kTextSize) {
        w.bytes(asBytes(text));
        w.zeros(kTextSize - text.size());
    } else {
        w.zeros(kTextSize);
    }
}

TradeMessage TradeMessage::decode(ByteReader& r) {
    TradeMessage m;
    m.level = r.u8();
    m.flag = r.u8();
    m.time = r.i32();
    m.text = r.fixedText(kTextSize);
    return m;
}

void TradeMessageLog::setChanged(std::function<void()> changed) {
    std::lock_guard lock(m_changedMutex);
    m_changed = std::move(changed);
}

void TradeMessageLog::add(std::string_view text, std::uint8_t level, std::int64_t now, std::uint8_t flag) {
    TradeMessage m;
    m.level = level;
    m.flag = flag;
    m.time = static_cast<std::int32_t>(now);
    // The stored text starts with " time " so the summary and saved records carry the time.
    m.text = " " + formatTime(now) + " ";
    m.text += text;
    {
        std::lock_guard lock(m_mutex);
        // The ring grows by appending until it holds kCapacity messages. After that, m_next marks
        // the oldest record, which the new message overwrites.
        if (m_ring.size() < kCapacity) {
            m_ring.push_back(std::move(m));
        } else {
            m_ring[m_next] = std::move(m);
            m_next = (m_next + 1) % kCapacity;
        }
    }
    // The callback runs after the ring lock is released, so it may read the log. m_changedMutex
    // makes setChanged wait for a call that is under way.
    std::lock_guard lock(m_changedMutex);
    if (m_changed) m_changed();
}

std::vector<TradeMessage> TradeMessageLog::entries() const {
    std::lock_guard lock(m_mutex);
    std::vector<TradeMessage> out;
    out.reserve(m_ring.size());
    // Reading starts at m_next, so the result is oldest first. For example, a full ring of 3 with
    // m_next 1 yields slots 1, 2, 0. While the ring is still filling, m_next stays 0 and append
    // order is kept.
    for (std::size_t i = 0; i < m_ring.size(); ++i) out.push_back(m_ring[(m_next + i) % m_ring.size()]);
    return out;
}

std::size_t TradeMessageLog::size() const {
    std::lock_guard lock(m_mutex);
    return m_ring.size();
}

TradeMessage TradeMessageLog::latest() const {
    std::lock_guard lock(m_mutex);
    if (m_ring.empty()) return {};
    return m_ring[(m_next + m_ring.size() - 1) % m_ring.size()];
}

std::string TradeMessageLog::summary(std::int64_t now) const {
    const auto all = entries();
    std::string out;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // Walks newest first. It skips messages older than kSummaryAgeSeconds and texts too long
        // for the record field, which would be saved empty. The +2 counts the CRLF, and the loop
        // stops at the first message that would pass kSummaryLimit.
        if (now - it->time > kSummaryAgeSeconds || it->text.size() >= TradeMessage::kTextSize) continue;
        if (out.size() + it->text.size() + 2 > kSummaryLimit) break;
        out += it->text;
        out += "\r\n";
    }
    return out;
}

std::string TradeMessageLog::save(const std::filesystem::path& file) const {
    Bytes bytes;
    ByteWriter w(bytes);
    for (const auto& m : entries()) m.encode(w);
    return writeFileAtomic(file, asChars(bytes));
}

std::size_t TradeMessageLog::load(const std::filesystem::path& file) {
    const auto content = readFile(file);
    if (!content) return 0;
    const std::size_t whole = content->size() / TradeMessage::kRecordSize;
    // Only the newest kCapacity whole records are kept, and any trailing partial record is
    // ignored. For example, kCapacity+5 records give first = 5.
    const std::size_t first = whole > kCapacity ? whole - kCapacity : 0;
    std::vector<TradeMessage> loaded;
    ByteReader r(asBytes(*content).subspan(first * TradeMessage::kRecordSize,
                                           (whole - first) * TradeMessage::kRecordSize));
    for (std::size_t i = first; i < whole; ++i) loaded.push_back(TradeMessage::decode(r));
    std::lock_guard lock(m_mutex);
    m_ring = std::move(loaded);
    // The loaded vector is oldest first, so m_next 0 is correct whether or not it is full.
    m_next = 0;
    return m_ring.size();
}

void TradeMessageLog::appendError(const std::filesystem::path& file, std::string_view text, std::int64_t now) {
    std::string line = formatLogStamp(now) + ", ";
    line += text.substr(0, kErrorTextLimit);
    line += "\r\n";
    // The file is opened in append mode on each call, and the text is cut to kErrorTextLimit.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

std::string formatPrice(double price, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 9), price);
    return buf;
}

std::string tradeMessageLine(TradeEvent event, const OrderRecord& order, std::int32_t traded, std::string_view extra) {
    static const std::string events[] = {gbk("报单回报"), gbk("成交回报"), gbk("委托单已确认"),
                                         gbk("撤单已确认"), gbk("系统撤单"), gbk("报单失败")};
    static const std::string buy = gbk("买"), sell = gbk("卖"), lots = gbk("手");
    static const std::string open = gbk("开仓"), close = gbk("平仓"), closeToday = gbk("平今仓");
    static const std::string speculation = gbk("投机"), hedge = gbk("保值");
    // The six texts are indexed by the event's underlying value in the order listed.
    std::string s = events[static_cast<int>(event)];
    s += ": ";
    s += order.id.idText();
    s += " " + formatPrice(order.price, order.decimals);
    s += " " + ((order.flags & kFlagSell) ? sell : buy);
    s += " " + std::to_string(order.volume) + lots;
    if (traded > 0) s += gbk("  成交") + std::to_string(traded) + lots;
    s += " ";
    if (order.orderNumber != 0) s += gbk("委托号") + std::to_string(order.orderNumber);
    s += " ";
    // Close-today is tested before close, so an order with both flags reads as close today.
    s += (order.flags & kFlagCloseToday) ? closeToday : (order.flags & kFlagClose) ? close : open;
    s += " ";
    s += (order.flags & kFlagHedge) ? hedge : speculation;
    s += " ";
    if (!extra.empty()) {
        s += "   ";
        s += extra;
    }
    return s;
}

}  // namespace lq
