/*
 * Computes an account's funds figures and a position's averages and profits from broker rows.
 * applyCtpFunds copies a funds row into AccountFunds and then derives dynamic equity and risk
 * degree. accumulatePositionRow folds long or short rows into a PositionRecord through a copied
 * Side, so its averages come from the running costs. recomputeProfit then reprices both sides at a
 * live price using those averages.
 */
#include "trading/trade_figures.h"

namespace lq {

double dynamicEquity(const AccountFunds& f) {
    // For example, cash in/out 1000, position profit -200, pre-balance 50000, close profit 300 and
    // commission 50 give 51050.
    return f.cashInOut + f.positionProfit + f.preBalance + f.closeProfit - f.commission + f.cashDifference;
}

double riskDegree(double equity, double marginInUse, RiskSetting setting) {
    // Equity 50000 over margin 10000 gives 5, and no margin gives 10. Under the percentage setting
    // the same figures give 20.
    if (setting == RiskSetting::EquityOverMargin) return marginInUse == 0 ? 10.0 : equity / marginInUse;
    if (equity != 0) return marginInUse / equity * 100.0;
    // No equity: a margin of two or more is shown as the top of the scale, anything less as none.
    return marginInUse >= 2 ? 999.0 : 0.0;
}

void applyCtpFunds(AccountFunds& f, const CtpFundsRow& row, RiskSetting setting) {
    // A USD row fills only the dollar block and returns early. Equity and risk degree are then
    // left as the last non-USD row set them.
    if (row.currencyId == "USD") {
        f.usd.preDeposit = row.preDeposit;
        f.usd.deposit = row.deposit;
        f.usd.withdraw = row.withdraw;
        f.usd.available = row.available;
        f.usd.withdrawQuota = row.withdrawQuota;
        f.usd.preMortgageIn = row.preFundMortgageIn;
        f.usd.preMortgageOut = row.preFundMortgageOut;
        f.usd.mortgageIn = row.fundMortgageIn;
        f.usd.mortgageOut = row.fundMortgageOut;
        f.usd.mortgageAvailable = row.fundMortgageAvailable;
        f.usd.mortgageable = row.mortgageableFund;
        return;
    }
    f.preBalance = row.preBalance;
    f.available = row.available;
    f.closeProfit = row.closeProfit;
    f.positionProfit = row.positionProfit;
    f.margin = row.currMargin;
    f.deliveryMargin = row.deliveryMargin;
    f.frozenMargin = row.frozenMargin;
    f.cashInOut = row.deposit - row.withdraw;
    f.commission = row.commission;
    f.currencyPledgedIn = row.fundMortgageIn;
    f.cashDifference = row.cashDifference;
    f.dynamicEquity = dynamicEquity(f);
    // The margin in use is the delivery margin plus the current margin. The result is narrowed to
    // float to fit the record.
    f.riskDegree = static_cast<float>(riskDegree(f.dynamicEquity, f.deliveryMargin + f.margin, setting));
}

namespace {

// One side of a position, as references into the packed record's fields by copy-in/copy-out (a
// packed field cannot be bound to a reference).
struct Side {
    std::int32_t volume, todayVolume, frozen, todayFrozen;
    double markToMarket, yesterdayCost, yesterdayOpenCost, todayOpenCost;
    double yesterdayAverage, todayAverage, positionAverage, openAverage, margin;
};

Side readLong(const PositionRecord& p) {
    return {p.longVolume, p.longTodayVolume, p.longFrozen, p.longTodayFrozen, p.longMarkToMarket,
            p.longYesterdayCost, p.longYesterdayOpenCost, p.longTodayOpenCost, p.longYesterdayAverage,
            p.longTodayAverage, p.longPositionAverage, p.longOpenAverage, p.longMargin};
}
Side readShort(const PositionRecord& p) {
    return {p.shortVolume, p.shortTodayVolume, p.shortFrozen, p.shortTodayFrozen, p.shortMarkToMarket,
            p.shortYesterdayCost, p.shortYesterdayOpenCost, p.shortTodayOpenCost, p.shortYesterdayAverage,
            p.shortTodayAverage, p.shortPositionAverage, p.shortOpenAverage, p.shortMargin};
}
// Every field of the side is written back, including those the row did not touch, which get the
// values read at the start.
void writeLong(PositionRecord& p, const Side& s) {
    p.longVolume = s.volume;
    p.longTodayVolume = s.todayVolume;
    p.longFrozen = s.frozen;
    p.longTodayFrozen = s.todayFrozen;
    p.longMarkToMarket = s.markToMarket;
    p.longYesterdayCost = s.yesterdayCost;
    p.longYesterdayOpenCost = s.yesterdayOpenCost;
    p.longTodayOpenCost = s.todayOpenCost;
    p.longYesterdayAverage = s.yesterdayAverage;
    p.longTodayAverage = s.todayAverage;
    p.longPositionAverage = s.positionAverage;
    p.longOpenAverage = s.openAverage;
    p.longMargin = s.margin;
}
void writeShort(PositionRecord& p, const Side& s) {
    p.shortVolume = s.volume;
    p.shortTodayVolume = s.todayVolume;
    p.shortFrozen = s.frozen;
    p.shortTodayFrozen = s.todayFrozen;
    p.shortMarkToMarket = s.markToMarket;
    p.shortYesterdayCost = s.yesterdayCost;
    p.shortYesterdayOpenCost = s.yesterdayOpenCost;
    p.shortTodayOpenCost = s.todayOpenCost;
    p.shortYesterdayAverage = s.yesterdayAverage;
    p.shortTodayAverage = s.todayAverage;
    p.shortPositionAverage = s.positionAverage;
    p.shortOpenAverage = s.openAverage;
    p.shortMargin = s.margin;
}

// A zero or negative divisor gives 0 rather than infinity or a negative average.
double safeDivide(double a, double b) { return b > 0 ? a / b : 0.0; }

}  // namespace

void accumulatePositionRow(PositionRecord& p, const CtpPositionRow& row, int multiplier) {
    // Only '2' is long. '1' (net), '3' and any other value accumulate on the short side.
    const bool isLong = row.posiDirection == '2';
    Side s = isLong ? readLong(p) : readShort(p);
    const double m = multiplier;
    s.markToMarket += row.positionProfit;
    s.volume += row.position;
    // A yesterday row's average divides by the lots not counted as today's. This makes the result
    // depend on row order, since todayVolume is whatever an earlier today row set.
    if (row.ydPosition != 0) {
        s.yesterdayCost += row.positionCost;
        s.yesterdayOpenCost += row.openCost;
        s.yesterdayAverage = safeDivide(s.yesterdayCost, static_cast<double>(s.volume - s.todayVolume) * m);
    } else {
        // Assigned rather than added, so a later today row replaces the count. For example, with
        // multiplier 10, a yesterday row of 2 lots costing 70000 gives an average of 3500. A
        // following today row of 1 lot costing 36000 then gives a today average of 3600 and a
        // position average of 106000/30, about 3533.33.
        s.todayVolume = row.todayPosition;
        s.todayOpenCost += row.openCost;
        // A row without today's lots has no today average (no division by zero).
        s.todayAverage = safeDivide(s.todayOpenCost, static_cast<double>(row.todayPosition) * m);
    }
    s.positionAverage = safeDivide(s.yesterdayCost + s.todayOpenCost, static_cast<double>(s.volume) * m);
    s.openAverage = safeDivide(s.yesterdayOpenCost + s.todayOpenCost, static_cast<double>(s.volume) * m);
    // Lots frozen by closing orders: a long position is frozen by sell-close orders and the
    // other way round.
    const std::int32_t closing = isLong ? row.shortFrozen : row.longFrozen;
    if (closing > 0) {
        // A negative count is reset to zero before adding.
        if (s.frozen < 0) s.frozen = 0;
        s.frozen += closing;
        if (row.ydPosition == 0) s.todayFrozen += closing;
    }
    // Overwritten by the latest row rather than summed.
    s.margin = row.useMargin;
    if (isLong) {
        writeLong(p, s);
        // The strike and abandon counts come from long rows only.
        p.strikeFrozen = row.strikeFrozen;
        p.abandonFrozen = row.abandonFrozen;
    } else {
        writeShort(p, s);
    }
    p.totalProfit = p.longMarkToMarket + p.shortMarkToMarket;
}

bool recomputeProfit(PositionRecord& p, double last, int multiplier) {
    // Written as !(last > 0) so that a NaN price is rejected as well as zero or negative prices.
    if (!(last > 0) || multiplier <= 0) return false;
    const double m = multiplier;
    bool changed = false;
    auto store = [&changed](double now, double value) {
        if (now != value) changed = true;
        return value;
    };
    if (p.longVolume >= 1) {
        const double v = p.longVolume;
        if (p.longPositionAverage > 0)
            p.longMarkToMarket = store(p.longMarkToMarket, (last - p.longPositionAverage) * m * v);
        if (p.longOpenAverage > 0) p.longFloating = store(p.longFloating, v * (last - p.longOpenAverage) * m);
    }
    if (p.shortVolume >= 1) {
        const double v = p.shortVolume;
        if (p.shortPositionAverage > 0)
            p.shortMarkToMarket = store(p.shortMarkToMarket, (p.shortPositionAverage - last) * m * v);
        if (p.shortOpenAverage > 0) p.shortFloating = store(p.shortFloating, v * (p.shortOpenAverage - last) * m);
    }
    if (p.lastPrice != last) {
        p.lastPrice = last;
        changed = true;
    }
    // Always re-summed once the guard passes, even if neither side had lots.
    p.totalProfit = p.longMarkToMarket + p.shortMarkToMarket;
    return changed;
}

}  // namespace lq
