#pragma once
// Enter.dat: two 20-byte records, the remembered quote password (0) and the formula-management
// password (1). Older installations wrote each as the secret with every bit inverted. Ours keep a
// 20-byte head per record — a 4-byte marker, u32 offset and u32 length of the record's payload in
// the file, 8 zero bytes — and the payloads after the two heads, so either record can be rewritten
// without disturbing the other.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/bytes.h"

namespace lq {

class EnterFile {
public:
    static constexpr std::size_t kRecordSize = 20;
    static constexpr std::size_t kRecords = 2;

    struct Record {
        enum class Kind { Empty, Legacy, Ours } kind = Kind::Empty;
        std::array<std::uint8_t, kRecordSize> legacy{};  // Legacy: the 20 stored bytes
        std::string marker;                              // Ours: 4 characters
        Bytes payload;                                   // Ours
    };

    // A missing file reads as two empty records; nullopt (with *error) for a file we cannot use:
    // one that exists but cannot be read (not a plain file, no access, a read error), one shorter
    // than one record, or a head whose payload lies outside the file. Callers never write over
    // such a file: it is kept until the user moves it aside.
    static std::optional<EnterFile> load(const std::filesystem::path& path, std::string* error = nullptr);
    // Writes both records (heads, then payloads) atomically; empty string on success.
    std::string save(const std::filesystem::path& path) const;

    Record& record(std::size_t i) { return m_records.at(i); }
    const Record& record(std::size_t i) const { return m_records.at(i); }

private:
    std::array<Record, kRecords> m_records;
};

}  // namespace lq
