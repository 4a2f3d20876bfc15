#pragma once
// Applies real-time pushes (0x0500) to the quote records of the market-data core: the slots the
// server sent, and the values the terminal derives itself (update serial and flags, tick
// direction, current volume, inner and outer volume, stock big-deal statistics), then tells the
// frame in a fixed order. Runs on the user-interface thread and allocates nothing.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/bytes.h"
#include "quotelink/exchange_watch.h"
#include "quotelink/push_record.h"

namespace lq {

class MarketData;
struct QhQuoteRec;
struct ZqQuoteRec;

// What the frame does after every applied push, called in this order.
class PushListener {
public:
    virtual ~PushListener() = default;
    virtual void redrawIndexBar() {}   // the three index-bar panes of the status bar
    virtual void quotesChanged() {}    // window message 1152 (both parameters 0) to every page view
    virtual void checkAlerts() {}      // price alerts
    virtual void checkTriggers() {}    // trigger monitor; only while the trade window exists
    virtual void checkArbitrage() {}   // arbitrage monitor; only while the trade window exists
};

enum class PushOutcome {
    Applied,    // every record applied, listeners told, serial advanced
    Stopped,    // a record of the wrong family or out of range: the records before it stay
                // applied, nothing after it is, nobody is told and the serial stays
    Malformed,  // counts that do not fit the message: nothing applied, nobody told
};

struct PushResult {
    PushOutcome outcome = PushOutcome::Malformed;
    int applied = 0;          // records applied
    int badRecord = -1;       // Stopped: position of the offending record in the message
    std::string_view error;   // English, static text
};

// Big-deal statistics: type 0..5 picks the rule, 6 and above switch them off.
constexpr int kBigDealTypeDefault = 1;
constexpr int kBigDealTypeOff = 6;

class PushHandler {
public:
    using Clock = std::function<std::int64_t()>;  // wall seconds

    PushHandler(MarketData& market, Clock wallClock);

    void setListener(PushListener* listener) { m_listener = listener; }

    // The trade window was created (true) or closed (false). Triggers and arbitrage are checked
    // only while it exists; its first creation switches the exchange watch on for good.
    void setTradeWindowOpen(bool open);
    bool tradeWindowOpen() const { return m_tradeWindow; }
    ExchangeWatch& exchangeWatch() { return m_watch; }
    const ExchangeWatch& exchangeWatch() const { return m_watch; }

    // Process-wide big-deal type (the big-deal views change it).
    void setBigDealType(int type) { m_bigDealType = type; }
    int bigDealType() const { return m_bigDealType; }

    PushResult apply(ByteView message);

    // The record loops, built for what a CPU offers: bits counted by table, by the popcount
    // instruction, and with that the slots written by 512-bit vector stores. The handler takes the
    // fastest the CPU runs; all of them write the same slots, and tests hold them to it.
    enum class Loop { Portable, Popcount, Wide };
    static bool loopRuns(Loop loop);
    void useLoop(Loop loop);  // a loop this CPU does not run leaves the choice as it is
    Loop loop() const { return m_loop; }

private:
    friend struct PushLoops;
    // The records of a checked push, family by family; false when one was refused (result says
    // which). Built once per way of counting bits and of writing slots.
    template <class Count, class Slots>
    [[gnu::always_inline]] bool applyRecords(const PushLayout& layout, PushResult& result);
    // Inlined into apply's loops: the record's head stays in registers.
    template <class Count, class Slots>
    [[gnu::always_inline]] bool applyStock(const PushRecordView& rec);
    template <class Count, class Slots>
    [[gnu::always_inline]] bool applyFutures(const PushRecordView& rec);
    template <class Count, class Slots, bool Snapshot>
    [[gnu::always_inline]] bool applyStockAs(const PushRecordView& rec);
    template <class Count, class Slots, bool Snapshot>
    [[gnu::always_inline]] bool applyFuturesAs(const PushRecordView& rec);
    // A trade of d lots at `last` with flags f (at the ask or at the bid), the turnover having
    // moved by turnoverMoved: counted as a big deal when the rule in force says so.
    void stockBigDeal(ZqQuoteRec& q, std::uint16_t f, std::int64_t d, std::int32_t last, std::int64_t turnoverMoved);

    MarketData& m_market;
    Clock m_clock;
    PushListener* m_listener = nullptr;
    ExchangeWatch m_watch;
    bool m_tradeWindow = false;
    int m_bigDealType = kBigDealTypeDefault;
    Loop m_loop = Loop::Portable;
    std::uint16_t m_serial = 0;     // the push serial of the message being applied
    std::int64_t m_now = 0;         // wall seconds, read once per message when needed
    bool m_haveNow = false;
    // Read once per message: the quote records of both families, how many of them the tables
    // cover, and the futures' no-volume flags.
    ZqQuoteRec* m_stockQuotes = nullptr;
    int m_stockRows = 0;            // stock quote records, and the Shanghai ones first among them
    int m_shanghaiRows = 0;
    QhQuoteRec* m_futuresQuotes = nullptr;
    int m_futuresRows = 0;          // futures indexes with a quote record, an info record and a flag
    const std::uint8_t* m_noVolume = nullptr;
};

// True when a stock trade of `volume` lots at `last` (scaled price) is large enough for a big deal
// of the given type 0..4: volume × last × 0.00001 strictly above 50, 100, 200, 300 or 500. Compared
// in integers so that a trade exactly at the threshold is never a big deal.
bool aboveBigDealThreshold(int type, std::int64_t volume, std::int32_t last);

}  // namespace lq
