// Real-time pushes on outside bytes, applied to the tables of the default market; and the
// simulated server's reading of push lists, through the same bytes.
#include <cstddef>
#include <cstdint>

#include "core/market_data.h"
#include "quotelink/push_handler.h"
#include "sim/market_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    static MarketData md = [] {
        MarketData m;
        const auto d = sim::MarketDescription::defaultMarket();
        m.ProcQhInitData(sim::encodeFuturesInitData(sim::buildFuturesFixture(d)));
        m.ProcZqInitData(sim::encodeStockInitData(sim::buildStockFixture(d)));
        return m;
    }();
    static PushHandler handler(md, [] { return std::int64_t{1'710'727'200}; });
    static bool once = [] {
        handler.setTradeWindowOpen(true);
        return true;
    }();
    (void)once;
    if (size < 1) return 0;
    handler.setBigDealType(data[0] % 8);
    Bytes msg{0x00, 0x05};
    msg.insert(msg.end(), data + 1, data + size);
    handler.apply(msg);
    handler.apply(ByteView(data, size));
    return 0;
}
