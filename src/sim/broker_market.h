#pragma once
// What the simulated broker trades: the futures contracts of the market fixture (the same
// instruments and walk parameters luqiao-quoted serves), their trading hours, and the quote of any
// second. The exchange core asks a QuoteSource for prices, so tests drive it with scripted quotes
// and a fake clock while the program uses the seeded walk of the quote server.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/instrument_key.h"
#include "core/trading_sessions.h"
#include "sim/market_description.h"
#include "sim/quote_walk.h"

namespace lq {
class MarketData;
}

namespace lq::sim {

// Exchange index as the trade store numbers them: SHFE, DCE, CZCE, CFFEX, INE.
constexpr int kExchangeCount = 5;
int exchangeIndexOfMarket(std::uint8_t market);  // -1 for markets that are no futures exchange
std::uint8_t marketOfExchange(int exchange);
std::string_view exchangeName(int exchange);     // "SHFE", "DCE", …
// SHFE and INE keep close-today apart from close; the others close without the distinction.
inline bool distinguishesCloseToday(int exchange) { return exchange == 0 || exchange == 4; }

// Exchange trading states, with the codes the trade store uses.
namespace exstate {
constexpr std::uint8_t kBeforeOpen = 1;     // after the day change, before the call auction
constexpr std::uint8_t kAuction = 4;        // call-auction order entry
constexpr std::uint8_t kAuctionMatch = 5;   // call-auction order entry closed (matching)
constexpr std::uint8_t kContinuous = 8;
constexpr std::uint8_t kBreak = 9;          // between two sessions of a trading day
constexpr std::uint8_t kClosed = 11;
}  // namespace exstate

// The time of day (China) at which a trading day ends and is settled; the night session that
// follows already belongs to the next trading day.
constexpr int kDayChangeMinute = 16 * 60;

struct BrokerInstrument {
    int index = 0;                  // in BrokerMarket::instruments()
    std::string id;                 // exchange instrument ID ("cu2405")
    std::string variety;            // product letters ("cu")
    InstrumentKey key;
    std::uint8_t market = 0;        // '0' SHFE … '5' CFFEX
    int exchange = 0;               // exchange index 0..4
    int decimals = 0;
    double scale = 1;               // 10^decimals: scaled price = price × scale
    std::int32_t tick = 1;          // scaled
    std::int32_t multiplier = 1;    // units per lot
    std::int32_t typicalLots = 1;   // lots per second the walk trades, on average
    WalkInstrument walk;
    const JyTimeRec* session = nullptr;  // none: never trading

    double price(std::int32_t scaled) const { return scaled / scale; }
};

// The quote of one second.
struct SecondQuote {
    std::int32_t last = 0, bid = 0, ask = 0;  // scaled
    std::int32_t lots = 0;                     // lots traded in this second
    bool trading = false;                      // inside a trading session
};

class BrokerMarket;

class QuoteSource {
public:
    virtual ~QuoteSource() = default;
    virtual SecondQuote quoteAt(const BrokerInstrument& inst, std::int64_t t) const = 0;
    // The price a trading day settles at: the last traded price at or before t.
    virtual std::int32_t settlementPrice(const BrokerInstrument& inst, std::int64_t t) const;
    // Daily price limits (scaled).
    virtual WalkLimits limits(const BrokerInstrument& inst) const { return walkLimits(inst.walk); }

    void setMarket(const BrokerMarket* market) { m_market = market; }

protected:
    const BrokerMarket* m_market = nullptr;
};

// The quote server's walk: the last price of a second is the walk's, the bid and ask one tick
// apart on the side the price moved to, the traded lots the walk's volume of that second.
class WalkQuoteSource : public QuoteSource {
public:
    explicit WalkQuoteSource(std::uint64_t seed) : m_seed(seed) {}
    SecondQuote quoteAt(const BrokerInstrument& inst, std::int64_t t) const override;

private:
    std::uint64_t m_seed;
};

class BrokerMarket {
public:
    // The futures contracts of a market description (default: the built-in market).
    explicit BrokerMarket(const MarketDescription& description, std::uint64_t seed);
    static std::unique_ptr<BrokerMarket> builtIn(std::uint64_t seed);

    const std::vector<BrokerInstrument>& instruments() const { return m_instruments; }
    const BrokerInstrument* find(std::string_view id) const;

    // Whether the instrument trades during second t (its session class, weekdays only).
    bool inSession(const BrokerInstrument& inst, std::int64_t t) const;
    // The state of an exchange at t, from the sessions of its instruments.
    std::uint8_t exchangeState(int exchange, std::int64_t t) const;
    // The trading day (yyyymmdd) a moment belongs to: the day changes at kDayChangeMinute; the
    // weekend belongs to Monday.
    static int tradingDayOf(std::int64_t t);
    static int nextTradingDay(int yyyymmdd);

private:
    bool classOpen(const JyTimeRec* cls, std::int64_t t) const;

    TradingSessions m_sessions;
    mutable std::map<std::pair<const JyTimeRec*, std::int64_t>, bool> m_openCache;
    std::vector<BrokerInstrument> m_instruments;
    std::unordered_map<std::string, int> m_byId;
    std::array<std::vector<const JyTimeRec*>, kExchangeCount> m_classes;  // distinct, per exchange
};

// The walk parameters of an instrument of the quote server's tables (base price and tick).
std::optional<WalkInstrument> walkInstrumentOf(const MarketData& tables, const InstrumentKey& key);

}  // namespace lq::sim
