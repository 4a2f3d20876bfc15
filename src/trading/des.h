#pragma once
// DES (FIPS 46-3) in ECB mode, the cipher of the trade gateway envelope and of the group files.
// Bits are numbered most significant first, as the standard tables are; the key is 8 bytes taken
// as given (the parity bits are ignored, as DES does). A last partial block is padded with zeros,
// so the output of encrypt() is the input length rounded up to a multiple of 8.

#include <array>
#include <cstdint>

#include "platform/bytes.h"

namespace lq {

class Des {
public:
    using Key = std::array<std::uint8_t, 8>;
    explicit Des(const Key& key);

    std::uint64_t encryptBlock(std::uint64_t block) const;
    std::uint64_t decryptBlock(std::uint64_t block) const;

    // ECB over the bytes, the last block zero-padded. Blocks are read big-endian (byte 0 is the
    // most significant byte of the block), as the standard's test vectors are written.
    Bytes encrypt(ByteView plain) const;
    // The length must be a multiple of 8; any trailing partial block is ignored.
    Bytes decrypt(ByteView cipher) const;

private:
    std::uint64_t crypt(std::uint64_t block, bool decrypt) const;
    std::array<std::uint64_t, 16> m_subkeys{};  // 48-bit round keys
};

}  // namespace lq
