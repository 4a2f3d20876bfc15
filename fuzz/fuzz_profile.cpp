// Arbitrary bytes as an INI file (wyClient.cfg and the other settings files): every section and
// key reads without a crash, and a key written into the file reads back while the others keep
// their values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    Profile p(fuzz::scratchFile("fuzz.ini", fuzz::text(data, size)));
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> before;
    for (const auto& s : p.sections()) {
        before.emplace_back(s, p.entries(s));
        for (const auto& k : p.keys(s)) {
            (void)p.getInt(s, k);
            (void)p.find(s, k);
        }
    }
    if (!p.setString("LqFuzz", "Written", "value=1").empty()) return 0;
    if (p.getString("LqFuzz", "Written") != "value=1") __builtin_trap();
    // Sections whose names repeat, or that the new key's section shadows, may legitimately read
    // differently; a plain file must keep every other value.
    for (const auto& [s, entries] : before) {
        if (Profile::sameName(s, "LqFuzz")) continue;
        int count = 0;
        for (const auto& [name, _] : before) count += Profile::sameName(name, s);
        if (count == 1 && p.entries(s) != entries) __builtin_trap();
    }
    (void)p.removeKey("LqFuzz", "Written");
    return 0;
}
