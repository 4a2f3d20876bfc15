#pragma once
// A group order: one number of lots spread over the accounts of a group by one of eight sizing
// rules, then sent account by account through order entry. At SHFE and INE a plain close larger
// than an account's older lots is split into a close-today part and a plain close part.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lq {

// Position lots of one account in one contract.
struct ClosableLots {
    std::int32_t longTotal = 0, shortTotal = 0, longToday = 0, shortToday = 0;
    // The side a buy (closing shorts) or a sell (closing longs) closes.
    std::int32_t total(bool sell) const { return sell ? longTotal : shortTotal; }
    std::int32_t today(bool sell) const { return sell ? longToday : shortToday; }
};

// The "方式" list of the multi-account ticket, in its order.
enum class GroupSizing : std::uint8_t {
    SameLots = 0,            // "相同固定手数"
    SameAmount = 1,          // "相同固定金额下单"
    FundsPercent = 2,        // "资金%下单"
    FirstThenFunds = 3,      // "首帐户按以上,其他按资金比例"
    PositionPercent = 4,     // "按持仓%平仓"
    FirstThenPosition = 5,   // "首帐户按以上,其他按持仓比例平仓"
    Weights = 6,             // "权数下单"
    Multiple = 7,            // "倍数下单"
};
constexpr int kGroupSizingCount = 8;
// The entry text (GBK); empty out of range.
std::string groupSizingText(int index);

// One account of the group as the multi-account ticket sees it.
struct GroupMember {
    std::int32_t storeIndex = -1;  // account index in the trade store
    bool excluded = false;         // takes no part in group orders
    double available = 0;          // available funds
    std::int32_t openable = 0;     // openable lots for the ticket (<= 0: none)
    ClosableLots closable{};       // in the ticket's contract, kept up to date by the fan-out
    float weight = 0;              // "权数"
    float panelWeight = 0;         // working copy; taken from the weight when 0
    std::int32_t lots = 0;         // lots for the current group order
};

// Whole lots from a computed share: half a lot and more rounds up (2.49 -> 2, 2.5 -> 3).
std::int32_t roundLots(double lots);

// The lots that funds `available` can open at a margin of `marginPerLot` a lot (the rate times the
// price times the lots multiplier); -1 while a lot's margin is not known (1 or less).
std::int32_t openableLots(double available, double marginPerLot);

// What the sizing rule reads of the ticket.
struct GroupTicket {
    bool sell = false;
    int offset = 0;                // 0 open, 1 close, 2 close today
    std::uint8_t marketCode = 0;
};

// Computes every member's lots for `n` by the rule. Rules 4 and 5 are for closing tickets only: an
// opening ticket falls back to rule 0. Returns the rule applied.
GroupSizing sizeGroupOrder(GroupSizing rule, double n, const GroupTicket& ticket, std::span<GroupMember> members);

// One order of the fan-out: the account, its lots, and order entry's extra flags (kCloseTodayPart
// turns a plain close into close today).
struct GroupPlacement {
    std::int32_t storeIndex = -1;
    std::int32_t volume = 0;
    std::uint32_t extraFlags = 0;
};
constexpr std::uint32_t kCloseTodayPart = 64;

// The orders a group order sends, in account order: excluded members and members under 1 lot are
// skipped. Updates the members' recorded lots (openings add, closings subtract, never below 0).
std::vector<GroupPlacement> fanOutGroupOrder(const GroupTicket& ticket, std::span<GroupMember> members);

}  // namespace lq
