// Arbitrary bytes as luqiao-quoted's --market file: the text is refused with a line and a reason,
// or the server's tables are built from it and a terminal can load the initial data they make.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/market_data.h"
#include "fuzz_files.h"
#include "sim/market_description.h"
#include "sim/market_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    std::string error;
    const auto market = sim::MarketDescription::parse(fuzz::text(data, size), &error);
    if (!market) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const auto futures = sim::buildFuturesFixture(*market);
    const auto stocks = sim::buildStockFixture(*market);
    MarketData md;
    (void)md.handleMessage(sim::encodeFuturesInitData(futures));
    (void)md.handleMessage(sim::encodeStockInitData(stocks));
    return 0;
}
