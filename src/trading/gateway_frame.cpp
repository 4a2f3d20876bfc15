#include "trading/gateway_frame.h"

#include <algorithm>
#include <cstring>

namespace lq {

void appendGatewayFrame(Bytes& out, ByteView body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    out.reserve(out.size() + kGatewayFrameHead + body.size());
    ByteWriter w(out);
    w.u8(kGatewayFrameMark).u16(static_cast<std::uint16_t>(~length & 0xFFFF)).u32(length).bytes(body);
}

Bytes gatewayFrame(ByteView body) {
    Bytes out;
    appendGatewayFrame(out, body);
    return out;
}

void GatewayFramer::reset() {
    m_headFill = 0;
    m_body.clear();
    m_bodyLength = 0;
    m_inBody = false;
}

// Drops the first byte of the collected head and looks for a new head in the rest.
void GatewayFramer::resync() {
    ++m_skipped;
    std::size_t keep = m_headFill - 1;
    std::memmove(m_head, m_head + 1, keep);
    // Anything before the next mark byte cannot start a frame either.
    std::size_t at = 0;
    while (at < keep && m_head[at] != kGatewayFrameMark) ++at;
    m_skipped += at;
    std::memmove(m_head, m_head + at, keep - at);
    m_headFill = keep - at;
}

void GatewayFramer::feed(ByteView bytes, const Handlers& h) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (m_inBody) {
            const std::size_t take = std::min(bytes.size() - i, m_bodyLength - m_body.size());
            m_body.insert(m_body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                          bytes.begin() + static_cast<std::ptrdiff_t>(i + take));
            i += take;
            if (m_body.size() == m_bodyLength) {
                Bytes body;
                body.swap(m_body);
                m_inBody = false;
                m_headFill = 0;
                if (h.onBody) h.onBody(std::move(body));
            }
            continue;
        }
        const std::uint8_t b = bytes[i++];
        if (m_headFill == 0) {
            if (b == kGatewayHeartbeat) {
                if (h.onHeartbeat) h.onHeartbeat();
                continue;
            }
            if (b != kGatewayFrameMark) {
                ++m_skipped;
                continue;
            }
        }
        m_head[m_headFill++] = b;
        // A head is judged as soon as it is whole; a broken one gives back all but its first byte,
        // which may hold the start of the real next frame.
        while (m_headFill == kGatewayFrameHead) {
            ByteReader r(ByteView(m_head, kGatewayFrameHead));
            r.u8();
            const std::uint16_t complement = r.u16();
            const std::uint32_t length = r.u32();
            if (static_cast<std::uint16_t>(~length & 0xFFFF) != complement || length > m_maxBody) {
                resync();
                continue;
            }
            if (length == 0) {
                m_headFill = 0;
                if (h.onBody) h.onBody({});
                break;
            }
            m_bodyLength = length;
            m_body.clear();
            m_body.reserve(length);
            m_inBody = true;
            break;
        }
    }
}

}  // namespace lq
