/*
 * Saves an account's margin-rate list as a little-endian 32-bit trading day followed by fixed-size
 * encoded entries, and loads it back only when the stored day matches the one asked for.
 */
#include "trading/margin_rate_file.h"

#include "platform/bytes.h"
#include "platform/paths.h"

namespace lq {

namespace {
constexpr std::size_t kDayBytes = 4;
}

std::filesystem::path marginRateFilePath(const std::filesystem::path& folder, std::string_view accountId, int brokerKey) {
    return folder / ("LqRatio" + std::string(accountId) + "_" + std::to_string(brokerKey) + ".dat");
}

std::string saveMarginRateFile(const std::filesystem::path& path, std::int32_t tradingDay,
                               const std::vector<MarginRateEntry>& entries) {
    // The day's four bytes (little-endian) are set by hand: GCC 12 warns falsely about a 32-bit
    // put into an empty vector.
    Bytes out(kDayBytes);
    for (std::size_t i = 0; i < kDayBytes; ++i)
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(tradingDay) >> (8 * i));
    ByteWriter w(out);
    for (const auto& e : entries) e.encode(w);
    std::error_code ec;
    // The error code is dropped, so a folder that cannot be made shows up only as the reason
    // returned by writeFileAtomic.
    std::filesystem::create_directories(path.parent_path(), ec);
    return writeFileAtomic(path, asChars(ByteView(out)));
}

std::optional<std::vector<MarginRateEntry>> loadMarginRateFile(const std::filesystem::path& path, std::int32_t tradingDay) {
    const auto text = readFile(path);
    // At least 4 + kSize bytes must be present, so the day read below always has its four bytes
    // and at least one entry follows.
    if (!text || text->size() < kDayBytes + MarginRateEntry::kSize) return std::nullopt;
    ByteReader r(asBytes(std::string_view(*text)));
    if (r.i32() != tradingDay) return std::nullopt;
    std::vector<MarginRateEntry> entries;
    while (r.remaining() >= MarginRateEntry::kSize) entries.push_back(MarginRateEntry::decode(r));
    return entries;
}

}  // namespace lq
