#pragma once
// Framing of the trade gateway link. Every message travels as a frame
//
//     0xFD | ~(length & 0xFFFF) as u16 | length as u32 | body (length bytes)
//
// and the gateway may put a single 0xFB heartbeat byte between frames. GatewayFramer turns the byte
// stream back into bodies: it skips anything that is not a frame head byte by byte, so a stray
// byte or a torn frame costs only what it spoils, and it refuses lengths beyond a cap instead of
// allocating for them (a corrupt length then resynchronises like a broken head).

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/bytes.h"

namespace lq {

constexpr std::uint8_t kGatewayFrameMark = 0xFD;
constexpr std::uint8_t kGatewayHeartbeat = 0xFB;
constexpr std::size_t kGatewayFrameHead = 7;
// The largest body taken: the longest real message (a statement text) is far below it.
constexpr std::size_t kGatewayMaxBody = 4u << 20;

// One frame around a body.
Bytes gatewayFrame(ByteView body);
void appendGatewayFrame(Bytes& out, ByteView body);

class GatewayFramer {
public:
    struct Handlers {
        std::function<void(Bytes body)> onBody;
        std::function<void()> onHeartbeat;
    };
    explicit GatewayFramer(std::size_t maxBody = kGatewayMaxBody) : m_maxBody(maxBody) {}

    void feed(ByteView bytes, const Handlers& h);

    // Bytes dropped while looking for a frame head (statistics and tests).
    std::uint64_t skipped() const { return m_skipped; }
    void reset();

private:
    void resync();

    std::size_t m_maxBody;
    std::uint8_t m_head[kGatewayFrameHead] = {};
    std::size_t m_headFill = 0;
    Bytes m_body;
    std::size_t m_bodyLength = 0;
    bool m_inBody = false;
    std::uint64_t m_skipped = 0;
};

}  // namespace lq
