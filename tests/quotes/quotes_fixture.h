#pragma once
// A market for quote-table tests: the simulated default market with one SHFE contract the user
// may not see (kind-flags bit 7) and a finance record for 600000.
#include <algorithm>
#include <cstring>

#include "core/market_data.h"
#include "quotes/column_catalogue.h"
#include "quotes/report_item.h"
#include "sim/market_fixture.h"

namespace lq::test {

struct Finance {
    double a = 0, s = 0;
    float e = 0, n = 0, f24 = 0, f28 = 0;
    std::uint8_t q = 0;
};

struct QuotesMarket {
    MarketData md;
    explicit QuotesMarket(Finance finance = {0, 1'000'000, 0.25f, 4.0f, 1.5f, 2.5f, 2}) {
        auto fx = sim::buildFuturesFixture(sim::MarketDescription::defaultMarket());
        fx.records[static_cast<std::size_t>(*fx.indexOf("al2405"))].raw[35] |= 0x80;
        md.ProcQhInitData(sim::encodeFuturesInitData(fx));
        auto sf = sim::buildStockFixture(sim::MarketDescription::defaultMarket());
        const auto key = InstrumentKey::make(0x11, "600000");
        // 600000's five-day average volume: 2 410 000 shares, 10 000 a minute of a 241-minute day.
        for (auto& rec : sf.records)
            if (rec.key == key) rec.carried27 = 2'410'000;
        Bytes msg = sim::encodeStockInitData(sf);
        // The simulated server's extra records start with the stock's key: put the finance figures
        // into 600000's record.
        auto it = std::search(msg.begin() + 274, msg.end(), key.bytes(), key.bytes() + InstrumentKey::kSize);
        // the first hit is the code record; the extra record comes after all code records
        it = std::search(it + 1, msg.end(), key.bytes(), key.bytes() + InstrumentKey::kSize);
        if (it != msg.end()) {
            Bytes rec;
            ByteWriter w(rec);
            w.f64(finance.a).f64(finance.s).f32(finance.e).f32(finance.n).f32(finance.f24).f32(finance.f28).u8(finance.q);
            std::copy(rec.begin(), rec.end(), it);
        }
        md.ProcZqInitData(msg);
    }
    ReportItem row(std::string_view idOrCode, std::uint8_t stockMarket = 0) const {
        if (stockMarket) return ReportItem::of(*md.find(InstrumentKey::make(stockMarket, idOrCode)));
        if (auto r = md.findByExchangeId(idOrCode)) return ReportItem::of(*r);
        return ReportItem::of(*md.find(InstrumentKey::make('P', idOrCode)));
    }
    QhQuoteRec& qh(const ReportItem& r) { return *md.quotes().futuresQuote(r.index); }
    ZqQuoteRec& zq(const ReportItem& r) { return *md.quotes().stockQuote(r.index); }
};

inline ColumnDef col(int type, int format = 0, int scope = 0) {
    ColumnDef d;
    d.type = static_cast<std::int16_t>(type);
    d.format = static_cast<std::uint8_t>(format);
    d.scope = static_cast<std::uint8_t>(scope);
    return d;
}

}  // namespace lq::test
