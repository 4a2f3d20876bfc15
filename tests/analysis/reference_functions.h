/*
 * Reference values the evaluator's output is checked against. seriesOf turns raw bars into per-bar
 * price columns in formula units. ma and ema give moving averages over one column, mapBars builds
 * a column from a per-bar function, and stored mimics a hidden line read back at float precision.
 * sar follows the stop-and-reverse rule directly on raw bar prices.
 */
#pragma once
// Simple reference computations of the formula functions, written straight from their definitions:
// one bar at a time, no running state except where the definition is itself a recursion. The
// evaluator's results are compared with these.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analysis/no_value.h"
#include "eval_fixture.h"

namespace lq::analysis::test {

// Per-bar columns of open, high, low, close and volume; n() counts the close column, so all five
// columns are expected to have the same length.
struct Series {
    std::vector<double> o, h, l, c, v;
    double capital = 0;
    int n() const { return static_cast<int>(c.size()); }
};

// Prices are divided by kUnit, while volume is copied as it comes; capital rides along unchanged
// for the capital-based functions.
inline Series seriesOf(const std::vector<KLineRec>& bars, double capital = 0) {
    Series s;
    for (const auto& b : bars) {
        s.o.push_back(b.open / kUnit);
        s.h.push_back(b.high / kUnit);
        s.l.push_back(b.low / kUnit);
        s.c.push_back(b.close / kUnit);
        s.v.push_back(b.volume);
    }
    s.capital = capital;
    return s;
}

using Column = std::vector<double>;

// A hidden line stored as a 32-bit series: readers see its rounded values.
inline Column stored(const Column& x, int first) {
    // Bars before `first` read as kNoValueD; each later value is rounded to float and widened
    // again, so 1/3 comes back as 0.3333333432674408.
    Column out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int>(i) < first ? kNoValueD : static_cast<double>(static_cast<float>(x[i]));
    return out;
}

inline Column ma(const Column& x, int n) {
    // Bars before n-1 stay 0 rather than no-value; each later bar averages the n values ending at
    // it, e.g. n=3 over 1,2,3,4 gives 0,0,2,3.
    Column y(x.size(), 0);
    for (int h = n - 1; h < static_cast<int>(x.size()); ++h) {
        double s = 0;
        for (int j = h - n + 1; j <= h; ++j) s += x[j];
        y[h] = s / n;
    }
    return y;
}

inline Column ema(const Column& x, int n) {
    // Seeded at bar n-1 with the plain mean of the first n values, then y = prev + (x -
    // prev)·2/(n+1); n=3 over 1,2,3,6 gives 0,0,2,4.
    Column y(x.size(), 0);
    for (int h = n - 1; h < static_cast<int>(x.size()); ++h) {
        if (h == n - 1) {
            double s = 0;
            for (int j = 0; j < n; ++j) s += x[j];
            y[h] = s / n;
        } else {
            y[h] = y[h - 1] + (x[h] - y[h - 1]) * 2 / (n + 1);
        }
    }
    return y;
}

inline Column mapBars(const Series& s, const std::function<double(int)>& f) {
    Column y(static_cast<std::size_t>(s.n()));
    for (int h = 0; h < s.n(); ++h) y[h] = f(h);
    return y;
}

// Parabolic stop-and-reverse over raw prices, step by step as the trading rule describes it.
inline Column sar(const std::vector<KLineRec>& bars, double step, int n, double maxAf) {
    // Bars before n-1 only widen the highest high and lowest low and output nothing. At bar n-1
    // the direction is up unless the low sits nearer the lowest low than the high sits to the
    // highest high. A bar that crosses the stop sets `pending`, and the next bar reverses,
    // restarting af and the extremes from that bar alone.
    const int cnt = static_cast<int>(bars.size());
    Column y(static_cast<std::size_t>(cnt), kNoValueD);
    double hh = -1e300, ll = 1e300, s = 0, af = 0;
    bool rising = false, pending = false;
    for (int i = 0; i < cnt; ++i) {
        const double hi = bars[i].high, lo = bars[i].low;
        if (i < n - 1) {
            hh = std::max(hh, hi);
            ll = std::min(ll, lo);
            continue;
        }
        if (i == n - 1) {
            hh = std::max(hh, hi);
            ll = std::min(ll, lo);
            af = 0;
            rising = !(lo - ll < hh - hi);
            s = rising ? ll : hh;
        } else if (pending) {
            rising = !rising;
            s = rising ? ll : hh;
            af = 0;
            hh = hi;
            ll = lo;
            pending = false;
        } else {
            // af is 0 right after the start or a reversal, so the first moving bar uses `step`;
            // after that it grows by `step` only on a new extreme and only while still below
            // maxAf.
            if (af == 0) af = step;
            else if (af < maxAf && (rising ? hi > hh : lo < ll)) af += step;
            hh = std::max(hh, hi);
            ll = std::min(ll, lo);
            if (rising) {
                s = s + af * (hh - s);
                const double prevLow = bars[i - 1].low;
                if (lo < s || prevLow < s) {
                    s = lo < s ? lo : prevLow;
                    pending = true;
                }
            } else {
                s = s + af * (ll - s);
                const double prevHigh = bars[i - 1].high;
                if (hi > s || prevHigh > s) {
                    s = hi > s ? hi : prevHigh;
                    pending = true;
                }
            }
        }
        // The stop is scaled into price units; a stop of 0 or below is emitted as no value.
        y[i] = s > 0 ? s / kUnit : kNoValueD;
    }
    return y;
}

}  // namespace lq::analysis::test
