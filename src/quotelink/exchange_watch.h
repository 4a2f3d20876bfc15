#pragma once
// The exchange watch: when futures of an exchange start trading again (volume moves on fresh
// quotes), the trading side is told that the exchange is in state 8, so that orders held back
// until the exchange opens can go. Quotes in the minutes around the opening call auctions and the
// breaks are ignored, since volume moving there does not mean continuous trading has begun.
//
// Off until the trade window is first created. Exchanges are numbered as the trading side numbers
// them: 0 SHFE, 1 DCE, 2 CZCE, 3 CFFEX, 4 INE.

#include <cstdint>

namespace lq {

// Implemented by the trading side; called on the user-interface thread.
class ExchangeWatchHook {
public:
    virtual ~ExchangeWatchHook() = default;
    // True when the trading side already holds the exchange in state 8.
    virtual bool exchangeInState8(int exchange) const = 0;
    // The exchange is in state 8, as seen from changed quotes.
    virtual void exchangeState8FromQuotes(int exchange) = 0;
};

class ExchangeWatch {
public:
    static constexpr std::int64_t kFreshSeconds = 120;

    bool enabled() const { return m_enabled; }
    // Turns the watch on (the trade window was created) and takes the day base from `now`.
    void enable(std::int64_t nowSeconds);
    // China-local midnight of the day of `now`: the base of the quiet windows. Taken again whenever
    // the trading side re-initialises its day.
    void resetDay(std::int64_t nowSeconds);
    std::int64_t dayBase() const { return m_dayBase; }

    void setHook(ExchangeWatchHook* hook) { m_hook = hook; }
    ExchangeWatchHook* hook() const { return m_hook; }

    // The trading side's number of an exchange by market byte, or −1 for markets it does not trade.
    static int exchangeOfMarket(std::uint8_t market);
    // True when a quote time falls in one of the quiet windows of the market's exchange group
    // (CFFEX has its own; every other exchange shares one set). Start inclusive, end exclusive.
    bool inQuietWindow(std::uint8_t market, std::int64_t timeSeconds) const;

    // The record of a futures instrument moved its volume from `oldVolume` to `newVolume` with the
    // given quote time: tells the hook when every condition holds. True when told.
    bool volumeMoved(std::uint8_t market, std::int32_t oldVolume, std::int32_t newVolume, std::int64_t quoteTime,
                     std::int64_t nowSeconds);

private:
    bool m_enabled = false;
    std::int64_t m_dayBase = 0;
    ExchangeWatchHook* m_hook = nullptr;
};

}  // namespace lq
