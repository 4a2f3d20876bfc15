#pragma once
// What order entry reads from an order panel: one filled-in ticket. The panels (the order tickets,
// one-key and keypad panels) own and edit it; order entry only reads it when an order is placed. A
// plain struct on purpose, so every panel can fill one.

#include <cstdint>
#include <string>

#include "core/instrument_key.h"

namespace lq {

enum class TicketOffset : std::uint8_t { Open = 0, Close = 1, CloseToday = 2 };
enum class TicketOrderType : std::uint8_t { Normal = 0, Fak = 1, Fok = 2 };

// Exit-instruction bits of a ticket (the same bits as the order record's exit flags).
constexpr std::uint8_t kExitTrailing = 0x01;
constexpr std::uint8_t kExitStopLoss = 0x02;
constexpr std::uint8_t kExitTakeProfit = 0x04;
constexpr std::uint8_t kExitTrigger = 0x08;
// Set when the stop-loss and take-profit fields hold distances, not prices.
constexpr std::uint8_t kExitDistances = 0x10;

// Entry modes.
constexpr int kEntrySendNow = 1;
constexpr int kEntryPreSet = 100;

// Extra flags of a placement.
constexpr int kPlaceFirstCloseToday = 64;  // the first order closes today's lots, batch number − 1

struct OrderTicket {
    InstrumentRef instrument;
    std::uint8_t market = 0;      // market code ('0' SHFE, …)
    std::string instrumentId;     // the exchange's instrument ID
    double price = 0;             // 0 = market order
    bool sell = false;
    bool speculation = true;      // false = hedge
    TicketOffset offset = TicketOffset::Open;
    TicketOrderType orderType = TicketOrderType::Normal;
    std::uint8_t decimals = 0;    // price decimals of the instrument

    // Exit instructions armed with the order (kExit* bits) and their prices or distances.
    std::uint8_t exitFlags = 0;
    double stopLossPrice = 0;
    double takeProfitPrice = 0;
    double trailingDistance = 0;
    double stopLossDistance = 0;
    double takeProfitDistance = 0;
    // Take the per-variety default points for these instead (distance = points × tick, signed by
    // the direction).
    bool defaultStopLoss = false;
    bool defaultTakeProfit = false;
    bool defaultTrailing = false;

    int entryMode = kEntrySendNow;  // kEntrySendNow or kEntryPreSet
    bool reverse = false;           // closes a position and reopens it the other way
    bool batch = false;             // the orders get the current batch number
    std::int16_t triggerLink = -1;  // trigger or arbitrage record this ticket belongs to, -1 none
};

}  // namespace lq
