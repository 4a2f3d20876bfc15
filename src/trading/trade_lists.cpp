/*
 * Implements the trade window's list models. Each fill copies a snapshot from the trade store into
 * the list's own vectors, then records a vector of row indexes into that copy. cell() builds one
 * GBK text per row and column on demand from those copies. Rows are kept only when the instrument
 * passes the environment's validity test and the account number is among the store's accounts.
 * TradeWindowLists routes fills and store notices to the tab shown and paces them in performance
 * mode. summariseByGroup merges positions per group and instrument.
 */
#include "trading/trade_lists.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "trading/trade_codes.h"

namespace lq {
namespace {

// Each (title, width, align) tuple becomes a ListColumn, with the title converted through gbk so
// every header is stored as GBK.
std::vector<ListColumn> makeColumns(std::initializer_list<std::tuple<const char*, int, char>> columns) {
    std::vector<ListColumn> out;
    out.reserve(columns.size());
    for (const auto& [title, width, align] : columns) out.push_back({gbk(title), width, align});
    return out;
}

// cls must be 1 to 7 for cellClass and cellText to recognise and strip the prefix again.
std::string classed(std::uint8_t cls, std::string_view text) {
    std::string s(1, static_cast<char>(cls));
    s += text;
    return s;
}

// f must consume exactly one double, and output longer than 63 characters is truncated. For
// example, fmt("%.2f", 3.14159) gives "3.14".
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Positive values get class 1, negative values class 2, and zero class 3. A NaN is neither above
// nor below zero, so it also gets 3.
std::uint8_t signClass(double v) { return v > 0 ? 1 : v < 0 ? 2 : 3; }

// Without the instrument tables a transport may leave the reference empty: such rows are shown.
bool defaultValid(const InstrumentRef& r) { return r.key.empty() || (r.key.market >= '0' && r.key.market <= '?'); }

// A supplied validInstrument replaces the default test entirely, so it also decides whether empty
// references are shown.
bool validRef(const TradeListEnv& env, const InstrumentRef& r) {
    return env.validInstrument ? env.validInstrument(r) : defaultValid(r);
}

// The environment's answer counts only when it returns a value; an unset function or nullopt gives
// 2.
int decimalsOf(const TradeListEnv& env, const InstrumentRef& r) {
    if (env.decimals)
        if (const auto d = env.decimals(r)) return *d;
    return 2;
}

// Keys accounts by account number cast to int16; with a repeated number, emplace keeps the first.
// A broker key past the end of brokerNames leaves broker empty. firstFlags34, when given, is false
// for an empty account list.
ListAccounts accountMap(const TradeManager& store, const TradeListEnv& env, bool* firstFlags34 = nullptr) {
    ListAccounts out;
    const auto accounts = store.accounts();
    if (firstFlags34) *firstFlags34 = !accounts.empty() && accounts.front().identity.transportFlags == 34;
    for (const auto& a : accounts) {
        ListAccount la;
        la.id = a.identity.idText();
        la.name = std::string(fieldText(a.funds.customerName));
        if (a.identity.brokerKey < env.brokerNames.size()) la.broker = env.brokerNames[a.identity.brokerKey];
        la.group = a.groupNumber;
        la.transportFlags = a.identity.transportFlags;
        out.emplace(static_cast<std::int16_t>(a.identity.accountNumber), std::move(la));
    }
    return out;
}

std::string intText(std::int64_t v) { return std::to_string(v); }
// A zero becomes an empty cell: batch number 0 shows "", 12 shows "12".
std::string blankZero(std::int64_t v) { return v ? std::to_string(v) : std::string(); }

}  // namespace

// A cell counts as classed only when its first byte is 1 to 7. An empty cell or any other first
// byte gives 0, so a plain text must not start with such a byte.
std::uint8_t cellClass(std::string_view cell) {
    return !cell.empty() && static_cast<std::uint8_t>(cell[0]) >= 1 && static_cast<std::uint8_t>(cell[0]) <= 7
               ? static_cast<std::uint8_t>(cell[0])
               : 0;
}
std::string_view cellText(std::string_view cell) { return cellClass(cell) ? cell.substr(1) : cell; }

namespace ListFormat {

// Builds the format at run time with decimals clamped to 0–9. For example, price(3.14159, 3) uses
// "%.3f" and gives "3.142"; decimals 12 acts as 9, and -1 acts as 0.
std::string price(double value, int decimals) { return fmt(("%." + std::to_string(std::clamp(decimals, 0, 9)) + "f").c_str(), value); }

std::string money(double value) { return classed(signClass(value), fmt("%.2f", value)); }

std::string weight(double value) {
    // Written as !(value > 0) so that zero, negatives and NaN all give an empty cell.
    if (!(value > 0)) return {};
    std::string s = fmt("%.2f", value);
    // Trims trailing zeros: "1.50" loses one '0' to give "1.5". "2.00" loses one '0', then the
    // second check drops "0." to give "2". "1.05" is unchanged.
    if (s.back() == '0') {
        s.pop_back();
        if (s.back() == '0') s.resize(s.size() - 2);  // the digit and the point before it
    }
    return s;
}

// A zero time is blank; any other value goes through formatTime.
std::string time(std::int32_t t) { return t ? formatTime(t) : std::string(); }

std::string direction(bool sell) {
    // Built once on the first call; buy carries class 1 and sell class 2, and callers receive
    // copies.
    static const std::string buy = classed(1, gbk("买")), s = classed(2, gbk("　卖"));
    return sell ? s : buy;
}

std::string offset(std::uint8_t flags) {
    static const std::string close = gbk("　平"), today = gbk("平今"), open = gbk("开");
    // The close-today bit is tested first, so flags with both close bits show as close-today.
    return (flags & kFlagCloseToday) ? today : (flags & kFlagClose) ? close : open;
}

std::string orderHedge(std::uint8_t flags) {
    static const std::string hedge = gbk("  保"), speculation = gbk("投");
    return (flags & kFlagHedge) ? hedge : speculation;
}

// Any code other than the three named ones falls to the last text.
std::string positionHedge(std::uint8_t code) {
    static const std::string speculation = gbk("投  "), hedge = gbk("  保"), arb = gbk("套利"), mm = gbk("做市");
    switch (code) {
    case HedgeCode::kSpeculation: return speculation;
    case HedgeCode::kHedge: return hedge;
    case HedgeCode::kArbitrage: return arb;
    default: return mm;
    }
}

// 1 gives "FAK", 2 gives "FOK", and any other type an empty cell.
std::string orderType(std::uint8_t type) { return type == 1 ? "FAK" : type == 2 ? "FOK" : ""; }

// x and strike are integers scaled by 10^decimals. A call with x 3150, strike 3000 and decimals 1
// gives v 150 and divisor 10, so the cell is "15.0" with class 1. The same figures as a put give
// "-15.0" with class 2.
std::string intrinsic(std::int64_t x, std::int64_t strike, bool put, int decimals) {
    if (x == 0) return classed(3, "");
    const std::int64_t v = put ? strike - x : x - strike;
    double divisor = 1;
    for (int d = 0; d < std::clamp(decimals, 0, 9); ++d) divisor *= 10;
    return classed(signClass(static_cast<double>(v)), price(static_cast<double>(v) / divisor, decimals));
}

std::string orderState(std::uint8_t state, std::uint8_t marker) {
    std::uint8_t cls = 1;
    // An order carrying kOpenWaitMarker in a non-final state keeps class 1. Otherwise the state
    // byte picks the class, and any unlisted state is also 1.
    if (!(marker == kOpenWaitMarker && !isFinalOrderState(state))) {
        switch (state) {
        case 'c': cls = 2; break;
        case 0: case 'U': case 'a': case 'g': case 'l': case 'n': case 's': cls = 4; break;
        case 'j': cls = 5; break;
        case 'p': cls = 6; break;
        case 'b': cls = 7; break;
        default: cls = 1;
        }
    }
    return classed(cls, orderStateText(state, marker));
}

// which must be 0, 1 or 2; it selects bit 0x02, 0x04 or 0x01 of exitFlags, and the cell is blank
// unless that bit is set. The trailing cell always shows the distance.
std::string stopCell(const OrderRecord& o, int which, int decimals) {
    static constexpr std::uint8_t bits[] = {0x02, 0x04, 0x01};
    if (!(o.exitFlags & bits[which])) return {};
    if (which == 2) return price(o.trailingDistance, decimals);
    // With bit 0x10 set, stop-loss and take-profit show distances rather than prices. A positive
    // distance gets a '+': 5 at 1 decimal gives "+5.0", while 0 and negatives get no sign.
    if (o.exitFlags & 0x10) {
        const double d = which == 0 ? o.stopLossDistance : o.takeProfitDistance;
        return (d > 0 ? "+" : "") + price(d, decimals);
    }
    return price(which == 0 ? o.stopLossPrice : o.takeProfitPrice, decimals);
}

}  // namespace ListFormat

// --- funds

FundsList::FundsList() {
    // Column positions here are the case numbers in cell(), so adding or reordering a title needs
    // the same change there.
    m_columns = makeColumns({{"帐号", 90, 'R'}, {"上日结存", 80, 'R'}, {"可用资金", 80, 'R'}, {"平仓盈亏", 80, 'R'},
                             {"持仓盈亏", 80, 'R'}, {"保证金", 80, 'R'}, {"冻结", 80, 'R'}, {"出入金", 80, 'R'},
                             {"手续费", 80, 'R'}, {"动态权益", 80, 'R'}, {"质押金", 80, 'R'}, {"差额", 80, 'R'},
                             {"货币质入", 80, 'R'}, {"风险度", 50, 'R'}, {"组", 22, 'R'}, {"权数", 40, 'R'},
                             {"户名", 60, 'L'}, {"经纪平台", 100, 'C'}});
}

void FundsList::fill(const TradeManager& store, const TradeListEnv& env) {
    // Every account becomes a row, without the account or instrument filter of the other lists.
    // The weight and broker vectors are rebuilt in step, so index row matches in all three. A
    // missing weight function gives 0, which shows blank.
    m_accounts = store.accounts();
    m_weights.clear();
    m_brokers.clear();
    for (const auto& a : m_accounts) {
        m_weights.push_back(env.weight ? env.weight(a) : 0.0);
        m_brokers.push_back(a.identity.brokerKey < env.brokerNames.size() ? env.brokerNames[a.identity.brokerKey]
                                                                          : std::string());
    }
}

std::string FundsList::cell(std::size_t row, std::size_t column) const {
    // row must be below rowCount(); the vectors are indexed without a check.
    const AccountRecord& a = m_accounts[row];
    const AccountFunds& f = a.funds;
    auto plain = [](double v) { return fmt("%.2f", v); };
    switch (column) {
    case 0: return std::string(a.identity.idText());
    case 1: return plain(f.preBalance);
    case 2: return plain(f.available);
    case 3: return ListFormat::money(f.closeProfit);
    case 4: return ListFormat::money(f.positionProfit);
    // The margin cell adds delivery margin, and the frozen cell adds other frozen amounts.
    case 5: return plain(f.margin + f.deliveryMargin);
    case 6: return plain(f.frozenMargin + f.otherFrozen);
    case 7: return plain(f.cashInOut);
    case 8: return plain(f.commission);
    case 9: return plain(f.dynamicEquity);
    case 10: return plain(f.pledge);
    case 11: return plain(f.cashDifference);
    case 12: return plain(f.currencyPledgedIn);
    case 13: return plain(f.riskDegree);
    // Group numbers below 1 show blank.
    case 14: return a.groupNumber >= 1 ? intText(a.groupNumber) : std::string();
    case 15: return ListFormat::weight(m_weights[row]);
    case 16: return std::string(fieldText(f.customerName));
    case 17: return m_brokers[row];
    default: return {};
    }
}

// --- positions

PositionsList::PositionsList() {
    m_columns = makeColumns({{"合约", 50, 'L'}, {"买卖", 40, 'L'}, {"总仓", 60, 'R'}, {"今仓", 60, 'R'},
                             {"可用", 60, 'R'}, {"盯市盈亏", 60, 'R'}, {"浮动盈亏", 60, 'R'}, {"持仓均价", 60, 'R'},
                             {"开仓均价", 60, 'R'}, {"最新价", 60, 'R'}, {"保证金", 60, 'R'}, {"投保", 40, 'L'},
                             {"实值_均", 60, 'R'}, {"实值_新", 60, 'R'}, {"操作", 30, 'L'}, {"到期日", 60, 'L'},
                             {"帐号", 90, 'R'}, {"户名", 60, 'L'}, {"经纪平台", 100, 'C'}, {"止损价", 60, 'R'},
                             {"止盈价", 60, 'R'}, {"追踪止损", 60, 'R'}});
}

void PositionsList::fill(const TradeManager& store, const TradeListEnv& env) {
    // accountMap sets m_closableFlags, so it must run before column 3's title is chosen from it on
    // every fill.
    m_accounts = accountMap(store, env, &m_closableFlags);
    m_columns[3].title = gbk(m_closableFlags ? "今可用" : "今仓");
    m_positions = store.positions();
    m_rows.clear();
    // The per-record vectors are sized to all records, so skipped records stay aligned with
    // m_positions. Their defaults are last 0, decimals 2, no option and no expiry.
    m_last.assign(m_positions.size(), 0.0);
    m_decimals.assign(m_positions.size(), 2);
    m_options.assign(m_positions.size(), std::nullopt);
    m_expiry.assign(m_positions.size(), std::nullopt);
    for (std::size_t i = 0; i < m_positions.size(); ++i) {
        const auto& p = m_positions[i];
        // Skipping unknown accounts here is what lets cell() use m_accounts.at without it
        // throwing.
        if (!validRef(env, p.id.instrument) || !m_accounts.count(std::int16_t{p.id.accountNumber})) continue;
        const InstrumentRef ref = p.id.instrument;
        if (env.option) m_options[i] = env.option(ref);
        if (env.expiry) m_expiry[i] = env.expiry(ref);
        if (env.lastPrice)
            if (const auto v = env.lastPrice(p.id.instrument)) m_last[i] = *v;
        m_decimals[i] = decimalsOf(env, p.id.instrument);
        // Each side with volume becomes its own row: record 3's long side is 6 and its short side
        // 7. A record with neither side gives no row.
        if (p.longVolume > 0) m_rows.push_back(static_cast<std::int32_t>(i * 2));
        if (p.shortVolume > 0) m_rows.push_back(static_cast<std::int32_t>(i * 2 + 1));
    }
}

std::string PositionsList::cell(std::size_t row, std::size_t column) const {
    // Decodes the row entry back: 7 gives record 3 on the short side.
    const std::size_t i = static_cast<std::size_t>(m_rows[row] / 2);
    const bool s = m_rows[row] % 2 == 1;
    const PositionRecord& p = m_positions[i];
    const int dec = m_decimals[i];
    const auto& acc = m_accounts.at(std::int16_t{p.id.accountNumber});
    // Each row uses its own account's flags, while the column 3 title follows only the first
    // account.
    const bool closable = acc.transportFlags == 34;
    // Profits are rounded to whole units and classed by sign; zero is blank.
    auto profit = [](double v) { return v == 0 ? std::string() : classed(signClass(v), fmt("%.0f", v)); };
    switch (column) {
    case 0: return std::string(p.id.idText());
    case 1: return ListFormat::direction(s);
    case 2: return intText(s ? p.shortVolume : p.longVolume);
    case 3: return intText(s ? p.shortTodayVolume : p.longTodayVolume);
    case 4:
        if (closable) return intText(s ? p.shortClosable : p.longClosable);
        // Without closable counts, long available is volume minus strike-frozen minus frozen: 10,
        // 2 and 3 give 5. Short available subtracts only its frozen volume.
        return intText(s ? p.shortVolume - p.shortFrozen : p.longVolume - p.strikeFrozen - p.longFrozen);
    case 5: return profit(s ? p.shortMarkToMarket : p.longMarkToMarket);
    case 6: return profit(s ? p.shortFloating : p.longFloating);
    case 7: {
        const double v = s ? p.shortPositionAverage : p.longPositionAverage;
        return v > 0 ? ListFormat::price(v, dec) : std::string();
    }
    case 8: return ListFormat::price(s ? p.shortOpenAverage : p.longOpenAverage, dec);
    // A live price from the environment wins unless it is 0; then the record's own last price is
    // shown.
    case 9: return ListFormat::price(m_last[i] != 0 ? m_last[i] : p.lastPrice, dec);
    case 10: {
        const double m = s ? p.shortMargin : p.longMargin;
        return m == 0 ? std::string() : fmt("%.0f", m);
    }
    case 11: return ListFormat::positionHedge(p.hedgeCode);
    case 12:
    case 13: {
        const auto& o = m_options[i];
        if (!o) return {};
        // Column 12 uses the underlying's average value and column 13 its last value, both against
        // the same strike.
        return ListFormat::intrinsic(column == 12 ? o->underlyingAverage : o->underlyingLast, o->strike, o->put,
                                     o->decimals);
    }
    case 14:
        // Exercise or abandon marks appear only on long rows, and strike-frozen is checked first.
        if (s) return {};
        if (p.strikeFrozen != 0) return gbk("报执行");
        if (p.abandonFrozen != 0) return gbk("报放弃");
        return {};
    case 15: return m_expiry[i] ? std::to_string(*m_expiry[i]) : std::string();
    case 16: return acc.id;
    case 17: return acc.name;
    case 18: return acc.broker;
    default: return {};  // the position stops come with the position triggers
    }
}

// --- orders

OrdersList::OrdersList() {
    m_columns = makeColumns({{"委托号", 50, 'R'}, {"合约", 50, 'L'}, {"状态", 60, 'L'}, {"买卖", 40, 'L'},
                             {"开平", 40, 'L'}, {"委托价", 60, 'R'}, {"手数", 50, 'R'}, {"成交手", 50, 'R'},
                             {"成交价", 60, 'R'}, {"批号", 50, 'R'}, {"委托时间", 60, 'L'}, {"止损价", 60, 'R'},
                             {"止盈价", 60, 'R'}, {"追踪止损", 60, 'R'}, {"撤单时间", 60, 'L'}, {"投保", 40, 'L'},
                             {"条件", 25, 'L'}, {"系统编号", 60, 'R'}, {"帐号", 90, 'R'}, {"户名", 60, 'L'},
                             {"经纪平台", 100, 'C'}});
}

void OrdersList::fill(const TradeManager& store, const TradeListEnv& env) {
    m_accounts = accountMap(store, env);
    m_orders = store.orders();
    m_rows.clear();
    m_rows.reserve(m_orders.size());
    // Walking backwards puts the last record of the store's vector in row 0.
    for (std::size_t i = m_orders.size(); i-- > 0;) {
        const auto& o = m_orders[i];
        // Cancellable keeps orders that isDoneForFilters reports not done; NotCancellable keeps
        // those reported done.
        if (m_filter != OrderFilter::All && isDoneForFilters(o.state) != (m_filter == OrderFilter::NotCancellable))
            continue;
        if (!validRef(env, o.id.instrument) || !m_accounts.count(std::int16_t{o.id.accountNumber})) continue;
        m_rows.push_back(static_cast<std::int32_t>(i));
    }
}

std::string OrdersList::cell(std::size_t row, std::size_t column) const {
    const OrderRecord& o = record(row);
    // Orders carry their own decimals, so this list does no environment lookup.
    const int dec = o.decimals;
    switch (column) {
    case 0: return intText(o.orderNumber);
    case 1: return std::string(o.id.idText());
    case 2: return ListFormat::orderState(o.state, o.openWaitMarker);
    case 3: return ListFormat::direction(o.flags & kFlagSell);
    case 4: return ListFormat::offset(o.flags);
    case 5: return ListFormat::price(o.price, dec);
    case 6: return intText(o.volume);
    case 7: return intText(o.tradedVolume);
    case 8: return ListFormat::price(o.tradePrice, dec);
    case 9: return blankZero(o.batchNumber);
    // A zero order time falls back to the send time.
    case 10: return ListFormat::time(o.orderTime ? o.orderTime : o.sendTime);
    case 11: return ListFormat::stopCell(o, 0, dec);
    case 12: return ListFormat::stopCell(o, 1, dec);
    case 13: return ListFormat::stopCell(o, 2, dec);
    case 14: return ListFormat::time(o.cancelTime);
    case 15: return ListFormat::orderHedge(o.flags);
    case 16: return ListFormat::orderType(o.orderType);
    case 17: return intText(o.systemNumber);
    case 18: return m_accounts.at(std::int16_t{o.id.accountNumber}).id;
    case 19: return m_accounts.at(std::int16_t{o.id.accountNumber}).name;
    case 20: return m_accounts.at(std::int16_t{o.id.accountNumber}).broker;
    default: return {};
    }
}

// --- trades

TradesList::TradesList() {
    m_columns = makeColumns({{"成交号", 60, 'R'}, {"合约", 50, 'L'}, {"买卖", 40, 'L'}, {"开平", 40, 'L'},
                             {"成交价", 60, 'R'}, {"成交手", 50, 'R'}, {"成交时间", 60, 'L'}, {"委托号", 50, 'R'},
                             {"投保", 40, 'L'}, {"帐号", 90, 'R'}, {"户名", 60, 'L'}, {"经纪平台", 100, 'C'}});
}

void TradesList::fill(const TradeManager& store, const TradeListEnv& env) {
    m_accounts = accountMap(store, env);
    m_trades = store.trades();
    m_rows.clear();
    m_decimals.assign(m_trades.size(), 2);
    for (std::size_t i = m_trades.size(); i-- > 0;) {
        const auto& t = m_trades[i];
        if (!validRef(env, t.id.instrument) || !m_accounts.count(std::int16_t{t.id.accountNumber})) continue;
        // Decimals are looked up only for kept records; the others keep 2 but are never shown.
        m_decimals[i] = decimalsOf(env, t.id.instrument);
        m_rows.push_back(static_cast<std::int32_t>(i));
    }
}

std::string TradesList::cell(std::size_t row, std::size_t column) const {
    const std::size_t i = static_cast<std::size_t>(m_rows[row]);
    const TradeRecord& t = m_trades[i];
    switch (column) {
    case 0: return intText(t.tradeNumber);
    case 1: return std::string(t.id.idText());
    case 2: return ListFormat::direction(t.flags & kFlagSell);
    case 3: return ListFormat::offset(t.flags);
    case 4: return ListFormat::price(t.price, m_decimals[i]);
    case 5: return intText(t.volume);
    case 6: return ListFormat::time(t.tradeTime);
    case 7: return intText(t.orderNumber);
    case 8: return ListFormat::orderHedge(t.flags);
    case 9: return m_accounts.at(std::int16_t{t.id.accountNumber}).id;
    case 10: return m_accounts.at(std::int16_t{t.id.accountNumber}).name;
    case 11: return m_accounts.at(std::int16_t{t.id.accountNumber}).broker;
    default: return {};
    }
}

// --- pre-set orders

PreSetList::PreSetList() {
    m_columns = makeColumns({{"", 19, 'C'}, {"合约", 50, 'L'}, {"买卖", 40, 'L'}, {"开平", 40, 'L'},
                             {"委托价", 60, 'R'}, {"手数", 50, 'R'}, {"条件", 25, 'L'}, {"止损价", 60, 'R'},
                             {"止盈价", 60, 'R'}, {"追踪止损", 60, 'R'}, {"投保", 40, 'L'}, {"帐号", 90, 'R'},
                             {"经纪平台", 100, 'C'}});
}

void PreSetList::fill(const TradeManager& store, const TradeListEnv& env) {
    m_accounts = accountMap(store, env);
    m_orders = store.preSetOrders();
    m_rows.clear();
    // Pre-set orders have no state filter; only the instrument and account tests apply, newest
    // last record first.
    for (std::size_t i = m_orders.size(); i-- > 0;) {
        const auto& o = m_orders[i];
        if (!validRef(env, o.id.instrument) || !m_accounts.count(std::int16_t{o.id.accountNumber})) continue;
        m_rows.push_back(static_cast<std::int32_t>(i));
    }
}

std::string PreSetList::cell(std::size_t row, std::size_t column) const {
    const OrderRecord& o = m_orders[static_cast<std::size_t>(m_rows[row])];
    switch (column) {
    // Any non-zero automation marks value shows "1".
    case 0: return o.automationMarks ? "1" : "0";
    case 1: return std::string(o.id.idText());
    case 2: return ListFormat::direction(o.flags & kFlagSell);
    case 3: return ListFormat::offset(o.flags);
    case 4: return ListFormat::price(o.price, o.decimals);
    case 5: return intText(o.volume);
    case 6: return ListFormat::orderType(o.orderType);
    case 7: return ListFormat::stopCell(o, 0, o.decimals);
    case 8: return ListFormat::stopCell(o, 1, o.decimals);
    case 9: return ListFormat::stopCell(o, 2, o.decimals);
    case 10: return ListFormat::orderHedge(o.flags);
    case 11: return m_accounts.at(std::int16_t{o.id.accountNumber}).id;
    case 12: return m_accounts.at(std::int16_t{o.id.accountNumber}).broker;
    default: return {};
    }
}

// --- the window's tabs

TradeWindowLists::TradeWindowLists() = default;

const std::array<std::string, TradeWindowLists::kTabCount>& TradeWindowLists::tabTitles() {
    static const std::array<std::string, kTabCount> titles = {gbk("帐户资金"), gbk("查持仓"), gbk("查委托"),
                                                              gbk("查成交"),   gbk("双表"),   gbk("触发"),
                                                              gbk("预埋"),     gbk("套利")};
    return titles;
}

// The two-list tab returns positions; its orders list is filled separately in fill(). Any tab not
// named here falls to the arbitrage list.
TradeList& TradeWindowLists::list(ListKind tab) {
    switch (tab) {
    case ListKind::Funds: return m_funds;
    case ListKind::Positions: case ListKind::TwoLists: return m_positions;
    case ListKind::Orders: return m_orders;
    case ListKind::Trades: return m_trades;
    case ListKind::Triggers: return m_triggers;
    case ListKind::PreSet: return m_preSet;
    default: return m_arbitrage;
    }
}

void TradeWindowLists::setTab(ListKind tab, TradeManager& store) {
    m_tab = tab;
    // The store is told as well, so its notices follow the tab shown.
    store.setShownTab(tab);
}

bool TradeWindowLists::fill(const TradeManager& store, bool forced, std::int64_t nowMs) {
    // With performance mode on and the previous fill at 1000 ms, a call at 1150 is skipped and a
    // call at 1200 runs. m_lastFillMs starts at -1,000,000, so a first fill runs for any
    // non-negative nowMs. A forced fill runs regardless and also restarts the clock.
    if (!forced && m_performance && nowMs - m_lastFillMs < kPerformanceGapMs) return false;
    m_lastFillMs = nowMs;
    list(m_tab).fill(store, m_env);
    // The two-list tab refills orders after positions, on the same pacing decision.
    if (m_tab == ListKind::TwoLists) m_orders.fill(store, m_env);
    return true;
}

bool TradeWindowLists::notice(const TradeManager& store, const TradeNotice& n, std::int64_t nowMs) {
    // A notice refills only for the tab shown, or for order and position notices on the two-list
    // tab. The refill is not forced, so it is paced like any other.
    const bool shown = n.kind == m_tab || (m_tab == ListKind::TwoLists &&
                                           (n.kind == ListKind::Orders || n.kind == ListKind::Positions));
    return shown && fill(store, false, nowMs);
}

void TradeWindowLists::setOrderFilter(OrderFilter f, const TradeManager& store, std::int64_t nowMs) {
    m_orders.setFilter(f);
    if (m_tab == ListKind::Orders || m_tab == ListKind::TwoLists) {
        // A filter change refills orders at once without pacing but stamps the clock, so in
        // performance mode a notice within 200 ms after it is skipped.
        m_orders.fill(store, m_env);
        m_lastFillMs = nowMs;
    }
}

void TradeWindowLists::hideColumn(ListKind tab, std::size_t column) {
    auto& cols = list(tab).columns();
    // An out-of-range column is ignored; hiding only sets the width to 0.
    if (column < cols.size()) cols[column].width = 0;
}

void TradeWindowLists::showAllColumns(ListKind tab) {
    // Every hidden column comes back at 80, whatever its width was before hiding.
    for (auto& c : list(tab).columns())
        if (c.width == 0) c.width = 80;
}

// --- summary by group

std::vector<std::string> GroupSummaryRow::cells() const {
    std::vector<std::string> c(13);
    c[0] = std::to_string(group);
    c[1] = instrumentId;
    // The direction text loses its class byte because the summary cells are plain.
    c[2] = cellText(ListFormat::direction(sell));
    // Volume goes to cell 3 for a buy and cell 4 for a sell; today volume goes to 5 or 6 only when
    // non-zero. The other side's cells stay empty.
    c[sell ? 4 : 3] = std::to_string(volume);
    if (todayVolume) c[sell ? 6 : 5] = std::to_string(todayVolume);
    c[7] = fmt("%.0f", markToMarket);
    c[8] = fmt("%.0f", floating);
    // A position average of 0 is blank.
    c[9] = positionAverage != 0 ? fmt("%.2f", positionAverage) : std::string();
    c[10] = fmt("%.2f", openAverage);
    c[11] = ListFormat::price(lastPrice, decimals);
    return c;
}

std::optional<GroupSummary> summariseByGroup(const TradeManager& store, const TradeListEnv& env, std::int64_t now) {
    const auto accounts = store.accounts();
    // With fewer than two accounts there is no summary.
    if (accounts.size() < 2) return std::nullopt;
    std::map<std::int16_t, std::int16_t> groups;
    // With a repeated account number, operator[] lets the later account's group win.
    for (const auto& a : accounts) groups[static_cast<std::int16_t>(a.identity.accountNumber)] = a.groupNumber;
    struct Copy {
        PositionRecord p;
        std::int16_t group;
    };
    std::vector<Copy> copies;
    for (const auto& p : store.positions()) {
        const auto g = groups.find(std::int16_t{p.id.accountNumber});
        // A position whose account is not in the map is counted in group 0.
        copies.push_back({p, g == groups.end() ? std::int16_t(0) : g->second});
    }

    GroupSummary out;
    out.title = gbk("持仓按组汇总            查询时间 ") + formatTime(now) + " ";
    out.columns = makeColumns({{"组", 48, 'R'}, {"合约", 70, 'L'}, {"买卖", 48, 'L'}, {"买持仓", 70, 'R'},
                               {"卖持仓", 70, 'R'}, {"今买仓", 70, 'R'}, {"今卖仓", 70, 'R'}, {"盯市盈亏", 120, 'R'},
                               {"浮动盈亏", 120, 'R'}, {"持仓均价", 100, 'R'}, {"开仓均价", 100, 'R'},
                               {"最新价", 100, 'R'}});

    struct Side {
        std::int32_t volume = 0, today = 0;
        double mtm = 0, floating = 0, posSum = 0, openSum = 0;
    };
    auto addSide = [](Side& s, std::int32_t v, std::int32_t t, double mtm, double fl, double pos, double open) {
        s.volume += v;
        s.today += t;
        s.mtm += mtm;
        s.floating += fl;
        s.posSum += pos * v;
        s.openSum += open * v;
    };
    // Each loop pass consumes every copy of one group and instrument, so left reaches 0 and the
    // loop ends.
    std::vector<bool> used(copies.size(), false);
    std::size_t left = copies.size();
    std::int16_t group = 0;
    std::string instrument;
    bool first = true;
    while (left > 0) {
        // Next: same group and instrument; else same group; else the smallest group.
        std::size_t pick = copies.size();
        if (!first) {
            for (std::size_t i = 0; i < copies.size() && pick == copies.size(); ++i)
                if (!used[i] && copies[i].group == group && copies[i].p.id.idText() == instrument) pick = i;
            for (std::size_t i = 0; i < copies.size() && pick == copies.size(); ++i)
                if (!used[i] && copies[i].group == group) pick = i;
        }
        // On the first pass, or once the current group has no copies left, the smallest remaining
        // group is taken, first copy on ties. Groups therefore come out in ascending order, and
        // within a group instruments follow their first remaining copy in vector order.
        if (pick == copies.size())
            for (std::size_t i = 0; i < copies.size(); ++i)
                if (!used[i] && (pick == copies.size() || copies[i].group < copies[pick].group)) pick = i;
        group = copies[pick].group;
        instrument = std::string(copies[pick].p.id.idText());
        first = false;
        // Add up every copy of this group and instrument into one row.
        Side longSide, shortSide;
        double last = 0;
        InstrumentRef ref = copies[pick].p.id.instrument;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            if (used[i] || copies[i].group != group || copies[i].p.id.idText() != instrument) continue;
            used[i] = true;
            --left;
            const auto& p = copies[i].p;
            // Averages are volume-weighted through the sums: long 2 at 100 plus long 3 at 110
            // gives volume 5, sum 530 and an average of 106.
            addSide(longSide, p.longVolume, p.longTodayVolume, p.longMarkToMarket, p.longFloating,
                    p.longPositionAverage, p.longOpenAverage);
            addSide(shortSide, p.shortVolume, p.shortTodayVolume, p.shortMarkToMarket, p.shortFloating,
                    p.shortPositionAverage, p.shortOpenAverage);
            // The last copy's own price is kept, unless a non-zero live price replaces it below.
            last = p.lastPrice;
        }
        if (env.lastPrice)
            if (const auto v = env.lastPrice(ref); v && *v != 0) last = *v;
        const int dec = decimalsOf(env, ref);
        for (bool sell : {false, true}) {
            const Side& s = sell ? shortSide : longSide;
            // A side without volume gives no row, which also keeps the divisions below off zero.
            // Each group and instrument yields at most a long row followed by a short row.
            if (s.volume <= 0) continue;
            GroupSummaryRow r;
            r.group = group;
            r.instrumentId = instrument;
            r.sell = sell;
            r.volume = s.volume;
            r.todayVolume = s.today;
            r.markToMarket = s.mtm;
            r.floating = s.floating;
            r.positionAverage = s.posSum / s.volume;
            r.openAverage = s.openSum / s.volume;
            r.lastPrice = last;
            r.decimals = dec;
            out.rows.push_back(std::move(r));
        }
    }
    return out;
}

}  // namespace lq
