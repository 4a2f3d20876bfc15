#pragma once
// The trade message log: the last 100 messages of the trading side (order and trade events,
// exchange states, errors) in a ring any thread may add to, its file TradeMsg.Log (kept between
// runs), the error log TradeErrlog.txt and the one-line texts of order and trade events.
// Texts are GBK throughout, as the trade window shows and stores them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "trading/trade_records.h"

namespace lq {

namespace MessageLevel {
constexpr std::uint8_t kInfo = 0;
constexpr std::uint8_t kExchange = 1;
constexpr std::uint8_t kError = 128;
}  // namespace MessageLevel

struct TradeMessage {
    std::uint8_t level = 0;
    std::uint8_t flag = 0;
    std::int32_t time = 0;  // seconds since the epoch
    std::string text;       // " hh:mm:ss " and the message

    // One record of TradeMsg.Log: level, flag, time (i32), text (200 bytes, zero-terminated; a
    // text of 200 bytes or more is stored empty).
    static constexpr std::size_t kRecordSize = 206;
    static constexpr std::size_t kTextSize = 200;
    void encode(ByteWriter& w) const;
    static TradeMessage decode(ByteReader& r);
};

class TradeMessageLog {
public:
    static constexpr std::size_t kCapacity = 100;
    static constexpr std::int64_t kSummaryAgeSeconds = 57600;  // 16 hours
    static constexpr std::size_t kSummaryLimit = 20000;
    static constexpr std::size_t kErrorTextLimit = 299;

    // `changed` is called after every add, on the adding thread, outside the lock: it must only post.
    void setChanged(std::function<void()> changed);
    // Adds a message stamped `now` (the stamp " hh:mm:ss " goes in front of the text); the 101st
    // message overwrites the oldest. Safe from any thread.
    void add(std::string_view text, std::uint8_t level, std::int64_t now, std::uint8_t flag = 0);
    // Oldest first.
    std::vector<TradeMessage> entries() const;
    std::size_t size() const;
    // The newest entry (empty text when none).
    TradeMessage latest() const;

    // The "交易信息汇总" text: newest first, every entry not older than 16 hours and shorter than
    // 200 characters, each followed by "\r\n", at most 20000 characters in all.
    std::string summary(std::int64_t now) const;

    // The ring to TradeMsg.Log, oldest first (atomically); empty string on success.
    std::string save(const std::filesystem::path& file) const;
    // The last 100 whole records of the file; a missing file loads nothing, a trailing part of a
    // record is ignored. Returns the number of entries loaded.
    std::size_t load(const std::filesystem::path& file);

    // TradeErrlog.txt: one appended line "MM-DD hh:mm:ss, text\r\n", the text cut to 299 bytes.
    static void appendError(const std::filesystem::path& file, std::string_view text, std::int64_t now);

private:
    mutable std::mutex m_mutex;
    std::vector<TradeMessage> m_ring;  // kCapacity slots once full
    std::size_t m_next = 0;            // slot the next message goes to once the ring is full
    std::mutex m_changedMutex;
    std::function<void()> m_changed;
};

// The events of the trade message line.
enum class TradeEvent { OrderReturn, TradeReturn, OrderConfirmed, CancelConfirmed, SystemCancel, InsertFailed };

// "%s: %s %s %s %d手%s %s %s %s %s": event, instrument ID, price, 买/卖, volume, "  成交%d手" when
// traded > 0, "委托号%d" when numbered, 开仓/平仓/平今仓, 投机/保值, "   %s" with the extra text.
std::string tradeMessageLine(TradeEvent event, const OrderRecord& order, std::int32_t traded = 0,
                             std::string_view extra = {});
// A price with the given decimals ("%.*f"), a whole number when there are none.
std::string formatPrice(double price, int decimals);

}  // namespace lq
