#pragma once
// The table CRC that guards the gateway envelope, the group files and the broker authentication
// codes. It is not the common CRC-32: the reflected polynomial is 0xEDB08320 (one bit differs from
// the usual 0xEDB88320), the initial value is 0 and there is no final inversion. The peers compute
// it this way, so it must stay exactly so.

#include <cstdint>

#include "platform/bytes.h"

namespace lq {

std::uint32_t tableCrc(ByteView data, std::uint32_t crc = 0);

}  // namespace lq
