#include "trading/group_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "platform/gbk.h"

namespace lq {

namespace {

bool splitsToday(std::uint8_t market) { return market == '0' || market == '3'; }

// The lots the ticket would close for the member: the side it closes, and on SHFE and INE a
// close-today ticket counts today's lots only.
std::int32_t closableFor(const GroupTicket& t, const GroupMember& m) {
    if (t.offset == 2 && splitsToday(t.marketCode)) return m.closable.today(t.sell);
    return m.closable.total(t.sell);
}

std::int32_t clampLots(double v) {
    if (!(v > 0)) return 0;  // NaN and negatives too
    if (v > 1e9) return 1000000000;
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::string groupSizingText(int index) {
    static constexpr std::array<std::string_view, kGroupSizingCount> texts = {
        "相同固定手数", "相同固定金额下单", "资金%下单", "首帐户按以上,其他按资金比例",
        "按持仓%平仓", "首帐户按以上,其他按持仓比例平仓", "权数下单", "倍数下单",
    };
    if (index < 0 || index >= kGroupSizingCount) return {};
    return gbk(texts[static_cast<std::size_t>(index)]);
}

std::int32_t roundLots(double lots) { return clampLots(std::floor(lots + 0.5)); }

std::int32_t openableLots(double available, double marginPerLot) {
    if (!(marginPerLot > 1)) return -1;
    // A rate derived from the gateway's maximum volume gives back its whole lots only up to
    // rounding: a hair keeps 11.9999999 from becoming 11.
    return static_cast<std::int32_t>(std::min(available / marginPerLot + 1e-6, 1e9));
}

GroupSizing sizeGroupOrder(GroupSizing rule, double n, const GroupTicket& ticket, std::span<GroupMember> members) {
    const bool closing = ticket.offset != 0;
    if (!closing && (rule == GroupSizing::PositionPercent || rule == GroupSizing::FirstThenPosition))
        rule = GroupSizing::SameLots;
    for (GroupMember& m : members)
        if (m.panelWeight == 0) m.panelWeight = m.weight;

    // The rules that size every account from the first one's figure.
    GroupMember* first = nullptr;
    for (GroupMember& m : members)
        if (!m.excluded) {
            first = &m;
            break;
        }

    switch (rule) {
    case GroupSizing::SameLots:
        for (GroupMember& m : members) m.lots = roundLots(n);
        break;
    case GroupSizing::SameAmount:
        for (GroupMember& m : members)
            m.lots = (m.openable <= 0 || m.available <= 0) ? 0 : roundLots(n * m.openable / m.available);
        break;
    case GroupSizing::FundsPercent:
        for (GroupMember& m : members) m.lots = m.openable <= 0 ? 0 : clampLots(std::floor(m.openable * n / 100.0));
        break;
    case GroupSizing::FirstThenFunds: {
        if (first == nullptr || first->available < 100) break;
        const double ratio = n / first->available;
        for (GroupMember& m : members) m.lots = &m == first ? roundLots(n) : roundLots(ratio * m.available);
        break;
    }
    case GroupSizing::PositionPercent:
        for (GroupMember& m : members) {
            const std::int32_t c = closableFor(ticket, m);
            m.lots = n >= 100 ? c : roundLots(n * c * 0.01);
        }
        break;
    case GroupSizing::FirstThenPosition: {
        if (first == nullptr) break;
        const std::int32_t firstClosable = closableFor(ticket, *first);
        if (firstClosable <= 0) break;
        const double ratio = n / firstClosable;
        for (GroupMember& m : members) m.lots = &m == first ? roundLots(n) : roundLots(ratio * closableFor(ticket, m));
        break;
    }
    case GroupSizing::Weights: {
        double sum = 0;
        for (const GroupMember& m : members) sum += m.panelWeight;
        if (!(sum > 1)) break;  // all weights 0, or summing to 1 or less: lots stay as they were
        for (GroupMember& m : members) m.lots = roundLots(m.panelWeight / sum * n);
        break;
    }
    case GroupSizing::Multiple:
        for (GroupMember& m : members) m.lots = roundLots(n * m.panelWeight);
        break;
    }
    return rule;
}

std::vector<GroupPlacement> fanOutGroupOrder(const GroupTicket& t, std::span<GroupMember> members) {
    std::vector<GroupPlacement> out;
    out.reserve(members.size() + 4);
    const bool opening = t.offset == 0;
    for (GroupMember& m : members) {
        if (m.excluded || m.lots < 1) continue;
        const std::int32_t lots = m.lots;
        std::int32_t& total = t.sell ? m.closable.longTotal : m.closable.shortTotal;
        std::int32_t& today = t.sell ? m.closable.longToday : m.closable.shortToday;
        if (opening) {
            // An opening adds to the side it buys or sells.
            std::int32_t& openTotal = t.sell ? m.closable.shortTotal : m.closable.longTotal;
            std::int32_t& openToday = t.sell ? m.closable.shortToday : m.closable.longToday;
            out.push_back({m.storeIndex, lots, 0});
            openTotal += lots;
            openToday += lots;
            continue;
        }
        if (t.offset == 1 && splitsToday(t.marketCode)) {
            // Older lots close with a plain close, today's need close today: split when the older
            // lots do not cover the order and today's cover the rest.
            const std::int32_t older = std::max(0, total - today);
            if (older < lots && today >= lots - older) {
                out.push_back({m.storeIndex, lots - older, kCloseTodayPart});
                if (older > 0) out.push_back({m.storeIndex, older, 0});
                today -= lots - older;
                total = std::max(0, total - lots);
                continue;
            }
        }
        out.push_back({m.storeIndex, lots, 0});
        total = std::max(0, total - lots);
        if (t.offset == 2) today = std::max(0, today - lots);
        today = std::min(today, total);
    }
    return out;
}

}  // namespace lq
