#include "trading/gateway_envelope.h"

#include <sodium.h>

#include <cstring>

#include "trading/table_crc.h"

namespace lq {

GatewaySessionKey makeGatewaySessionKey() {
    GatewaySessionKey key{};
    // sodium_init() may run any number of times; its random source works without it as well.
    if (sodium_init() < 0) return key;  // never on Linux: the kernel source is always there
    for (auto& c : key) c = static_cast<std::uint8_t>('0' + randombytes_uniform(10));
    return key;
}

Des::Key gatewayKeyBytes(std::string_view text) {
    Des::Key key{};
    for (std::size_t i = 0; i < key.size() && i < text.size(); ++i) key[i] = static_cast<std::uint8_t>(text[i]);
    return key;
}

bool isGatewayEnvelope(ByteView body) { return body.size() >= 2 && body[0] == 0xFF && body[1] == 0xFF; }

Bytes GatewayEnvelope::seal(ByteView message, const GatewaySessionKey& sessionKey) const {
    const Des session(sessionKey);
    const Bytes sealedKey = m_link.encrypt(ByteView(sessionKey.data(), sessionKey.size()));
    const Bytes sealed = session.encrypt(message);
    const std::size_t length = kGatewayEnvelopeHead + sealed.size();
    Bytes out(length, 0);
    out[0] = out[1] = 0xFF;
    for (std::size_t i = 0; i < 4; ++i) out[2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    std::memcpy(out.data() + 10, sealedKey.data(), 8);
    if (!sealed.empty()) std::memcpy(out.data() + kGatewayEnvelopeHead, sealed.data(), sealed.size());
    const std::uint32_t crc = tableCrc(ByteView(out).subspan(10));
    for (std::size_t i = 0; i < 4; ++i) out[6 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return out;
}

std::optional<Bytes> GatewayEnvelope::open(ByteView body, GatewaySessionKey* sessionKey) const {
    if (!isGatewayEnvelope(body) || body.size() < kGatewayEnvelopeHead) return std::nullopt;
    ByteReader r(body);
    r.u16();
    const std::uint32_t length = r.u32();
    const std::uint32_t crc = r.u32();
    // The stated length must be the body's, and the payload whole blocks: anything else is a
    // damaged or forged envelope, never a reason to read past the body.
    if (length != body.size() || (length - kGatewayEnvelopeHead) % 8 != 0) return std::nullopt;
    if (tableCrc(body.subspan(10)) != crc) return std::nullopt;
    const Bytes keyBytes = m_link.decrypt(body.subspan(10, 8));
    GatewaySessionKey key{};
    std::memcpy(key.data(), keyBytes.data(), key.size());
    if (sessionKey) *sessionKey = key;
    return Des(key).decrypt(body.subspan(kGatewayEnvelopeHead));
}

}  // namespace lq
