#pragma once
// The encrypted envelope of the trade gateway link: sensitive messages (the trade login) travel as
//
//     0xFFFF | envelope length u32 | checksum u32 | session key (8, DES with the link key) |
//     message (DES with the session key, zero-padded to a multiple of 8)
//
// with envelope length = encrypted message length + 18 and the checksum (the table CRC) over every
// byte from offset 10 on. The link key is the installation's "GatewayKey" setting (8 characters,
// the gateway's own); the session key is 8 random decimal digits made per connection.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "trading/des.h"

namespace lq {

constexpr std::size_t kGatewayEnvelopeHead = 18;
constexpr std::uint16_t kGatewayEnvelopeMark = 0xFFFF;
// The key both ends use when the installation sets none (the gateway's factory setting).
constexpr std::string_view kDefaultGatewayKey = "LqGw2017";

using GatewaySessionKey = std::array<std::uint8_t, 8>;

// 8 ASCII digits from the system's secure random source.
GatewaySessionKey makeGatewaySessionKey();
// The 8 key bytes of a key text: the first 8 characters, zero-padded when shorter.
Des::Key gatewayKeyBytes(std::string_view text);

bool isGatewayEnvelope(ByteView body);

class GatewayEnvelope {
public:
    explicit GatewayEnvelope(std::string_view linkKey) : m_link(gatewayKeyBytes(linkKey)) {}

    Bytes seal(ByteView message, const GatewaySessionKey& sessionKey) const;
    // The decrypted message (still padded to a multiple of 8; the message's own length field says
    // how much of it is real), or nothing when the length does not agree with the body or the
    // checksum fails. The session key found inside goes to *sessionKey when asked.
    std::optional<Bytes> open(ByteView body, GatewaySessionKey* sessionKey = nullptr) const;

private:
    Des m_link;
};

}  // namespace lq
