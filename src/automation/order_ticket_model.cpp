/*
 * Keeps the state of an order ticket for one futures contract: the edit-field texts, focus, combo
 * choices, quote labels and per-account estimates, and the order finally handed on. open() resets
 * everything, loads the contract and accounts, and may fill fields from a linked record; it must
 * run first, since quoteUpdate does nothing until the ticket is visible and has a contract. Each
 * quote refresh updates the labels and may rewrite a linked price and its default stop.
 * estimatesRefreshed and refreshRows recompute openable and closable lots and the multi-account
 * group sizing. Keys arrive through key(), which steps, cycles, picks digits or presses buttons;
 * pressing runs collect() and then placeCollected(), which sends through the record link, the
 * group fan-out or the single-account sink.
 */
#include "automation/order_ticket_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "automation/ticket_price_link.h"
#include "platform/gbk.h"

namespace lq {

namespace {

using F = TicketField;

constexpr std::uint32_t kBuyColour = 0xFF7F80;   // RGB 255, 127, 128
constexpr std::uint32_t kSellColour = 0xA0C0FF;  // RGB 160, 192, 255
// Distance in ticks used for a new stop-loss or take-profit when the variety's default is below
// one point.
constexpr int kDefaultExitTicks = 20;

// Fields that Enter and Space press rather than move past.
bool isButton(F f) { return f == F::Send || f == F::Reverse || f == F::PreSet || f == F::Cancel; }
// Fields whose value is chosen by Left/Right cycling or a digit key instead of typed text.
bool isCombo(F f) {
    return f == F::Account || f == F::Method || f == F::Side || f == F::Offset || f == F::OrderType ||
           f == F::LinkMode || f == F::Condition;
}

// Relative tolerance scaled by the larger of 1 and |a|: for a = 3500 values within 3.5e-6 count as
// equal, so a reformatted linked price does not look like a new one.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); }

std::string fmtInt(std::int64_t v) { return std::to_string(v); }

}  // namespace

OrderTicketModel::OrderTicketModel(TicketMarket& market, TicketAccounts& accounts, TicketOrderSink& sink,
                                   TicketSettings settings, TicketMemory& memory)
    : m_market(market), m_accounts(accounts), m_sink(sink), m_settings(settings), m_memory(memory) {}

std::string OrderTicketModel::formatPrice(double price, int decimals) {
    char buf[64];
    // Decimals are clamped to 0..9; for example 3512.5 with 2 decimals gives "3512.50".
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 9), price);
    return buf;
}

std::string OrderTicketModel::linkModeText(int mode) {
    static constexpr std::array<std::string_view, 6> texts = {"不联动", "对价联动", "挂价联动",
                                                              "最新价联动", "对价超价", "挂价超价"};
    // Modes outside 0..5 give an empty caption instead of reading past the table.
    if (mode < 0 || mode > 5) return {};
    return gbk(texts[static_cast<std::size_t>(mode)]);
}

// --- opening

void OrderTicketModel::open(const TicketOpen& request, TicketRecordLink* link) {
    // Everything from a previous ticket is reset first, because the later steps read m_state,
    // m_edits and m_quote and must not see the last order's values.
    m_mode = request.mode;
    m_link = link;
    m_state = TicketState{};
    m_edits = {};
    m_labels = {};
    m_quote.reset();
    m_hasContract = false;
    m_rows.clear();
    m_members.clear();
    // Arbitrage modification gets its own kind; otherwise the multi-account switch decides between
    // the group ticket and the single one.
    const bool arbitrage = m_mode == TicketMode::ArbitrageModify;
    m_state.kind = arbitrage ? TicketKind::kArbitrage
                             : (m_settings.switches.on(TradeSwitches::MultiAccount) ? TicketKind::kMulti
                                                                                    : TicketKind::kSingle);
    // Each kind keeps its own remembered link mode, which close() writes back.
    m_state.linkMode = arbitrage ? m_memory.arbitrageLinkMode : m_memory.linkMode;
    // When the link combo is hidden the ticket does not follow the market.
    if (!priceLinkVisible()) m_state.linkMode = 0;
    // Set before the refreshes at the end, because quoteUpdate returns early while the ticket is
    // not visible.
    m_visible = true;

    // An empty or unknown contract text leaves m_hasContract false, so quotes, estimates and
    // margin questions stay off until changeContract succeeds.
    if (!request.contractText.empty()) {
        if (auto c = m_market.contract(request.contractText)) applyContract(*c);
    }
    // The exit fields below start from the current price when the caller gives none.
    if (m_hasContract) m_quote = m_market.quote(m_state.instrument);
    fillAccounts(request);

    m_state.side = request.side ? 1 : 0;
    // Any non-zero speculation value is normalised to 1.
    m_state.speculation = request.speculation == 0 ? 0 : 1;
    m_state.offset = request.offset;
    // The raw price is an integer in divisor units: with divisor 100, rawPrice 351250 fills
    // 3512.50 at 2 decimals. Without a contract the divisor is unknown, so the field starts at 0.
    if (m_hasContract && request.rawPrice != 0)
        setFieldPrice(F::Price, static_cast<double>(request.rawPrice) / m_state.divisor);
    else
        setFieldPrice(F::Price, 0);

    std::int32_t lots = request.lots;
    if (request.closeRequest && !multiAccount()) {
        // Selling closes longs, buying closes shorts; SHFE and INE close today's lots first.
        const bool sell = m_state.sell();
        const std::int32_t today = m_state.closable.today(sell), total = m_state.closable.total(sell);
        // Example: selling with 3 lots today and 5 in total gives CloseToday and 3 lots on a
        // market that splits today's lots, and Close with 5 lots elsewhere. With closeOffsetOnly
        // the offset is still chosen, but the lots fall to the variety default below.
        if (splitsTodayLots(m_state.marketCode()) && today >= 1) {
            m_state.offset = TicketOffset::CloseToday;
            if (!request.closeOffsetOnly) lots = today;
        } else if (total >= 1) {
            m_state.offset = TicketOffset::Close;
            if (!request.closeOffsetOnly) lots = total;
        }
        if (request.closeOffsetOnly) lots = 0;
    }
    if (lots <= 0) lots = std::max(1, static_cast<int>(m_state.variety.defaultLots));  // a copy: the field is packed
    setLots(lots);

    // A linked record overrides what the request set: fill() writes the stored order into m_state,
    // and the fields are then rewritten from it.
    if (m_link != nullptr) {
        m_link->fill(m_state);
        setFieldPrice(F::Price, m_state.price);
        // A trigger modification keeps even 0 lots as text, because setLots would raise it to 1;
        // collect accepts 0 lots only in that mode.
        if (m_mode == TicketMode::TriggerModify)
            editOf(F::Lots).set(fmtInt(std::max(0, m_state.lots)));
        else
            setLots(m_state.lots);
        // Only the exit prices whose flags the record carries are written into the fields.
        if (m_state.exitFlags & ExitFlag::kTrigger) setFieldPrice(F::TriggerPrice, m_state.triggerPrice);
        if (m_state.exitFlags & ExitFlag::kStopLoss) setFieldPrice(F::StopLossPrice, m_state.stopLossPrice);
        if (m_state.exitFlags & ExitFlag::kTakeProfit) setFieldPrice(F::TakeProfitPrice, m_state.takeProfitPrice);
        if (m_state.exitFlags & ExitFlag::kTrailing) setFieldPrice(F::TrailingDistance, m_state.trailingDistance);
    }

    // Boxes from the request are ticked after the record fill, so setExitBox derives their default
    // prices from the price that is now in the field.
    for (std::uint8_t flag : {ExitFlag::kTrigger, ExitFlag::kStopLoss, ExitFlag::kTakeProfit, ExitFlag::kTrailing})
        if (request.exitFlags & flag) setExitBox(flag, true);
    // A linked opening order gets the default stop box when it has no stop-loss yet.
    if (m_settings.switches.on(TradeSwitches::LinkedDefaultStop) && m_state.linkMode != 0 &&
        m_state.offset == TicketOffset::Open && !(m_state.exitFlags & ExitFlag::kStopLoss))
        setExitBox(ExitFlag::kStopLoss, true);

    // While this flag is set, the first quote is offered to the price link even with link mode 0;
    // modifications keep their stored price and skip it.
    m_firstQuotePending = !modifying();
    estimatesRefreshed();
    quoteUpdate();
    // The first focus goes to whichever of price and lots comes first in the layout.
    focus(priceAfterLots() ? F::Lots : F::Price);
}

// Reloads the accounts for the instrument and picks one: the request's account number when it is
// listed, else the remembered last account. An out-of-range pick falls back to index 0, and an
// empty list leaves the reset closable values.
void OrderTicketModel::fillAccounts(const TicketOpen& request) {
    m_accountList = m_accounts.accounts(m_state.instrument);
    m_accountLines.clear();
    for (const TicketAccount& a : m_accountList) m_accountLines.push_back(a.label);
    int chosen = m_memory.lastAccount;
    if (request.hasAccount) {
        for (std::size_t i = 0; i < m_accountList.size(); ++i)
            if (m_accountList[i].accountNumber == request.accountNumber) {
                chosen = static_cast<int>(i);
                break;
            }
    }
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= m_accountList.size()) chosen = 0;
    m_state.account = static_cast<std::int16_t>(chosen);
    if (!m_accountList.empty()) m_state.closable = m_accountList[static_cast<std::size_t>(chosen)].closable;
}

// The link mode is saved to the memory slot of the ticket's kind, so the next open() of the same
// kind starts with it.
void OrderTicketModel::close() {
    if (m_mode == TicketMode::ArbitrageModify)
        m_memory.arbitrageLinkMode = m_state.linkMode;
    else
        m_memory.linkMode = m_state.linkMode;
    m_visible = false;
}

// The margin rate is cleared and openable set to -1 (unknown) so that estimates for the previous
// contract are not shown. The divisor is forced to at least 1 because every raw price is divided
// by it.
void OrderTicketModel::applyContract(const TicketContract& c) {
    m_state.instrument = c.instrument;
    m_state.instrumentId = c.instrumentId;
    m_state.decimals = c.decimals;
    m_state.divisor = c.divisor > 0 ? c.divisor : 1;
    m_state.variety = c.variety;
    m_state.marginRate = 0;
    m_state.openable = -1;
    m_negativePrices = c.negativePrices;
    m_hasContract = true;
    editOf(F::Contract).set(c.instrumentId);
    m_market.care(c.instrument);
}

// Returns an empty string on success or a message to show. Trigger modes refuse a new contract,
// and an unknown code puts focus back on the contract field. On success the lots reset to the
// variety default and the first quote may set the price again.
std::string OrderTicketModel::changeContract(std::string_view code) {
    if (m_mode == TicketMode::TriggerModify || m_mode == TicketMode::TriggerManualClose)
        return gbk("当前状态不适合更换合约!");
    auto c = m_market.contract(code);
    if (!c) {
        focus(F::Contract);
        return gbk("合约输入有误!");
    }
    applyContract(*c);
    setLots(std::max(1, static_cast<int>(m_state.variety.defaultLots)));
    m_firstQuotePending = !modifying();
    estimatesRefreshed();
    quoteUpdate();
    return {};
}

// --- quotes and estimates

double OrderTicketModel::tick() const {
    // Without a variety tick, one unit of the last decimal is used: 2 decimals give 0.01, and 0
    // decimals give 1.
    if (m_state.variety.priceTick > 0) return m_state.variety.priceTick;
    return 1.0 / std::pow(10.0, m_state.decimals);
}

// An empty or zero price field falls back to the last trade price, so exit defaults have a base
// before anything is typed; with neither of them the result is 0.
double OrderTicketModel::currentPrice() const {
    const double p = fieldPrice(F::Price);
    if (p != 0 || !m_quote) return p;
    return m_quote->last / static_cast<double>(m_state.divisor);
}

// A limit of 0 counts as absent. With divisor 1 and limits 3600/3300, a stop at 3280 becomes 3300.
double OrderTicketModel::clampToLimits(double price) const {
    if (!m_quote) return price;
    const double d = m_state.divisor;
    if (m_quote->upperLimit > 0) price = std::min(price, m_quote->upperLimit / d);
    if (m_quote->lowerLimit > 0) price = std::max(price, m_quote->lowerLimit / d);
    return price;
}

void OrderTicketModel::quoteUpdate() {
    if (!m_visible || !m_hasContract) return;
    m_quote = m_market.quote(m_state.instrument);
    const double d = m_state.divisor;
    const int dec = m_state.decimals;
    // Zero raw values show as blank labels rather than as 0.
    auto price = [&](std::int32_t raw) { return raw == 0 ? std::string() : formatPrice(raw / d, dec); };
    auto volume = [&](std::int32_t v) { return v == 0 ? std::string() : fmtInt(v); };
    // With no quote the labels are cleared and nothing is linked.
    if (!m_quote) {
        m_labels = {};
        return;
    }
    // A rate that came before the first quote: the estimate waits for the day's high.
    if (m_state.openable < 0 && m_state.marginRate > 0 &&
        static_cast<std::size_t>(m_state.account) < m_accountList.size()) {
        const TicketAccount& a = m_accountList[static_cast<std::size_t>(m_state.account)];
        m_state.openable = openableLots(a.available, a.marginRate, m_quote);
    }
    // Called on every quote, so accounts whose rate is still unknown are asked again; the binding
    // decides how often a question really goes out.
    askMissingRates();
    m_labels.ask = price(m_quote->ask);
    m_labels.askVolume = volume(m_quote->askVolume);
    m_labels.bid = price(m_quote->bid);
    m_labels.bidVolume = volume(m_quote->bidVolume);
    m_labels.upperLimit = price(m_quote->upperLimit);
    m_labels.lowerLimit = price(m_quote->lowerLimit);

    // While modifying, quoteUpdate does not rewrite the price; an unlinked ticket stops here once
    // its first quote has been handled.
    if (modifying() || (m_state.linkMode == 0 && !m_firstQuotePending)) return;
    const PriceLinkInputs in{d, tick(), m_settings.priceMoreDots, m_settings.guajiaMoreDots};
    const auto linked = linkedPrice(m_state.linkMode, m_state.sell(), *m_quote, in);
    if (!linked) return;  // no price to follow yet: the field stays as it is
    // On the first quote the comparison is with the field itself, so a price that is already there
    // is kept. Later quotes compare with the price last written by linking, so an unchanged linked
    // price does not rewrite the field and reset its selection.
    const bool write = m_firstQuotePending ? !nearlyEqual(*linked, fieldPrice(F::Price))
                                           : !nearlyEqual(*linked, m_state.lastSetPrice);
    // Cleared after the first usable linked price, whether or not that price was written.
    m_firstQuotePending = false;
    if (!write) return;
    setFieldPrice(F::Price, *linked);
    m_state.lastSetPrice = *linked;
    // The default stop follows each new linked price.
    applyLinkedStop(*linked);
}

// Acts only for opening orders with the stop box ticked, the linked-stop switch on and a default
// of at least one point. Example: a buy linked at 3500 with 10 points and tick 1 puts the stop at
// 3490, a sell at 3510, and both are clamped to the day's limits.
void OrderTicketModel::applyLinkedStop(double price) {
    const int points = m_state.variety.defaultStopLoss;
    if (m_state.offset != TicketOffset::Open || !m_settings.switches.on(TradeSwitches::LinkedDefaultStop) ||
        points < 1 || !(m_state.exitFlags & ExitFlag::kStopLoss))
        return;
    const double stop = price + (m_state.sell() ? 1.0 : -1.0) * points * tick();
    setFieldPrice(F::StopLossPrice, clampToLimits(stop));
}

// Rebuilds the account list and recomputes the selected account's closable lots, margin rate and
// openable estimate, then the group rows. The openable estimate reads a fresh quote from the
// market rather than m_quote, which may still be unset during open(). A stale account index is
// reset to 0.
void OrderTicketModel::estimatesRefreshed() {
    m_accountList = m_accounts.accounts(m_state.instrument);
    m_accountLines.clear();
    for (const TicketAccount& a : m_accountList) m_accountLines.push_back(a.label);
    m_state.openable = -1;
    if (static_cast<std::size_t>(m_state.account) >= m_accountList.size()) m_state.account = 0;
    if (m_accountList.empty()) {
        m_state.closable = {};
        m_state.marginRate = 0;
        refreshRows();
        return;
    }
    const TicketAccount& a = m_accountList[static_cast<std::size_t>(m_state.account)];
    m_state.closable = a.closable;
    m_state.marginRate = a.marginRate;
    if (m_hasContract) m_state.openable = openableLots(a.available, a.marginRate, m_market.quote(m_state.instrument));
    refreshRows();
    askMissingRates();
}

// -1 means unknown: no quote, or a margin rate that is not positive. Example: rate 0.1, high 3500
// with divisor 1 and multiplier 10 give 3500 of margin per lot, which the free function
// lq::openableLots weighs against the available funds.
std::int32_t OrderTicketModel::openableLots(double available, double rate, const std::optional<TicketQuote>& q) const {
    if (!q || !(rate > 0)) return -1;
    // Priced at the day's high (or the upper limit before the first trade), so the estimate does
    // not promise lots the funds cannot carry later in the day.
    const std::int32_t raw = q->high != 0 ? q->high : q->upperLimit;
    return lq::openableLots(available, rate * (raw / static_cast<double>(m_state.divisor)) * m_state.variety.multiplier);
}

// The price sent is the day's high, or the upper limit before any trade, matching the openable
// estimate; without a quote the price keeps its default.
MarginRateQuestion OrderTicketModel::marginRateQuestion() const {
    MarginRateQuestion q;
    q.instrument = m_state.instrument;
    q.market = m_state.marketCode();
    q.instrumentId = m_state.instrumentId;
    q.speculation = m_state.speculation != 0;
    // The single-account ticket and the multi-account one keep their own maximum-volume slot.
    q.slot = multiAccount() ? 1 : 0;
    if (const auto quote = m_market.quote(m_state.instrument)) {
        const std::int32_t raw = quote->high != 0 ? quote->high : quote->upperLimit;
        q.price = raw / static_cast<double>(m_state.divisor);
    }
    return q;
}

// Only accounts whose rate is not yet positive are asked. The question is built once and shared by
// every account asked in the same call. The group ticket asks only for its current members.
void OrderTicketModel::askMissingRates() {
    if (!m_hasContract || m_accountList.empty()) return;
    // The binding paces the questions (the ticket refreshes several times a second).
    std::optional<MarginRateQuestion> q;
    auto ask = [&](const TicketAccount& a) {
        if (a.marginRate > 0) return;
        if (!q) q = marginRateQuestion();
        m_accounts.queryMarginRate(a.storeIndex, *q);
    };
    if (!multiAccount()) {
        if (static_cast<std::size_t>(m_state.account) < m_accountList.size())
            ask(m_accountList[static_cast<std::size_t>(m_state.account)]);
        return;
    }
    for (const GroupMember& m : m_members)
        for (const TicketAccount& a : m_accountList)
            if (a.storeIndex == m.storeIndex) ask(a);
}

// Empty when nothing is closable on the side being closed. Example: 5 in total with 3 today shows
// "5/3" after the label on markets that split today's lots, and "5" elsewhere.
std::string OrderTicketModel::closableLabel() const {
    const bool sell = m_state.sell();
    const std::int32_t total = m_state.closable.total(sell), today = m_state.closable.today(sell);
    if (total <= 0) return {};
    char buf[64];
    if (splitsTodayLots(m_state.marketCode()) && today > 0)
        std::snprintf(buf, sizeof buf, "%s:%d/%d", gbk("可平/今").c_str(), total, today);
    else
        std::snprintf(buf, sizeof buf, "%s:%d", gbk("可平").c_str(), total);
    return buf;
}

std::string OrderTicketModel::openableLabel() const {
    // An unknown estimate (-1) shows no label.
    if (m_state.openable < 0) return {};
    return gbk("可开手数:") + fmtInt(m_state.openable);
}

// Fills the lots only for the matching close offset; an opening order ignores the click.
void OrderTicketModel::clickClosable() {
    const bool sell = m_state.sell();
    if (m_state.offset == TicketOffset::Close && m_state.closable.total(sell) > 0) setLots(m_state.closable.total(sell));
    if (m_state.offset == TicketOffset::CloseToday && m_state.closable.today(sell) > 0)
        setLots(m_state.closable.today(sell));
}

void OrderTicketModel::clickOpenable() {
    // Does nothing while the estimate is 0 or unknown.
    if (m_state.openable > 0) setLots(m_state.openable);
}

void OrderTicketModel::clickQuoteLabel(int which) {
    if (!m_quote) return;
    // 0 picks the ask, 1 the bid, 2 the upper limit, and any other value the lower limit; a zero
    // raw value leaves the field unchanged.
    const std::int32_t raw = which == 0   ? m_quote->ask
                             : which == 1 ? m_quote->bid
                             : which == 2 ? m_quote->upperLimit
                                          : m_quote->lowerLimit;
    if (raw != 0) setFieldPrice(F::Price, raw / static_cast<double>(m_state.divisor));
}

// --- fields

bool OrderTicketModel::isPriceField(F f) const {
    // The trailing distance counts as a price field: it is typed, stepped by ticks and formatted
    // like a price.
    return f == F::Price || f == F::TriggerPrice || f == F::StopLossPrice || f == F::TakeProfitPrice ||
           f == F::TrailingDistance;
}
bool OrderTicketModel::isEditField(F f) const {
    // Fields that hold typed text and therefore accept Backspace.
    return isPriceField(f) || f == F::Lots || f == F::Contract || f == F::Customer;
}

// Empty, unparsable or non-finite text reads as 0, and callers treat 0 as "no price". from_chars
// stops at the first character it cannot use, so "35a" reads 35, while a lone "-" reads 0.
double OrderTicketModel::fieldPrice(F f) const {
    const std::string& t = m_edits[static_cast<std::size_t>(f)].text;
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

std::int32_t OrderTicketModel::fieldLots() const {
    const std::string& t = m_edits[static_cast<std::size_t>(F::Lots)].text;
    std::int64_t v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || v < 0) return 0;
    // Negative or unparsable text gives 0; the value is capped at one billion so the cast to 32
    // bits cannot overflow.
    return static_cast<std::int32_t>(std::min<std::int64_t>(v, 1000000000));
}

void OrderTicketModel::setFieldPrice(F f, double price) {
    TicketEdit& e = editOf(f);
    // A zero blanks every field except the price, which shows 0 in the contract's decimals.
    // Refocusing a focused field reapplies its selection after the text changed.
    e.set(price == 0 && f != F::Price ? std::string() : formatPrice(price, m_state.decimals));
    if (f == m_focus) focus(f);
}

void OrderTicketModel::setLots(std::int32_t lots) {
    // Lots never go below 1. Selecting all again lets the next digit typed replace the whole
    // number, and the group rows are resized for the new total.
    editOf(F::Lots).set(fmtInt(std::max(1, lots)));
    if (m_focus == F::Lots) editOf(F::Lots).selectAll();
    refreshRows();
}

void OrderTicketModel::addLots(std::int32_t n) { setLots(fieldLots() + n); }

void OrderTicketModel::stepField(F f, int direction) {
    if (f == F::Lots) {
        setLots(std::max(1, fieldLots() + direction));
        return;
    }
    // Example: 3512.50 stepped right with tick 0.5 gives 3513.00. A price below 0 is held at 0
    // unless the ticket is arbitrage or the contract allows negative prices.
    double p = fieldPrice(f) + direction * tick();
    const bool mayGoNegative = m_state.kind == TicketKind::kArbitrage || m_negativePrices;
    if (p < 0 && !mayGoNegative) p = 0;
    // Rounded to the contract's decimals so that repeated steps do not collect float noise.
    const double scale = std::pow(10.0, m_state.decimals);
    // With 2 decimals, 0.1 + 0.2 becomes 0.30 rather than 0.30000000000000004.
    p = std::round(p * scale) / scale;
    setFieldPrice(f, p);
    if (f == F::Price) m_state.linkMode = 0;  // a price set by hand no longer follows the market
}

bool OrderTicketModel::fieldVisible(F f) const {
    const bool multi = multiAccount();
    // The simple layout applies only while no exit box is ticked, so ticking one brings back all
    // the exit fields.
    const bool simple = m_settings.switches.on(TradeSwitches::SimpleTicket) && m_state.exitFlags == 0;
    const bool open = m_state.offset == TicketOffset::Open;
    const std::uint8_t x = m_state.exitFlags;
    switch (f) {
    case F::Account: return !multi;
    case F::Customer:
    case F::Method: return multi;
    case F::OrderType: return !m_settings.switches.on(TradeSwitches::HideFakFok);
    case F::LinkMode: return priceLinkVisible() && !modifying();
    case F::TriggerBox: return !simple;
    case F::Condition:
    case F::TriggerPrice: return !simple && (x & ExitFlag::kTrigger);
    case F::StopLossBox:
    case F::TakeProfitBox:
    case F::TrailingBox: return !simple && open;
    case F::StopLossPrice: return !simple && open && (x & ExitFlag::kStopLoss);
    case F::TakeProfitPrice: return !simple && open && (x & ExitFlag::kTakeProfit);
    case F::TrailingDistance: return !simple && open && (x & ExitFlag::kTrailing);
    // Reverse is offered only on closing orders that are not triggers and not modifications.
    case F::Reverse: return !open && !(x & ExitFlag::kTrigger) && !modifying();
    case F::PreSet: return !modifying();
    default: return true;
    }
}

// Tab order is the enum order of the fields, keeping only those visible now.
std::vector<F> OrderTicketModel::focusOrder() const {
    std::vector<F> order;
    order.reserve(kTicketFieldCount);
    const bool after = priceAfterLots();
    for (int i = 0; i < kTicketFieldCount; ++i) {
        F f = static_cast<F>(i);
        // The layout with the price after the lots swaps the two.
        if (after && f == F::Price) f = F::Lots;
        else if (after && f == F::Lots) f = F::Price;
        if (fieldVisible(f)) order.push_back(f);
    }
    return order;
}

void OrderTicketModel::focus(F f) {
    m_focus = f;
    TicketEdit& e = editOf(f);
    if (f == F::Lots || f == F::Customer) {
        e.selectAll();
    } else if (isPriceField(f)) {
        // The last digits are selected so that typing replaces them; the decimal point counts as
        // one more character when it falls inside them.
        const int mask = m_settings.priceMaskDigits;
        // Example: a mask of 3 digits on "3512.50" with 2 decimals selects 4 characters, "2.50".
        // With 0 decimals, or at least as many decimals as the mask, no point is counted.
        std::size_t n = static_cast<std::size_t>(std::max(0, mask));
        if (m_state.decimals > 0 && m_state.decimals < mask) ++n;
        e.selectLast(n);
    }
}

void OrderTicketModel::moveFocus(int direction) {
    const auto order = focusOrder();
    if (order.empty()) return;
    auto it = std::find(order.begin(), order.end(), m_focus);
    std::size_t i = it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin());
    // Only the sign of direction matters (0 moves forward), and the index wraps: in a list of 5,
    // stepping back from index 0 gives (0 + 5 + 4) % 5 = 4. A focus that is not in the list counts
    // as index 0.
    i = (i + order.size() + static_cast<std::size_t>(direction < 0 ? order.size() - 1 : 1)) % order.size();
    focus(order[i]);
}

std::string OrderTicketModel::hint() const {
    // Help text for the focused field, or empty for fields without a hint.
    switch (m_focus) {
    case F::Side: return gbk("1.买 3.卖  或 ←→键切换");
    case F::Offset: return gbk("1.开仓 2.平仓 3.平今仓  或 ←→键切换");
    case F::Condition: return gbk("←→键切换: >= <=");
    case F::Contract: return gbk("合约输入框出现时, Esc键取消该框");
    case F::Lots: return gbk("←→键调整手数,或点击可开手数/可平");
    case F::Price:
        return (m_state.exitFlags & ExitFlag::kTrigger) ? gbk("委托价为0时,取触发时买/卖价为委托价")
                                                         : gbk("←→键调整,或点击买价/卖价/涨停/跌停");
    case F::Customer: return gbk("0:全部帐户 1..99:分组 帐号尾串:单客户");
    case F::Method: return gbk("1..8: 方式切换");
    default: return {};
    }
}

// --- choices

void OrderTicketModel::setSide(std::uint8_t side) {
    m_state.side = side ? 1 : 0;
    // A ticked trigger takes its condition from the side again, as setExitBox does when the box is
    // ticked.
    if (m_state.exitFlags & ExitFlag::kTrigger) m_state.triggerCondition = m_state.side;
    // Closable lots and group rows depend on the side, so the estimates are rebuilt.
    estimatesRefreshed();
}

void OrderTicketModel::setOffset(TicketOffset offset) {
    m_state.offset = offset;
    if (offset != TicketOffset::Open) {
        // Exit instructions belong to the position an opening makes.
        m_state.exitFlags &= ExitFlag::kTrigger;
        for (F f : {F::StopLossPrice, F::TakeProfitPrice, F::TrailingDistance}) editOf(f).set({});
    }
    refreshRows();
}

void OrderTicketModel::setLinkMode(std::uint8_t mode) {
    // Modes above 5 fall back to 0 (unlinked).
    m_state.linkMode = mode > 5 ? 0 : mode;
    if (m_state.linkMode != 0 && m_state.offset == TicketOffset::Open &&
        m_settings.switches.on(TradeSwitches::LinkedDefaultStop) && !(m_state.exitFlags & ExitFlag::kTrailing) &&
        !(m_state.exitFlags & ExitFlag::kStopLoss))
        setExitBox(ExitFlag::kStopLoss, true);
    // Cleared so that the next quote's linked price differs from it and gets written.
    m_state.lastSetPrice = 0;
    quoteUpdate();
}

void OrderTicketModel::setAccount(int index) {
    // Out-of-range indices are ignored and the current account stays.
    if (index < 0 || static_cast<std::size_t>(index) >= m_accountList.size()) return;
    m_state.account = static_cast<std::int16_t>(index);
    estimatesRefreshed();
}

void OrderTicketModel::setExitBox(std::uint8_t flag, bool ticked) {
    // Unticking only clears the flag and leaves the price text in place; collect ignores it
    // without the flag.
    if (!ticked) {
        m_state.exitFlags &= static_cast<std::uint8_t>(~flag);
        return;
    }
    m_state.exitFlags |= flag;
    const bool sell = m_state.sell();
    const double base = currentPrice();
    // Example: a buy based at 3500 with tick 1 and no stop default gets a stop at 3480 (20 ticks)
    // and a take-profit at 3520; for a sell the directions swap.
    auto distance = [&](int points) { return (points >= 1 ? points : kDefaultExitTicks) * tick(); };
    switch (flag) {
    case ExitFlag::kTrigger:
        // A trigger price already typed is kept; only an empty one is filled from the current
        // price.
        if (fieldPrice(F::TriggerPrice) == 0) setFieldPrice(F::TriggerPrice, base);
        m_state.triggerCondition = m_state.side;
        focus(F::Condition);
        break;
    case ExitFlag::kStopLoss:
        setFieldPrice(F::StopLossPrice, base + (sell ? 1 : -1) * distance(m_state.variety.defaultStopLoss));
        focus(F::StopLossPrice);
        break;
    case ExitFlag::kTakeProfit:
        setFieldPrice(F::TakeProfitPrice, base + (sell ? -1 : 1) * distance(m_state.variety.defaultTakeProfit));
        focus(F::TakeProfitPrice);
        break;
    case ExitFlag::kTrailing:
        // The trailing distance is filled only when the variety has a default; otherwise the field
        // keeps its text.
        if (m_state.variety.defaultTrailingStop > 0)
            setFieldPrice(F::TrailingDistance, m_state.variety.defaultTrailingStop * tick());
        focus(F::TrailingDistance);
        break;
    default: break;
    }
}

void OrderTicketModel::cycleCombo(F f, int direction) {
    // Wraps for a step of -1 or 1: the offset at 0 stepped left gives (0 - 1 + 3) % 3 = 2.
    auto cycle = [&](int value, int count) { return (value + direction + count) % count; };
    switch (f) {
    case F::Side: setSide(static_cast<std::uint8_t>(cycle(m_state.side, 2))); break;
    case F::Offset: setOffset(static_cast<TicketOffset>(cycle(static_cast<int>(m_state.offset), 3))); break;
    case F::Condition: m_state.triggerCondition = static_cast<std::uint8_t>(cycle(m_state.triggerCondition, 2)); break;
    case F::OrderType: m_state.orderType = static_cast<std::uint8_t>(cycle(m_state.orderType, 3)); break;
    case F::LinkMode: setLinkMode(static_cast<std::uint8_t>(cycle(m_state.linkMode, 6))); break;
    case F::Method: setMethod(cycle(m_method, kGroupSizingCount)); break;
    case F::Account:
        // Cycling accounts does nothing while the list is empty.
        if (!m_accountList.empty()) setAccount(cycle(m_state.account, static_cast<int>(m_accountList.size())));
        break;
    default: break;
    }
}

// Digits are 1-based choices. Side takes 1 for buy and 3 for sell, and other digits are ignored.
// For accounts, 0 is ignored and setAccount drops indices past the list.
void OrderTicketModel::pickDigit(F f, int d) {
    switch (f) {
    case F::Side:
        if (d == 1) setSide(0);
        if (d == 3) setSide(1);
        break;
    case F::Offset:
        if (d >= 1 && d <= 3) setOffset(static_cast<TicketOffset>(d - 1));
        break;
    case F::Condition:
        if (d >= 1 && d <= 2) m_state.triggerCondition = static_cast<std::uint8_t>(d - 1);
        break;
    case F::OrderType:
        if (d >= 1 && d <= 3) m_state.orderType = static_cast<std::uint8_t>(d - 1);
        break;
    case F::LinkMode:
        if (d >= 1 && d <= 6) setLinkMode(static_cast<std::uint8_t>(d - 1));
        break;
    case F::Method:
        if (d >= 1 && d <= kGroupSizingCount) setMethod(d - 1);
        break;
    case F::Account:
        if (d >= 1) setAccount(d - 1);
        break;
    default: break;
    }
}

TicketReply OrderTicketModel::key(TicketKey k, char ch) {
    const F f = m_focus;
    using K = TicketKey;
    // The contract field passes keys on as CodeInput replies so the caller can open its code
    // input: Left and Backspace pass the current text, and a character passes just that character.
    if (f == F::Contract) {
        switch (k) {
        case K::Enter:
        case K::Down: moveFocus(1); return {};
        case K::Up: moveFocus(-1); return {};
        case K::Escape: return {};  // swallowed: Esc belongs to the code input above the field
        case K::Left:
        case K::Backspace: return {TicketReply::Kind::CodeInput, editOf(F::Contract).text};
        case K::Char: return {TicketReply::Kind::CodeInput, std::string(1, ch)};
        default: return {TicketReply::Kind::CodeInput, {}};
        }
    }
    switch (k) {
    case K::Enter:
        // Enter on Cancel hides the ticket, Enter on another button presses it, and on any other
        // field it moves to the next field.
        if (f == F::Cancel) {
            close();
            return {TicketReply::Kind::Hide, {}};
        }
        if (isButton(f)) return press(f);
        moveFocus(1);
        return {};
    case K::Down: moveFocus(1); return {};
    case K::Up: moveFocus(-1); return {};
    case K::Escape:
        close();
        return {TicketReply::Kind::Hide, {}};
    case K::Left:
    case K::Right: {
        const int dir = k == K::Left ? -1 : 1;
        // Left and Right do nothing on fields that are neither steppable nor combos.
        if (f == F::Lots || isPriceField(f)) stepField(f, dir);
        else if (isCombo(f)) cycleCombo(f, dir);
        return {};
    }
    case K::Space:
        if (isButton(f)) return press(f);
        // Space presses buttons, and on an exit box it flips that box's flag.
        if (f == F::Hedge) setHedge(m_state.speculation != 0);
        else if (f == F::TriggerBox) setExitBox(ExitFlag::kTrigger, !(m_state.exitFlags & ExitFlag::kTrigger));
        else if (f == F::StopLossBox) setExitBox(ExitFlag::kStopLoss, !(m_state.exitFlags & ExitFlag::kStopLoss));
        else if (f == F::TakeProfitBox) setExitBox(ExitFlag::kTakeProfit, !(m_state.exitFlags & ExitFlag::kTakeProfit));
        else if (f == F::TrailingBox) setExitBox(ExitFlag::kTrailing, !(m_state.exitFlags & ExitFlag::kTrailing));
        return {};
    case K::Backspace:
        // Backspace edits only text fields; editing the lots resizes the group rows, and editing
        // the price unlinks it.
        if (isEditField(f)) {
            editOf(f).backspace();
            if (f == F::Lots) refreshRows();
            if (f == F::Price) m_state.linkMode = 0;
        }
        return {};
    case K::Char:
        if (isCombo(f)) {
            // Combos take digit choices only; other characters are dropped.
            if (ch >= '0' && ch <= '9') pickDigit(f, ch - '0');
            return {};
        }
        if (f == F::Customer) {
            // Printable ASCII other than space is accepted, and every character filters the group
            // rows again.
            if (ch > ' ' && ch < 127) {
                editOf(f).type(ch);
                setCustomer(editOf(f).text);
            }
            return {};
        }
        if (f == F::Lots) {
            // Lots take up to 9 digits.
            if (ch >= '0' && ch <= '9' && editOf(f).text.size() < 9) {
                editOf(f).type(ch);
                refreshRows();
            }
            return {};
        }
        if (isPriceField(f)) {
            // Price fields accept only digits, '.' and '-', up to 20 characters; fieldPrice reads
            // any malformed result as 0.
            const bool ok = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
            if (ok && editOf(f).text.size() < 20) {
                editOf(f).type(ch);
                if (f == F::Price) m_state.linkMode = 0;  // typed by hand: no longer linked
            }
        }
        return {};
    }
    return {};
}

void OrderTicketModel::typeText(std::string_view text) {
    // Each character goes through key(), so the focused field applies its usual filtering.
    for (char c : text) key(TicketKey::Char, c);
}

// --- multi-account

void OrderTicketModel::setCustomer(std::string_view text) {
    m_customer = std::string(text);
    // When the customer field is focused it already holds the typed text, so it is not written
    // again.
    if (m_focus != F::Customer) editOf(F::Customer).set(m_customer);
    refreshRows();
}

void OrderTicketModel::setMethod(int index) {
    if (index < 0 || index >= kGroupSizingCount) return;
    m_method = index;
    // Per-row overrides are dropped so the new method sizes every row.
    for (TicketAccountRow& r : m_rows) r.overridden = false;
    refreshRows();
}

std::string OrderTicketModel::setRowLots(std::size_t row, std::int32_t lots) {
    // Returns an empty string or a message to show. Row indices match m_members because
    // refreshRows pushes the row and its member together.
    if (row >= m_rows.size()) return {};
    if (lots < 1 || lots > 4999) return gbk("下单手数应在1到4999之间!");
    m_rows[row].lots = lots;
    m_rows[row].overridden = true;
    m_members[row].lots = lots;
    return {};
}

void OrderTicketModel::refreshRows() {
    if (!multiAccount()) return;
    // The customer box: "0" all accounts, 1-99 a group, anything else the tail of one account id
    // (three digits and more are a tail: "002" picks the account ending in 002, not group 2).
    int group = -1;
    // Example: "7" gives group 7 and "0" all accounts. "123" matches ids ending in 123. An empty
    // box matches every id, since an empty tail matches any id.
    if (!m_customer.empty() && m_customer.size() <= 2 &&
        std::all_of(m_customer.begin(), m_customer.end(), [](char c) { return c >= '0' && c <= '9'; }))
        group = std::stoi(m_customer);
    std::vector<TicketAccountRow> old = std::move(m_rows);
    std::vector<GroupMember> oldMembers = std::move(m_members);
    m_rows.clear();
    m_members.clear();
    const bool sell = m_state.sell();
    for (const TicketAccount& a : m_accountList) {
        std::string_view id(a.label);
        // The account id is the label up to the first '-', or the whole label when there is none.
        id = id.substr(0, id.find('-'));
        bool in = false;
        if (group == 0) in = true;
        else if (group > 0) in = a.groupNumber == group;
        else in = id.size() >= m_customer.size() && id.substr(id.size() - m_customer.size()) == m_customer;
        if (!in) continue;
        GroupMember m;
        m.storeIndex = a.storeIndex;
        m.available = a.available;
        m.closable = a.closable;
        m.weight = a.weight;
        // Panel weights and exclusions carry over by store index when the rows are rebuilt.
        for (const GroupMember& o : oldMembers)
            if (o.storeIndex == a.storeIndex) {
                m.panelWeight = o.panelWeight;
                m.excluded = o.excluded;
            }
        m.openable = openableLots(a.available, a.marginRate, m_quote);
        m_members.push_back(m);
        TicketAccountRow row;
        row.accountId = std::string(id);
        row.closable = a.closable.total(sell);
        row.openable = m.openable;
        m_rows.push_back(row);
    }
    const GroupTicket t{sell, static_cast<int>(m_state.offset), m_state.marketCode()};
    // The method spreads the typed lots over the members; lots the user set on a row are then laid
    // back over it by account id.
    sizeGroupOrder(static_cast<GroupSizing>(m_method), fieldLots(), t, m_members);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        for (const TicketAccountRow& o : old)
            if (o.overridden && o.accountId == m_rows[i].accountId) {
                m_members[i].lots = o.lots;
                m_rows[i].overridden = true;
            }
        m_rows[i].lots = m_members[i].lots;
    }
}

// --- collect and place

std::optional<std::string> OrderTicketModel::collect(F button) {
    // Copies the fields into m_state, or returns a message to show when a field is refused. The
    // exit flags are rebuilt from the ticked boxes: a box counts only with a positive price (any
    // price for arbitrage), and the trailing box always needs a positive distance.
    const std::int32_t lots = fieldLots();
    if (lots < 1 && m_mode != TicketMode::TriggerModify) {
        focus(F::Lots);
        return gbk("数量不能为0!");
    }
    TicketState& s = m_state;
    s.lots = lots;
    s.price = fieldPrice(F::Price);
    if (s.price < 0 && s.kind != TicketKind::kArbitrage && !m_negativePrices) {
        focus(F::Price);
        return gbk("价格不能为负!");
    }
    // An order type outside 0..2 falls back to 0.
    if (s.orderType > 2) s.orderType = 0;
    const bool arbitrage = s.kind == TicketKind::kArbitrage;
    const std::uint8_t ticked = s.exitFlags;
    std::uint8_t flags = 0;
    if (ticked & ExitFlag::kTrigger) {
        if (button == F::PreSet) {
            focus(F::PreSet);
            return gbk("触发单不能作为预埋单!");
        }
        const double tp = fieldPrice(F::TriggerPrice);
        if (tp > 0 || arbitrage) {
            flags |= ExitFlag::kTrigger;
            s.triggerPrice = tp;
        }
    }
    // Cleared first so that unticked or empty boxes go out as 0.
    s.trailingDistance = s.stopLossPrice = s.takeProfitPrice = 0;
    if (ticked & ExitFlag::kTrailing) {
        const double d = fieldPrice(F::TrailingDistance);
        if (d > 0) flags |= ExitFlag::kTrailing, s.trailingDistance = d;
    }
    if (ticked & ExitFlag::kStopLoss) {
        const double p = fieldPrice(F::StopLossPrice);
        if (p > 0 || arbitrage) flags |= ExitFlag::kStopLoss, s.stopLossPrice = p;
    }
    if (ticked & ExitFlag::kTakeProfit) {
        const double p = fieldPrice(F::TakeProfitPrice);
        if (p > 0 || arbitrage) flags |= ExitFlag::kTakeProfit, s.takeProfitPrice = p;
    }
    // A trigger ticked without a usable price sends no trigger price.
    if (!(flags & ExitFlag::kTrigger)) s.triggerPrice = 0;
    s.exitFlags = flags;
    s.entryMode = button == F::PreSet ? EntryMode::kPreSet : EntryMode::kSendNow;
    s.reverse = button == F::Reverse ? 1 : 0;
    return std::nullopt;
}

TicketReply OrderTicketModel::press(F button) {
    if (button == F::Cancel) {
        close();
        return {TicketReply::Kind::Hide, {}};
    }
    // Other fields are not buttons that place orders, so nothing happens.
    if (button != F::Send && button != F::Reverse && button != F::PreSet) return {};
    if (auto refused = collect(button)) return {TicketReply::Kind::Refused, *refused};
    return placeCollected();
}

// A linked record takes the order back; otherwise the group ticket fans out one placement per
// member, and the single ticket places on the selected account. Problems reported by the sink are
// joined into one refusal.
TicketReply OrderTicketModel::placeCollected() {
    std::string problems;
    if (m_link != nullptr) {
        problems = m_link->apply(m_state);
    } else if (multiAccount()) {
        const GroupTicket t{m_state.sell(), static_cast<int>(m_state.offset), m_state.marketCode()};
        // The group order is told whether it is a plain close on a market that splits today's
        // lots.
        m_sink.beginGroupOrder(m_state.offset == TicketOffset::Close && splitsTodayLots(m_state.marketCode()));
        for (const GroupPlacement& p : fanOutGroupOrder(t, m_members)) {
            std::string r = m_sink.place(m_state, p.storeIndex, p.volume, p.extraFlags);
            // Each account's problem is appended on its own line.
            if (!r.empty()) problems += (problems.empty() ? "" : "\r\n") + r;
        }
        refreshRows();
    } else {
        // An empty account list passes store index -1 to the sink.
        const std::int32_t index = m_accountList.empty() ? -1 : m_accountList[static_cast<std::size_t>(m_state.account)].storeIndex;
        problems = m_sink.place(m_state, index, m_state.lots, 0);
    }
    // The account is remembered even when placing was refused.
    m_memory.lastAccount = m_state.account;
    if (!problems.empty()) return {TicketReply::Kind::Refused, problems};
    if (!m_settings.switches.on(TradeSwitches::KeepTicket)) {
        close();
        return {TicketReply::Kind::Sent, {}};
    }
    // Kept open for the next order: the cursor goes where "下单后光标停留位置" says.
    static constexpr std::array<F, 8> after = {F::Lots, F::Price, F::Contract, F::Send,
                                               F::Customer, F::Method, F::Side, F::Offset};
    // The setting is clamped to 0..7, and a hidden target field falls back to the lots.
    const F target = after[static_cast<std::size_t>(std::clamp(m_settings.wtFocus, 0, 7))];
    focus(fieldVisible(target) ? target : F::Lots);
    return {TicketReply::Kind::Sent, {}};
}

std::string OrderTicketModel::title() const {
    // The group ticket and the single ticket have different window titles.
    return gbk(multiAccount() ? "鹭桥多帐户下单" : "鹭桥下单");
}

std::string OrderTicketModel::sendCaption() const {
    // Modifications show the modify caption; otherwise the caption follows the offset, and
    // anything other than the two closes counts as opening.
    if (modifying()) return gbk("修改");
    switch (m_state.offset) {
    case TicketOffset::Close: return gbk("平仓");
    case TicketOffset::CloseToday: return gbk("平今仓");
    default: return gbk("开仓");
    }
}

// Sell tickets and buy tickets are tinted with different colours.
std::uint32_t OrderTicketModel::sideColour() const { return m_state.sell() ? kSellColour : kBuyColour; }

}  // namespace lq
