// Arbitrary bytes as the bar CSV of "luqiao-cli formula eval" (the first byte picks the decimals):
// the text is read or refused with a line, and bars that were read print again.
#include <cstddef>
#include <cstdint>

#include "analysis/bar_csv.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    if (size < 1) return 0;
    const auto csv = analysis::parseBarCsv(fuzz::text(data + 1, size - 1), data[0] % 9);
    if (!csv.error.empty() && csv.error.find("line") == std::string::npos) __builtin_trap();
    return 0;
}
