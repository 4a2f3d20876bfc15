/*
 * Turns a MarketDescription into the quote server's fixture tables and encodes them as init-data
 * and update messages. buildFuturesFixture lays out instrument records in a fixed order:
 * instruments of markets above CFFEX, then each product's futures months, then option chains, then
 * combinations. It adds varieties, market records and product groups, and records firstListCount
 * and fixedCount, which split varieties and records into the first and second lists that
 * encodeFuturesInitData writes. buildStockFixture sorts stocks by key into six categories per
 * exchange, Shanghai first, and encodeStockInitData writes those tables, the records and the extra
 * per-stock records.
 */
#include "sim/market_fixture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/init_data.h"
#include "core/market.h"
#include "core/terminal_code.h"
#include "platform/chinatime.h"
#include "platform/gbk.h"

namespace lq::sim {

namespace {

// Converts a price to an integer in units of futuresPriceDivisor for `decimals`, rounded to
// nearest.
std::int32_t scaled(double price, int decimals) {
    return static_cast<std::int32_t>(std::llround(price * futuresPriceDivisor(decimals)));
}

// Converts to GBK and keeps the prefix gbkPrefixLength allows within n bytes, so a fixed field
// gets at most n bytes.
std::string gbkField(std::string_view utf8, std::size_t n) {
    const auto g = gbk(utf8);
    return g.substr(0, gbkPrefixLength(g, n));
}

// Fixed width, zero padded, upper-case base 36: base36(37, 5) is "00011" and 0 gives "00000".
// Digits beyond the width are dropped.
std::string base36(int v, int width) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0 && v > 0; --i, v /= 36) s[static_cast<std::size_t>(i)] = kDigits[v % 36];
    return s;
}

// Whole strikes print with no decimal point, so 2800.0 gives "2800"; other strikes use fmt's
// shortest form, e.g. "2.5".
std::string strikeText(double strike) {
    return std::fabs(strike - std::round(strike)) < 1e-9 ? fmt::format("{}", std::llround(strike)) : fmt::format("{}", strike);
}

// A 14-byte header: message code, page, four and then two zero bytes, and the data time.
void writeHeader(ByteWriter& w, std::uint16_t code, std::uint16_t page, std::uint32_t time) {
    w.u16(code).u16(page).u32(0).u16(0).u32(time);
}

}  // namespace

// CZCE IDs carry three month digits ("SR" with 2405 gives "SR405"); the others carry four
// ("cu2405").
std::string contractId(std::uint8_t market, std::string_view letters, int yymm) {
    if (market == kMarketCzce) return fmt::format("{}{:03}", letters, yymm % 1000);
    return fmt::format("{}{:04}", letters, yymm);
}

std::string optionId(std::uint8_t market, std::string_view letters, int yymm, bool call, std::string_view strike) {
    const auto under = contractId(market, letters, yymm);
    // DCE and CFFEX separate the parts with dashes ("m2405-C-2800"); other markets join them
    // ("SR405P5000").
    if (market == kMarketDce || market == kMarketCffex) return fmt::format("{}-{}-{}", under, call ? 'C' : 'P', strike);
    return fmt::format("{}{}{}", under, call ? 'C' : 'P', strike);
}

// A linear scan that returns the first record whose shown text matches: the code for markets above
// CFFEX, the short ID for futures, the long ID for the rest. Each ID is trimmed by fieldLength to
// its field width.
std::optional<int> FuturesFixture::indexOf(std::string_view idOrCode) const {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        const InstrumentKey key = r.key();  // the text below points into it
        std::string_view text;
        if (r.market() > kMarketCffex) {
            text = key.codeText();
        } else if (r.kind() & kKindFutures) {
            const auto id = r.shortId();
            text = id.substr(0, fieldLength(id.data(), 14));
        } else {
            const auto id = r.longId();
            text = id.substr(0, fieldLength(id.data(), 23));
        }
        if (text == idOrCode) return static_cast<int>(i);
    }
    return std::nullopt;
}

FuturesFixture buildFuturesFixture(const MarketDescription& d) {
    FuturesFixture f;
    f.dataTime = d.dataTime;
    std::map<std::uint8_t, std::uint8_t> marketIndex;
    // A market used by an instrument but not described gets a bare record holding only its byte,
    // appended after the described ones.
    const auto indexOfMarket = [&](std::uint8_t m) {
        if (auto it = marketIndex.find(m); it != marketIndex.end()) return it->second;
        QhMarketRec rec;
        rec.market = m;
        const auto idx = static_cast<std::uint8_t>(f.markets.size());
        f.markets.push_back(rec);
        marketIndex[m] = idx;
        return idx;
    };
    for (const auto& m : d.markets) {
        QhMarketRec rec;
        rec.market = m.market;
        setField(rec.name, gbkField(m.name, 8));
        rec.dayBarShift = m.dayBarShift;
        marketIndex[m.market] = static_cast<std::uint8_t>(f.markets.size());
        f.markets.push_back(rec);
    }

    // Markets above CFFEX: shown by code.
    for (const auto& o : d.others) {
        QhInstrumentRecord r;
        r.setKey(InstrumentKey::make(o.market, o.code));
        r.setMarketIndex(indexOfMarket(o.market));
        r.setBytes(8, o.id, 16);
        r.setBytes(24, gbkField(o.name, 8), 8);
        r.raw[36] = static_cast<std::uint8_t>(o.decimals);
        r.setI32(37, scaled(o.price, o.decimals));
        // Byte 33 holds the record's own index in the list.
        r.setI16(33, static_cast<std::int16_t>(f.records.size()));
        f.records.push_back(r);
    }

    // Futures contracts, one variety per product, one product group per product.
    for (std::size_t p = 0; p < d.products.size(); ++p) {
        const auto& prod = d.products[p];
        QhVarietyRec v;
        v.tickNumerator = prod.tickNumerator;
        v.tickDenominator = prod.tickDenominator;
        v.multiplier = prod.multiplier;
        // Futures varieties group by product index, while option varieties use 1000 plus the chain
        // index, which keeps the two sets apart.
        v.groupKey = static_cast<std::int32_t>(p);
        v.rank = prod.rank;
        f.varieties.push_back(v);
        bool grouped = false;
        for (std::size_t k = 0; k < prod.months.size(); ++k) {
            const auto id = contractId(prod.market, prod.letters, prod.months[k]);
            const auto key = terminalFuturesKey(prod.market, id);
            // A month that terminalFuturesKey cannot key is skipped; the product group then takes
            // the prefix of the first month that has a key.
            if (!key) continue;
            QhInstrumentRecord r;
            r.setKey(*key);
            r.setMarketIndex(indexOfMarket(prod.market));
            r.setBytes(8, id, 14);
            r.setI16(22, static_cast<std::int16_t>(p));
            // The contract's name: the product's short name and the month in the 8 bytes of
            // the field; a name too long loses characters, never the month's digits.
            const std::string digits = fmt::format("{:04}", prod.months[k]);
            // The month always takes four digits, so the name keeps at most 8 − 4 = 4 GBK bytes
            // before it.
            r.setBytes(24, gbkField(prod.shortName.empty() ? prod.name : prod.shortName, 8 - digits.size()) + digits, 8);
            r.raw[32] = kClassProductGroup;
            r.setI16(33, static_cast<std::int16_t>(f.records.size()));
            r.raw[35] = kKindFutures;
            r.raw[36] = static_cast<std::uint8_t>(prod.decimals);
            // Reference prices lie on the product's tick, as every price of the walk does.
            const double tick = prod.tickDenominator > 0 ? static_cast<double>(prod.tickNumerator) / prod.tickDenominator : 0;
            const std::int32_t scaledTick = std::max<std::int32_t>(1, scaled(tick, prod.decimals));
            // Month k starts 0.3% × k above the product price. It is then rounded to the scaled
            // tick: 1006 on a tick of 5 becomes 1005. The tick is at least 1, so a zero tick or
            // denominator never divides by zero.
            const std::int32_t reference = scaled(prod.price * (1.0 + 0.003 * static_cast<double>(k)), prod.decimals);
            r.setI32(37, static_cast<std::int32_t>(std::llround(static_cast<double>(reference) / scaledTick)) * scaledTick);
            // Open interest falls by 9000 per month from 150000.
            r.setI32(41, 150000 - static_cast<std::int32_t>(k) * 9000);
            f.records.push_back(r);
            if (!grouped) {
                QhProductRec g;
                std::memcpy(g.prefix.data(), key->bytes(), 4);
                f.products.push_back(g);
                grouped = true;
            }
        }
    }
    // Futures varieties make up the first list, and records so far (others plus futures) are the
    // fixed part. Options and combinations form the second list.
    f.firstListCount = static_cast<int>(f.varieties.size());
    f.fixedCount = static_cast<int>(f.records.size());

    // Options: one option variety per chain; codes are serials, the ID is what users see.
    int serial = 0;
    for (std::size_t c = 0; c < d.options.size(); ++c) {
        const auto& ch = d.options[c];
        QhVarietyRec v;
        v.tickNumerator = 1;
        // The tick is one unit of the chain's last decimal.
        v.tickDenominator = futuresPriceDivisor(ch.decimals);
        v.multiplier = ch.multiplier;
        v.groupKey = 1000 + static_cast<std::int32_t>(c);
        v.rank = 1;
        // The index counts within the second variety list, so the first chain is 0.
        const auto varietyIndex = static_cast<std::int16_t>(f.varieties.size() - static_cast<std::size_t>(f.firstListCount));
        f.varieties.push_back(v);
        for (int month : ch.months) {
            // The 1e-9 slack keeps the last strike when repeated addition lands just above
            // strikeTo.
            for (double strike = ch.strikeFrom; strike <= ch.strikeTo + 1e-9; strike += ch.strikeStep) {
                for (bool call : {true, false}) {
                    QhInstrumentRecord r;
                    // Serials run on across chains, with a call and then a put per strike, so no
                    // two option codes repeat.
                    r.setKey(InstrumentKey::make(ch.market, "O" + base36(serial++, 5)));
                    r.setMarketIndex(indexOfMarket(ch.market));
                    r.setBytes(8, optionId(ch.market, ch.letters, month, call, strikeText(strike)), 23);
                    r.setI16(33, static_cast<std::int16_t>(f.records.size()));
                    r.raw[35] = kKindSecondVarietyList | kKindOption;
                    r.raw[36] = static_cast<std::uint8_t>(ch.decimals);
                    // The price is 4% of the strike and at least 1, so 2800 gives 112.
                    r.setI32(37, scaled(std::max(1.0, strike * 0.04), ch.decimals));
                    r.setI32(41, 500 + serial % 300);
                    // Byte 45 holds "C" or "P" followed by a zero byte.
                    r.setBytes(45, call ? "C" : "P", 2);
                    r.setI16(47, varietyIndex);
                    f.records.push_back(r);
                }
            }
        }
    }

    // Combinations.
    serial = 0;
    for (const auto& cb : d.combinations) {
        QhInstrumentRecord r;
        r.setKey(InstrumentKey::make(cb.market, "C" + base36(serial++, 5)));
        r.setMarketIndex(indexOfMarket(cb.market));
        r.setBytes(8, cb.id, 23);
        r.setI16(33, static_cast<std::int16_t>(f.records.size()));
        r.raw[35] = kKindSecondVarietyList | kKindCombination;
        r.raw[36] = static_cast<std::uint8_t>(cb.decimals);
        r.setI16(47, -1);
        if (!cb.secondLeg.empty()) {
            // The second leg's text shares bytes 41..48 with the open interest and variety index.
            r.raw[31] = 1;
            // A leg of at most 6 characters writes its text plus one zero byte from byte 41; a
            // 6-character leg reaches byte 47.
            r.setBytes(41, cb.secondLeg, std::min<std::size_t>(8, cb.secondLeg.size() + 1));
        }
        f.records.push_back(r);
    }
    return f;
}

StockFixture buildStockFixture(const MarketDescription& d) {
    StockFixture s;
    s.dataTime = d.dataTime;
    const auto date = static_cast<std::uint32_t>(chinaYmd(d.dataTime));
    std::vector<SimStock> sorted = d.stocks;
    // The sort is stable, so stocks with equal keys keep their file order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SimStock& a, const SimStock& b) {
        return InstrumentKey::make(a.market, a.code) < InstrumentKey::make(b.market, b.code);
    });
    // Shanghai comes first, so records holds Shanghai's six categories and then Shenzhen's. start
    // restarts for each exchange, so each entry's start is an offset within that exchange's part.
    for (int shanghai = 1; shanghai >= 0; --shanghai) {
        const std::uint8_t base = shanghai ? kMarketShanghai : kMarketShenzhen;
        ZqCategoryTable& t = shanghai ? s.shanghai : s.shenzhen;
        int& mapSize = shanghai ? s.shanghaiMapSize : s.shenzhenMapSize;
        t.tradingDate = date;
        int start = 0;
        for (int c = 0; c < 6; ++c) {
            const auto market = static_cast<std::uint8_t>(base + c);
            auto& e = t.entries[c];
            e.start = static_cast<std::int16_t>(start);
            e.divisor = static_cast<std::uint16_t>(stockDecimals(market) == 3 ? 1000 : 100);
            e.minutesPerDay = 240;
            e.open1 = 570;
            e.close1 = 690;
            e.open2 = 780;
            // These are session bounds in minutes: 240 is (690 − 570) + (900 − 780).
            e.close2 = 900;
            for (const auto& st : sorted) {
                if (st.market != market) continue;
                ZqCodeRec r;
                r.key = InstrumentKey::make(market, st.code);
                setField(r.name, gbkField(st.name, 8));
                // A price of 10.0 with divisor 100 gives 1000.
                r.referencePrice = static_cast<std::int32_t>(std::llround(st.price * e.divisor));
                // Only category-1 stocks get an extra index, counted per exchange from 0; the
                // others get −1. encodeStockInitData writes one extra record for each indexed
                // stock.
                r.extraIndex = c == 1 ? static_cast<std::int16_t>(mapSize++) : -1;
                setField(r.shortText, gbkField(st.shortText, 4));
                s.records.push_back(r);
                ++e.count;
            }
            start += e.count;
        }
    }
    return s;
}

Bytes encodeFuturesInitData(const FuturesFixture& f, std::uint16_t page) {
    Bytes out;
    ByteWriter w(out);
    writeHeader(w, kMsgFuturesInitData, page, f.dataTime);
    w.i16(static_cast<std::int16_t>(f.records.size()))
        .i16(static_cast<std::int16_t>(f.markets.size()))
        .i16(static_cast<std::int16_t>(f.products.size()))
        .i16(0);
    for (const auto& r : f.records) r.encode(w);
    for (const auto& m : f.markets) m.encode(w);
    for (const auto& p : f.products) p.encode(w);
    // The second list's count is every record after fixedCount.
    const auto n = static_cast<int>(f.records.size());
    w.i16(static_cast<std::int16_t>(f.varieties.size()))
        .i16(static_cast<std::int16_t>(f.firstListCount))
        .i16(static_cast<std::int16_t>(f.fixedCount))
        .i16(static_cast<std::int16_t>(n - f.fixedCount));
    for (const auto& v : f.varieties) v.encode(w);
    return out;
}

namespace {
// A fixed number per stock code (FNV-1a over the key's seven bytes).
std::uint64_t simStockSeed(const InstrumentKey& key) {
    // Applies FNV-1a's 64-bit offset basis and prime to the packed key's low seven bytes, so the
    // result depends only on the key.
    std::uint64_t h = 1469598103934665603ull;
    const std::uint64_t packed = key.packed();
    for (int i = 0; i < 7; ++i) h = (h ^ ((packed >> (8 * i)) & 0xFF)) * 1099511628211ull;
    return h;
}
}  // namespace

Bytes encodeStockInitData(const StockFixture& s, std::uint16_t page) {
    Bytes out;
    ByteWriter w(out);
    writeHeader(w, kMsgStockInitData, page, s.dataTime);
    // The tables go Shenzhen first, but the map sizes go Shanghai first, followed by 8 zero bytes.
    s.shenzhen.encode(w);
    s.shanghai.encode(w);
    w.i16(static_cast<std::int16_t>(s.shanghaiMapSize)).i16(static_cast<std::int16_t>(s.shenzhenMapSize)).zeros(8);
    for (const auto& r : s.records) r.encode(w);
    // One 12-byte entry per indexed stock: i, 7 × i, 0.
    for (int i = 0; i < s.shanghaiMapSize + s.shenzhenMapSize; ++i) {
        w.i32(i).i32(i * 7).i32(0);
    }
    // 33-byte records: the owning stock's key (so tests can find a stock's record), a zero byte,
    // then the tradable share count (f64 at 8, units of 10 000: the capital figure of the
    // formulas), fixed per code so every run serves the same figure, then zeros.
    for (int shanghai = 1; shanghai >= 0; --shanghai) {
        // Records are walked in order, so each exchange's extra records follow extraIndex order.
        // The 16 bytes written plus 17 zeros make 33.
        for (const auto& r : s.records) {
            if (r.extraIndex < 0 || isShanghaiMarket(r.key.market) != (shanghai == 1)) continue;
            r.key.encode(w);
            // This yields 20000..999999 units of 10,000 shares.
            w.u8(0).f64(20000.0 + static_cast<double>(simStockSeed(r.key) % 980000));  // 2e8 .. 1e10 shares
            w.zeros(33 - 16);
        }
    }
    return out;
}

Bytes encodeFuturesSingleUpdate(std::uint32_t dataTime, std::span<const QhInstrumentRecord> records) {
    Bytes out;
    ByteWriter w(out);
    writeHeader(w, kMsgFuturesSingleUpdate, 0, dataTime);
    // The count is followed by six zero bytes and then the records; the page is always 0.
    w.i16(static_cast<std::int16_t>(records.size())).zeros(6);
    for (const auto& r : records) r.encode(w);
    return out;
}

}  // namespace lq::sim
