// Every function of the catalogue against a reference computed from its definition, on random bars.

#include <gtest/gtest.h>

#include "reference_functions.h"

namespace lq::analysis::test {
namespace {

using Ref = std::function<Column(const Series&, const std::vector<KLineRec>&)>;

// One catalogue entry: the formula text, the first bar expected to carry a value (every earlier
// bar must be kNoValue), and a reference that rebuilds the expected column from the series and the
// raw bars.
struct FunctionCase {
    const char* source;
    int first;  // the line's first valid bar
    Ref ref;
};

// Passed both to seriesOf and to evaluate, so the formula and the references share one capital.
// The WINNER and COST references use it as kCapital * 10000 = 500 000 shares.
constexpr double kCapital = 50;  // units of 10 000 shares

// Applies f to each full window [h - n + 1, h] and leaves the first n - 1 bars at 0. Every case
// using it sets first to n - 1, so those zeros are never compared. The cases with n = 1 ignore the
// window start and read from bar 0 instead, which makes them cumulative.
Column window(const Series& s, const Column& x, int n, const std::function<double(const Column&, int, int)>& f) {
    Column y(x.size(), 0);
    for (int h = n - 1; h < s.n(); ++h) y[h] = f(x, h - n + 1, h);
    return y;
}

// Mean over the inclusive range lo..hi; callers always pass lo <= hi, so the count is at least
// one.
double mean(const Column& x, int lo, int hi) {
    double m = 0;
    for (int j = lo; j <= hi; ++j) m += x[j];
    return m / (hi - lo + 1);
}

// Two-pass sum of squared deviations from the window mean. DEVSQ uses it as is, VARP and STDP
// divide by n, and VAR and STD divide by n - 1.
double devsq(const Column& x, int lo, int hi) {
    const double m = mean(x, lo, hi);
    double d = 0;
    for (int j = lo; j <= hi; ++j) d += (x[j] - m) * (x[j] - m);
    return d;
}

// Least-squares slope of x[j] against the absolute bar index j. xbar is the mean index: for lo = 3
// and hi = 7, n = 5 and xbar = 7 - 2 = 5. Using absolute rather than window-relative indices
// leaves the slope unchanged.
double slope(const Column& x, int lo, int hi) {
    const int n = hi - lo + 1;
    const double xbar = hi - (n - 1) / 2.0, ybar = mean(x, lo, hi);
    double sxy = 0, sxx = 0;
    for (int j = lo; j <= hi; ++j) {
        sxy += j * x[j];
        sxx += double(j) * j;
    }
    return (sxy - n * xbar * ybar) / (sxx - n * xbar * xbar);
}

// Turns a per-bar predicate into a column of 1.0 and 0.0.
Column cond(const Series& s, const std::function<bool(int)>& f) {
    return mapBars(s, [&](int h) { return f(h) ? 1.0 : 0.0; });
}

// Built once as a function-local static. The instantiation below reads its size and sources, so an
// entry's position fixes its test name and the seed of its random bars.
const std::vector<FunctionCase>& cases() {
    static const std::vector<FunctionCase> k = {
        {"X:MA(C,5);", 4, [](const Series& s, auto&) { return ma(s.c, 5); }},
        {"X:EMA(C,5);", 4, [](const Series& s, auto&) { return ema(s.c, 5); }},
        {"X:EXPMEMA(C,5);", 4, [](const Series& s, auto&) { return ema(s.c, 5); }},
        {"X:EXPMA(C,5);", 0, [](const Series& s, auto&) {
             // EXPMA starts from the first close with weight 2/(5+1), so bar 0 is the close
             // itself. For example, a previous value of 10 and a close of 16 give 10 + 6 * 2/6 =
             // 12.
             Column y(s.c);
             for (int h = 1; h < s.n(); ++h) y[h] = y[h - 1] + (s.c[h] - y[h - 1]) * 2 / 6;
             return y;
         }},
        {"X:SMA(C,5,2);", 1, [](const Series& s, auto&) {
             // Bars 0 and 1 stay equal to their closes; from bar 2 the weight is 2 of 5. Because
             // first is 1, bar 1 is compared against its close.
             Column y(s.c);
             for (int h = 2; h < s.n(); ++h) y[h] = (2 * s.c[h] + 3 * y[h - 1]) / 5;
             return y;
         }},
        // The second SMA reads the first as its line stores it (f32), the two computed in one loop.
        {"K:=SMA(C,5,2); X:SMA(K,4,1);", 2, [](const Series& s, auto&) {
             // The inner line is kept in double, but each value is rounded with toSeriesValue
             // before it feeds the outer SMA. Bars 0 and 1 of y stay 0 and are not compared, since
             // first is 2.
             Column first(s.c), y(s.c.size(), 0);
             for (int h = 2; h < s.n(); ++h) first[h] = (2 * s.c[h] + 3 * first[h - 1]) / 5;
             y[2] = toSeriesValue(first[2]);
             // Weight 1 of 4. For example, a K value of 12 and a previous y of 8 give (12 + 24) /
             // 4 = 9.
             for (int h = 3; h < s.n(); ++h) y[h] = (toSeriesValue(first[h]) + 3 * y[h - 1]) / 4;
             return y;
         }},
        {"X:MEMA(C,5);", 4, [](const Series& s, auto&) {
             // MEMA is seeded at bar 4 with the plain mean of the first five closes, then smoothed
             // with weight 1/5. For example, a seed of 10 and a next close of 15 give (15 + 40) /
             // 5 = 11.
             Column y(s.c.size(), 0);
             y[4] = mean(s.c, 0, 4);
             for (int h = 5; h < s.n(); ++h) y[h] = (s.c[h] + 4 * y[h - 1]) / 5;
             return y;
         }},
        {"X:DMA(C,0.3);", 0, [](const Series& s, auto&) {
             // Fixed weight 0.3 on the new close, starting from the close of bar 0.
             Column y(s.c);
             for (int h = 1; h < s.n(); ++h) y[h] = 0.7 * y[h - 1] + 0.3 * s.c[h];
             return y;
         }},
        {"X:REF(C,3);", 3, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return s.c[std::max(h - 3, 0)]; }); }},
        {"X:SUM(C,5);", 4, [](const Series& s, auto&) { return window(s, s.c, 5, [](auto& x, int a, int b) { return mean(x, a, b) * 5; }); }},
        {"X:SUM(V,0);", 0, [](const Series& s, auto&) { return window(s, s.v, 1, [](auto& x, int, int b) { return mean(x, 0, b) * (b + 1); }); }},
        {"X:COUNT(C>O,5);", 4, [](const Series& s, auto&) {
             // Counting ones: the window mean times 5 is the number of bars in the window with
             // close above open.
             const Column u = cond(s, [&](int h) { return s.c[h] > s.o[h]; });
             return window(s, u, 5, [](auto& x, int a, int b) { return mean(x, a, b) * 5; });
         }},
        {"X:COUNT(C>O,0);", 0, [](const Series& s, auto&) {
             // With a length of 0 the count is cumulative. The window of 1 visits every bar, and
             // mean(0..b) * (b + 1) is the sum from bar 0.
             const Column u = cond(s, [&](int h) { return s.c[h] > s.o[h]; });
             return window(s, u, 1, [](auto& x, int, int b) { return mean(x, 0, b) * (b + 1); });
         }},
        {"X:HHV(H,5);", 4, [](const Series& s, auto&) { return window(s, s.h, 5, [](auto& x, int a, int b) { return *std::max_element(x.begin() + a, x.begin() + b + 1); }); }},
        {"X:LLV(L,5);", 4, [](const Series& s, auto&) { return window(s, s.l, 5, [](auto& x, int a, int b) { return *std::min_element(x.begin() + a, x.begin() + b + 1); }); }},
        {"X:HHV(H,0);", 0, [](const Series& s, auto&) { return window(s, s.h, 1, [](auto& x, int, int b) { return *std::max_element(x.begin(), x.begin() + b + 1); }); }},
        {"X:HHVBARS(H,5);", 4, [](const Series& s, auto&) { return window(s, s.h, 5, [](auto& x, int a, int b) { return double(b - (std::max_element(x.begin() + a, x.begin() + b + 1) - x.begin())); }); }},
        {"X:LLVBARS(L,5);", 4, [](const Series& s, auto&) { return window(s, s.l, 5, [](auto& x, int a, int b) { return double(b - (std::min_element(x.begin() + a, x.begin() + b + 1) - x.begin())); }); }},
        {"X:SAR(0.02,10,0.2);", 9, [](const Series&, auto& bars) { return sar(bars, 0.02, 10, 0.2); }},
        {"X:BACKSET(C>O,3);", 2, [](const Series& s, auto&) {
             // Each bar with close above open sets itself and up to two earlier bars to 1. The
             // start is clamped at bar 0, and later bars never clear an earlier 1.
             Column y(s.c.size(), 0);
             for (int i = 0; i < s.n(); ++i)
                 if (s.c[i] > s.o[i])
                     for (int j = std::max(i - 2, 0); j <= i; ++j) y[j] = 1;
             return y;
         }},
        {"X:AVEDEV(C,5);", 4, [](const Series& s, auto&) { return window(s, s.c, 5, [](auto& x, int a, int b) {
             // Mean absolute deviation from the window mean, divided by the window length of 5.
             const double m = mean(x, a, b);
             double d = 0;
             for (int j = a; j <= b; ++j) d += std::fabs(x[j] - m);
             return d / 5; }); }},
        {"X:DEVSQ(C,5);", 4, [](const Series& s, auto&) { return window(s, s.c, 5, devsq); }},
        {"X:VARP(C,5);", 4, [](const Series& s, auto&) { return window(s, s.c, 5, [](auto& x, int a, int b) { return devsq(x, a, b) / 5; }); }},
        {"X:VAR(C,5);", 4, [](const Series& s, auto&) { return window(s, s.c, 5, [](auto& x, int a, int b) { return devsq(x, a, b) / 4; }); }},
        {"X:STDP(C,5);", 4, [](const Series& s, auto&) { return window(s, s.c, 5, [](auto& x, int a, int b) { return std::sqrt(devsq(x, a, b) / 5); }); }},
        {"X:STD(C,5);", 4, [](const Series& s, auto&) { return window(s, s.c, 5, [](auto& x, int a, int b) { return std::sqrt(devsq(x, a, b) / 4); }); }},
        // Wider windows and one bar: the deviations of several bars are summed side by side.
        {"X:VAR(C,33);", 32, [](const Series& s, auto&) { return window(s, s.c, 33, [](auto& x, int a, int b) { return devsq(x, a, b) / 32; }); }},
        {"X:STD(C,20);", 19, [](const Series& s, auto&) { return window(s, s.c, 20, [](auto& x, int a, int b) { return std::sqrt(devsq(x, a, b) / 19); }); }},
        {"X:DEVSQ(H,9);", 8, [](const Series& s, auto&) { return window(s, s.h, 9, devsq); }},
        {"X:VAR(C,1);", 0, [](const Series& s, auto&) { return mapBars(s, [](int) { return 0.0; }); }},
        {"X:SLOPE(C,5);", 4, [](const Series& s, auto&) { return window(s, s.c, 5, slope); }},
        {"X:FORCAST(C,5);", 4, [](const Series& s, auto&) { return window(s, s.c, 5, [](auto& x, int a, int b) {
             // The fitted line passes through the mean at the window centre b - 2 and is evaluated
             // at b + 1, three bars on. For example, a mean of 10 and a slope of 0.5 give 11.5.
             return mean(x, a, b) + slope(x, a, b) * (b + 1 - (b - 2.0)); }); }},
        {"X:WINNER(C);", 0, [](const Series& s, auto&) {
             // Each bar contributes f, the share of its high-low range at or below the close. A
             // flat bar gives 0.5 when the close equals the low, 1 above it and 0 below it.
             Column y(s.c.size(), 0);
             for (int h = 0; h < s.n(); ++h) {
                 // For example, high 12, low 8 and close 11 give (11 - 8) / 4 = 0.75. The clamp
                 // keeps f within 0..1.
                 const double f = s.h[h] == s.l[h] ? (s.c[h] == s.l[h] ? 0.5 : s.c[h] > s.l[h] ? 1 : 0)
                                  : std::clamp((s.c[h] - s.l[h]) / (s.h[h] - s.l[h]), 0.0, 1.0);
                 // Turnover weight, capped at 1. A volume of 1000 gives 130 000 / 500 000 = 0.26.
                 const double r = std::min(1.0, 130 * s.v[h] / (kCapital * 10000));
                 // Bar 0 takes its own f; later bars blend the previous value toward f by the
                 // weight r.
                 y[h] = h == 0 ? f : (1 - r) * y[h - 1] + r * f;
             }
             return y;
         }},
        {"X:COST(50);", 0, [](const Series& s, auto&) {
             // The price grid spans 0 to the highest high over all bars, not only up to bar h.
             const double top = *std::max_element(s.h.begin(), s.h.end());
             // The grid has at most 4011 cells. At or above 40 the step is top / 4010; below 40 it
             // is a fixed 0.01.
             const double step = top >= 40 ? top / 4010 : 0.01;
             const int cells = std::min(int(top / step) + 1, 4011);
             std::vector<double> dist(cells, 0);
             Column y(s.c.size(), 0);
             for (int h = 0; h < s.n(); ++h) {
                 // Each bar first decays the whole distribution by 1 - r, then spreads r evenly
                 // over the cells between its low and its high.
                 const double r = std::min(1.0, 100 * s.v[h] / (kCapital * 10000));
                 for (auto& d : dist) d *= 1 - r;
                 // The low and high cells are clamped to the last cell, so prices at the top of
                 // the grid stay in range.
                 const int lo = std::min(int(s.l[h] / step), cells - 1), hi = std::min(int(s.h[h] / step), cells - 1);
                 for (int j = lo; j <= hi; ++j) dist[j] += r / (hi - lo + 1);
                 // The result is the price of the first cell where the running share passes half
                 // the total. If nothing has been deposited yet, no cell qualifies and y[h] stays
                 // 0.
                 double total = 0, cum = 0;
                 for (double d : dist) total += d;
                 for (int j = 0; j < cells; ++j) {
                     cum += dist[j];
                     if (cum > 0.5 * total) {
                         y[h] = j * step;
                         break;
                     }
                 }
             }
             return y;
         }},
        {"X:BARSCOUNT(C);", 0, [](const Series& s, auto&) { return mapBars(s, [](int h) { return h + 1.0; }); }},
        {"X:SUMBARS(V,8000);", 0, [](const Series& s, auto&) {
             // Walks back from bar h, adding volumes until the sum reaches 8000, and returns the
             // number of bars used. It returns 0 if the sum never reaches 8000.
             return mapBars(s, [&](int h) {
                 double sum = 0;
                 for (int j = h; j >= 0; --j)
                     if ((sum += s.v[j]) >= 8000) return double(h - j + 1);
                 return 0.0;
             });
         }},
        {"X:FILTER(C>O,3);", 0, [](const Series& s, auto&) {
             Column y(s.c.size(), 0);
             // Starting at -100 lets the first qualifying bar always pass. After a kept bar k, the
             // bars k+1 to k+3 are skipped, so the next kept bar can be k+4 at the earliest.
             int kept = -100;
             for (int h = 0; h < s.n(); ++h)
                 if (s.c[h] > s.o[h] && h - kept > 3) {
                     y[h] = 1;
                     kept = h;
                 }
             return y;
         }},
        {"X:REFDATE(C,1190101);", 0, [](const Series& s, auto&) { return s.c; }},
        {"X:BARSLAST(C>O);", 0, [](const Series& s, auto&) {
             // Counts from the latest bar with close above open, inclusive, so that bar itself
             // gives 1. The result is 0 when no such bar exists yet.
             return mapBars(s, [&](int h) {
                 for (int j = h; j >= 0; --j)
                     if (s.c[j] > s.o[j]) return double(h - j + 1);
                 return 0.0;
             });
         }},
        {"X:BARSSINCE(C>O);", 0, [](const Series& s, auto&) {
             // Counts from the earliest bar with close above open, inclusive. The result is 0
             // while none has occurred.
             return mapBars(s, [&](int h) {
                 for (int j = 0; j <= h; ++j)
                     if (s.c[j] > s.o[j]) return double(h - j + 1);
                 return 0.0;
             });
         }},
        {"X:BARSLASTCOUNT(C>O);", 0, [](const Series& s, auto&) {
             // Length of the unbroken run of close-above-open bars ending at h; the h - run >= 0
             // guard stops the walk at bar 0.
             return mapBars(s, [&](int h) {
                 int run = 0;
                 while (h - run >= 0 && s.c[h - run] > s.o[h - run]) ++run;
                 return double(run);
             });
         }},
        {"X:CROSS(MA(C,3),MA(C,6));", 6, [](const Series& s, auto&) {
             // The second arguments, 2 and 5, are each average's period minus one.
             const Column a = stored(ma(s.c, 3), 2), b = stored(ma(s.c, 6), 5);
             // True when b was above a on the previous bar and is not above it now; bar 0 has no
             // previous bar and gives 0.
             return cond(s, [&](int h) { return h > 0 && b[h - 1] > a[h - 1] && !(b[h] > a[h]); });
         }},
        {"X:LONGCROSS(O,C,3);", 0, [](const Series& s, auto&) {
             return cond(s, [&](int h) {
                 // True only on a bar with close not above open that follows three bars that each
                 // closed above their open; bars 0 to 2 are false.
                 if (s.c[h] > s.o[h] || h < 3) return false;
                 for (int i = h - 3; i < h; ++i)
                     if (!(s.c[i] > s.o[i])) return false;
                 return true;
             });
         }},
        {"X:EXIST(C>O,3);", 0, [](const Series& s, auto&) {
             // True if any of the last three bars closed above its open; bars 0 and 1 give 0.
             return cond(s, [&](int h) { return h >= 2 && (s.c[h] > s.o[h] || s.c[h - 1] > s.o[h - 1] || s.c[h - 2] > s.o[h - 2]); });
         }},
        {"X:EVERY(C>O,3);", 0, [](const Series& s, auto&) {
             // True only if all of the last three bars closed above their open.
             return cond(s, [&](int h) { return h >= 2 && s.c[h] > s.o[h] && s.c[h - 1] > s.o[h - 1] && s.c[h - 2] > s.o[h - 2]; });
         }},
        {"X:LAST(C>O,4,2);", 0, [](const Series& s, auto&) {
             // Checks the three bars before h, leaving bar h itself out; bars 0 to 2 give 0.
             return cond(s, [&](int h) { return h >= 3 && s.c[h - 3] > s.o[h - 3] && s.c[h - 2] > s.o[h - 2] && s.c[h - 1] > s.o[h - 1]; });
         }},
        {"X:UPNDAY(C,3);", 0, [](const Series& s, auto&) {
             // Three non-decreasing steps across the closes of bars h - 3 to h.
             return cond(s, [&](int h) { return h >= 3 && s.c[h - 3] <= s.c[h - 2] && s.c[h - 2] <= s.c[h - 1] && s.c[h - 1] <= s.c[h]; });
         }},
        {"X:DOWNNDAY(C,3);", 0, [](const Series& s, auto&) {
             // Three non-increasing steps across the same four closes.
             return cond(s, [&](int h) { return h >= 3 && s.c[h - 3] >= s.c[h - 2] && s.c[h - 2] >= s.c[h - 1] && s.c[h - 1] >= s.c[h]; });
         }},
        {"X:RETRUN(C);", 0, [](const Series& s, auto&) { return Column(s.c.size(), -3.4028234663852886e38); }},
        {"X:IF(C>O,H,L);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return s.c[h] > s.o[h] ? s.h[h] : s.l[h]; }); }},
        {"X:IFF(C>O,H,L);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return s.c[h] > s.o[h] ? s.h[h] : s.l[h]; }); }},
        {"X:IFN(C>O,H,L);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return s.c[h] > s.o[h] ? s.l[h] : s.h[h]; }); }},
        {"X:MAX(O,C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::max(s.o[h], s.c[h]); }); }},
        {"X:MIN(O,C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::min(s.o[h], s.c[h]); }); }},
        {"X:SIN(C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::sin(s.c[h]); }); }},
        {"X:COS(C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::cos(s.c[h]); }); }},
        {"X:TAN(C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::tan(s.c[h]); }); }},
        {"X:ASIN(C/10000);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::asin(s.c[h] / 10000); }); }},
        {"X:ACOS(C/10000);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::acos(s.c[h] / 10000); }); }},
        {"X:ATAN(C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::atan(s.c[h]); }); }},
        {"X:EXP(C/1000);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::exp(s.c[h] / 1000); }); }},
        {"X:LN(C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::log(s.c[h]); }); }},
        {"X:LOG(C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::log10(s.c[h]); }); }},
        {"X:ABS(O-C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::fabs(s.o[h] - s.c[h]); }); }},
        {"X:SQRT(C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::sqrt(s.c[h]); }); }},
        {"X:POW(C,0.5);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return std::pow(s.c[h], 0.5); }); }},
        // Impossible results have no value.
        {"X:SQRT(O-C);", 0, [](const Series& s, auto&) { return mapBars(s, [&](int h) { return s.o[h] >= s.c[h] ? std::sqrt(s.o[h] - s.c[h]) : kNoValueD; }); }},
        {"X:LN(C-C);", 0, [](const Series& s, auto&) { return Column(s.c.size(), kNoValueD); }},
        {"X:C/(O-O);", 0, [](const Series& s, auto&) { return Column(s.c.size(), 0.0); }},
        {"X:C/DRAWNULL;", 0, [](const Series& s, auto&) { return Column(s.c.size(), kNoValueD); }},
        {"X:(C>O)+(C>=O)*2+(C<O)*4+(C<=O)*8+(C=O)*16+(C>O AND H>C)*32+(C>O OR H>C)*64+NOT(C-C)*128-O*-1;", 0,
         [](const Series& s, auto&) {
             // Each comparison counts as 0 or 1 and is weighted by its own power of two. NOT(C-C)
             // is always 1, adding 128, and subtracting O * -1 adds the open.
             return mapBars(s, [&](int h) {
                 const double c = s.c[h], o = s.o[h], hi = s.h[h];
                 return (c > o) + (c >= o) * 2.0 + (c < o) * 4.0 + (c <= o) * 8.0 + (c == o) * 16.0 +
                        (c > o && hi > c) * 32.0 + (c > o || hi > c) * 64.0 + 128 + o;
             });
         }},
    };
    return k;
}

// Parameterised by an index into cases().
class FunctionTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FunctionTable, MatchesTheReference) {
    const FunctionCase& c = cases()[GetParam()];
    // The seed 7 + index gives every case its own bars while keeping runs repeatable.
    const auto bars = randomBars(400, 7 + GetParam());
    const Series s = seriesOf(bars, kCapital);
    auto f = evaluate(c.source, bars, {}, kCapital);
    ASSERT_TRUE(f) << c.source;
    // Each source has exactly one output line, X; the K:= intermediate of the chained SMA case
    // must not add a second line.
    ASSERT_EQ(f->lineCount(), 1);
    const Column want = c.ref(s, bars);
    const auto& got = f->line(0).values;
    ASSERT_EQ(got.size(), bars.size());
    for (int h = 0; h < s.n(); ++h) {
        // Bars before first must hold the no-value marker exactly.
        if (h < c.first) {
            ASSERT_EQ(got[h], kNoValue) << c.source << " bar " << h;
            continue;
        }
        // The reference is converted to float so it is compared at the precision the line stores.
        const float w = toSeriesValue(want[h]);
        // The marker is compared exactly, so a value on one side and a marker on the other fail
        // even if the numbers happen to be close.
        if (w == kNoValue || got[h] == kNoValue) {
            ASSERT_EQ(got[h], w) << c.source << " bar " << h;
            continue;
        }
        // The tolerance is relative, with a floor: w = 5000 allows 0.01, while any |w| up to 1
        // allows 2e-6.
        ASSERT_NEAR(got[h], w, 2e-6 * std::max(1.0f, std::fabs(w))) << c.source << " bar " << h;
    }
}

// One test per catalogue entry, numbered by its index.
INSTANTIATE_TEST_SUITE_P(Catalogue, FunctionTable, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const auto& param) {
                             // The name is the index, an underscore and the first 40 alphanumeric
                             // characters of the source. For example, "X:MA(C,5);" at index 0
                             // becomes "0_XMAC5". The index keeps names unique when truncated
                             // sources coincide.
                             std::string name = cases()[param.param].source;
                             std::string out;
                             for (char ch : name)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
                             return std::to_string(param.param) + "_" + out.substr(0, 40);
                         });

// ZIG and its family on a hand-worked series: closes 10 12 11 15 9 10 14 13 with 10 %.
TEST(ZigFamily, TurningPointsAndLines) {
    const double closes[] = {10, 12, 11, 15, 9, 10, 14, 13};
    // The random bars supply every other field; only the close is overwritten, scaled by kUnit.
    std::vector<KLineRec> bars = randomBars(8, 1);
    for (std::size_t i = 0; i < 8; ++i) bars[i].close = static_cast<std::int32_t>(closes[i] * kUnit);
    auto f = evaluate("Z:ZIG(C,10); P1:PEAK(C,10,1); P2:PEAK(C,10,2); PB:PEAKBARS(C,10,1); T:TROUGH(C,10,1);"
                      "TB:TROUGHBARS(C,10,1); Z3:ZIG(3,10);",
                      bars);
    ASSERT_TRUE(f);
    const float m = kNoValue;
    // One row per line, in declaration order. ZIG joins its turning points linearly: from 10 at
    // bar 0 to 15 at bar 3 it rises by 5/3 per bar, giving 11.667 and 13.333. ZIG(3,10) is
    // expected to match ZIG(C,10).
    const std::vector<std::vector<float>> want = {
        {10, 11.6666667f, 13.3333333f, 15, 9, 11.5f, 14, 13},
        {m, m, m, 15, 15, 15, 14, 14},
        {m, m, m, m, m, m, 15, 15},
        {m, m, m, 0, 1, 2, 0, 1},
        {m, m, m, m, 9, 9, 9, 9},
        {m, m, m, m, 0, 1, 2, 3},
        {10, 11.6666667f, 13.3333333f, 15, 9, 11.5f, 14, 13},
    };
    for (std::size_t k = 0; k < want.size(); ++k)
        for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(f->line(int(k)).values[i], want[k][i], 1e-5) << k << " " << i;
}

TEST(TimeFunctions, CalendarFieldsOfTheBarTime) {
    std::vector<KLineRec> bars = randomBars(2, 1);
    bars[0].time = static_cast<std::int32_t>(fromChinaTime(2019, 3, 5, 14, 35, 20));
    bars[1].time = static_cast<std::int32_t>(fromChinaTime(2019, 3, 10, 9, 1, 0));  // a Sunday
    // Eleven lines, one per function, read back in this order.
    auto f = evaluate("DATE;TIME;YEAR;MONTH;DAY;HOUR;MINUTE;WEEKDAY;PERIOD;TOTALBARSCOUNT;ISLASTBAR;", bars);
    ASSERT_TRUE(f);
    // DATE is (year - 1900) * 10000 + month * 100 + day, so 1190305 = 119 * 10000 + 3 * 100 + 5,
    // and TIME is hour * 10000 + minute * 100 + second. WEEKDAY gives the Sunday bar 1, and
    // PERIOD, TOTALBARSCOUNT and ISLASTBAR are expected to be 0 on both bars.
    const std::vector<float> first = {1190305, 143520, 2019, 3, 5, 14, 35, 3, 0, 0, 0};
    const std::vector<float> second = {1190310, 90100, 2019, 3, 10, 9, 1, 1, 0, 0, 0};
    for (int k = 0; k < 11; ++k) {
        EXPECT_EQ(f->line(k).values[0], first[static_cast<std::size_t>(k)]) << k;
        EXPECT_EQ(f->line(k).values[1], second[static_cast<std::size_t>(k)]) << k;
    }
}

}  // namespace
}  // namespace lq::analysis::test
