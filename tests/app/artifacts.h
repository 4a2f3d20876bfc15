#pragma once
// Where desktop tests leave their screenshots: build/artifacts/ (LUQIAO_ARTIFACTS).
#include <cstdlib>
#include <filesystem>

namespace lq::test {
inline std::filesystem::path artifact(const std::string& name) {
    std::filesystem::path p = LUQIAO_ARTIFACTS_DIR;
    std::filesystem::create_directories(p);
    return p / name;
}
}  // namespace lq::test
