#pragma once
// Clock time ⇄ grid index on the intraday grid of a session class or of a stock category.

#include <cstdint>
#include <optional>

#include "core/trading_sessions.h"

namespace lq {

struct ZqCategoryEntry;

struct GridIndex {
    int index = 0;
    bool clamped = false;  // the minute lay outside a session and was moved to a session edge
};

// Day-session mapping of a minute of the class's day (the night part of a night variant is not
// considered here: see timeToIndex).
GridIndex minuteToIndex(int minute, const JyTimeRec& cls);
// Start of grid slot `index` for the day whose base time is t0 (seconds).
std::int64_t indexToTime(std::int64_t t0, int index, const JyTimeRec& cls);

// A trading day on the grid of a class. `dayBase` is the China midnight its minutes count from. A
// class with a base offset starts its day that many seconds after midnight (the 24-hour class runs
// from 08:00 to 08:00), so a moment before the offset still belongs to the previous day, whose
// minutes then run past 1440. For a night variant `nightBase` is the midnight of the evening on
// which the night session opened.
struct GridDay {
    std::int64_t dayBase = 0;
    std::int64_t nightBase = 0;
};

// The trading day a moment belongs to. Night sessions belong to the next weekday's trading day
// (Friday night to Monday); the exchanges' holidays are not known here.
GridDay gridDayOf(std::int64_t t, const JyTimeRec& cls);
// The grid index of a moment within a trading day; nothing when it lies before the day's grid
// (before a night session opened).
std::optional<GridIndex> timeToIndex(std::int64_t t, const GridDay& day, const JyTimeRec& cls);
// The start of a grid slot of a trading day.
std::int64_t slotTime(const GridDay& day, int index, const JyTimeRec& cls);

// Stock sessions from the category entry of the stock tables (minutes of the day).
struct StockSession {
    int minutesPerDay = 240;
    int open1 = 570;
    int close1 = 690;
    int open2 = 780;
    int close2 = 900;
    static StockSession of(const ZqCategoryEntry& entry);
};
int stockMinuteToIndex(int minute, const StockSession& s);
int stockIndexToMinute(int index, const StockSession& s);

}  // namespace lq
