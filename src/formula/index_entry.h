#pragma once
// One 48-byte entry of former.idx, and the rule for formula names (they become file names).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace lq::formula {

inline constexpr std::size_t kIndexEntrySize = 48;

// Entry flags.
inline constexpr std::uint8_t kFlagPassword = 0x01;  // editing needs the management password
inline constexpr std::uint8_t kFlagNoBlock = 0x02;   // stands for a fixed indicator; no compiled block
inline constexpr std::uint8_t kFlagNoEdit = 0x04;    // editing forbidden

// Formula types with a fixed meaning.
inline constexpr int kTypeSpreadA = 5;
inline constexpr int kTypeSpreadB = 6;
inline constexpr int kTypeComposite = 7;
inline constexpr int kTypeTickOnly = 26;

struct IndexEntry {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::string name;         // GBK, at most 8 bytes
    std::string description;  // GBK, at most 20 bytes
    std::int32_t offset = 0;  // of the block in former.con
    std::int32_t length = 0;
    std::uint32_t base = 0;   // address the block's references were stored against
    bool hasBlock() const { return (flags & kFlagNoBlock) == 0; }
    bool operator==(const IndexEntry&) const = default;
};

void encodeIndexEntry(ByteWriter& w, const IndexEntry& e);
IndexEntry decodeIndexEntry(ByteReader& r);

inline constexpr std::size_t kMaxNameBytes = 8;
inline constexpr std::size_t kMaxDescriptionBytes = 20;

// A formula name is 1 to 8 bytes of letters, digits, '_' and GBK double-byte characters: it
// names the formula's source and note files, so nothing else is allowed in it.
bool isValidFormulaName(std::string_view gbkName);

}  // namespace lq::formula
