/*
 * Keeps the trading day's lists (accounts, orders, pre-set orders, trades, positions, and raw
 * trigger, arbitrage and exercise records) under several mutexes, and applies order and trade
 * returns from the CTP and gateway transports to them. Orders are found through hash indexes keyed
 * by the CTP key, the gateway order number or an unnumbered request reference; these store list
 * positions, so every erase or reload rebuilds them. Each change sets a per-list dirty flag and,
 * through notify, raises a sequence number and calls the notifier, sometimes only when the shown
 * tab displays that list. applyTradeReturn takes the trade lock and the order lock one after the
 * other, never together, and a generation counter bumped by clearDay lets it drop a write-back
 * that a day clear overtook. encodeList and loadList turn the lists into and out of bytes.
 */
#include "trading/trade_manager.h"

#include <algorithm>
#include <cstring>

#include "platform/gbk.h"
#include "quotelink/trading_care_list.h"

namespace lq {
namespace {

// Widening through uint32 turns a negative int32 into its 32-bit pattern instead of sign-extending
// it. For example, -1 becomes 0xFFFFFFFF, so shifting it left by 32 leaves the low half free for
// the next field.
std::uint64_t u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Account and order ref fill one 64-bit word, and front and session fill the other, before the two
// are combined. The hash only picks a slot; sameCtpKey decides whether a slot really matches.
std::uint64_t ctpKeyHash(std::int32_t account, std::int32_t orderRef, std::int32_t frontId, std::int32_t sessionId) {
    return RecordIndex::combine((u32(account) << 32) | u32(orderRef), (u32(frontId) << 32) | u32(sessionId));
}
// The exact four-field test behind ctpKeyHash. It is needed because different keys can land on the
// same hash.
bool sameCtpKey(const OrderRecord& o, std::int32_t account, std::int32_t orderRef, std::int32_t frontId,
                std::int32_t sessionId) {
    return o.id.accountNumber == account && o.requestRef == orderRef && o.frontId == frontId && o.sessionId == sessionId;
}

// Only the account's low 16 bits are kept, at bit 40 and up, with the market in bits 32 to 39 and
// the number in the low 32 bits. For example, account 0x12345, market 3 and number 7 pack to
// 0x0023450300000007 before mixing, so accounts that differ only above bit 15 collide and the
// matchers must compare the full account.
std::uint64_t numberHash(std::int32_t account, std::uint8_t market, std::int32_t number) {
    return RecordIndex::mix((u32(account & 0xFFFF) << 40) | (static_cast<std::uint64_t>(market) << 32) | u32(number));
}

// Gateway request references are the low 16 bits of the request sequence.
std::uint64_t requestHash(std::int32_t account, std::int32_t requestRef) {
    // Both fields are cut to 16 bits, so refs 0x10005 and 0x5 hash alike. The matchers compare (a
    // ^ b) & 0xFFFF so that they agree with this hash.
    return RecordIndex::mix((u32(account & 0xFFFF) << 32) | (u32(requestRef) & 0xFFFF));
}

std::uint64_t tradeHash(std::int32_t account, std::int32_t tradeNumber, std::int32_t orderNumber, std::uint8_t market) {
    // Shifting the order number left by 8 leaves the low byte for the market but drops the
    // number's top 8 bits. Equal hashes therefore do not prove equal keys, and the matchers
    // compare every field.
    return RecordIndex::combine((u32(account) << 32) | u32(tradeNumber), (u32(orderNumber) << 8) | market);
}

// The 33 bytes from the market code through the flags: a gateway order number is only unique
// together with them.
bool sameGatewayIdentity(const OrderRecord& a, const OrderRecord& b) {
    // memcmp runs over the whole instrument id array, so bytes after the text's end take part in
    // the match as well.
    return a.id.market == b.id.market && a.flags == b.flags &&
           std::memcmp(a.id.instrumentId.data(), b.id.instrumentId.data(), a.id.instrumentId.size()) == 0;
}

// The two-list tab shows positions and orders together.
bool kindShownWith(ListKind kind, ListKind shown) {
    // For example, an Orders notice passes while TwoLists is shown, but a Trades notice does not.
    return shown == kind || (shown == ListKind::TwoLists && (kind == ListKind::Orders || kind == ListKind::Positions));
}

}  // namespace

// The function-local static is built once on the first call. The returned view points into it and
// stays valid for the rest of the run.
std::string_view orderReturnNotFoundText() {
    static const std::string text = gbk("Error:委托回报找不到原委托单!");
    return text;
}

TradeManager::TradeManager() {
    // The pre-set list starts with room for 200 orders.
    m_preSet.reserve(200);
}

// The notifier is swapped under the same mutex that notify holds while calling it, so a call never
// sees a half-assigned callback.
void TradeManager::setNotifier(TradeNotifier notifier) {
    std::lock_guard lock(m_notifierMutex);
    m_notifier = std::move(notifier);
}

// Guarded by m_observerMutex, which the return handlers also hold while they call the observer.
void TradeManager::setReturnObserver(ReturnObserver observer) {
    std::lock_guard lock(m_observerMutex);
    m_observer = std::move(observer);
}

// Grows capacity ahead of a large load so that later pushes do not reallocate. The order lock is
// released before the trade lock is taken, so the two are never held together.
void TradeManager::reserveForManyOrders() {
    {
        std::lock_guard lock(m_orderMutex);
        m_orders.reserve(std::max<std::size_t>(m_orders.capacity(), 12000));
        m_ctpOrders.reserve(12000);
        m_ordersByNumber.reserve(12000);
    }
    std::lock_guard lock(m_tradeMutex);
    m_trades.reserve(std::max<std::size_t>(m_trades.capacity(), 8000));
    m_tradeIndex.reserve(8000);
}

void TradeManager::notify(ListKind kind, std::int32_t index) {
    // fetch_add returns the value before the increment, so the +1 makes the first notice carry
    // sequence 1.
    const std::uint32_t seq = m_sequence.fetch_add(1) + 1;
    // The kind's slot is written before the notifier runs, so a poller using lastSequence sees the
    // change even when no notifier is set. The & 7 keeps the index within eight slots.
    m_lastSequence[static_cast<std::size_t>(kind) & 7].store(seq);
    std::lock_guard lock(m_notifierMutex);
    if (m_notifier) m_notifier(TradeNotice{kind, seq, index});
}

void TradeManager::notifyIfShown(ListKind kind, std::int32_t index) {
    // A notice for a list not on the shown tab is dropped entirely, and that kind's lastSequence
    // does not advance.
    if (kindShownWith(kind, shownTab())) notify(kind, index);
}

std::uint32_t TradeManager::lastSequence(ListKind kind) const {
    // Uses the same & 7 masking as notify, so both read and write the same slot for a kind.
    return m_lastSequence[static_cast<std::size_t>(kind) & 7].load();
}

// --- accounts

std::int32_t TradeManager::addAccount(const AccountRecord& account) {
    std::int32_t index;
    {
        std::lock_guard lock(m_accountMutex);
        // The new account's index is its position in m_accounts.
        index = static_cast<std::int32_t>(m_accounts.size());
        m_accounts.push_back(account);
        // ownIndex is a uint16_t, so an index above 65535 would wrap in this stamp while the
        // returned int32 keeps the full value.
        m_accounts.back().identity.ownIndex = static_cast<std::uint16_t>(index);
    }
    // The notice is sent after the account lock is released, so the notifier runs without it.
    notify(ListKind::Funds, index);
    return index;
}

// A linear scan that returns the first account matching both the broker key and the id text.
std::optional<std::int32_t> TradeManager::findAccount(std::uint8_t brokerKey, std::string_view accountId) const {
    std::lock_guard lock(m_accountMutex);
    for (std::size_t i = 0; i < m_accounts.size(); ++i) {
        const auto& a = m_accounts[i].identity;
        if (a.brokerKey == brokerKey && a.idText() == accountId) return static_cast<std::int32_t>(i);
    }
    return std::nullopt;
}

// hint is both input and output. A hint that still points at the right account skips the scan.
// Otherwise the scan restamps ownIndex on every account it passes and writes the found index back
// into hint. When nothing matches, it returns -1 and leaves hint as it was.
std::int32_t TradeManager::findAccountByRef(std::uint16_t& hint, std::int16_t accountNumber) {
    std::lock_guard lock(m_accountMutex);
    if (hint < m_accounts.size() && m_accounts[hint].identity.accountNumber == accountNumber) return hint;
    for (std::size_t i = 0; i < m_accounts.size(); ++i) {
        auto& a = m_accounts[i].identity;
        a.ownIndex = static_cast<std::uint16_t>(i);
        if (a.accountNumber == accountNumber) {
            hint = static_cast<std::uint16_t>(i);
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

bool TradeManager::accountHasTradingCode(std::int32_t index, std::uint8_t marketCode) const {
    std::lock_guard lock(m_accountMutex);
    // An out-of-range index gives false rather than touching the vector.
    if (index < 0 || static_cast<std::size_t>(index) >= m_accounts.size()) return false;
    return m_accounts[static_cast<std::size_t>(index)].hasTradingCode(marketCode);
}

bool TradeManager::applyCtpFunds(std::uint8_t brokerKey, std::string_view accountId, const CtpFundsRow& row) {
    std::int32_t index = -1;
    {
        std::lock_guard lock(m_accountMutex);
        for (std::size_t i = 0; i < m_accounts.size(); ++i) {
            auto& a = m_accounts[i];
            if (a.identity.brokerKey == brokerKey && a.identity.idText() == accountId) {
                // The funds are updated while the account lock is held, so readers of accounts()
                // never see a half-applied row.
                lq::applyCtpFunds(a.funds, row, riskSetting());
                index = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
    // When no account matches, nothing changes and no notice is sent.
    if (index < 0) return false;
    notify(ListKind::Funds, index);
    return true;
}

// Returns a copy taken under the lock, so callers can read it after the lock is released.
std::vector<AccountRecord> TradeManager::accounts() const {
    std::lock_guard lock(m_accountMutex);
    return m_accounts;
}

std::optional<AccountRecord> TradeManager::account(std::int32_t index) const {
    std::lock_guard lock(m_accountMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_accounts.size()) return std::nullopt;
    return m_accounts[static_cast<std::size_t>(index)];
}

// --- orders

void TradeManager::indexOrder(std::size_t i, Transport transport) {
    // The caller must hold m_orderMutex. A CTP order goes into m_ctpOrders. A gateway order
    // without a number yet goes into m_ordersByRequest. Any numbered order, from either transport,
    // also goes into m_ordersByNumber. Each lambda passed to assign compares the record at a
    // candidate index with this order's key. For example, a gateway order sent with ref 5 is
    // indexed by request, and once numberOrder gives it number 9001 it is indexed by number as
    // well.
    const OrderRecord& o = m_orders[i];
    const auto index = static_cast<std::int32_t>(i);
    const std::int32_t account = o.id.accountNumber;
    if (transport == Transport::Ctp) {
        m_ctpOrders.assign(ctpKeyHash(account, o.requestRef, o.frontId, o.sessionId), index, [&](std::int32_t k) {
            return sameCtpKey(m_orders[static_cast<std::size_t>(k)], account, o.requestRef, o.frontId, o.sessionId);
        });
    } else if (o.orderNumber == 0) {
        m_ordersByRequest.assign(requestHash(account, o.requestRef), index, [&](std::int32_t k) {
            const auto& other = m_orders[static_cast<std::size_t>(k)];
            return other.id.accountNumber == account && ((other.requestRef ^ o.requestRef) & 0xFFFF) == 0;
        });
    }
    if (o.orderNumber != 0) {
        m_ordersByNumber.assign(numberHash(account, o.id.market, o.orderNumber), index, [&](std::int32_t k) {
            const auto& other = m_orders[static_cast<std::size_t>(k)];
            return other.id.accountNumber == account && other.id.market == o.id.market && other.orderNumber == o.orderNumber;
        });
    }
}

std::int32_t TradeManager::findOrderByNumberLocked(std::int32_t account, std::uint8_t market, std::int32_t number) const {
    // Returns a negative index when no order matches; callers test k >= 0. The caller must hold
    // m_orderMutex.
    return m_ordersByNumber.find(numberHash(account, market, number), [&](std::int32_t k) {
        const auto& o = m_orders[static_cast<std::size_t>(k)];
        return o.id.accountNumber == account && o.id.market == market && o.orderNumber == number;
    });
}

void TradeManager::rebuildOrderIndex() {
    // The indexes hold positions into m_orders, so after an erase or a reload the old entries
    // point at the wrong records and all three must be rebuilt.
    m_ctpOrders.clear();
    m_ordersByNumber.clear();
    m_ordersByRequest.clear();
    // Day files do not say which transport made an order; orders carrying a CTP session are CTP's.
    for (std::size_t i = 0; i < m_orders.size(); ++i)
        indexOrder(i, m_orders[i].frontId != 0 || m_orders[i].sessionId != 0 ? Transport::Ctp : Transport::Gateway);
}

std::int32_t TradeManager::addOrder(const OrderRecord& order, Transport transport) {
    std::int32_t index;
    {
        std::lock_guard lock(m_orderMutex);
        // The new order's index is its position before the push.
        index = static_cast<std::int32_t>(m_orders.size());
        m_orders.push_back(order);
        indexOrder(m_orders.size() - 1, transport);
    }
    // The dirty flag and the notice come after the lock is released, so the notifier runs without
    // m_orderMutex.
    m_dirty[static_cast<int>(DayList::Orders)].store(true);
    notify(ListKind::Orders, index);
    return index;
}

bool TradeManager::stampCtpOrder(std::int32_t index, std::int32_t orderRef, std::int32_t frontId, std::int32_t sessionId) {
    {
        std::lock_guard lock(m_orderMutex);
        if (index < 0 || static_cast<std::size_t>(index) >= m_orders.size()) return false;
        OrderRecord& o = m_orders[static_cast<std::size_t>(index)];
        // The CTP key fields are overwritten before indexOrder reads them, so the order is indexed
        // under its new key.
        o.requestRef = orderRef;
        o.frontId = frontId;
        o.sessionId = sessionId;
        // The old key's slot keeps pointing here but no longer matches (lookups compare the keys).
        indexOrder(static_cast<std::size_t>(index), Transport::Ctp);
    }
    m_dirty[static_cast<int>(DayList::Orders)].store(true);
    return true;
}

// The caller holds m_orderMutex. A CTP return is matched only by its CTP key. A gateway return is
// matched first by order number plus instrument identity, then by a backward scan, and finally by
// request reference among unnumbered orders. A return that carries a number no order has yet falls
// through to that last step, which finds the order it is numbering for the first time.
std::optional<std::size_t> TradeManager::findOrderLocked(const OrderRecord& ret, Transport transport) {
    const std::int32_t account = ret.id.accountNumber;
    if (transport == Transport::Ctp) {
        const auto k = m_ctpOrders.find(ctpKeyHash(account, ret.requestRef, ret.frontId, ret.sessionId), [&](std::int32_t i) {
            return sameCtpKey(m_orders[static_cast<std::size_t>(i)], account, ret.requestRef, ret.frontId, ret.sessionId);
        });
        if (k >= 0) return static_cast<std::size_t>(k);
        return std::nullopt;
    }
    if (ret.orderNumber != 0) {
        const auto k = findOrderByNumberLocked(account, ret.id.market, ret.orderNumber);
        // The index keeps one slot per number. If orders 3 and 8 both carry number 500 for
        // different instruments and the slot holds 8, a return for order 3's instrument fails this
        // check and the scan below finds 3.
        if (k >= 0 && sameGatewayIdentity(m_orders[static_cast<std::size_t>(k)], ret)) return static_cast<std::size_t>(k);
        // Two orders may share a number across instruments or directions: look further back. (No
        // order with the number at all: the return numbers a fresh order, found below.)
        if (k >= 0) {
            // The scan runs from the end, so the newest order with a matching number and identity
            // is chosen.
            for (std::size_t i = m_orders.size(); i-- > 0;) {
                const auto& o = m_orders[i];
                if (o.id.accountNumber == account && o.orderNumber == ret.orderNumber && sameGatewayIdentity(o, ret))
                    return i;
            }
        }
    }
    // A fresh order the gateway has not numbered yet is known by its request reference.
    const auto k = m_ordersByRequest.find(requestHash(account, ret.requestRef), [&](std::int32_t i) {
        const auto& o = m_orders[static_cast<std::size_t>(i)];
        return o.id.accountNumber == account && o.orderNumber == 0 && ((o.requestRef ^ ret.requestRef) & 0xFFFF) == 0;
    });
    if (k >= 0) return static_cast<std::size_t>(k);
    return std::nullopt;
}

OrderReturnResult TradeManager::applyOrderReturn(const OrderRecord& ret, Transport transport, ReturnOrigin origin) {
    OrderReturnResult result;
    std::uint16_t hint = ret.id.accountHint;
    // The account is resolved before the order lock is taken, so the account and order locks are
    // never held together. The updated hint is copied into the stored record below.
    if (findAccountByRef(hint, ret.id.accountNumber) < 0) {
        result.status = OrderReturnResult::Status::NoAccount;
        return result;
    }
    {
        std::lock_guard lock(m_orderMutex);
        const auto found = findOrderLocked(ret, transport);
        if (!found) {
            // Only CTP returns may create an order. A gateway return with no matching order is
            // reported as NotFound and leaves the list unchanged.
            if (transport == Transport::Gateway) {
                result.status = OrderReturnResult::Status::NotFound;
                return result;
            }
            // CTP also reports orders of the account's other sessions: they join the list.
            m_orders.push_back(ret);
            OrderRecord& o = m_orders.back();
            o.id.accountHint = hint;
            if (clearsOpenWaitMarker(o.state)) o.openWaitMarker = 0;
            indexOrder(m_orders.size() - 1, transport);
            result.status = OrderReturnResult::Status::Appended;
            result.index = static_cast<std::int32_t>(m_orders.size() - 1);
            result.newState = o.state;
            result.newTraded = o.tradedVolume;
        } else {
            OrderRecord& o = m_orders[*found];
            result.index = static_cast<std::int32_t>(*found);
            // The old and new fields start out equal, so a Stale result reports the unchanged
            // state and traded volume.
            result.oldState = result.newState = o.state;
            result.oldTraded = result.newTraded = o.tradedVolume;
            // Returns can overtake each other on the way; a live one never moves an order back.
            if (origin == ReturnOrigin::Live && orderStateRank(ret.state) < orderStateRank(o.state)) {
                result.status = OrderReturnResult::Status::Stale;
                return result;
            }
            // The old number is kept so that the order is reindexed only when the number actually
            // changes.
            const std::int32_t oldNumber = o.orderNumber;
            o.id.accountHint = hint;
            o.state = ret.state;
            o.tradedVolume = ret.tradedVolume;
            o.remainingVolume = ret.remainingVolume;
            // A zero field in the return counts as absent and keeps the stored value; the state
            // and the two volumes are always copied.
            if (ret.orderNumber != 0) o.orderNumber = ret.orderNumber;
            if (ret.systemNumber != 0) o.systemNumber = ret.systemNumber;
            if (ret.statusTime != 0) o.statusTime = ret.statusTime;
            if (ret.cancelTime != 0) o.cancelTime = ret.cancelTime;
            // The broker's insert time replaces our send stamp on a CTP return, as the gateway's
            // acknowledgement does on its side: the lists show the broker's clock whichever
            // transport carried the order.
            if (ret.orderTime != 0 && (o.orderTime == 0 || transport == Transport::Ctp)) o.orderTime = ret.orderTime;
            if (ret.tradePrice != 0) o.tradePrice = ret.tradePrice;
            if (ret.sequenceNo != 0) o.sequenceNo = ret.sequenceNo;
            if (clearsOpenWaitMarker(o.state)) o.openWaitMarker = 0;
            // The slot for the old number is left behind but no longer matches, because lookups
            // compare the stored number.
            if (o.orderNumber != oldNumber) indexOrder(*found, transport);
            result.status = OrderReturnResult::Status::Applied;
            result.newState = o.state;
            result.newTraded = o.tradedVolume;
        }
    }
    // Notices and the observer call run after the order lock is released. The observer is called
    // for Appended and Applied results; the earlier returns for NoAccount, NotFound and Stale skip
    // it.
    m_dirty[static_cast<int>(DayList::Orders)].store(true);
    notifyIfShown(ListKind::Orders, result.index);
    {
        std::lock_guard lock(m_observerMutex);
        if (m_observer.order) m_observer.order(result, transport, origin);
    }
    return result;
}

void TradeManager::reindexOrderLocked(std::size_t i) {
    const OrderRecord& o = m_orders[i];
    // Uses the same rule as rebuildOrderIndex: a nonzero front or session id marks a CTP order.
    indexOrder(i, o.frontId != 0 || o.sessionId != 0 ? Transport::Ctp : Transport::Gateway);
}

bool TradeManager::stampRequest(std::int32_t index, std::int32_t requestRef, const std::function<void(OrderRecord&)>& fn) {
    {
        std::lock_guard lock(m_orderMutex);
        if (index < 0 || static_cast<std::size_t>(index) >= m_orders.size()) return false;
        OrderRecord& o = m_orders[static_cast<std::size_t>(index)];
        // fn runs before requestRef is set, so any requestRef that fn writes is replaced. The
        // other fields fn changes, including frontId and sessionId, decide how the order is
        // reindexed.
        if (fn) fn(o);
        o.requestRef = requestRef;
        reindexOrderLocked(static_cast<std::size_t>(index));
    }
    m_dirty[static_cast<int>(DayList::Orders)].store(true);
    notify(ListKind::Orders, index);
    return true;
}

bool TradeManager::removeOrder(std::int32_t index, std::int16_t accountNumber, std::int32_t requestRef) {
    {
        std::lock_guard lock(m_orderMutex);
        if (index < 0 || static_cast<std::size_t>(index) >= m_orders.size()) return false;
        const OrderRecord& o = m_orders[static_cast<std::size_t>(index)];
        // The account number and ref must both still match, so a caller holding an index that has
        // since shifted removes nothing.
        if (o.id.accountNumber != accountNumber || o.requestRef != requestRef) return false;
        m_orders.erase(m_orders.begin() + index);
        // Every order after the erased one moves down by one, so the indexes are rebuilt in full.
        // The notice carries -1 because no single index describes the change.
        rebuildOrderIndex();
    }
    m_dirty[static_cast<int>(DayList::Orders)].store(true);
    notify(ListKind::Orders, -1);
    return true;
}

std::int32_t TradeManager::findUnnumberedOrder(std::int16_t accountNumber, std::int32_t requestRef) const {
    std::lock_guard lock(m_orderMutex);
    // Finds only orders that are still unnumbered and whose ref agrees in its low 16 bits;
    // otherwise it returns a negative value.
    return m_ordersByRequest.find(requestHash(accountNumber, requestRef), [&](std::int32_t i) {
        const auto& o = m_orders[static_cast<std::size_t>(i)];
        return o.id.accountNumber == accountNumber && o.orderNumber == 0 && ((o.requestRef ^ requestRef) & 0xFFFF) == 0;
    });
}

std::int32_t TradeManager::findOrderByNumber(std::int16_t accountNumber, std::uint8_t market, std::int32_t number) const {
    std::lock_guard lock(m_orderMutex);
    return findOrderByNumberLocked(accountNumber, market, number);
}

bool TradeManager::numberOrder(std::int32_t index, std::int32_t orderNumber, const std::function<void(OrderRecord&)>& fn) {
    {
        std::lock_guard lock(m_orderMutex);
        if (index < 0 || static_cast<std::size_t>(index) >= m_orders.size()) return false;
        OrderRecord& o = m_orders[static_cast<std::size_t>(index)];
        // The old number is read before fn runs, so a number set by fn is still compared with the
        // original.
        const std::int32_t before = o.orderNumber;
        if (fn) fn(o);
        o.orderNumber = orderNumber;
        // The order is reindexed as a gateway order. With a nonzero number it goes into
        // m_ordersByNumber.
        if (before != orderNumber) indexOrder(static_cast<std::size_t>(index), Transport::Gateway);
    }
    m_dirty[static_cast<int>(DayList::Orders)].store(true);
    notify(ListKind::Orders, index);
    return true;
}

std::vector<OrderRecord> TradeManager::orders() const {
    std::lock_guard lock(m_orderMutex);
    return m_orders;
}

std::optional<OrderRecord> TradeManager::order(std::int32_t index) const {
    std::lock_guard lock(m_orderMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_orders.size()) return std::nullopt;
    return m_orders[static_cast<std::size_t>(index)];
}

std::size_t TradeManager::orderCount() const {
    std::lock_guard lock(m_orderMutex);
    return m_orders.size();
}

// --- trades

void TradeManager::indexTrade(std::size_t i) {
    // The caller must hold m_tradeMutex. The key is account, trade number, order number and
    // market, and the lambda compares all four.
    const TradeRecord& t = m_trades[i];
    m_tradeIndex.assign(tradeHash(t.id.accountNumber, t.tradeNumber, t.orderNumber, t.id.market),
                        static_cast<std::int32_t>(i), [&](std::int32_t k) {
                            const auto& o = m_trades[static_cast<std::size_t>(k)];
                            return o.id.accountNumber == t.id.accountNumber && o.tradeNumber == t.tradeNumber &&
                                   o.orderNumber == t.orderNumber && o.id.market == t.id.market;
                        });
}

void TradeManager::rebuildTradeIndex() {
    // The index stores positions into m_trades, so a reload needs a full rebuild.
    m_tradeIndex.clear();
    for (std::size_t i = 0; i < m_trades.size(); ++i) indexTrade(i);
}

TradeReturnResult TradeManager::applyTradeReturn(const TradeRecord& ret, Transport transport, ReturnOrigin origin,
                                                 std::int32_t orderRef) {
    TradeReturnResult result;
    std::uint16_t hint = ret.id.accountHint;
    // A return for an unknown account gives back the default result, and no notice or observer
    // call follows.
    if (findAccountByRef(hint, ret.id.accountNumber) < 0) return result;
    // The generation is read before any work, so the later write-back can tell whether clearDay
    // ran in between.
    const std::uint32_t generation = m_generation.load();

    // The trade first, under the trade lock alone.
    {
        std::lock_guard lock(m_tradeMutex);
        const auto found = m_tradeIndex.find(
            tradeHash(ret.id.accountNumber, ret.tradeNumber, ret.orderNumber, ret.id.market), [&](std::int32_t k) {
                const auto& t = m_trades[static_cast<std::size_t>(k)];
                return t.id.accountNumber == ret.id.accountNumber && t.tradeNumber == ret.tradeNumber &&
                       t.orderNumber == ret.orderNumber && t.id.market == ret.id.market;
            });
        std::size_t at;
        if (found >= 0) {
            at = static_cast<std::size_t>(found);
            // For a live return, a stored trade with the same key and a sequence number not below
            // the return's makes it a Duplicate. For example, with stored sequence 12, a live 12
            // is a duplicate and a live 13 overwrites. A replayed return always overwrites.
            if (origin == ReturnOrigin::Live && ret.sequenceNo <= m_trades[at].sequenceNo) {
                result.status = TradeReturnResult::Status::Duplicate;
                result.tradeIndex = found;
                return result;
            }
            result.status = TradeReturnResult::Status::Overwritten;
        } else {
            at = m_trades.size();
            m_trades.emplace_back();
            result.status = TradeReturnResult::Status::Appended;
        }
        TradeRecord& t = m_trades[at];
        t = ret;
        t.id.accountHint = hint;
        // remainingAfter stays -1 until the order step below supplies the order's remaining
        // volume.
        t.remainingAfter = -1;
        // An overwritten trade keeps its key, so its index slot stays valid and only new trades
        // are indexed.
        if (found < 0) indexTrade(at);
        result.tradeIndex = static_cast<std::int32_t>(at);
    }
    m_dirty[static_cast<int>(DayList::Trades)].store(true);

    // Then its order, under the order lock alone.
    {
        std::lock_guard lock(m_orderMutex);
        const auto k = findOrderByNumberLocked(ret.id.accountNumber, ret.id.market, ret.orderNumber);
        if (k >= 0) {
            OrderRecord& o = m_orders[static_cast<std::size_t>(k)];
            // A CTP trade that carries a nonzero orderRef updates the order only when that ref
            // equals the order's requestRef. Gateway trades and a zero orderRef accept the order
            // matched by number alone.
            if (transport == Transport::Gateway || orderRef == 0 || o.requestRef == orderRef) {
                o.tradePrice = ret.price;
                result.orderIndex = k;
                result.orderRemaining = o.remainingVolume;
            }
        }
    }
    // And the order's remaining volume back into the trade, unless a clear-day came between.
    if (result.orderIndex >= 0) {
        std::lock_guard lock(m_tradeMutex);
        // The write-back is skipped if clearDay raised the generation after it was read, and the
        // bounds check guards the trade index after the lock was dropped between the steps.
        if (m_generation.load() == generation && static_cast<std::size_t>(result.tradeIndex) < m_trades.size())
            m_trades[static_cast<std::size_t>(result.tradeIndex)].remainingAfter = result.orderRemaining;
        // The Orders dirty flag is set because the order step above changed the order's
        // tradePrice.
        m_dirty[static_cast<int>(DayList::Orders)].store(true);
    }

    // A positions notice is sent only when the matched order still shows remaining volume.
    if (result.orderIndex >= 0 && result.orderRemaining > 0) notifyIfShown(ListKind::Positions, -1);
    notifyIfShown(ListKind::Trades, result.tradeIndex);
    // When no order matched, orderIndex is still -1 and this notice carries it as is.
    notifyIfShown(ListKind::Orders, result.orderIndex);
    {
        std::lock_guard lock(m_observerMutex);
        // The observer is called under m_observerMutex with the original return and the result,
        // even for duplicates that reach this point without early exit. Only the unknown-account
        // and Duplicate paths return before it.
        if (m_observer.trade) m_observer.trade(ret, result, transport, origin);
    }
    return result;
}

std::vector<TradeRecord> TradeManager::trades() const {
    std::lock_guard lock(m_tradeMutex);
    return m_trades;
}

bool TradeManager::hasTrade(std::int16_t accountNumber, std::int32_t tradeNumber, std::int32_t orderNumber,
                            std::uint8_t market) const {
    std::lock_guard lock(m_tradeMutex);
    // Takes only m_tradeMutex and reports whether a trade with all four key fields exists.
    return m_tradeIndex.find(tradeHash(accountNumber, tradeNumber, orderNumber, market), [&](std::int32_t k) {
        const auto& t = m_trades[static_cast<std::size_t>(k)];
        return t.id.accountNumber == accountNumber && t.tradeNumber == tradeNumber && t.orderNumber == orderNumber &&
               t.id.market == market;
    }) >= 0;
}

std::size_t TradeManager::tradeCount() const {
    std::lock_guard lock(m_tradeMutex);
    return m_trades.size();
}

// --- positions

std::size_t TradeManager::applyCtpPositionRound(std::int32_t accountIndex, std::span<const CtpPositionRow> rows,
                                                const PositionInstrumentLookup& lookup) {
    std::int16_t accountNumber;
    {
        std::lock_guard lock(m_accountMutex);
        // An out-of-range account index changes nothing and returns 0 without a notice.
        if (accountIndex < 0 || static_cast<std::size_t>(accountIndex) >= m_accounts.size()) return 0;
        accountNumber = m_accounts[static_cast<std::size_t>(accountIndex)].identity.accountNumber;
    }
    // Instruments are looked up before the lock is taken: the lookup reads the quote side.
    std::vector<std::optional<PositionInstrument>> instruments;
    instruments.reserve(rows.size());
    for (const auto& row : rows) {
        // Rows with zero position or with posiDirection '1' get an empty slot, so instruments
        // stays aligned with rows by index.
        if (row.position == 0 || row.posiDirection == '1') {
            instruments.emplace_back();
            continue;
        }
        auto found = lookup ? lookup(row.instrumentId) : std::nullopt;
        // A found instrument with a multiplier of zero or less, or with an invalid ref, is treated
        // as not found, and its row is skipped below.
        if (found && (found->multiplier <= 0 || !found->ref.valid())) found.reset();
        instruments.push_back(found);
    }

    std::vector<InstrumentKey> added;
    std::size_t made = 0;
    {
        std::lock_guard lock(m_positionMutex);
        // The round replaces every position of this account. Positions are appended from first
        // onward, so the merge search below only looks at records made in this round.
        std::erase_if(m_positions, [&](const PositionRecord& p) { return p.id.accountNumber == accountNumber; });
        const std::size_t first = m_positions.size();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto& row = rows[r];
            const auto& inst = instruments[r];
            if (!inst) continue;
            const std::uint8_t hedge = hedgeCodeOfCtpFlag(row.hedgeFlag);
            std::size_t at = m_positions.size();
            // Rows with the same hedge code and instrument id merge into one record. For example,
            // two rows for one instrument and hedge flag yield one record, and made counts 1.
            for (std::size_t i = first; i < m_positions.size(); ++i) {
                if (m_positions[i].hedgeCode == hedge && m_positions[i].id.idText() == row.instrumentId) {
                    at = i;
                    break;
                }
            }
            if (at == m_positions.size()) {
                PositionRecord p;
                p.id.instrument = inst->ref;
                p.id.accountHint = static_cast<std::uint16_t>(accountIndex);
                p.id.accountNumber = accountNumber;
                p.id.market = inst->market;
                // At most one byte fewer than the field's size is copied from the row's instrument
                // id.
                setField(p.id.instrumentId, row.instrumentId.substr(0, p.id.instrumentId.size() - 1));
                p.hedgeCode = hedge;
                m_positions.push_back(p);
                added.push_back(inst->ref.key);
                ++made;
            }
            PositionRecord& p = m_positions[at];
            accumulatePositionRow(p, row, inst->multiplier);
            p.lastPrice = inst->lastPrice;
            recomputeProfit(p, inst->lastPrice, inst->multiplier);
        }
    }
    m_dirty[static_cast<int>(DayList::Positions)].store(true);
    // Keys are added to the care list only after the position lock is released.
    if (m_careList)
        for (const auto& key : added) m_careList->add(key);
    notify(ListKind::Positions, -1);
    return made;
}

std::vector<PositionRecord> TradeManager::positions() const {
    std::lock_guard lock(m_positionMutex);
    return m_positions;
}

std::size_t TradeManager::refreshProfits(const PositionPricingLookup& pricing) {
    std::size_t changed = 0;
    {
        std::lock_guard lock(m_positionMutex);
        for (auto& p : m_positions) {
            // pricing is called for every position while the position lock is held.
            const auto price = pricing(p.id.instrument);
            if (!price) continue;
            // A last price outside the day's limits is a bad tick, not a price to value at.
            if (price->limitDown > 0 && price->last < price->limitDown) continue;
            if (price->limitUp > 0 && price->last > price->limitUp) continue;
            // Only positions for which recomputeProfit reports a change are counted, and a notice
            // is sent only when at least one changed.
            if (recomputeProfit(p, price->last, price->multiplier)) ++changed;
        }
    }
    if (changed) notify(ListKind::Positions, -1);
    return changed;
}

// --- other lists

std::vector<OrderRecord> TradeManager::preSetOrders() const {
    // Pre-set orders share m_orderMutex with the orders.
    std::lock_guard lock(m_orderMutex);
    return m_preSet;
}

std::int32_t TradeManager::addPreSetOrder(const OrderRecord& order) {
    std::int32_t index;
    {
        std::lock_guard lock(m_orderMutex);
        index = static_cast<std::int32_t>(m_preSet.size());
        m_preSet.push_back(order);
    }
    m_dirty[static_cast<int>(DayList::PreSet)].store(true);
    notify(ListKind::PreSet, index);
    return index;
}

RawRecordList TradeManager::rawList(DayList list) const {
    // Returns a copy under the lock that guards each list: triggers under the order mutex,
    // arbitrage and exercise under the other mutex. Any other kind gives an empty list.
    switch (list) {
    case DayList::Triggers: {
        std::lock_guard lock(m_orderMutex);
        return m_triggers;
    }
    case DayList::Arbitrage: {
        std::lock_guard lock(m_otherMutex);
        return m_arbitrage;
    }
    case DayList::Exercise: {
        std::lock_guard lock(m_otherMutex);
        return m_exercise;
    }
    default: return {};
    }
}

std::vector<InstrumentKey> TradeManager::instrumentsInUse() const {
    std::vector<InstrumentKey> keys;
    // The duplicate check is a linear search, so the cost grows with the square of the number of
    // keys. Empty keys are skipped.
    auto add = [&keys](const InstrumentKey& k) {
        if (!k.empty() && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    };
    // Decodes InstrumentKey::kSize bytes starting at the given offset within one record.
    auto keyAt = [](const Bytes& bytes, std::size_t at) {
        ByteReader r(ByteView(bytes).subspan(at, InstrumentKey::kSize));
        return InstrumentKey::decode(r);
    };
    // Byte offsets within each raw record: the state byte, and the two leg keys of an arbitrage
    // record. A trigger record's key is read at its offset 0.
    constexpr std::size_t kTriggerState = 200, kArbitrageState = 165, kLegA = 4, kLegB = 84;
    constexpr std::uint8_t kFinishedStates = 64;
    {
        std::lock_guard lock(m_orderMutex);
        // The loop condition stops before a trailing partial record. Records whose state byte is
        // at or above kFinishedStates are skipped.
        for (std::size_t i = 0; i + kTriggerRecordSize <= m_triggers.bytes.size(); i += kTriggerRecordSize)
            if (m_triggers.bytes[i + kTriggerState] < kFinishedStates) add(keyAt(m_triggers.bytes, i));
        for (const auto& o : m_orders) add(o.id.instrument.key);
        for (const auto& o : m_preSet) add(o.id.instrument.key);
    }
    {
        std::lock_guard lock(m_otherMutex);
        for (std::size_t i = 0; i + kArbitrageRecordSize <= m_arbitrage.bytes.size(); i += kArbitrageRecordSize)
            if (m_arbitrage.bytes[i + kArbitrageState] < kFinishedStates) {
                add(keyAt(m_arbitrage.bytes, i + kLegA));
                add(keyAt(m_arbitrage.bytes, i + kLegB));
            }
    }
    {
        std::lock_guard lock(m_positionMutex);
        for (const auto& p : m_positions) add(p.id.instrument.key);
    }
    return keys;
}

std::size_t TradeManager::putInstrumentsInCareList() {
    // Returns 0 when no care list is set. Otherwise it counts only the keys whose add reports
    // true.
    if (!m_careList) return 0;
    std::size_t added = 0;
    for (const auto& k : instrumentsInUse()) added += m_careList->add(k) ? 1 : 0;
    return added;
}

// --- exchanges

void TradeManager::setExchangeState(int exchangeIndex, std::uint8_t state, std::int32_t time) {
    // An index outside 0 to kExchangeCount - 1 is ignored.
    if (exchangeIndex < 0 || exchangeIndex >= kExchangeCount) return;
    std::lock_guard lock(m_exchangeMutex);
    m_exchangeStates[exchangeIndex] = state;
    m_exchangeTimes[exchangeIndex] = time;
}

bool TradeManager::reportExchangeState(int exchangeIndex, std::uint8_t state, std::int32_t time) {
    {
        std::lock_guard lock(m_sinkMutex);
        // When a sink is set, the state goes to it instead of being stored here, the time is
        // dropped, and the sink runs while m_sinkMutex is held.
        if (m_exchangeSink) {
            m_exchangeSink(exchangeIndex, state);
            return true;
        }
    }
    // Without a sink, the state and time are stored locally and the call reports false.
    setExchangeState(exchangeIndex, state, time);
    return false;
}

void TradeManager::setExchangeStateSink(ExchangeStateSink sink) {
    std::lock_guard lock(m_sinkMutex);
    m_exchangeSink = std::move(sink);
}

std::uint8_t TradeManager::exchangeState(int exchangeIndex) const {
    // An out-of-range index reads as state 0.
    if (exchangeIndex < 0 || exchangeIndex >= kExchangeCount) return 0;
    std::lock_guard lock(m_exchangeMutex);
    return m_exchangeStates[exchangeIndex];
}

void TradeManager::setExchangeClockOffset(int exchangeIndex, std::int64_t seconds) {
    // An out-of-range index is ignored.
    if (exchangeIndex < 0 || exchangeIndex >= kExchangeCount) return;
    std::lock_guard lock(m_exchangeMutex);
    m_exchangeOffsets[exchangeIndex] = seconds;
}

std::int64_t TradeManager::exchangeClockOffset(int exchangeIndex) const {
    // An out-of-range index reads as offset 0.
    if (exchangeIndex < 0 || exchangeIndex >= kExchangeCount) return 0;
    std::lock_guard lock(m_exchangeMutex);
    return m_exchangeOffsets[exchangeIndex];
}

// --- trading day

bool TradeManager::setTradingDay(std::int32_t yyyymmdd) {
    bool clear = false;
    {
        std::lock_guard lock(m_dayMutex);
        // A clear happens only when a day was already set and the new value differs. Setting a day
        // for the first time, from 0, or setting the same day again keeps the lists.
        clear = m_tradingDay != 0 && m_tradingDay != yyyymmdd;
        m_tradingDay = yyyymmdd;
    }
    // clearDay runs after the day lock is released, so the two locks are never held together.
    if (clear) clearDay();
    return clear;
}

std::int32_t TradeManager::tradingDay() const {
    std::lock_guard lock(m_dayMutex);
    return m_tradingDay;
}

void TradeManager::clearDay() {
    // The generation is raised before any list is cleared, so an applyTradeReturn already in
    // progress skips its remaining-volume write-back into the emptied trade list.
    m_generation.fetch_add(1);
    {
        std::lock_guard lock(m_orderMutex);
        // Accounts and positions are kept across a clear, and only the listed day lists are
        // emptied and marked dirty.
        m_orders.clear();
        m_preSet.clear();
        m_triggers.bytes.clear();
        m_ctpOrders.clear();
        m_ordersByNumber.clear();
        m_ordersByRequest.clear();
    }
    {
        std::lock_guard lock(m_tradeMutex);
        m_trades.clear();
        m_tradeIndex.clear();
    }
    {
        std::lock_guard lock(m_otherMutex);
        m_arbitrage.bytes.clear();
        m_exercise.bytes.clear();
    }
    for (DayList l : {DayList::Orders, DayList::Trades, DayList::Triggers, DayList::PreSet, DayList::Arbitrage,
                      DayList::Exercise})
        m_dirty[static_cast<int>(l)].store(true);
    // A single whole-list notice, index -1, goes to whichever tab is shown.
    notify(shownTab(), -1);
}

namespace {

template <class R>
Bytes encodeAll(const std::vector<R>& records) {
    Bytes out;
    // Reserves R::kSize bytes per record, the size each encode is expected to write.
    out.reserve(records.size() * R::kSize);
    ByteWriter w(out);
    for (const auto& r : records) r.encode(w);
    return out;
}

template <class R>
std::vector<R> decodeAll(ByteView bytes) {
    std::vector<R> out;
    // A trailing partial record is ignored. For example, 250 bytes with a kSize of 100 decode to
    // two records.
    const std::size_t n = bytes.size() / R::kSize;
    out.reserve(n);
    ByteReader r(bytes.first(n * R::kSize));
    for (std::size_t i = 0; i < n; ++i) out.push_back(R::decode(r));
    return out;
}

void loadRaw(RawRecordList& list, ByteView bytes) {
    // As in decodeAll, a trailing partial record is cut off. recordSize must be nonzero for this
    // division.
    const std::size_t n = bytes.size() / list.recordSize;
    list.bytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n * list.recordSize));
}

}  // namespace

Bytes TradeManager::encodeList(DayList list) const {
    switch (list) {
    case DayList::Orders: {
        std::lock_guard lock(m_orderMutex);
        return encodeAll(m_orders);
    }
    case DayList::PreSet: {
        std::lock_guard lock(m_orderMutex);
        return encodeAll(m_preSet);
    }
    case DayList::Trades: {
        std::lock_guard lock(m_tradeMutex);
        return encodeAll(m_trades);
    }
    case DayList::Positions: {
        std::lock_guard lock(m_positionMutex);
        return encodeAll(m_positions);
    }
    // Kinds without their own case return a copy of the raw bytes from rawList, which are empty
    // for a kind that list does not hold.
    default: return rawList(list).bytes;
    }
}

void TradeManager::loadList(DayList list, ByteView bytes) {
    switch (list) {
    case DayList::Orders: {
        // Decoding happens before the lock is taken, so the lock is held only for the swap and the
        // index rebuild.
        auto records = decodeAll<OrderRecord>(bytes);
        std::lock_guard lock(m_orderMutex);
        m_orders = std::move(records);
        // The order indexes are rebuilt because they hold positions into the replaced vector.
        rebuildOrderIndex();
        break;
    }
    case DayList::PreSet: {
        auto records = decodeAll<OrderRecord>(bytes);
        std::lock_guard lock(m_orderMutex);
        m_preSet = std::move(records);
        break;
    }
    case DayList::Trades: {
        auto records = decodeAll<TradeRecord>(bytes);
        std::lock_guard lock(m_tradeMutex);
        m_trades = std::move(records);
        // The trade index is rebuilt for the same reason.
        rebuildTradeIndex();
        break;
    }
    case DayList::Positions: {
        auto records = decodeAll<PositionRecord>(bytes);
        std::lock_guard lock(m_positionMutex);
        m_positions = std::move(records);
        break;
    }
    case DayList::Triggers: {
        std::lock_guard lock(m_orderMutex);
        loadRaw(m_triggers, bytes);
        break;
    }
    case DayList::Arbitrage: {
        std::lock_guard lock(m_otherMutex);
        loadRaw(m_arbitrage, bytes);
        break;
    }
    case DayList::Exercise: {
        std::lock_guard lock(m_otherMutex);
        loadRaw(m_exercise, bytes);
        break;
    }
    }
    // The loaded list now matches the bytes it came from, so its dirty flag is cleared. This
    // happens for every kind passed in, even one with no case above.
    m_dirty[static_cast<int>(list)].store(false);
}

}  // namespace lq
