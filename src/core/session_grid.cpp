/*
 * Maps clock times to slots of an intraday grid and back. minuteToIndex and indexToTime handle a
 * day session with up to three breaks. gridDayOf picks the midnights a moment's trading day counts
 * from; timeToIndex and slotTime put a night variant's session ahead of the day grid, shifting day
 * slots by the night length. The stock helpers do the same for two sessions a day.
 */
#include "core/session_grid.h"

#include <algorithm>

#include "core/zq_records.h"
#include "platform/chinatime.h"

namespace lq {
namespace {

// Rounds toward minus infinity: floorDiv(-1, 86400) is -1 where plain division gives 0, so moments
// before the epoch still land on their own day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t chinaMidnight(std::int64_t t) {
    return floorDiv(t + kChinaOffsetSeconds, 86400) * 86400 - kChinaOffsetSeconds;
}

// Midnight of the next (previous) day that is not a Saturday or Sunday.
std::int64_t nextWeekday(std::int64_t midnight, int step) {
    std::int64_t d = midnight;
    do {
        d += step * 86400;
    } while (toChinaTime(d).weekday == 0 || toChinaTime(d).weekday == 6);
    return d;
}

}  // namespace

GridIndex minuteToIndex(int m, const JyTimeRec& c) {
    // A last minute of 0 means a plain minute grid: the minute is its own index.
    if (c.lastMinute == 0) return {m, false};
    const int last = c.gridSize - 1;
    if (m >= c.lastMinute) return {last, true};
    // Breaks are tried latest first, and a minute past break b loses the lengths of breaks 0..b.
    // With start1 540 and one break at 615 lasting 15, minute 640 gives 640 - 540 - 15 = 85.
    for (int b = 2; b >= 0; --b) {
        const SessionBreak& br = c.breaks[static_cast<std::size_t>(b)];
        if (br.start == 0) continue;
        if (m >= br.start + br.length) {
            int lengths = 0;
            for (int k = 0; k <= b; ++k) lengths += c.breaks[static_cast<std::size_t>(k)].length;
            return {m - c.start1 - lengths, false};
        }
        // A tick up to five minutes into a break still belongs to the session that just closed.
        if (m > br.start + 5) return {br.indexBefore + 1, true};
        if (m >= br.start) return {br.indexBefore, true};
    }
    if (m < c.start1) return {0, true};
    return {m - c.start1, false};
}

std::int64_t indexToTime(std::int64_t t0, int i, const JyTimeRec& c) {
    if (c.lastMinute == 0) return t0 + 60LL * i;
    if (i >= c.gridSize - 1) return t0 + 60LL * c.lastMinute;
    for (int b = 2; b >= 0; --b) {
        const SessionBreak& br = c.breaks[static_cast<std::size_t>(b)];
        // The inverse of the step above: with the same break, slot 75 gives minute 615 + 75 + 15 -
        // 74 - 1 = 630.
        if (br.start != 0 && i > br.indexBefore) return t0 + 60LL * (br.start + i + br.length - br.indexBefore - 1);
    }
    return t0 + 60LL * (i + c.start1);
}

GridDay gridDayOf(std::int64_t t, const JyTimeRec& c) {
    GridDay day;
    if (!c.isNight()) {
        day.dayBase = chinaMidnight(t - c.dayBaseOffset);
        day.nightBase = day.dayBase;
        return day;
    }
    const std::int64_t midnight = chinaMidnight(t);
    const int minute = static_cast<int>((t - midnight) / 60);
    const int weekday = toChinaTime(midnight).weekday;
    // A moment at Friday 21:30 gives a Monday dayBase and, below, a Friday nightBase.
    if (minute >= c.nightStart)
        day.dayBase = nextWeekday(midnight, 1);  // the evening opens the next trading day
    else if (weekday == 0 || weekday == 6)
        day.dayBase = nextWeekday(midnight, 1);  // the small hours of a Saturday belong to Monday
    else
        day.dayBase = midnight;
    day.nightBase = nextWeekday(day.dayBase, -1);
    return day;
}

std::optional<GridIndex> timeToIndex(std::int64_t t, const GridDay& day, const JyTimeRec& c) {
    if (!c.isNight()) {
        if (t < day.dayBase) return std::nullopt;
        const std::int64_t minute = (t - day.dayBase) / 60;
        if (c.lastMinute == 0) {
            if (minute >= 1440) return GridIndex{1439, true};
            return GridIndex{static_cast<int>(minute), false};
        }
        // For the built-in class, 07:00 still counts from the previous midnight: minute 1860 maps
        // to slot 1860 - 480 = 1380.
        return minuteToIndex(static_cast<int>(std::min<std::int64_t>(minute, 0x7FFF)), c);
    }
    const std::int64_t nightOpen = day.nightBase + 60LL * c.nightStart;
    if (t < nightOpen) return std::nullopt;
    // Night minutes count from the night open straight across midnight; between the night's end
    // and the day's first session, the last night slot is used and marked clamped.
    if (t < nightOpen + 60LL * c.nightLength) return GridIndex{static_cast<int>((t - nightOpen) / 60), false};
    if (t < day.dayBase + 60LL * c.start1) return GridIndex{c.nightLength - 1, true};
    const std::int64_t minute = std::min<std::int64_t>((t - day.dayBase) / 60, 0x7FFF);
    GridIndex g = minuteToIndex(static_cast<int>(minute), c);
    g.index += c.nightLength;
    return g;
}

std::int64_t slotTime(const GridDay& day, int index, const JyTimeRec& c) {
    if (c.isNight()) {
        if (index < c.nightLength) return day.nightBase + 60LL * (c.nightStart + index);
        return indexToTime(day.dayBase, index - c.nightLength, c);
    }
    return indexToTime(day.dayBase, index, c);
}

StockSession StockSession::of(const ZqCategoryEntry& e) {
    StockSession s;
    s.minutesPerDay = e.minutesPerDay;
    s.open1 = e.open1;
    s.close1 = e.close1;
    s.open2 = e.open2;
    s.close2 = e.close2;
    return s;
}

int stockMinuteToIndex(int m, const StockSession& s) {
    // With the default sessions 570–690 and 780–900, minute 600 gives 30, the lunch minute 700
    // gives 120, minute 800 gives 800 + 690 - 780 - 570 = 140, and anything after 900 gives
    // minutesPerDay.
    if (m <= s.open1) return 0;
    if (m <= s.close1) return m - s.open1;
    if (m <= s.open2) return s.close1 - s.open1;
    if (m > s.close2) return s.minutesPerDay;
    return m + s.close1 - s.open2 - s.open1;
}

int stockIndexToMinute(int i, const StockSession& s) {
    // The inverse: index 121 gives 691, which is past close1, so the result is 691 + 780 - 690 =
    // 781; it never passes close2.
    const int r = i + s.open1;
    if (r <= s.close1) return r;
    return std::min(r + s.open2 - s.close1, s.close2);
}

}  // namespace lq
