#pragma once
// What an indicator object is evaluated against: the bar series of the chart's contract (and, on a
// spread chart, of contracts A, B and the virtual contract C), with the units that turn stored
// integers into prices and volumes, the contract's current quote and its capital figure.

#include <cstdint>
#include <span>

#include "history/kline_rec.h"

namespace lq::analysis {

// One push of a tick chart, as the tick fields of the formula language read it (raw integers).
struct TickPoint {
    std::int32_t time = 0;
    std::int32_t price = 0;
    std::int32_t buy = 0;
    std::int32_t sell = 0;
    std::int32_t total = 0;   // the day's total volume at this push
    std::int32_t volume = 0;  // this push's own volume
    std::int32_t openInterest = 0;
};

// The current quote of a contract for REAL_HQ / DYNAINFO (field numbers 0-29), prices already
// divided by the price unit. Numbers without a meaning give 0.
class RealTimeSource {
public:
    virtual ~RealTimeSource() = default;
    virtual double realHq(int field) const = 0;
};

struct ContractData {
    std::span<const KLineRec> bars;
    std::span<const TickPoint> ticks;  // a tick chart's series; when set it is the series
    double priceUnit = 1;              // stored price / unit = price
    double volumeUnit = 1;
    const RealTimeSource* realTime = nullptr;
    double capital = 0;  // the capital figure (units of 10 000 shares); 0 when unknown
    bool futures = false;

    bool isTick() const { return !ticks.empty(); }
    int count() const { return static_cast<int>(isTick() ? ticks.size() : bars.size()); }
    bool present() const { return !bars.empty() || !ticks.empty(); }
};

// Prefix 0 is the chart's own contract; A., B. and C. select the spread chart's contracts.
struct ChartData {
    ContractData own;
    ContractData a, b, c;

    const ContractData* byPrefix(int prefix) const {
        switch (prefix) {
            case 0: return &own;
            case 1: return &a;
            case 2: return &b;
            case 3: return &c;
            default: return nullptr;
        }
    }
    int barCount() const { return own.count(); }
};

}  // namespace lq::analysis
