#pragma once
// What the fuzz targets for stored files share: a folder of this process's own under the
// temporary folder, and the fuzzer's bytes written into a file there, so that each loader reads
// them the way the terminal reads the user's files.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace lq::fuzz {

inline const std::filesystem::path& scratchDir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("lq-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Writes `bytes` to `name` in the scratch folder; the path.
inline std::filesystem::path scratchFile(const std::string& name, std::string_view bytes) {
    const auto path = scratchDir() / name;
    if (!writeFileAtomic(path, bytes).empty()) __builtin_trap();
    return path;
}

// The input cut in two at the first "\n@@\n" (the second part empty without one): targets that
// read two files from one input.
inline std::pair<std::string_view, std::string_view> splitTwo(std::string_view in) {
    const auto at = in.find("\n@@\n");
    if (at == std::string_view::npos) return {in, {}};
    return {in.substr(0, at), in.substr(at + 4)};
}

}  // namespace lq::fuzz
