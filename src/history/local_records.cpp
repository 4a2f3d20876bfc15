/*
 * Converts between the in-memory bar and the two record forms of local files. Contract files hold
 * KLineRec itself, with day-based times stored without the market's dayShift. Stock files hold
 * StockFileRec with a packed date and turnover in place of the extra field. LocalFileFormat
 * chooses the form: read applies the shift or unpacks the date and clears negative volume, and
 * write does the reverse.
 */
#include "history/local_records.h"

#include <algorithm>

#include "platform/chinatime.h"
#include "platform/saturate.h"

namespace lq {

void StockFileRec::encode(ByteWriter& w) const {
    // 28 bytes of values plus 12 zero bytes make the 40-byte record.
    w.i32(date).i32(open).i32(high).i32(low).i32(close).i32(turnover).i32(volume).zeros(12);
}

StockFileRec StockFileRec::decode(ByteReader& r) {
    StockFileRec s;
    r.read(s.date);
    r.read(s.open);
    r.read(s.high);
    r.read(s.low);
    r.read(s.close);
    r.read(s.turnover);
    r.read(s.volume);
    r.skip(12);
    return s;
}

std::int64_t stockDateToTime(std::int32_t value, std::int64_t now) {
    if (value <= 0) return 0;
    int year, month, day, hour = 0, minute = 0;
    // A leading part inside 1900..2037 is read as yyyymmdd; any other positive value is taken as
    // MMDDhhmm.
    if (value / 10000 >= 1900 && value / 10000 <= 2037) {
        year = value / 10000;
        month = value / 100 % 100;
        day = value % 100;
    } else {
        month = value / 1000000;
        day = value / 10000 % 100;
        hour = value / 100 % 100;
        minute = value % 100;
        const ChinaTime t = toChinaTime(now);
        // A month later than the current one is taken from the previous year, since minute files
        // store no year.
        year = month > t.month ? t.year - 1 : t.year;
    }
    if (day == 0 || day > 31) day = 1;
    if (month == 0 || month > 12) month = 1;
    return fromChinaTime(year, month, day, hour, minute);
}

std::int32_t timeToStockDate(std::int64_t time, bool dayBased) {
    const ChinaTime t = toChinaTime(time);
    if (dayBased) return t.yyyymmdd();
    // Minute files lose the year here; stockDateToTime infers it again on reading.
    return t.month * 1000000 + t.day * 10000 + t.hour * 100 + t.minute;
}

KLineRec LocalFileFormat::read(ByteReader& r, std::int64_t now) const {
    if (!stock) {
        KLineRec k = KLineRec::decode(r);
        // The shift is added with addSat32, so times near the int32 limit saturate instead of
        // wrapping.
        if (dayBased && k.time != 0) k.time = addSat32(k.time, dayShift);
        if (k.volume < 0) k.volume = 0;  // a damaged record shows no volume rather than a negative one
        return k;
    }
    const StockFileRec s = StockFileRec::decode(r);
    KLineRec k;
    k.time = saturate32(stockDateToTime(s.date, now));
    k.open = s.open;
    k.high = s.high;
    k.low = s.low;
    k.close = s.close;
    k.volume = std::max(0, s.volume);
    // Turnover goes into the extra field only for class byte 0; other classes read 0 there.
    k.extra = classByte == 0 ? std::max(0, s.turnover) : 0;
    return k;
}

void LocalFileFormat::write(ByteWriter& w, const KLineRec& bar) const {
    if (!stock) {
        KLineRec k = bar;
        // Subtracting dayShift undoes the shift that read added.
        if (dayBased) k.time = subSat32(k.time, dayShift);
        k.encode(w);
        return;
    }
    StockFileRec s;
    s.date = timeToStockDate(bar.time, dayBased);
    s.open = bar.open;
    s.high = bar.high;
    s.low = bar.low;
    s.close = bar.close;
    // As in read, only class byte 0 stores the extra field as turnover.
    s.turnover = classByte == 0 ? bar.extra : 0;
    s.volume = bar.volume;
    s.encode(w);
}

}  // namespace lq
