// Initial data and single updates from outside bytes: whatever arrives, the core either builds
// consistent tables or rejects the message and keeps the previous ones.
#include <cstddef>
#include <cstdint>

#include "core/market_data.h"
#include "sim/market_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    static const Bytes futures = sim::encodeFuturesInitData(sim::buildFuturesFixture(sim::MarketDescription::defaultMarket()));
    static const Bytes stocks = sim::encodeStockInitData(sim::buildStockFixture(sim::MarketDescription::defaultMarket()));
    if (size < 1) return 0;
    MarketData md;
    md.ProcQhInitData(futures);
    md.ProcZqInitData(stocks);
    // The first byte picks the handler, so the body does not have to guess the code.
    Bytes msg(data + 1, data + size);
    if (msg.size() >= 2) {
        static constexpr std::uint16_t kCodes[] = {0x0102, 0x8101, 0x8106};
        ByteWriter::toLittle(kCodes[data[0] % 3], msg.data());
    }
    md.handleMessage(msg);
    const auto& t = md.futures();
    for (auto i : t.FixPzSortArray())
        if (!t.validIndex(i)) __builtin_trap();
    for (int i = 0; i < t.count(); ++i) {
        const auto* inf = t.info(i);
        if (inf->isOption() && inf->link >= 0 && !t.validIndex(inf->link)) __builtin_trap();
        md.findByExchangeId(inf->idText());
        md.find(t.code(i)->key);
    }
    for (const auto& z : md.stocks().records()) md.find(z.key);
    return 0;
}
