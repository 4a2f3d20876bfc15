// The quote link's byte stream and login state machine on outside bytes: frames cut at any point,
// sealed frames whole, changed or cut, login records of any content in any order.
//
// Input: a list of steps, each one byte of kind and a byte of length, then that many bytes.
#include <cstddef>
#include <cstdint>

#include "platform/quote_link_handshake.h"
#include "platform/quote_link_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    static const QuoteKey32 key = [] {
        QuoteKey32 k;
        k.fill(0x42);
        return k;
    }();
    QuoteLinkOptions options;
    options.maxMessageBytes = 1u << 20;
    options.progressStepBytes = 256;
    std::array<std::uint8_t, kQuoteStreamHeaderBytes> header{};
    QuoteStreamSealer sealer(key, header);
    QuoteFrameAssembler assembler(options);
    QuoteClientHandshake login("fuzz", 421, std::nullopt);
    bool welcomed = false;
    QuoteFrameAssembler::Sink sink{[&](QuoteFrameType type, Bytes payload) {
                                       // The terminal's state machine on whatever frame arrives.
                                       std::string password = "pw";
                                       Bytes proof;
                                       if (type == QuoteFrameType::Challenge) login.onChallenge(payload, password, proof);
                                       if (type == QuoteFrameType::Welcome && !welcomed) welcomed = true, login.onWelcome(payload);
                                       (void)decodeQuoteRefused(payload);
                                       return true;
                                   },
                                   [](std::uint32_t total, std::uint32_t received, ByteView head) {
                                       if (received > total || head.size() > 16) __builtin_trap();
                                       return true;
                                   }};
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t kind = data[at];
        const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
        const ByteView bytes(data + at + 2, n);
        at += 2 + n;
        Bytes wire;
        switch (kind % 5) {
        case 0: wire.assign(bytes.begin(), bytes.end()); break;  // raw bytes
        case 1: wire = sealer.frame(QuoteFrameType::Data, bytes); break;
        case 2: wire = sealer.frame(QuoteFrameType::KeepAlive, {}); break;
        case 3:  // a sealed frame with one byte changed
            wire = sealer.frame(QuoteFrameType::Data, bytes);
            if (!bytes.empty()) wire[bytes[0] % wire.size()] ^= static_cast<std::uint8_t>(1u << (kind % 8));
            break;
        case 4:  // from now on sealed
            if (!assembler.sealed()) assembler.setOpener(std::make_unique<QuoteStreamOpener>(key, header));
            continue;
        }
        // Fed in two pieces, split where the kind byte says.
        const std::size_t cut = wire.empty() ? 0 : (kind / 5) % wire.size();
        if (assembler.feed(ByteView(wire).first(cut), sink)) break;
        if (assembler.feed(ByteView(wire).subspan(cut), sink)) break;
    }
    return 0;
}
