// Arbitrary bytes as Enter.dat: the file is either refused with a reason or read, and a file that
// was read saves and reads back to the same records.
#include <cstddef>
#include <cstdint>

#include "fuzz_files.h"
#include "platform/enter_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    std::string error;
    const auto file = EnterFile::load(fuzz::scratchFile("Enter.dat", fuzz::text(data, size)), &error);
    if (!file) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const auto copy = fuzz::scratchDir() / "Enter-copy.dat";
    if (!file->save(copy).empty()) __builtin_trap();
    const auto again = EnterFile::load(copy);
    if (!again) __builtin_trap();
    for (std::size_t i = 0; i < EnterFile::kRecords; ++i) {
        const auto& a = file->record(i);
        const auto& b = again->record(i);
        if (a.kind != b.kind) __builtin_trap();
        if (a.kind == EnterFile::Record::Kind::Legacy && a.legacy != b.legacy) __builtin_trap();
        if (a.kind == EnterFile::Record::Kind::Ours && (a.marker != b.marker || a.payload != b.payload))
            __builtin_trap();
    }
    return 0;
}
