#include "analysis/drawing_records.h"

#include <cmath>

#include "analysis/eval/function_codes.h"

namespace lq::analysis {

void fillDrawRecords(const eval::Evaluator& ev, const eval::OutputPlan& plan, std::vector<DrawRecord>& records,
                     int from, int n) {
    if (static_cast<int>(records.size()) < n) records.resize(static_cast<std::size_t>(n));
    for (int h = from; h < n; ++h) records[static_cast<std::size_t>(h)] = DrawRecord{};
    const auto col = [&](std::size_t i) -> const std::vector<double>& { return ev.op(plan.drawArgs[i]).v; };
    const int start = std::max(from, plan.start - 1);
    switch (plan.drawFunction) {
        case fn::DRAWTEXT:
        case fn::DRAWICON:
            if (plan.drawArgs.size() < 2) return;
            for (int h = start; h < n; ++h) {
                auto& r = records[static_cast<std::size_t>(h)];
                r.flags = col(0)[static_cast<std::size_t>(h)] == 1 ? 1 : 0;
                r.value1 = toSeriesValue(col(1)[static_cast<std::size_t>(h)]);
            }
            return;
        case fn::STICKLINE:
            if (plan.drawArgs.size() < 3) return;
            for (int h = start; h < n; ++h) {
                auto& r = records[static_cast<std::size_t>(h)];
                r.flags = col(0)[static_cast<std::size_t>(h)] == 1 ? 0x11 : 0;
                r.value1 = toSeriesValue(col(1)[static_cast<std::size_t>(h)]);
                r.value2 = toSeriesValue(col(2)[static_cast<std::size_t>(h)]);
            }
            return;
        case fn::PARTLINE: {
            // Price, then (condition, colour) pairs; only the first seven pairs count.
            const std::size_t pairs = plan.drawArgs.size() >= 3 ? (plan.drawArgs.size() - 1) / 2 : 0;
            if (pairs == 0) return;
            for (int h = start; h < n; ++h) {
                auto& r = records[static_cast<std::size_t>(h)];
                r.value1 = toSeriesValue(col(0)[static_cast<std::size_t>(h)]);
                for (std::size_t p = 0; p < pairs && p < 7; ++p) {
                    if (col(1 + 2 * p)[static_cast<std::size_t>(h)] != 0) {
                        r.flags = static_cast<std::uint8_t>(p + 1);
                        const double c = col(2 + 2 * p)[static_cast<std::size_t>(h)];
                        r.colour = std::isfinite(c) && std::fabs(c) < 2147483647.0 ? static_cast<std::int32_t>(c) : 0;
                        break;
                    }
                }
            }
            return;
        }
        default: return;
    }
}

}  // namespace lq::analysis
