// DATE, TIME, YEAR, MONTH, DAY, HOUR, MINUTE and WEEKDAY from the bar time, in China time.
// DATE counts years from 1900 (2019-03-05 is 1190305); WEEKDAY is 1 on Sunday to 7 on Saturday.

#include "analysis/eval/kernel.h"
#include "platform/chinatime.h"

namespace lq::analysis::eval {

namespace {

double timeValue(int code, const ChinaTime& t) {
    switch (code) {
        case 1: return (t.year - 1900) * 10000.0 + t.month * 100 + t.day;
        case 2: return t.hour * 10000.0 + t.minute * 100 + t.second;
        case 3: return t.year;
        case 4: return t.month;
        case 5: return t.day;
        case 6: return t.hour;
        case 7: return t.minute;
        case 8: return t.weekday + 1;
        default: return 0;
    }
}

}  // namespace

void computeTimeField(const ChartData& data, const Op& op, double* v, int from, int n) {
    const ContractData* c = data.byPrefix(op.prefix);
    const int have = !c ? 0 : std::min<int>(n, c->count());
    std::int64_t lastTime = -1;
    double last = 0;
    for (int h = from; h < have; ++h) {
        const std::int64_t t = c->isTick() ? c->ticks[static_cast<std::size_t>(h)].time : c->bars[static_cast<std::size_t>(h)].time;
        if (t != lastTime) {
            last = timeValue(op.code, toChinaTime(t));
            lastTime = t;
        }
        v[h] = last;
    }
    for (int h = std::max(from, have); h < n; ++h) v[h] = 0;
}

}  // namespace lq::analysis::eval
