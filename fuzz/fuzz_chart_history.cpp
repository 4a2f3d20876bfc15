// Chart replies and local day files from outside: neither may crash the chart or its history.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "history/chart_history.h"
#include "history/chart_reply_builder.h"
#include "history/long_history.h"
#include "platform/paths.h"
#include "quotelink/message_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    const ByteView input(data, size);
    ChartSetup setup;
    setup.instrument.key = InstrumentKey::make('0', "117912");
    setup.instrument.classByte = 0x02;
    // A non-empty input picks a period code from 4 to 14 with its first byte. Empty input uses 12.
    setup.periodCode = size > 0 ? 4 + data[0] % 11 : 12;
    // A fixed clock keeps each run repeatable.
    ChartHistory chart(setup, nullptr, nullptr, [] { return std::int64_t{1700000000}; });
    RequestCounter counter;
    const Bytes request = chart.firstRequest(counter);
    // Inputs of at least 12 bytes are replayed as a reply. Bytes 8 and 9 are overwritten with the
    // request's, so the reply agrees with the request there.
    if (size >= 12) {
        Bytes reply(input.begin(), input.end());
        reply[8] = request[8];
        reply[9] = request[9];
        chart.onReply(reply);
    }
    decodeChartQuery(input);

    // The root folder is made once per process and named after the process id, so parallel fuzz
    // processes keep separate files.
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("lq-fuzz-history-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "data/shase/day");
    // The same bytes become the day file of 600000, which LongHistory then loads.
    writeFileAtomic(root / "data/shase/day/600000.day", asChars(input));
    LongHistory h;
    LongHisInstrument inst;
    inst.key = InstrumentKey::make(0x11, "600000");
    h.load(DataRoots(root, root), inst, 1700000000);
    return 0;
}
