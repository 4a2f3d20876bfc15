/*
 * Holds the fixed table of built-in functions in catalogue order, with the six group names, and
 * answers lookups by name or by stored code through linear scans over it. The keyword table
 * registers every entry of this table as a function token, so a name added here becomes a reserved
 * word for the lexer at once. Codes from 2500 up count as drawing functions and 2188 to 2192 as
 * the ZIG family through the checks in the header, so a new code placed in those ranges takes on
 * their argument rules.
 */
#include "formula/functions.h"

#include <array>

namespace lq::formula {
namespace {

// The group byte of each function entry is used as an index into this array, so the order here
// must match the group numbers below; every entry uses 0 to 5.
constexpr std::array<std::string_view, 6> kGroups = {
    "引用函数", "统计函数", "逻辑函数", "数学函数", "形态函数", "绘图函数",
};

// Group numbers: 0 reference, 1 statistics, 2 logic, 3 mathematics, 4 pattern, 5 drawing.
constexpr std::array<FunctionInfo, 67> kFunctions = {{
    {"MA", 2100, 0, "MA(X,N)", "X的N周期简单移动平均"},
    {"EMA", 2101, 0, "EMA(X,N)", "X的N周期指数移动平均"},
    {"EXPMA", 2107, 0, "EXPMA(X,N)", "X的N周期指数平滑移动平均"},
    {"EXPMEMA", 2103, 0, "EXPMEMA(X,N)", "X的N周期指数平滑移动平均(以简单平均起步)"},
    {"SMA", 2104, 0, "SMA(X,N,M)", "X的N周期移动平均,M为权重"},
    {"MEMA", 2105, 0, "MEMA(X,N)", "X的N周期平滑移动平均"},
    {"SUM", 2120, 0, "SUM(X,N)", "X的N周期累和,N为0时从第一根K线起"},
    {"COUNT", 2121, 0, "COUNT(X,N)", "N周期内满足条件X的周期数"},
    {"REF", 2106, 0, "REF(X,N)", "X在N周期前的值"},
    {"HHV", 2122, 0, "HHV(X,N)", "X在N周期内的最高值"},
    {"LLV", 2123, 0, "LLV(X,N)", "X在N周期内的最低值"},
    {"HHVBARS", 2124, 0, "HHVBARS(X,N)", "N周期内X最高值到当前的周期数"},
    {"LLVBARS", 2125, 0, "LLVBARS(X,N)", "N周期内X最低值到当前的周期数"},
    {"BACKSET", 2128, 0, "BACKSET(X,N)", "X成立时将当前及之前N-1个周期置为1"},
    {"SAR", 2126, 4, "SAR(STEP,N,MAX)", "抛物转向,步长STEP,周期N,极限值MAX"},
    {"ZIG", 2188, 4, "ZIG(K,P)", "K的P%之字转向"},
    {"PEAK", 2189, 4, "PEAK(K,P,M)", "之字转向的前M个波峰值"},
    {"PEAKBARS", 2190, 4, "PEAKBARS(K,P,M)", "前M个波峰到当前的周期数"},
    {"TROUGH", 2191, 4, "TROUGH(K,P,M)", "之字转向的前M个波谷值"},
    {"TROUGHBARS", 2192, 4, "TROUGHBARS(,,)", "TROUGHBARS(K,P,M):前M个波谷到当前的周期数"},
    {"DMA", 2171, 0, "DMA(X,A)", "X的动态移动平均,A为平滑因子"},
    {"WINNER", 2172, 4, "WINNER(P)", "价格P的获利盘比例"},
    {"COST", 2173, 4, "COST(P)", "获利盘为P%时的成本价"},
    {"SUMBARS", 2182, 0, "SUMBARS(X,A)", "X向前累加到不小于A所需的周期数"},
    {"FILTER", 2183, 2, "FILTER(X,N)", "X成立后将其后N周期内的信号置为0"},
    {"REFDATE", 2184, 0, "REFDATE(X,D)", "X在日期D的值"},
    {"BARSCOUNT", 2181, 0, "BARSCOUNT(X)", "X的有效周期数"},
    {"BARSLAST", 2185, 0, "BARSLAST(X)", "上一次X成立到当前的周期数"},
    {"BARSSINCE", 2186, 0, "BARSSINCE(X)", "第一次X成立到当前的周期数"},
    {"BARSLASTCOUNT", 2187, 0, "BARSLASTCOUNT(X)", "X连续成立的周期数"},
    {"AVEDEV", 2161, 1, "AVEDEV(X,N)", "X的N周期平均绝对偏差"},
    {"DEVSQ", 2162, 1, "DEVSQ(X,N)", "X的N周期偏差平方和"},
    {"VARP", 2163, 1, "VARP(X,N)", "X的N周期总体方差"},
    {"VAR", 2164, 1, "VAR(X,N)", "X的N周期样本方差"},
    {"STDP", 2165, 1, "STDP(X,N)", "X的N周期总体标准差"},
    {"STD", 2166, 1, "STD(X,N)", "X的N周期样本标准差"},
    {"FORCAST", 2167, 1, "FORCAST(X,N)", "X的N周期线性回归预测值"},
    {"SLOPE", 2168, 1, "SLOPE(X,N)", "X的N周期线性回归斜率"},
    {"CROSS", 2200, 2, "CROSS(A,B)", "A上穿B时为1,否则为0"},
    {"EXIST", 2202, 2, "EXIST(X,N)", "N周期内存在X成立"},
    {"EVERY", 2203, 2, "EVERY(X,N)", "N周期内X一直成立"},
    {"UPNDAY", 2206, 2, "UPNDAY(X,N)", "X连续N周期上涨"},
    {"DOWNNDAY", 2207, 2, "DOWNNDAY(X,N)", "X连续N周期下跌"},
    {"LONGCROSS", 2201, 2, "LONGCROSS(A,B,N)", "A在N周期内都小于B后上穿B"},
    {"LAST", 2204, 2, "LAST(X,A,B)", "前A周期到前B周期X一直成立"},
    {"RETRUN", 2208, 2, "RETRUN(X)", "X的值原样返回"},
    {"IF", 2300, 2, "IF(X,A,B)", "X成立取A,否则取B"},
    {"IFF", 2300, 2, "IFF(X,A,B)", "同IF"},
    {"IFN", 2301, 2, "IFN(X,A,B)", "X不成立取A,否则取B"},
    {"MAX", 2302, 3, "MAX(A,B)", "A和B中的较大值"},
    {"MIN", 2303, 3, "MIN(A,B)", "A和B中的较小值"},
    {"SIN", 2401, 3, "SIN(X)", "正弦"},
    {"COS", 2402, 3, "COS(X)", "余弦"},
    {"TAN", 2403, 3, "TAN(X)", "正切"},
    {"ASIN", 2404, 3, "ASIN(X)", "反正弦"},
    {"ACOS", 2405, 3, "ACOS(X)", "反余弦"},
    {"ATAN", 2406, 3, "ATAN(X)", "反正切"},
    {"EXP", 2407, 3, "EXP(X)", "e的X次幂"},
    {"LN", 2408, 3, "LN(X)", "自然对数"},
    {"LOG", 2409, 3, "LOG(X)", "常用对数"},
    {"ABS", 2410, 3, "ABS(X)", "绝对值"},
    {"SQRT", 2411, 3, "SQRT(X)", "平方根"},
    {"POW", 2412, 3, "POW(A,B)", "A的B次幂"},
    {"DRAWTEXT", 2500, 5, "DRAWTEXT(X,P,'')", "DRAWTEXT(X,P,'文字'):X成立时在价位P处写文字"},
    {"DRAWICON", 2501, 5, "DRAWICON(X,P,I)", "X成立时在价位P处画图标I(1-4)"},
    {"STICKLINE", 2502, 5, "STICKLINE(,,,,)", "STICKLINE(X,P1,P2,W,E):X成立时在P1和P2之间画柱,宽度W,E非0为空心"},
    {"PARTLINE", 2503, 5, "PARTLINE(P,X,C)", "PARTLINE(P,X1,C1,X2,C2):价位P的分段着色线,条件Xn成立时用颜色Cn"},
}};

}  // namespace

std::span<const FunctionInfo> functionTable() { return kFunctions; }

// Exact, case-sensitive match; the first entry with the name wins, so a repeated name further down
// would never be found.
const FunctionInfo* findFunction(std::string_view name) {
    for (const auto& f : kFunctions)
        if (f.name == name) return &f;
    return nullptr;
}

// IF and IFF share 2300, so a lookup of 2300 always returns IF, the earlier entry.
const FunctionInfo* findFunctionByCode(std::int16_t code) {
    for (const auto& f : kFunctions)
        if (f.code == code) return &f;
    return nullptr;
}

std::span<const std::string_view> functionGroups() { return kGroups; }

}  // namespace lq::formula
