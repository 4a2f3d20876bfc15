#pragma once
// The stored form of a compiled formula record: one contiguous block (a 329-byte header, then the
// line table, the node area, the argument table, the attribute table and the string pool) in
// which every reference is a 32-bit address relative to a base the formula index keeps. The block
// can be copied anywhere; only the base tells how to read its references.
//
// A block comes from a file, so loading checks every count, offset, reference, kind and code
// before anything is followed, and refuses the whole block on the first fault.

#include <cstdint>
#include <optional>
#include <string>

#include "formula/formula_record.h"
#include "platform/bytes.h"

namespace lq::formula {

inline constexpr std::size_t kHeaderSize = 329;
inline constexpr std::size_t kParamRecordSize = 42;
inline constexpr std::size_t kParamBlockSize = 252;    // six parameter records
inline constexpr std::size_t kDisplayOffset = 253;     // display settings up to the tables
inline constexpr std::size_t kDisplaySize = 50;        // bytes 253-302
inline constexpr std::size_t kLineRecordSize = 11;
inline constexpr std::size_t kAttrRecordSize = 6;
static_assert(6 * kParamRecordSize == kParamBlockSize);
static_assert(kDisplayOffset + kDisplaySize == 303);

std::size_t blockSize(const FormulaRecord& record);

// The block with references stored against `base`. The record must respect the limits of
// formula_record.h (the compiler's output always does).
Bytes encodeBlock(const FormulaRecord& record, std::uint32_t base);

// The record from a block stored against `base`; nullopt and *error when the block is unusable.
std::optional<FormulaRecord> decodeBlock(ByteView block, std::uint32_t base, std::string* error = nullptr);

// Rewrites the references of a valid block stored against `from` so that it reads against `to`
// (the block moved by to - from). nullopt when the block is not valid.
std::optional<Bytes> relocateBlock(ByteView block, std::uint32_t from, std::uint32_t to, std::string* error = nullptr);

// The first 303 bytes (parameters, line-count byte, display settings) of a record's header.
Bytes encodeHeaderSettings(const FormulaRecord& record);

}  // namespace lq::formula
