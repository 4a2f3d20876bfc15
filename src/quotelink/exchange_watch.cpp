/*
 * Filters the futures volume changes the push handler reports before the trading side's hook hears
 * of them: the quote must be fresh, its market must map to an exchange not yet in state 8, and its
 * time, counted from the China-local midnight in m_dayBase, must fall outside the quiet windows of
 * its exchange group.
 */
#include "quotelink/exchange_watch.h"

#include <cstdlib>

#include "platform/chinatime.h"

namespace lq {

namespace {

struct Window {
    std::int32_t from, to;  // seconds after midnight, [from, to)
};
// Seconds after midnight; for example hms(9, 11, 30) = 32400 + 660 + 30 = 33090.
constexpr std::int32_t hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

// CFFEX: the index futures' call auction before 09:15 and the midday break.
constexpr Window kCffexQuiet[] = {{hms(9, 11, 30), hms(9, 14, 30)}, {hms(11, 28, 0), hms(12, 59, 0)}};
// The commodity exchanges: the call auction before 09:00, the morning break, the midday break and
// the call auction before the night session.
constexpr Window kOtherQuiet[] = {{hms(8, 56, 30), hms(8, 59, 30)},
                                  {hms(10, 13, 0), hms(10, 29, 0)},
                                  {hms(11, 28, 0), hms(13, 29, 0)},
                                  {hms(20, 56, 30), hms(20, 59, 30)}};

}  // namespace

void ExchangeWatch::enable(std::int64_t nowSeconds) {
    // Only the first enable takes the day base; enabling again keeps it until resetDay is called.
    if (!m_enabled) resetDay(nowSeconds);
    m_enabled = true;
}

void ExchangeWatch::resetDay(std::int64_t nowSeconds) {
    m_dayBase = ymdToSeconds(chinaYmd(nowSeconds)).value_or(0);
}

int ExchangeWatch::exchangeOfMarket(std::uint8_t market) {
    if (market < '0' || market >= 0x40) return -1;
    // Markets '0' to '?' start from their digit offset; '5' becomes 3 (CFFEX), and an offset of 5
    // or more, such as '7', gives −1.
    int n = market - '0';
    if (market == '5') n = 3;
    else if (market == '3') n = 4;
    return n < 5 ? n : -1;
}

bool ExchangeWatch::inQuietWindow(std::uint8_t market, std::int64_t timeSeconds) const {
    // A quote at 09:12:00 of the base day gives t = 33120, inside CFFEX's first window [33090,
    // 33270); a quote from another day lies outside every window.
    const std::int64_t t = timeSeconds - m_dayBase;
    const auto within = [t](const auto& windows) {
        for (const Window& w : windows)
            if (t >= w.from && t < w.to) return true;
        return false;
    };
    return market == '5' ? within(kCffexQuiet) : within(kOtherQuiet);
}

bool ExchangeWatch::volumeMoved(std::uint8_t market, std::int32_t oldVolume, std::int32_t newVolume,
                                std::int64_t quoteTime, std::int64_t nowSeconds) {
    if (!m_enabled || !m_hook || oldVolume == 0 || newVolume == 0 || oldVolume == newVolume) return false;
    const int exchange = exchangeOfMarket(market);
    if (exchange < 0 || m_hook->exchangeInState8(exchange)) return false;
    if (std::llabs(nowSeconds - quoteTime) > kFreshSeconds) return false;
    if (inQuietWindow(market, quoteTime)) return false;
    m_hook->exchangeState8FromQuotes(exchange);
    return true;
}

}  // namespace lq
