#pragma once
// The market-data core: instrument tables of both families, their quote records and the code list,
// built from the quote server's initial data and patched by single updates. One object per
// terminal, owned by the frame and used on the user-interface thread only.
//
// The quote session hands every complete message to handleMessage() (or calls ProcZqInitData,
// ProcQhInitData and ProcQhSingleUpdate directly); the push handler reaches the quote records by
// index through quotes() and by key through the lookups here, none of which allocates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/code_list.h"
#include "core/init_data.h"
#include "core/instrument_key.h"
#include "core/market.h"
#include "core/qh_tables.h"
#include "core/quote_store.h"
#include "core/zq_tables.h"
#include "platform/bytes.h"

namespace lq {

class Installation;
class SystemMessages;

// What the frame hears from the core. Every call comes after the tables are consistent again.
class MarketDataListener {
public:
    virtual ~MarketDataListener() = default;
    // The stock (futures) tables were rebuilt with new indexes: views drop their references to
    // instruments of that family (code-list rows 0x10000–0x1FFFF or 0x20000–0x2FFFF).
    virtual void stockTablesReplaced() {}
    virtual void futuresTablesReplaced() {}
    // A stock build finished; `hadEarlier` when stock data had been loaded before (views refresh).
    virtual void stockDataLoaded(bool /*hadEarlier*/) {}
    // A futures build finished (tables ready); `first` for the first futures data of the run.
    virtual void futuresDataLoaded(bool /*first*/) {}
    // Single updates rewrote these instruments (their quote records were cleared).
    virtual void futuresInstrumentsUpdated(std::span<const std::int16_t> /*indexes*/) {}
    // Memory ran out while building: the terminal cannot go on ("内存不够,系统退出!").
    virtual void fatal(std::string_view /*text*/) {}
};

enum class InitDataOutcome {
    Built,      // new tables
    Unchanged,  // an identical resend: tables, indexes and quotes kept
    Changed,    // same instruments, some records differed and were updated in place
    Updated,    // single updates applied
    Rejected,   // malformed: nothing changed
    Failed,     // out of memory, or a saved file missing
};

struct InitDataResult {
    InitDataOutcome outcome = InitDataOutcome::Rejected;
    std::string error;  // UTF-8, for Rejected and Failed
    bool ok() const { return outcome != InitDataOutcome::Rejected && outcome != InitDataOutcome::Failed; }
};

struct MarketDataPorts {
    const Installation* installation = nullptr;  // where QianDuan0.dat / QianDuan1.dat live; none = not kept
    SystemMessages* messages = nullptr;          // clear texts for the user
    MarketDataListener* listener = nullptr;
};

struct PriceFormat {
    std::int32_t divisor = 1;
    int decimals = 0;
    std::uint8_t classByte = 0;
};

// Real-time values of the formula language.
enum class RealValue {
    PreClose, Open, High, Low, New, Vol, SingleVol, Amount, AverPrice, Buy, Sell, BuyVol, SellVol
};

enum class OrderSide { Buy, Sell };

class MarketData {
public:
    static constexpr std::string_view kStockFile = "QianDuan0.dat";
    static constexpr std::string_view kFuturesFile = "QianDuan1.dat";

    explicit MarketData(MarketDataPorts ports = {});

    // Acts on 0x0102, 0x8101 and 0x8106; nothing for any other code.
    std::optional<InitDataResult> handleMessage(ByteView message);
    InitDataResult ProcZqInitData(ByteView message);
    InitDataResult ProcQhInitData(ByteView message);
    InitDataResult ProcQhSingleUpdate(ByteView message);
    // Reads the saved initial data of a family and builds from it with the page field 0xFFFF, so
    // the file is not written back. A missing file fails.
    InitDataResult replaySaved(Family family);

    const ZqTables& stocks() const { return m_zq; }
    const QhTables& futures() const { return m_qh; }
    QuoteStore& quotes() { return m_quotes; }
    const QuoteStore& quotes() const { return m_quotes; }
    const CodeList& codeList() const { return m_codeList; }

    // Pending marks of the initial-data exchange (the futures mark starts set).
    bool stockExpected() const { return m_stockExpected; }
    void setStockExpected(bool v) { m_stockExpected = v; }
    bool futuresExpected() const { return m_futuresExpected; }
    void setFuturesExpected(bool v) { m_futuresExpected = v; }
    bool futuresInTransfer() const { return m_futuresInTransfer; }
    std::uint32_t stockDataTime() const { return m_zq.dataTime(); }
    std::uint32_t futuresDataTime() const { return m_qh.dataTime(); }

    // --- lookups ---
    // The reference (key, index, 0) of a key in its family; nothing when unknown.
    std::optional<InstrumentRef> find(const InstrumentKey& key) const;
    // The index of a stored reference, re-checked against its key (found again when tables moved).
    std::optional<std::int16_t> resolve(const InstrumentRef& ref) const;
    std::optional<InstrumentRef> findByExchangeId(std::string_view id) const { return m_qh.findByExchangeId(id); }
    std::string_view exchangeId(int futuresIndex) const { return m_qh.exchangeId(futuresIndex); }
    std::optional<PriceFormat> priceFormat(const InstrumentKey& key) const;
    // The instrument of a code-list row; nothing (and "CodeList Error" shown) when the id points
    // outside the tables.
    std::optional<InstrumentRef> instrumentOfRow(std::uint32_t rowId) const;

    // --- quotes ---
    const QhQuoteRec* futuresQuote(const InstrumentKey& key) const;
    const ZqQuoteRec* stockQuote(const InstrumentKey& key) const;
    // Slot of either family's record; nothing when the instrument is unknown.
    std::optional<std::int32_t> quoteSlot(const InstrumentKey& key, int slot) const;
    // Base of change figures and intraday charts: slot 26 for Chinese futures, else the code
    // record's reference price; 0 when unknown.
    std::int32_t referencePrice(const InstrumentKey& key) const;
    // The code record's reference price (the formula engine's previous close).
    std::optional<std::int32_t> codeReferencePrice(const InstrumentKey& key) const;
    // Inline: pushes set it for every futures snapshot, from the middle of their record loop.
    void setFuturesReferencePrice(int futuresIndex, std::int32_t price) {
        if (m_qh.validIndex(futuresIndex)) m_qh.m_codes[static_cast<std::size_t>(futuresIndex)].referencePrice = price;
    }
    double realValue(const InstrumentKey& key, RealValue what) const;
    // Order-panel price: a buy takes the ask, a sell the bid; with the market-order option the high
    // or the low; a zero falls back to the bid (buy) or the ask (sell).
    std::int32_t orderPanelPrice(const InstrumentKey& key, OrderSide side, bool marketOrderOption) const;
    std::int32_t upperLimitPrice(const InstrumentKey& key) const { return quoteSlot(key, slot::kUpperLimit).value_or(0); }
    std::int32_t lowerLimitPrice(const InstrumentKey& key) const { return quoteSlot(key, slot::kLowerLimit).value_or(0); }

private:
    InitDataResult reject(std::string_view what, const std::string& error) const;
    void tell(std::string_view text) const;
    void save(std::string_view file, ByteView message) const;

    // Futures build helpers (qh_build.cpp).
    enum class SortList { None, Other, Fixed, ExtOption, ExtCombination };
    static SortList applyRecord(QhTables& t, int i, const QhInstrumentRecord& rec, QhQuoteRec& quote);
    static void fileIntoGroup(QhTables& t, int i);
    static void unfileFromGroup(QhTables& t, int i, int group);
    static void sortArrays(QhTables& t, std::vector<std::int16_t> lists[4]);
    static void linkOption(QhTables& t, int i, struct OptionLinkCache* cache);
    void buildFuturesRows(const QhTables& t);
    CodeListRow futuresRow(const QhTables& t, int i) const;
    void applySingleUpdate(int i, const QhInstrumentRecord& rec);

    MarketDataPorts m_ports;
    ZqTables m_zq;
    QhTables m_qh;
    QuoteStore m_quotes;
    CodeList m_codeList;
    bool m_stockExpected = false;
    bool m_futuresExpected = true;
    bool m_futuresInTransfer = false;
    bool m_inReplay = false;
};

}  // namespace lq
