#pragma once
// The order record an order request becomes before a transport sends it, and the terminal-wide
// request sequence its reference comes from. Order entry builds its orders here too; the command
// line uses it directly.

#include <cstdint>
#include <string>

#include "core/instrument_key.h"
#include "trading/trade_records.h"

namespace lq {

// The request sequence shared by every gateway request of this process: it starts at "TaIndex" +
// 1000 and keeps its low 16 bits.
class RequestSequence {
public:
    static void start(int taIndex);
    static std::uint16_t next();
    static std::uint16_t current();
};

struct OrderRequest {
    std::uint16_t accountHint = 0;   // the account's index in the trade store
    std::int16_t accountNumber = 0;
    InstrumentRef instrument;        // may stay empty when the instrument tables are not loaded
    std::uint8_t market = 0;         // market code
    std::string instrumentId;        // exchange instrument ID
    std::uint8_t flags = 0;          // kFlag* bits
    double price = 0;                // 0 = market order
    std::int32_t volume = 0;
    std::uint8_t decimals = 0;
    std::uint8_t orderType = 0;      // 0 normal, 1 FAK, 2 FOK
};

// An order in state 'g' (sent), stamped with the request reference and the send time, its whole
// volume remaining.
OrderRecord makeOrderFromRequest(const OrderRequest& request, std::int32_t requestRef, std::int32_t now);

// The market code of an exchange instrument ID by its product letters (cu2405 -> '0' SHFE), for
// callers without the instrument tables; 0 when the product is not known.
std::uint8_t marketOfInstrumentId(std::string_view instrumentId);

}  // namespace lq
