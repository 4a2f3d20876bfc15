#pragma once
// Layout and validation of the three initial-data messages. Parsing checks every count against
// the message length before anything is touched, so a short or inflated message is rejected
// whole and the tables in use stay as they are.

#include <cstdint>
#include <optional>
#include <string>

#include "core/qh_records.h"
#include "core/zq_records.h"
#include "platform/bytes.h"

namespace lq {

constexpr std::uint16_t kMsgStockInitData = 0x0102;
constexpr std::uint16_t kMsgFuturesInitData = 0x8101;
constexpr std::uint16_t kMsgFuturesSingleUpdate = 0x8106;
// Page field of a message replayed from its saved file: such a message is never saved again.
constexpr std::uint16_t kPageReplayed = 0xFFFF;

constexpr std::size_t kZqInitDataHead = 274;  // header, time, two category tables, map sizes
constexpr std::size_t kQhInitDataHead = 22;
constexpr std::size_t kQhVarietyHead = 8;

struct ZqInitData {
    std::uint16_t page = 0;
    std::uint32_t dataTime = 0;
    ZqCategoryTable shenzhen;  // starts as sent (relative to Shenzhen)
    ZqCategoryTable shanghai;
    int shanghaiMapSize = 0;
    int shenzhenMapSize = 0;
    int shanghaiTotal = 0;
    int total = 0;
    ByteView records;     // 31 × total
    ByteView extra12;     // 12 × (a + b)
    ByteView shanghaiExtra33;
    ByteView shenzhenExtra33;
};

struct QhInitData {
    std::uint16_t page = 0;
    std::uint32_t dataTime = 0;
    int count = 0;         // N
    int marketCount = 0;   // M
    int groupCount = 0;    // G
    ByteView records;      // 49 × N
    ByteView markets;      // 18 × M
    ByteView products;     // 10 × G
    // Variety block: usable only when T > 0 and X + E = N; otherwise every instrument is fixed.
    bool varietiesUsable = false;
    int varietyTotal = 0, firstListCount = 0, fixedCount = 0, extendedCount = 0;
    ByteView varieties;    // 46 × T when usable

    QhInstrumentRecord record(int i) const;
};

struct QhSingleUpdate {
    std::uint32_t dataTime = 0;
    int count = 0;
    ByteView records;      // 49 × count
    QhInstrumentRecord record(int i) const;
};

// Each returns nothing and sets `error` (a sentence for the user, UTF-8) when the message does
// not hold what its counts say.
std::optional<ZqInitData> parseZqInitData(ByteView message, std::string* error);
std::optional<QhInitData> parseQhInitData(ByteView message, std::string* error);
std::optional<QhSingleUpdate> parseQhSingleUpdate(ByteView message, std::string* error);

}  // namespace lq
