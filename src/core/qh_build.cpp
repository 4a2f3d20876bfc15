// Building the futures side from the futures initial data (0x8101) and applying single updates
// (0x8106).
#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <span>
#include <new>

#include "core/market_data.h"
#include "core/terminal_code.h"

namespace lq {

namespace {

// Compares only the first four bytes of two keys, by memcmp sign, so all months of one product
// compare equal here; the fixed-list sort and the underlying search in linkOption both order on
// this before anything else.
int prefixCompare(const InstrumentKey& a, const InstrumentKey& b) { return std::memcmp(a.bytes(), b.bytes(), 4); }

// An instrument without a variety record gets rank 0, so within a product it sorts ahead of every
// ranked month.
std::uint8_t rankOf(const QhTables& t, int i) {
    const auto* v = t.varietyOf(i);
    return v ? v->rank : 0;
}

// Market index and exchange ID of an instrument as one 32-byte key, compared as four big-endian
// words: the ID zero-padded behind its text orders exactly as the texts do (a text that ends
// first is smaller), and the position in the list breaks ties as a stable sort would. Built once
// per instrument, so the sort compares words instead of measuring and comparing texts.
struct IdSortKey {
    // Byte 0 is the market index and bytes 1 onward the exchange ID, zero-padded, read as four
    // 8-byte big-endian words.
    std::array<std::uint64_t, 4> word{};
    std::int16_t instrument = 0;
    // The instrument's place in the unsorted list, kept only to break ties.
    std::int32_t position = 0;

    // Word-by-word comparison gives the same order as a memcmp over the 32 bytes; equal bytes fall
    // back to the original position.
    bool operator<(const IdSortKey& o) const {
        for (std::size_t w = 0; w < 4; ++w)
            if (word[w] != o.word[w]) return word[w] < o.word[w];
        return position < o.position;
    }
};

// Sorts a list of instrument indexes by market index, then exchange ID, rewriting the list in
// place. For example, with market 2, "a1" sorts before "a10", because the padding 0 after "1" is
// smaller than the character '0'.
void sortByMarketAndId(std::span<const QhInfoRec> infos, std::vector<std::int16_t>& list) {
    BulkVector<IdSortKey> keys(list.size());
    for (std::size_t p = 0; p < list.size(); ++p) {
        const auto& info = infos[static_cast<std::size_t>(list[p])];
        std::array<std::uint8_t, 32> bytes{};
        bytes[0] = info.marketIndex;
        const auto id = info.idText();
        std::memcpy(bytes.data() + 1, id.data(), id.size());
        IdSortKey& k = keys[p];
        for (std::size_t w = 0; w < 4; ++w) {
            std::uint64_t v;
            std::memcpy(&v, bytes.data() + w * 8, sizeof v);
            // On a little-endian host, swapping the bytes makes the first byte the most
            // significant, so integer order matches byte order.
            k.word[w] = std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
        }
        k.instrument = list[p];
        k.position = static_cast<std::int32_t>(p);
    }
    // std::sort is not stable, but every key carries a distinct position, so the result is the
    // same as a stable sort.
    std::sort(keys.begin(), keys.end());
    for (std::size_t p = 0; p < list.size(); ++p) list[p] = keys[p].instrument;
}

}  // namespace

// Remembers the last option's market, ID prefix and the link found for it, misses (-1) included,
// so later options on the same underlying skip the search. Only the full build passes one; single
// updates pass nullptr.
struct OptionLinkCache {
    bool valid = false;
    std::uint8_t market = 0;
    std::string prefix;
    std::int16_t link = -1;
};

// Resets slot i of both the code table and the info table, refills them from the record, and
// returns the sort list the instrument belongs in. Only the first two branches set the exchange
// ID, the variety index and open interest. A record that matches neither branch keeps an empty ID
// and returns None.
MarketData::SortList MarketData::applyRecord(QhTables& t, int i, const QhInstrumentRecord& rec, QhQuoteRec& quote) {
    auto& code = t.m_codes[static_cast<std::size_t>(i)];
    auto& info = t.m_infos[static_cast<std::size_t>(i)];
    // The trade-parameter index is not taken from the record, so it is saved across the reset.
    const auto tradeParam = info.tradeParamIndex;
    code = QhCodeRec{};
    info = QhInfoRec{};
    info.tradeParamIndex = tradeParam;

    code.key = rec.key();
    info.marketIndex = rec.marketIndex();
    info.classByte = rec.classByte();
    info.kind = rec.kind();
    info.decimals = rec.decimals();

    SortList list = SortList::None;
    const std::uint8_t market = rec.market();
    // Markets above CFFEX go to the Other list whatever their kind; only CFFEX-or-below futures
    // get a variety index and the Fixed list.
    if (market > kMarketCffex || (info.kind & kKindFutures)) {
        setField(info.exchangeId, rec.shortId());
        std::memcpy(code.name.data(), rec.name().data(), code.name.size());
        quote.slot[slot::kOpenInterest] = rec.openInterest();
        if (market > kMarketCffex) {
            list = SortList::Other;
        } else {
            info.varietyIndex = rec.futuresVarietyIndex();
            list = SortList::Fixed;
        }
    } else if (info.kind & kKindSecondVarietyList) {
        setField(info.exchangeId, rec.longId());
        info.varietyIndex = rec.optionVarietyIndex();
        // The bytes from 24 onward are zeroed first, which clears whatever the long ID left there.
        // An empty leg, or one longer than 6 bytes, leaves them zero.
        if ((info.kind & kKindCombination) && rec.hasSecondLeg()) {
            // Characters 25..30 of the ID field hold the second leg's own text when the server sends one.
            std::fill(info.exchangeId.begin() + 24, info.exchangeId.end(), 0);
            const auto leg = rec.secondLegText();
            if (!leg.empty() && leg.size() <= 6) std::memcpy(info.exchangeId.data() + 24, leg.data(), leg.size());
            quote.slot[slot::kOpenInterest] = 0;
        } else {
            quote.slot[slot::kOpenInterest] = rec.openInterest();
        }
        // The option bit wins, so a kind with both the option and combination bits goes to the
        // ExtOption list.
        list = (info.kind & kKindOption) ? SortList::ExtOption : SortList::ExtCombination;
    }
    code.referencePrice = rec.referencePrice();
    std::memcpy(code.shortText.data(), rec.shortText().data(), code.shortText.size());
    // ownIndex records the slot the code record occupies in this table.
    code.one = 1;
    code.ownIndex = static_cast<std::int16_t>(i);
    code.tail = 0;
    return list;
}

// Links an instrument flagged as a product-group member to its product, found by the key's first
// four bytes, and adds it to that product's member array. If no product matches, link becomes -1.
// For these instruments link holds a product index; for options linkOption stores the underlying's
// instrument index in the same field.
void MarketData::fileIntoGroup(QhTables& t, int i) {
    auto& info = t.m_infos[static_cast<std::size_t>(i)];
    if (!info.inProductGroup()) return;
    const auto g = t.findProduct(t.m_codes[static_cast<std::size_t>(i)].key.prefix4());
    if (!g) {
        info.link = -1;
        return;
    }
    info.link = static_cast<std::int16_t>(*g);
    auto& m = t.m_members[static_cast<std::size_t>(*g)];
    const auto idx = static_cast<std::int16_t>(i);
    if (m.contains(idx)) return;  // a single update of a member must not file it twice
    // Once kMax members are filed, each further member overwrites the last slot, so the count
    // never passes kMax.
    if (m.count < QhProductMembers::kMax)
        m.index[m.count++] = idx;
    else
        m.index[QhProductMembers::kMax - 1] = idx;
}

// Removes every occurrence of instrument i from a group's member array, compacts the rest to the
// front, zeroes the freed slots and lowers the count. A group index outside the table is ignored.
void MarketData::unfileFromGroup(QhTables& t, int i, int group) {
    if (group < 0 || static_cast<std::size_t>(group) >= t.m_members.size()) return;
    auto& m = t.m_members[static_cast<std::size_t>(group)];
    int out = 0;
    // Bounding by kMax as well keeps a decoded count above kMax from reading past the array.
    for (int k = 0; k < m.count && k < QhProductMembers::kMax; ++k)
        if (m.index[k] != i) m.index[out++] = m.index[k];
    for (int k = out; k < QhProductMembers::kMax; ++k) m.index[k] = 0;
    m.count = static_cast<std::uint8_t>(out);
}

// lists[0..3] are the Other, Fixed, ExtOption and ExtCombination lists, in SortList order minus
// one. After sorting they are concatenated into m_sorted, with the three boundaries marking where
// each list starts. For example, sizes 3, 5, 2 and 4 give m_fixBegin 3, m_extBegin 8, m_combBegin
// 10 and 14 entries in all.
void MarketData::sortArrays(QhTables& t, std::vector<std::int16_t> lists[4]) {
    const auto key = [&](int i) -> const InstrumentKey& { return t.m_codes[static_cast<std::size_t>(i)].key; };
    // Hong Kong codes sort on their four significant characters only.
    std::stable_sort(lists[0].begin(), lists[0].end(), [&](int a, int b) {
        const auto &ka = key(a), &kb = key(b);
        // The four compared bytes start at code byte 1; only when both keys are Hong Kong codes.
        // Any other pair compares whole keys.
        if (isHongKongMarket(ka.market) && isHongKongMarket(kb.market))
            return std::memcmp(ka.code.data() + 1, kb.code.data() + 1, 4) < 0;
        return ka < kb;
    });
    // Months of one product in rank order first, so the main contracts lead.
    std::stable_sort(lists[1].begin(), lists[1].end(), [&](int a, int b) {
        // The product prefix comes first, then the rank, then the full key. Within one product,
        // rank order can therefore break key order, which linkOption's search has to allow for.
        const int p = prefixCompare(key(a), key(b));
        if (p != 0) return p < 0;
        const auto ra = rankOf(t, a), rb = rankOf(t, b);
        if (ra != rb) return ra < rb;
        return key(a) < key(b);
    });
    // By market, then by exchange ID.
    sortByMarketAndId(t.m_infos, lists[2]);
    sortByMarketAndId(t.m_infos, lists[3]);
    t.m_sorted.clear();
    t.m_sorted.insert(t.m_sorted.end(), lists[0].begin(), lists[0].end());
    t.m_fixBegin = t.m_sorted.size();
    t.m_sorted.insert(t.m_sorted.end(), lists[1].begin(), lists[1].end());
    t.m_extBegin = t.m_sorted.size();
    t.m_sorted.insert(t.m_sorted.end(), lists[2].begin(), lists[2].end());
    t.m_combBegin = t.m_sorted.size();
    t.m_sorted.insert(t.m_sorted.end(), lists[3].begin(), lists[3].end());
}

// An option's underlying: the contract whose terminal code is built from the month part of the
// option's ID ("m1909-C-2800" → "m1909" → 282909).
void MarketData::linkOption(QhTables& t, int i, OptionLinkCache* cache) {
    // The prefix is the first 5 ID characters, lengthened to 6 or 7 while characters 5 and 6 are
    // digits. For example, "xy2312C500" has '2' at position 5 and 'C' at position 6, which gives
    // "xy2312".
    auto& info = t.m_infos[static_cast<std::size_t>(i)];
    info.link = -1;
    const auto id = info.idText();
    std::size_t len = 5;
    if (id.size() > 5 && std::isdigit(static_cast<unsigned char>(id[5]))) {
        len = 6;
        if (id.size() > 6 && std::isdigit(static_cast<unsigned char>(id[6]))) len = 7;
    }
    // The min keeps IDs shorter than five characters whole.
    const auto prefix = id.substr(0, std::min(len, id.size()));
    const std::uint8_t market = t.m_codes[static_cast<std::size_t>(i)].key.market;
    // A hit reuses the previous result, even a miss, without building a key or searching.
    if (cache && cache->valid && cache->market == market && cache->prefix == prefix) {
        info.link = cache->link;
        return;
    }
    // When no terminal key can be built from the prefix, the link stays -1, and that miss is still
    // cached below.
    const auto target = terminalFuturesKey(market, prefix);
    if (target) {
        const auto fixed = t.FixPzSortArray();
        const auto keyAt = [&](std::size_t p) -> const InstrumentKey& {
            return t.m_codes[static_cast<std::size_t>(fixed[p])].key;
        };
        // lower_bound needs the Fixed list to be ordered by this predicate, but the list is only
        // ordered by prefix. Within one product, rank order can place the target away from the
        // found position.
        const auto it = std::lower_bound(fixed.begin(), fixed.end(), *target, [&](std::int16_t e, const InstrumentKey& k) {
            const auto& ek = t.m_codes[static_cast<std::size_t>(e)].key;
            const int p = prefixCompare(ek, k);
            return p != 0 ? p < 0 : ek < k;
        });
        const auto pos = static_cast<std::size_t>(it - fixed.begin());
        // A direct hit also requires the contract's own exchange ID to start with the option's
        // prefix. The fallback scans below check the key only.
        if (pos < fixed.size() && keyAt(pos) == *target &&
            t.m_infos[static_cast<std::size_t>(fixed[pos])].idText().starts_with(prefix)) {
            info.link = fixed[pos];
        } else {
            // Months ordered by rank defeat the binary search; the contract is near.
            for (std::size_t n = 0; n <= 36 && info.link < 0; ++n)
                if (pos + n < fixed.size() && keyAt(pos + n) == *target) info.link = fixed[pos + n];
            for (std::size_t n = 1; n <= 36 && info.link < 0 && n <= pos; ++n)
                if (keyAt(pos - n) == *target) info.link = fixed[pos - n];
        }
    }
    // The cache records the result, found or not, for the next option.
    if (cache) *cache = OptionLinkCache{true, market, std::string(prefix), info.link};
}

// Row ids are kFuturesRowBase plus the instrument index. Markets above CFFEX show their key code,
// name and short text. Fixed instruments (index below m_fixedCount) show their exchange ID as the
// code. Extended ones show the kind label as the code and the exchange ID as the name.
CodeListRow MarketData::futuresRow(const QhTables& t, int i) const {
    const auto& c = t.m_codes[static_cast<std::size_t>(i)];
    const auto& inf = t.m_infos[static_cast<std::size_t>(i)];
    CodeListRow row;
    row.id = kFuturesRowBase + static_cast<std::uint32_t>(i);
    if (c.key.market > kMarketCffex) {
        row.code = c.key.codeText();
        row.name = fieldText(c.name);
        row.extra = fieldText(c.shortText);
    } else if (i < t.m_fixedCount) {
        row.code = inf.idText();
        row.name = fieldText(c.name);
        row.extra = fieldText(c.shortText);
    } else {
        row.code = kindLabel(inf.kind);
        row.name = inf.idText();
    }
    return row;
}

// Rebuilds the futures code-list rows in view order: other markets, then fixed, then extended. pos
// maps each instrument index to its row, and stays -1 for instruments that no view lists.
// applySingleUpdate later uses pos to rewrite a single row in place.
void MarketData::buildFuturesRows(const QhTables& t) {
    BulkVector<CodeListRow> rows;
    std::vector<std::int32_t> pos(static_cast<std::size_t>(t.count()), -1);
    rows.reserve(t.m_sorted.size());
    bool fixError = false, extError = false;
    const auto add = [&](std::int16_t i) {
        pos[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(rows.size());
        rows.push_back(futuresRow(t, i));
    };
    for (auto i : t.otherMarketsSorted()) add(i);
    for (auto i : t.FixPzSortArray()) {
        // A fixed entry must lie in [0, count) and an extended one in [m_fixedCount, count);
        // entries outside are skipped and flagged.
        if (i < 0 || i >= t.count()) fixError = true;
        else add(i);
    }
    for (auto i : t.ExtPzSortArray()) {
        if (i < t.m_fixedCount || i >= t.count()) extError = true;
        else add(i);
    }
    // Only the futures rows and map are replaced; the stock rows are untouched.
    m_codeList.m_futures = std::move(rows);
    m_codeList.m_futuresPos = std::move(pos);
    // One notice per build, however many entries were skipped.
    if (fixError) tell("FixPzSortArray Error!");
    if (extError) tell("ExtPzSortArray Error!");
}

// Parses the futures initial data, then either patches the loaded tables in place or builds new
// ones. A rejection names the saved file when replaying. A still-expected stock build is replayed
// from its file first, and only page 0 is saved. After a bad_alloc during a full build, m_qh, the
// futures quote records and the code list keep their earlier contents.
InitDataResult MarketData::ProcQhInitData(ByteView message) {
    std::string error;
    const auto d = parseQhInitData(message, &error);
    if (!d) return reject(m_inReplay ? std::string(kFuturesFile) + " 中的期货" : "期货", error);

    m_futuresInTransfer = true;
    if (m_stockExpected) replaySaved(Family::Stock);
    if (d->page == 0) save(kFuturesFile, message);

    try {
        std::vector<QhProductRec> products(static_cast<std::size_t>(d->groupCount));
        {
            ByteReader r(d->products);
            for (auto& p : products) p = QhProductRec::decode(r);
            // Products are ordered by their 4-byte prefix, and members is parallel to products by
            // index. The sort therefore has to happen before any instrument is filed into a group.
            std::stable_sort(products.begin(), products.end(), [](const QhProductRec& a, const QhProductRec& b) {
                return std::memcmp(a.prefix.data(), b.prefix.data(), 4) < 0;
            });
        }
        std::vector<QhProductMembers> members(products.size());
        std::vector<QhMarketRec> markets(static_cast<std::size_t>(d->marketCount));
        {
            ByteReader r(d->markets);
            for (auto& m : markets) m = QhMarketRec::decode(r);
        }

        const bool first = !m_qh.m_loaded;
        // Same-count data on loaded tables is treated as a resend of the same instruments; any
        // other count rebuilds everything.
        const bool keep = m_qh.m_loaded && m_qh.count() == d->count;
        InitDataOutcome outcome = InitDataOutcome::Built;
        if (keep) {
            std::vector<int> differing;
            for (int i = 0; i < d->count; ++i) {
                const auto rec = d->record(i);
                const auto& c = m_qh.m_codes[static_cast<std::size_t>(i)];
                // Only the key and the reference price decide whether a record differs. A record
                // that changes only in other fields is not reapplied.
                if (!(rec.key() == c.key) || rec.referencePrice() != c.referencePrice) differing.push_back(i);
            }
            m_qh.m_products = std::move(products);
            m_qh.m_members = std::move(members);
            m_qh.m_markets = std::move(markets);
            // members was replaced by empty arrays, so every instrument is filed again before the
            // differing ones are reapplied.
            for (int i = 0; i < m_qh.count(); ++i) fileIntoGroup(m_qh, i);
            std::vector<std::int16_t> updated;
            for (int i : differing) {
                applySingleUpdate(i, d->record(i));
                updated.push_back(static_cast<std::int16_t>(i));
            }
            // Indexes are rebuilt only when a record changed, so Unchanged keeps indexes and quote
            // records exactly as they were.
            if (!differing.empty()) m_qh.rebuildIndexes();
            outcome = differing.empty() ? InitDataOutcome::Unchanged : InitDataOutcome::Changed;
            m_qh.m_dataTime = d->dataTime;
            m_futuresInTransfer = false;
            m_futuresExpected = false;
            if (!updated.empty() && m_ports.listener) m_ports.listener->futuresInstrumentsUpdated(updated);
            if (m_ports.listener) m_ports.listener->futuresDataLoaded(first);
            return {outcome, {}};
        }

        QhTables t;
        t.m_products = std::move(products);
        t.m_members = std::move(members);
        t.m_markets = std::move(markets);
        const auto n = static_cast<std::size_t>(d->count);
        // Without usable varieties, all instruments count as fixed. No options get linked (the
        // loop from m_fixedCount is empty), and rankOf returns 0 for every instrument.
        if (d->varietiesUsable) {
            t.m_varieties.resize(static_cast<std::size_t>(d->varietyTotal));
            ByteReader r(d->varieties);
            for (auto& v : t.m_varieties) v = QhVarietyRec::decode(r);
            t.m_firstListCount = d->firstListCount;
            t.m_fixedCount = d->fixedCount;
        } else {
            t.m_fixedCount = d->count;
        }
        t.m_codes.resize(n);
        t.m_infos.resize(n);
        // The quote records are built alongside the tables and replace the old ones wholesale on
        // commit. A full build therefore starts every futures quote afresh.
        BulkVector<QhQuoteRec> quotes(n);
        std::vector<std::int16_t> lists[4];
        for (auto& l : lists) l.reserve(n);
        for (int i = 0; i < d->count; ++i) {
            const auto list = applyRecord(t, i, d->record(i), quotes[static_cast<std::size_t>(i)]);
            // Instruments in the None list appear in no sort list, and therefore get no code-list
            // row.
            if (list != SortList::None) lists[static_cast<int>(list) - 1].push_back(static_cast<std::int16_t>(i));
            fileIntoGroup(t, i);
        }
        // linkOption searches the Fixed list, which exists only once sortArrays has filled
        // m_sorted and the boundaries.
        sortArrays(t, lists);
        OptionLinkCache cache;
        for (int i = t.m_fixedCount; i < d->count; ++i)
            if (t.m_infos[static_cast<std::size_t>(i)].isOption()) linkOption(t, i, &cache);
        t.rebuildIndexes();
        t.m_loaded = true;
        t.m_dataTime = d->dataTime;

        // Everything is allocated: commit.
        buildFuturesRows(t);
        m_qh = std::move(t);
        m_quotes.m_futures = std::move(quotes);
        m_futuresInTransfer = false;
        m_futuresExpected = false;
        // Views are told that the tables were replaced only when earlier futures tables existed,
        // and before the loaded notice.
        if (!first && m_ports.listener) m_ports.listener->futuresTablesReplaced();
        if (m_ports.listener) m_ports.listener->futuresDataLoaded(first);
        return {outcome, {}};
    } catch (const std::bad_alloc&) {
        m_futuresInTransfer = false;
        if (m_ports.listener) m_ports.listener->fatal("内存不够,系统退出!");
        return {InitDataOutcome::Failed, "内存不够,系统退出!"};
    }
}

// Rewrites instrument i in the live tables: it clears its quote record, reapplies the record,
// moves it between product groups, relinks an extended option without the cache, and rewrites its
// code-list row if it has one. Sort arrays are not re-sorted, so the row keeps its place. Callers
// rebuild the indexes afterwards.
void MarketData::applySingleUpdate(int i, const QhInstrumentRecord& rec) {
    auto& info = m_qh.m_infos[static_cast<std::size_t>(i)];
    // link names a group only for group members; for anything else it may be an option link, so it
    // is ignored here.
    const int oldGroup = info.inProductGroup() ? info.link : -1;
    auto& quote = m_quotes.m_futures[static_cast<std::size_t>(i)];
    quote = QhQuoteRec{};
    applyRecord(m_qh, i, rec, quote);
    const auto newGroup = info.inProductGroup() ? m_qh.findProduct(m_qh.m_codes[static_cast<std::size_t>(i)].key.prefix4())
                                                : std::nullopt;
    // For example, if the old group is 3 and the new prefix finds group 5, i is removed from 3 and
    // filed into 5. If the group is the same, it stays put, and the contains check in
    // fileIntoGroup prevents a duplicate.
    if (oldGroup >= 0 && (!newGroup || *newGroup != oldGroup)) unfileFromGroup(m_qh, i, oldGroup);
    fileIntoGroup(m_qh, i);
    if (info.isOption() && i >= m_qh.m_fixedCount) linkOption(m_qh, i, nullptr);
    if (static_cast<std::size_t>(i) < m_codeList.m_futuresPos.size()) {
        const auto pos = m_codeList.m_futuresPos[static_cast<std::size_t>(i)];
        if (pos >= 0) m_codeList.m_futures[static_cast<std::size_t>(pos)] = futuresRow(m_qh, i);
    }
}

// Applies each record of a single-update message to the index it names. Before any futures build,
// updates are accepted and dropped. Indexes outside the tables are skipped. The data time advances
// even when no record applied.
InitDataResult MarketData::ProcQhSingleUpdate(ByteView message) {
    std::string error;
    const auto d = parseQhSingleUpdate(message, &error);
    if (!d) return reject("期货单合约更新", error);
    if (!m_qh.m_loaded) return {InitDataOutcome::Updated, {}};
    try {
        std::vector<std::int16_t> updated;
        for (int k = 0; k < d->count; ++k) {
            const auto rec = d->record(k);
            const int i = rec.futuresIndex();
            if (!m_qh.validIndex(i)) continue;
            applySingleUpdate(i, rec);
            updated.push_back(static_cast<std::int16_t>(i));
        }
        if (!updated.empty()) m_qh.rebuildIndexes();
        m_qh.m_dataTime = d->dataTime;
        if (!updated.empty() && m_ports.listener) m_ports.listener->futuresInstrumentsUpdated(updated);
        return {InitDataOutcome::Updated, {}};
    } catch (const std::bad_alloc&) {
        if (m_ports.listener) m_ports.listener->fatal("内存不够,系统退出!");
        return {InitDataOutcome::Failed, "内存不够,系统退出!"};
    }
}

}  // namespace lq
