/*
 * Keeps the stock and futures instrument tables and answers lookups and quote queries over them.
 * handleMessage dispatches on the little-endian message code, and replaySaved feeds a saved file
 * through the same handlers. Lookups branch on the market byte: stock markets go to m_zq and all
 * others to m_qh. Quotes are then read from m_quotes by table index. Prices are scaled integers,
 * turned into real values by the divisor from priceFormat.
 */
#include "core/market_data.h"

#include <fmt/format.h>

#include "platform/messages.h"
#include "platform/paths.h"

namespace lq {

MarketData::MarketData(MarketDataPorts ports) : m_ports(ports) {}

std::optional<InitDataResult> MarketData::handleMessage(ByteView message) {
    // Nothing means the message is not one this class handles.
    if (message.size() < 2) return std::nullopt;
    const auto code = ByteReader::fromLittle<std::uint16_t>(message.data());
    switch (code) {
        case kMsgStockInitData: return ProcZqInitData(message);
        case kMsgFuturesInitData: return ProcQhInitData(message);
        case kMsgFuturesSingleUpdate: return ProcQhSingleUpdate(message);
        default: return std::nullopt;
    }
}

InitDataResult MarketData::replaySaved(Family family) {
    const auto name = family == Family::Stock ? kStockFile : kFuturesFile;
    // A missing installation or file is a plain failure rather than a rejection, so nothing is
    // shown to the user.
    if (!m_ports.installation) return {InitDataOutcome::Failed, fmt::format("{} 不存在", name)};
    auto content = readFile(m_ports.installation->file(name));
    if (!content) return {InitDataOutcome::Failed, fmt::format("{} 不存在", name)};
    // The file is copied so that its page field can be overwritten.
    Bytes bytes(content->begin(), content->end());
    // A replayed message says so in its page field, which keeps it from being saved over itself.
    if (bytes.size() >= 4) ByteWriter::toLittle(kPageReplayed, bytes.data() + 2);
    // Files under 2 bytes skip the code check and are left to the parser's header length test.
    if (bytes.size() >= 2) {
        const auto code = ByteReader::fromLittle<std::uint16_t>(bytes.data());
        const auto expected = family == Family::Stock ? kMsgStockInitData : kMsgFuturesInitData;
        if (code != expected)
            return reject(name, fmt::format("文件内容不是{}初始化数据", family == Family::Stock ? "证券" : "期货"));
    }
    // The flag is saved and restored rather than cleared, so a replay nested inside another leaves
    // the outer flag set.
    const bool wasReplay = m_inReplay;
    m_inReplay = true;
    auto result = family == Family::Stock ? ProcZqInitData(bytes) : ProcQhInitData(bytes);
    m_inReplay = wasReplay;
    return result;
}

// Save errors are shown to the user but not returned. Without an installation nothing is saved.
void MarketData::save(std::string_view file, ByteView message) const {
    if (!m_ports.installation) return;
    const auto err = writeFileAtomic(m_ports.installation->file(file), asChars(message));
    if (!err.empty()) tell(fmt::format("无法保存 {}: {}", file, err));
}

InitDataResult MarketData::reject(std::string_view what, const std::string& error) const {
    InitDataResult r{InitDataOutcome::Rejected, fmt::format("{}初始化数据有误, 已忽略并保留原有数据: {}", what, error)};
    tell(r.error);
    return r;
}

void MarketData::tell(std::string_view text) const {
    if (m_ports.messages) m_ports.messages->show(std::string(text));
}

// --- lookups ---

std::optional<InstrumentRef> MarketData::find(const InstrumentKey& key) const {
    const auto i = isStockMarket(key.market) ? m_zq.find(key) : m_qh.find(key);
    if (!i) return std::nullopt;
    InstrumentRef ref;
    ref.key = key;
    ref.index = *i;
    return ref;
}

std::optional<std::int16_t> MarketData::resolve(const InstrumentRef& ref) const {
    // The index is copied out: a reference may not bind to a field of the packed reference.
    if (isStockMarket(ref.key.market)) {
        // A stored index is used only while the table still holds that key there. Otherwise the
        // key is searched again, for example after a rebuild moved the instrument.
        if (const auto* r = m_zq.record(ref.index); r && r->key == ref.key) return std::int16_t{ref.index};
        return m_zq.find(ref.key);
    }
    if (const auto* c = m_qh.code(ref.index); c && c->key == ref.key) return std::int16_t{ref.index};
    return m_qh.find(ref.key);
}

std::optional<PriceFormat> MarketData::priceFormat(const InstrumentKey& key) const {
    if (isStockMarket(key.market)) {
        if (!m_zq.find(key)) return std::nullopt;
        // Stocks take a per-market divisor and decimals from stockDecimals; the third field is 0.
        return PriceFormat{m_zq.priceDivisor(key.market), stockDecimals(key.market), 0};
    }
    const auto i = m_qh.find(key);
    const auto* inf = i ? m_qh.info(*i) : nullptr;
    if (!inf) return std::nullopt;
    // Futures scale by their info record's decimals, so 2 decimals gives divisor 100.
    return PriceFormat{futuresPriceDivisor(inf->decimals), inf->decimals, inf->classByte};
}

std::optional<InstrumentRef> MarketData::instrumentOfRow(std::uint32_t rowId) const {
    const auto family = CodeList::familyOfRow(rowId);
    const auto i = CodeList::indexOfRow(rowId, family);
    InstrumentRef ref;
    // A row id whose table entry is missing reports an error and gives nothing.
    if (i && family == Family::Stock && m_zq.record(*i)) {
        ref.key = m_zq.record(*i)->key;
    } else if (i && family == Family::Futures && m_qh.code(*i)) {
        ref.key = m_qh.code(*i)->key;
    } else {
        tell("CodeList Error");
        return std::nullopt;
    }
    ref.index = static_cast<std::int16_t>(*i);
    return ref;
}

// --- quotes ---

const QhQuoteRec* MarketData::futuresQuote(const InstrumentKey& key) const {
    if (isStockMarket(key.market)) return nullptr;
    const auto i = m_qh.find(key);
    return i ? m_quotes.futuresQuote(*i) : nullptr;
}

const ZqQuoteRec* MarketData::stockQuote(const InstrumentKey& key) const {
    if (!isStockMarket(key.market)) return nullptr;
    const auto i = m_zq.find(key);
    return i ? m_quotes.stockQuote(*i) : nullptr;
}

// An unknown key or a slot outside the record's count gives nothing.
std::optional<std::int32_t> MarketData::quoteSlot(const InstrumentKey& key, int s) const {
    if (isStockMarket(key.market)) {
        const auto* q = stockQuote(key);
        if (!q || s < 0 || s >= ZqQuoteRec::kSlots) return std::nullopt;
        return q->slot[static_cast<std::size_t>(s)];
    }
    const auto* q = futuresQuote(key);
    if (!q || s < 0 || s >= QhQuoteRec::kSlots) return std::nullopt;
    return q->slot[static_cast<std::size_t>(s)];
}

std::optional<std::int32_t> MarketData::codeReferencePrice(const InstrumentKey& key) const {
    if (isStockMarket(key.market)) {
        const auto i = m_zq.find(key);
        const auto* r = i ? m_zq.record(*i) : nullptr;
        if (!r) return std::nullopt;
        // A copy first: optional's constructor would bind a reference to the packed field.
        return std::int32_t{r->referencePrice};
    }
    const auto i = m_qh.find(key);
    const auto* c = i ? m_qh.code(*i) : nullptr;
    if (!c) return std::nullopt;
    return std::int32_t{c->referencePrice};
}

std::int32_t MarketData::referencePrice(const InstrumentKey& key) const {
    // Chinese futures take the reference price from the live quote, and all others from the code
    // record. A missing value gives 0.
    if (isChineseFuturesMarket(key.market)) return quoteSlot(key, slot::kReferencePrice).value_or(0);
    return codeReferencePrice(key).value_or(0);
}

double MarketData::realValue(const InstrumentKey& key, RealValue what) const {
    const auto fmtOf = priceFormat(key);
    if (!fmtOf) return 0.0;
    const double d = fmtOf->divisor;
    // Missing slots read as 0, so an unquoted instrument yields zeros rather than nothing.
    const auto s = [&](int n) { return static_cast<double>(quoteSlot(key, n).value_or(0)); };
    switch (what) {
        // PreClose comes from the code record, not from the quote.
        case RealValue::PreClose: return codeReferencePrice(key).value_or(0) / d;
        case RealValue::Open: return s(slot::kOpen) / d;
        case RealValue::High: return s(slot::kHigh) / d;
        case RealValue::Low: return s(slot::kLow) / d;
        case RealValue::New: return s(slot::kLast) / d;
        // Volumes are not divided by the price divisor, and turnover is multiplied by 10000.
        case RealValue::Vol: return s(slot::kVolume);
        case RealValue::SingleVol: return s(slot::kCurrentVolume);
        case RealValue::Amount: return s(slot::kTurnover) * 10000.0;
        case RealValue::AverPrice: return 0.0;  // not kept in the record
        case RealValue::Buy: return s(slot::kBid) / d;
        case RealValue::Sell: return s(slot::kAsk) / d;
        case RealValue::BuyVol: return s(slot::kBidVolume);
        case RealValue::SellVol: return s(slot::kAskVolume);
    }
    // Reached only for a value outside the enumeration.
    return 0.0;
}

std::int32_t MarketData::orderPanelPrice(const InstrumentKey& key, OrderSide side, bool marketOrderOption) const {
    const bool buy = side == OrderSide::Buy;
    // A buy takes the ask, or the high when the market-order option is set; a sell takes the bid
    // or the low.
    const int chosen = marketOrderOption ? (buy ? slot::kHigh : slot::kLow) : (buy ? slot::kAsk : slot::kBid);
    const auto v = quoteSlot(key, chosen).value_or(0);
    if (v != 0) return v;
    // When the chosen slot is 0, a buy falls back to the bid and a sell to the ask. For example, a
    // buy with ask 0 and bid 3150 gives 3150.
    return quoteSlot(key, buy ? slot::kBid : slot::kAsk).value_or(0);
}

}  // namespace lq
