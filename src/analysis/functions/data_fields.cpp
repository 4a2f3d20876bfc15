// Price fields (by contract prefix), the tick fields of a tick series, and the real-time and
// financial fields.

#include <cstdint>

#include "analysis/eval/kernel.h"
#include "analysis/eval/lanes.h"

namespace lq::analysis::eval {
namespace {

typedef std::int32_t IntLanes __attribute__((vector_size(4 * kLanes)));

// One field of bars [from, have) divided by `unit`, kLanes bars at a time. The field values are
// gathered as integers in registers and converted together: assembled lane by lane as doubles,
// the compiler goes through memory with small stores that the wide load then waits for.
template <std::int32_t KLineRec::*Field>
[[gnu::always_inline]] inline int barColumn(const KLineRec* b, double unit, double* v, int from, int have) {
    const Lanes u = Lanes{} + unit;
    int h = from;
    for (; h + kLanes <= have; h += kLanes) {
        // The bars a few kilobytes ahead are asked for now: one integer of every 28-byte bar is
        // read, and the processor's own look-ahead does not keep up (an address, which may lie
        // past the last bar, where nothing is read).
        const auto ahead = reinterpret_cast<std::uintptr_t>(b + h) + 128 * sizeof(KLineRec);
        __builtin_prefetch(reinterpret_cast<const void*>(ahead));
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + 2 * sizeof(KLineRec)));
#if defined(__clang__)  // two lanes (see lanes.h)
        const IntLanes i{b[h].*Field, b[h + 1].*Field};
#else
        const IntLanes i{b[h].*Field, b[h + 1].*Field, b[h + 2].*Field, b[h + 3].*Field};
#endif
        const Lanes q = __builtin_convertvector(i, Lanes) / u;
        __builtin_memcpy(v + h, &q, sizeof q);
    }
    for (; h < have; ++h) v[h] = b[h].*Field / unit;
    return h;
}

// Field `code` of the contract's bars, where it is one of the integer fields divided by a unit.
bool fieldOfBars(const ContractData& c, std::uint16_t code, BarField* out) {
    std::int32_t KLineRec::*field = nullptr;
    double unit = c.priceUnit != 0 ? c.priceUnit : 1;
    switch (code) {
        case 1: field = &KLineRec::open; break;
        case 2: field = &KLineRec::high; break;
        case 3: field = &KLineRec::low; break;
        case 4: case 16: field = &KLineRec::close; break;
        case 5: case 19:
            field = &KLineRec::volume;
            unit = c.volumeUnit != 0 ? c.volumeUnit : 1;
            break;
        default: return false;
    }
    *out = BarField{c.bars.data(), static_cast<int>(c.bars.size()), field, unit};
    return true;
}

}  // namespace

// A division per bar and field, the dearest step of most formulas: where the processor has wider
// vector registers the loops use them (the quotients are the same, division is exact-rounded in
// every width).
// (Not in the ThreadSanitizer build: the resolver that picks the build at load time runs before
// that sanitizer's runtime is up.)
#if !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void computePriceField(const ChartData& data, const Op& op, double* v, int from, int n) {
    const ContractData* c = data.byPrefix(op.prefix);
    if (!c || !c->present()) {
        for (int h = from; h < n; ++h) v[h] = 0;
        return;
    }
    const double unit = c->priceUnit != 0 ? c->priceUnit : 1;
    const double vunit = c->volumeUnit != 0 ? c->volumeUnit : 1;
    if (c->isTick()) {
        const int have = std::min<int>(n, static_cast<int>(c->ticks.size()));
        for (int h = from; h < have; ++h) {
            const TickPoint& t = c->ticks[static_cast<std::size_t>(h)];
            double x = 0;
            switch (op.code) {
                case 1: case 2: case 3: case 4: case 16: x = t.price / unit; break;
                case 5: x = t.volume / vunit; break;
                case 6: x = t.openInterest; break;
                case 17: x = t.buy / unit; break;
                case 18: x = t.sell / unit; break;
                case 19: x = t.total / vunit; break;
                default: break;
            }
            v[h] = x;
        }
        for (int h = std::max(from, have); h < n; ++h) v[h] = 0;
        return;
    }
    if (BarField f; fieldOfBars(*c, op.code, &f)) {
        barFieldColumn(f, v, from, n);
        return;
    }
    const int have = std::min<int>(n, static_cast<int>(c->bars.size()));
    const KLineRec* b = c->bars.data();
    switch (op.code) {
        case 6: for (int h = from; h < have; ++h) v[h] = b[h].extra; break;
        case 7: for (int h = from; h < have; ++h) v[h] = b[h].extra * 10000.0; break;
        default: for (int h = from; h < have; ++h) v[h] = 0; break;
    }
    for (int h = std::max(from, have); h < n; ++h) v[h] = 0;
}

#if !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void barFieldColumn(const BarField& f, double* v, int from, int to) {
    const int have = std::min(to, f.have);
    if (f.field == &KLineRec::open) barColumn<&KLineRec::open>(f.bars, f.unit, v, from, have);
    else if (f.field == &KLineRec::high) barColumn<&KLineRec::high>(f.bars, f.unit, v, from, have);
    else if (f.field == &KLineRec::low) barColumn<&KLineRec::low>(f.bars, f.unit, v, from, have);
    else if (f.field == &KLineRec::close) barColumn<&KLineRec::close>(f.bars, f.unit, v, from, have);
    else barColumn<&KLineRec::volume>(f.bars, f.unit, v, from, have);
    for (int h = std::max(from, have); h < to; ++h) v[h] = 0;
}

bool barFieldOf(const ChartData& data, const Op& op, BarField* out) {
    if (op.kind != OpKind::Price) return false;
    const ContractData* c = data.byPrefix(op.prefix);
    return c && c->present() && !c->isTick() && fieldOfBars(*c, op.code, out);
}

double realTimeValue(const ChartData& data, const Op& op) {
    const ContractData* c = data.byPrefix(op.prefix);
    if (!c) return 0;
    if (op.finance) return op.code == 7 ? c->capital * 10000 : 0;
    if (!c->realTime) return 0;
    const double x = c->realTime->realHq(op.code);
    return std::isfinite(x) ? x : 0;
}

}  // namespace lq::analysis::eval
