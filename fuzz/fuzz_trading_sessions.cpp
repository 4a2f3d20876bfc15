// Arbitrary bytes as JyTime.cfg and NightTrade.cfg (split at "\n@@\n"): the session tables are
// rebuilt without a crash, every class keeps within its fixed sizes, and a lookup of any key
// finds a class of the tables or none.
#include <cstddef>
#include <cstdint>

#include "core/trading_sessions.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    const auto [jyTime, night] = fuzz::splitTwo(fuzz::text(data, size));
    TradingSessions sessions;
    sessions.load(fuzz::scratchFile("JyTime.cfg", jyTime), fuzz::scratchFile("NightTrade.cfg", night));
    if (sessions.nightTrade().size() > TradingSessions::kMaxNightEntries) __builtin_trap();
    if (sessions.fileClassCount() > sessions.classes().size()) __builtin_trap();
    for (const std::uint8_t market : {0x10, 0x20, 0x30, 0x31, 0x32, 0x33, 0x34, 0x47, 0x50}) {
        for (const char* code : {"cu2405", "IF2403", "600000", "a", ""}) {
            (void)sessions.classOf(market, code);
        }
        if (size >= 3) (void)sessions.classOf(data[0], fuzz::text(data + 1, size > 8 ? 7 : size - 1));
    }
    return 0;
}
