#pragma once
// Function codes of compiled formulas, as the evaluator dispatches on them.

#include <cstdint>

namespace lq::analysis::fn {

enum Code : std::int16_t {
    MA = 2100, EMA = 2101, EXPMEMA = 2103, SMA = 2104, MEMA = 2105, REF = 2106, EXPMA = 2107,
    SUM = 2120, COUNT = 2121, HHV = 2122, LLV = 2123, HHVBARS = 2124, LLVBARS = 2125, SAR = 2126,
    BACKSET = 2128,
    AVEDEV = 2161, DEVSQ = 2162, VARP = 2163, VAR = 2164, STDP = 2165, STD = 2166, FORCAST = 2167,
    SLOPE = 2168,
    SeriesEnd = 2170,  // codes below take a window N as second argument
    DMA = 2171, WINNER = 2172, COST = 2173,
    BARSCOUNT = 2181, SUMBARS = 2182, FILTER = 2183, REFDATE = 2184, BARSLAST = 2185, BARSSINCE = 2186,
    BARSLASTCOUNT = 2187, ZIG = 2188, PEAK = 2189, PEAKBARS = 2190, TROUGH = 2191, TROUGHBARS = 2192,
    CROSS = 2200, LONGCROSS = 2201, EXIST = 2202, EVERY = 2203, LAST = 2204, UPNDAY = 2206,
    DOWNNDAY = 2207, RETRUN = 2208,
    IF = 2300, IFN = 2301, MAX = 2302, MIN = 2303,
    SIN = 2401, COS = 2402, TAN = 2403, ASIN = 2404, ACOS = 2405, ATAN = 2406, EXP = 2407, LN = 2408,
    LOG = 2409, ABS = 2410, SQRT = 2411, POW = 2412,
    DRAWTEXT = 2500, DRAWICON = 2501, STICKLINE = 2502, PARTLINE = 2503,
};

// Functions that take the whole series at once: a change on one bar may move earlier results.
constexpr bool isTwoPass(int code) {
    return code == BACKSET || code == COST || (code >= ZIG && code <= TROUGHBARS);
}

// Functions that read the contract's bars (and capital) themselves rather than through arguments.
constexpr bool readsBars(int code) { return code == SAR || code == WINNER || code == COST; }

}  // namespace lq::analysis::fn
