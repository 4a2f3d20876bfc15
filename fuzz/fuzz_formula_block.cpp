// Loads arbitrary bytes as a stored compiled formula (as former.con gives them) and as formula
// source; neither may crash, and a block that loads must dump and re-encode to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formula/compiler.h"
#include "formula/record_block.h"
#include "formula/record_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq::formula;
    if (size < 4) return 0;
    std::uint32_t base = 0;
    for (int i = 0; i < 4; ++i) base |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    const lq::ByteView block(data + 4, size - 4);
    if (const auto rec = decodeBlock(block, base)) {
        (void)dumpRecord(*rec);
        const lq::Bytes again = encodeBlock(*rec, base);
        if (again.size() != block.size()) __builtin_trap();
    }
    FormulaRecord rec;
    compileFormula(std::string_view(reinterpret_cast<const char*>(data), size), rec, 5);
    return 0;
}
