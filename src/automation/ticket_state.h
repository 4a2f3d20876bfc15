#pragma once
// The filled-in order ticket that order entry reads: what the ticket panel collected, in the units
// order entry works in (prices as doubles in the contract's own units, lots as whole numbers).

#include <array>
#include <cstdint>
#include <string>

#include "core/instrument_key.h"
#include "trading/config_records.h"
#include "trading/group_order.h"
#include "trading/order_ticket.h"

namespace lq {

namespace TicketKind {
constexpr std::uint8_t kSingle = 0x01;
constexpr std::uint8_t kMulti = 0x81;      // bit 7: several accounts
constexpr std::uint8_t kArbitrage = 0x40;
}  // namespace TicketKind

namespace ExitFlag {
constexpr std::uint8_t kTrailing = 0x01;
constexpr std::uint8_t kStopLoss = 0x02;
constexpr std::uint8_t kTakeProfit = 0x04;
constexpr std::uint8_t kTrigger = 0x08;
}  // namespace ExitFlag

namespace EntryMode {
constexpr std::int32_t kSendNow = 1;   // "下单"
constexpr std::int32_t kPreSet = 100;  // "预埋"
}  // namespace EntryMode

struct TicketState {
    std::uint8_t kind = TicketKind::kSingle;
    InstrumentRef instrument;
    std::string instrumentId;          // exchange instrument ID, as shown in the contract field
    std::uint8_t decimals = 0;
    std::int32_t divisor = 1;
    VarietyTradeParams variety;        // tick, multiplier, order defaults
    std::uint8_t side = 0;             // 0 buy, 1 sell
    TicketOffset offset = TicketOffset::Open;
    std::uint8_t speculation = 1;      // 0 when "保值" is ticked
    double price = 0;                  // 0 = market price
    std::int32_t lots = 1;
    std::uint8_t orderType = 0;        // 0 "普通", 1 "FAK", 2 "FOK"
    std::uint8_t linkMode = 0;         // 0-5
    std::uint8_t exitFlags = 0;        // ExitFlag bits
    double trailingDistance = 0, stopLossPrice = 0, takeProfitPrice = 0, triggerPrice = 0;
    std::uint8_t triggerCondition = 0; // 0 "<=", 1 ">="
    std::int32_t entryMode = EntryMode::kSendNow;
    std::uint8_t reverse = 0;
    std::int16_t account = 0;          // index in the ticket's account list
    ClosableLots closable;
    std::int32_t openable = -1;        // -1 unknown
    double marginRate = 0;
    double lastSetPrice = 0;

    bool sell() const { return side != 0; }
    std::uint8_t marketCode() const { return instrument.key.market; }
};

// SHFE and INE (market '0' and '3') keep today's lots apart from older ones.
inline bool splitsTodayLots(std::uint8_t marketCode) { return marketCode == '0' || marketCode == '3'; }

}  // namespace lq
