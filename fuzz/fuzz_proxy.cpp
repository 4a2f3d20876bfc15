// The bytes a proxy or a speed-test answerer can put in front of us: proxy replies of every kind,
// fed in pieces whose sizes come from the input, and probe answers.
#include <cstddef>
#include <algorithm>
#include <cstdint>

#include "platform/proxy_handshake.h"
#include "platform/udp_speed_test.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const lq::ByteView in(data + 2, size - 2);
    (void)lq::decodeSpeedProbe(in);
    (void)lq::decodeSpeedProbeAnswer(in);
    lq::ProxySettings s;
    s.type = static_cast<lq::ProxyType>(1 + data[0] % 4);
    s.host = "127.0.0.1";
    s.port = 1080;
    if (data[0] & 0x10) {
        s.user = "u";
        s.password = "p";
    }
    lq::ProxyHandshake h(s, (data[0] & 0x20) ? "quote.example" : "127.0.0.1", 7001);
    const std::size_t piece = 1 + data[1] % 16;
    for (std::size_t at = 0; at < in.size() && !h.done() && !h.failed(); at += piece) {
        (void)h.takeOutput();
        (void)h.need();
        h.feed(in.subspan(at, std::min(piece, in.size() - at)));
    }
    (void)h.takeLeftover();
    return 0;
}
