#include "platform/enter_file.h"

#include <algorithm>

#include "platform/paths.h"

namespace lq {
namespace {

bool isOurMarker(ByteView head) {
    // Ours starts "LQ" followed by two upper-case letters; an inverted legacy password starts with
    // bytes of 0x80 and above (inverted printable text), so the two never meet.
    return head.size() >= 4 && head[0] == 'L' && head[1] == 'Q' && head[2] >= 'A' && head[2] <= 'Z' && head[3] >= 'A' &&
           head[3] <= 'Z';
}

}  // namespace

std::optional<EnterFile> EnterFile::load(const std::filesystem::path& path, std::string* error) {
    EnterFile f;
    // Only a file that is not there reads as "no passwords". One that is there but cannot be read
    // may hold the formula-management password: taking it for none would open protected formulas
    // and let the next write replace it.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return f;
    std::optional<std::string> content;
    if (status.type() == std::filesystem::file_type::regular) content = readFile(path);
    if (!content) {
        if (error) *error = path.string() + ": cannot be read" + (ec ? " (" + ec.message() + ")" : std::string());
        return std::nullopt;
    }
    const ByteView all = asBytes(*content);
    if (all.empty()) return f;
    if (all.size() < kRecordSize) {
        if (error) *error = path.string() + ": too short";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kRecords; ++i) {
        if (all.size() < (i + 1) * kRecordSize) break;  // old files may hold only the first record
        const ByteView head = all.subspan(i * kRecordSize, kRecordSize);
        Record& r = f.m_records[i];
        if (std::all_of(head.begin(), head.end(), [](std::uint8_t b) { return b == 0; })) continue;
        if (!isOurMarker(head)) {
            r.kind = Record::Kind::Legacy;
            std::copy(head.begin(), head.end(), r.legacy.begin());
            continue;
        }
        ByteReader rd(head);
        r.marker = std::string(asChars(rd.view(4)));
        const std::uint32_t offset = rd.u32();
        const std::uint32_t length = rd.u32();
        if (offset < kRecords * kRecordSize || offset > all.size() || length > all.size() - offset) {
            if (error) *error = path.string() + ": record " + std::to_string(i) + " points outside the file";
            return std::nullopt;
        }
        r.kind = Record::Kind::Ours;
        r.payload.assign(all.begin() + offset, all.begin() + offset + length);
    }
    return f;
}

std::string EnterFile::save(const std::filesystem::path& path) const {
    Bytes out;
    ByteWriter w(out);
    std::uint32_t tail = kRecords * kRecordSize;
    for (const Record& r : m_records) {
        switch (r.kind) {
            case Record::Kind::Empty: w.zeros(kRecordSize); break;
            case Record::Kind::Legacy: w.bytes(r.legacy); break;
            case Record::Kind::Ours:
                w.fixedText(r.marker, 4).u32(tail).u32(static_cast<std::uint32_t>(r.payload.size())).zeros(8);
                tail += static_cast<std::uint32_t>(r.payload.size());
                break;
        }
    }
    for (const Record& r : m_records) {
        if (r.kind == Record::Kind::Ours) w.bytes(r.payload);
    }
    return writeFileAtomic(path, asChars(out), kSecretFileMode);
}

}  // namespace lq
