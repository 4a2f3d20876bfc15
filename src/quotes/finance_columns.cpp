// Big-deal and finance columns of stocks. They read the stock's 33-byte extra record: f64 A,
// f64 share count S, f32 earnings per share E, f32 net assets per share N, two further f32 and
// the report quarter q (1–3; 0 = full year). The big-deal figures come from the quote record.
#include <cmath>
#include <cstdio>

#include "quotes/column_value.h"

namespace lq {
namespace {

// Every float of the record is widened to double. f24 and f28 are the two further f32 values,
// returned as they are for types 204 and 205.
struct Extra {
    double a = 0, s = 0;
    double e = 0, n = 0, f24 = 0, f28 = 0;
    int q = 0;
};

// Only stock rows with a code record have an extra record. extraIndex picks from the Shanghai
// table or the other one, and an index out of range gives nothing. The reads follow the record
// layout: 8 + 8 + 4×4 + 1 = 33 bytes.
std::optional<Extra> extraOf(const RowContext& r) {
    if (r.futures || !r.zqCode) return std::nullopt;
    const int i = r.zqCode->extraIndex;
    const auto records = r.market->stocks().extra33(isShanghaiMarket(r.item.key.market));
    if (i < 0 || static_cast<std::size_t>(i) >= records.size()) return std::nullopt;
    ByteReader rd{ByteView(records[static_cast<std::size_t>(i)])};
    Extra x;
    x.a = rd.f64();
    x.s = rd.f64();
    x.e = rd.f32();
    x.n = rd.f32();
    x.f24 = rd.f32();
    x.f28 = rd.f32();
    x.q = rd.u8();
    // If the reads fail, the row gets no value.
    if (!rd.ok()) return std::nullopt;
    return x;
}

// Partial-year earnings are scaled to a year: with q = 2 and E = 0.30, Ea = 0.30 × 4 / 2 = 0.60. A
// q of 0 or outside 1–3 leaves E as it is.
double annualised(const Extra& x) { return x.q >= 1 && x.q <= 3 ? x.e * 4 / x.q : x.e; }

// B shares are quoted in foreign currency: the Shanghai board in US dollars, the Shenzhen board in
// Hong Kong dollars at par for this figure.
double convertedPrice(const RowContext& r) {
    // Uses the last price, or the reference when nothing has traded yet; both are in raw integer
    // units.
    double p = static_cast<double>(r.slot(slot::kLast) != 0 ? r.slot(slot::kLast) : r.reference);
    // Market 0x12 prices are scaled by 7.8 before they are set against the per-share figures.
    if (r.item.key.market == 0x12) p *= 7.8;
    return p;
}

// Non-finite values, such as the result of dividing by zero, show the placeholder.
std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return " －";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

// Derives each big-deal or finance figure from the extra record, the quote record's big-deal
// totals and the day's volume V; the value is unscaled.
std::optional<double> stockExtraValue(const RowContext& r, int t) {
    const auto x = extraOf(r);
    if (!x) return std::nullopt;
    const ZqQuoteRec::BigDeal sell = r.zq->bigSell(), buy = r.zq->bigBuy();
    const double V = static_cast<double>(r.slot(slot::kVolume));
    const double d = r.divisor;
    const double Ea = annualised(*x);
    switch (t) {
        // The share is a percentage of the day's volume: a big-sell volume of 1200 against V =
        // 48000 gives 2.5.
        case coltype::kBigSellShare: return V != 0 ? sell.volume * 100.0 / V : 0;
        case coltype::kBigBuyShare: return V != 0 ? buy.volume * 100.0 / V : 0;
        case coltype::kBigDealDiff: return static_cast<double>(buy.volume) - sell.volume;
        case coltype::kBigDealTurnover: return x->s != 0 ? (static_cast<double>(sell.volume) + buy.volume) / x->s : 0;
        case coltype::kBigSellAmount: return sell.amount;
        case coltype::kBigSellVolume: return sell.volume;
        case coltype::kBigBuyAmount: return buy.amount;
        case coltype::kBigBuyVolume: return buy.volume;
        case coltype::kBigDealVolume: return static_cast<double>(sell.volume) + buy.volume;
        case coltype::kBigDealCounts: return static_cast<double>(buy.count) + sell.count;
        case 200: return x->a;
        case 201: return x->s;
        case 202: return Ea;
        case 203: return x->n;
        case 204: return x->f24;
        case 205: return x->f28;
        case 206: return x->e != 0 && x->n != 0 ? Ea / x->n : 0;
        // The price is divided by the divisor to reach currency units, then by annual earnings: a
        // price of 1250 with divisor 100 is 12.50, and with Ea = 0.5 that gives 25. Earnings of
        // zero or below give kNoValue.
        case coltype::kPriceEarnings: return x->e > 0 && d != 0 ? convertedPrice(r) / (d * Ea) : kNoValue;
        case 208: return x->n != 0 && d != 0 ? convertedPrice(r) / (x->n * d) : 0;
        case 209: return x->s != 0 ? V / x->s : 0;
        default: return 0;
    }
}

std::optional<Cell> stockExtraCell(const RowContext& r, int t) {
    // The record is read a second time here. If either read fails, the cell shows a muted
    // placeholder.
    const auto v = stockExtraValue(r, t);
    const auto x = extraOf(r);
    if (!v || !x) return Cell{" －", CellTone::Muted};
    Cell c;
    c.tone = CellTone::Plain;
    switch (t) {
        case coltype::kBigDealCounts: {
            const auto buy = r.zq->bigBuy().count, sell = r.zq->bigSell().count;
            char buf[48];
            // Prints buy count / sell count : total, with the total padded to three places: 12, 7
            // gives "12/7: 19".
            std::snprintf(buf, sizeof buf, "%d/%d:%3d", buy, sell, buy + sell);
            c.text = buf;
            return c;
        }
        case coltype::kBigDealDiff:
            // Coloured by sign, then written as a whole number like the other volume figures.
            c.tone = *v > 0 ? CellTone::Up : *v < 0 ? CellTone::Down : CellTone::Level;
            [[fallthrough]];
        case coltype::kBigSellAmount: case coltype::kBigSellVolume: case coltype::kBigBuyAmount:
        case coltype::kBigBuyVolume: case coltype::kBigDealVolume:
            c.text = fixed(std::trunc(*v), 0);
            return c;
        case 202: {
            static constexpr const char* kQuarter[] = {"", "㈠", "㈡", "㈢"};
            // Shows the reported earnings, not the annualised value, with three decimals, plus a
            // quarter mark when q is 1–3.
            c.text = fixed(x->e, 3) + (x->q >= 1 && x->q <= 3 ? kQuarter[x->q] : "");
            return c;
        }
        // Return on equity is shown as a percentage with two decimals.
        case 206: c.text = fixed(*v * 100, 2); return c;
        case coltype::kPriceEarnings:
            // The kNoValue marker for missing earnings shows as the placeholder rather than a huge
            // number.
            c.text = *v == kNoValue ? " －" : fixed(*v, 2);
            return c;
        default: c.text = fixed(*v, 2); return c;
    }
}

}  // namespace lq
